/*
 * Runs one PHP file in the shared runtime and puts its output in a read-only text view. The first
 * appearance of the screen starts the run; startRun() checks the runtime and the path, then hands
 * both to a KTScriptRun whose two callbacks bring text back to showText() and finish(). A start
 * that fails also ends in finish(), so the final state is reached the same way with or without a
 * run. m_started and m_finished are never reset: one screen object runs its script once, and
 * running it again takes a new screen.
 */
#include "app/preview/KTScriptViewController.h"

#include "app/common/KTServerAddress.h"
#include "app/common/KTTheme.h"
#include "app/editor/KTSourceTextView.h"
#include "app/preview/KTActivityIndicatorView.h"
#include "app/preview/KTPreviewURL.h"
#include "app/preview/KTScriptRun.h"
#include "app/server/KTPHPParser.h"
#include "app/server/KTWebServer.h"
#include "app/workspace/core/KTWorkspaceRoot.h"
#include "platform/KeyCommand.h"
#include "platform/WidgetAncestor.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

KTScriptViewController::KTScriptViewController(const QString &scriptPath, QWidget *parent)
    : QWidget(parent), m_scriptPath(scriptPath)
{
    setObjectName(QStringLiteral("KTScriptViewController"));
    // With no runtime the path stays empty; startRun() then tells that case apart from a path
    // outside the workspace.
    if (m_scriptPath.isEmpty())
        if (std::shared_ptr<KTPHPRuntime> runtime = KTPHPParser::sharedParser())
            m_scriptPath = runtime->phpFilePath();

    setAutoFillBackground(true);
    setPalette(KTTheme::darkBarPalette());

    m_backButton = new QToolButton(this);
    m_backButton->setObjectName(QStringLiteral("backButton"));
    m_backButton->setText(QStringLiteral("Editor"));
    m_backButton->setToolTip(QStringLiteral("Back to the editor"));
    m_backButton->setAutoRaise(true);
    m_headerLabel = new QLabel(this);
    m_headerLabel->setObjectName(QStringLiteral("headerLabel"));
    m_headerLabel->setTextFormat(Qt::PlainText);
    m_activityIndicatorView = new KTActivityIndicatorView(this);
    m_activityIndicatorView->setFixedSize(KTActivityIndicatorView::kDiameter, KTActivityIndicatorView::kDiameter);
    // In a container of its own, which takes the theme's background; the bar keeps its black.
    auto *area = new QWidget(this);
    m_sourceTextView = new KTSourceTextView(area);
    m_sourceTextView->setObjectName(QStringLiteral("sourceTextView"));
    m_sourceTextView->setReadOnly(true);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(6, 4, 6, 4);
    bar->addWidget(m_backButton);
    bar->addWidget(m_headerLabel, 1);
    bar->addWidget(m_activityIndicatorView);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    auto *areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    areaLayout->addWidget(m_sourceTextView);
    layout->addWidget(area, 1);

    connect(m_backButton, &QToolButton::clicked, this, &KTScriptViewController::pop);
    // Whenever the screen shows in the active window, wherever the focus is.
    m_stopAction = addKeyCommand(this, QStringLiteral("Stop"), QKeySequence(Qt::CTRL | Qt::Key_Apostrophe),
                                 Qt::WindowShortcut, &KTScriptViewController::pop);
}

KTScriptViewController::~KTScriptViewController() = default;

QList<QAction *> KTScriptViewController::keyCommands() const
{
    return {m_stopAction};
}

// Empty when the script lies outside the PHP store folder, so the header label is blank in just
// the case where startRun() refuses to run.
QString KTScriptViewController::relativeScriptPath() const
{
    return KTPreviewURL::relativePath(m_scriptPath, KTWorkspaceRoot::phpStorePath()).value_or(QString());
}

// m_run stays set after the end, so the pointer alone does not mean a run is going. It is null
// before the start and after a start that failed.
bool KTScriptViewController::isRunning() const
{
    return m_run && !m_finished;
}

void KTScriptViewController::viewWillAppear(bool animated)
{
    NavigationScreen::viewWillAppear(animated);
    // Emptied before the run only: showing the screen again (the window coming back, say)
    // keeps the output.
    if (!m_started)
        m_sourceTextView->setText(QString());
    m_headerLabel->setText(relativeScriptPath());
}

void KTScriptViewController::viewDidAppear(bool animated)
{
    NavigationScreen::viewDidAppear(animated);
    // A screen can appear many times; without this test each return to it would run the script
    // again, with all its side effects.
    if (m_started)
        return;
    m_started = true;
    startRun();
}

void KTScriptViewController::startRun()
{
    std::shared_ptr<KTPHPRuntime> runtime = KTPHPParser::sharedParser();
    // The path must lie under the PHP store folder, because both addresses of the request are
    // built from its relative form.
    const std::optional<QString> relative = KTPreviewURL::relativePath(m_scriptPath, KTWorkspaceRoot::phpStorePath());
    if (!runtime) {
        finish(QStringLiteral("\nNo PHP runtime is active."));
        return;
    }
    if (!relative) {
        finish(m_scriptPath.isEmpty() ? QStringLiteral("\nNo script to run: select a PHP file in the file browser.")
                                      : QStringLiteral("\nNo script to run: %1 is not inside the workspace.").arg(m_scriptPath));
        return;
    }
    // Never requested over the network: the address the script sees (no port), and the
    // workspace file it names (a folder runs its index.php).
    const QUrl url = KTPreviewURL::urlForRelativePath(QStringLiteral("http://") + KTServerAddress::kHost, *relative);
    KTScriptRun::Request request{m_scriptPath, KTWebServer::transformedURL(url), url};

    m_activityIndicatorView->startAnimating();
    m_sourceTextView->show();
    m_sourceTextView->setSyntaxColouringBaseState(0);
    // The button is off during the run, but the Stop key command also leads to pop(), so the user
    // can still break off and leave.
    m_backButton->setEnabled(false);

    // The run's tasks can outlive this screen. Both callbacks come on the main thread, where
    // widgets are destroyed too, so the pointer cannot turn null between the test and the call.
    QPointer<KTScriptViewController> self(this);
    m_run = KTScriptRun::start(
        runtime, request,
        [self](const QString &text) {
            if (self)
                self->showText(text);
        },
        [self](const QString &text) {
            if (self)
                self->finish(text);
        });
}

void KTScriptViewController::showText(const QString &text)
{
    // Replacing the text must not make the view jump.
    const int position = m_sourceTextView->verticalScrollBar()->value();
    // The scroll bar limits the value to its new range: a position of 400 becomes 250 if the new
    // text scrolls only that far.
    m_sourceTextView->setText(text);
    m_sourceTextView->verticalScrollBar()->setValue(position);
}

void KTScriptViewController::finish(const QString &text)
{
    // Set before anything else, so isRunning() is false and pop() no longer asks the run to stop.
    m_finished = true;
    m_activityIndicatorView->stopAnimating();
    showText(text);
    m_backButton->setEnabled(true);
}

// Reached from the button and from the Stop key. After stop() the run still delivers its final
// text, which finish() shows if this object is alive by then.
void KTScriptViewController::pop()
{
    // Leaving ends a run that is still going; it finishes off screen.
    if (m_run && !m_finished)
        m_run->stop();
    NavigationController *navigation = ancestorOfType<NavigationController>(this);
    // Only the top screen may be popped. A second key press after this screen has left the top
    // would otherwise take away the screen below it.
    if (navigation && navigation->topScreen() == this)
        navigation->popScreen(true);
}
