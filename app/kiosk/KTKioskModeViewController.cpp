#include "app/kiosk/KTKioskModeViewController.h"

#include "app/common/KTKeys.h"
#include "app/common/KTServerAddress.h"
#include "app/kiosk/KTKioskPassword.h"
#include "app/preview/KTPreviewURL.h"
#include "app/preview/KTRuntimeLock.h"
#include "app/server/KTPHPParser.h"
#include "app/workspace/core/KTWorkspaceRoot.h"
#include "platform/Alert.h"
#include "platform/FilePath.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEngineView>

namespace {
const QString kClassName = QStringLiteral("KTKioskModeViewController");
} // namespace

KTKioskModeViewController::KTKioskModeViewController()
    : KTWebDelegateViewController(nullptr)
{
    setObjectName(QStringLiteral("AppModeViewController"));
    setWindowTitle(QStringLiteral("Quendle"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);

    m_webView = new QWebEngineView(this);
    m_webView->setObjectName(QStringLiteral("webView"));
    m_page = createWebPage(this);
    m_webView->setPage(m_page);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_webView);

    // Over the page near the bottom edge, outside the layout.
    m_exitButton = new QPushButton(QStringLiteral("Exit Kiosk Mode"), this);
    m_exitButton->setObjectName(QStringLiteral("exitButton"));
    m_exitButton->setCursor(Qt::PointingHandCursor);
    m_exitButton->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background: rgba(0,0,0,170); border: 1px solid rgba(255,255,255,140);"
        " border-radius: 6px; padding: 8px 18px; font-weight: bold; }"
        "QPushButton:hover { background: rgba(40,40,40,200); }"));
    m_exitOpacity = new QGraphicsOpacityEffect(m_exitButton);
    m_exitOpacity->setOpacity(0.0);
    m_exitButton->setGraphicsEffect(m_exitOpacity);
    m_exitButton->hide();
    m_fade = new QPropertyAnimation(m_exitOpacity, "opacity", this);
    m_fade->setDuration(kExitButtonFadeMs);
    m_fade->setEndValue(0.0);
    // A faded button takes no clicks: it is hidden, not just transparent.
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        if (m_exitOpacity->opacity() <= 0.0)
            m_exitButton->hide();
    });

    connect(m_exitButton, &QPushButton::clicked, this, &KTKioskModeViewController::exitKioskMode);
    connect(m_page, &QWebEnginePage::loadingChanged, this, &KTKioskModeViewController::loadingChanged);
    NotificationCenter::defaultCenter().addObserver(KTKeys::kKioskAppEnteredForeground, this,
                                                    [this](const QVariant &) { showExitUI(); });
}

KTKioskModeViewController::~KTKioskModeViewController()
{
    if (m_app)
        m_app->setEnabled(true);
}

qreal KTKioskModeViewController::exitButtonAlpha() const
{
    return m_exitButton->isHidden() ? 0.0 : m_exitOpacity->opacity();
}

void KTKioskModeViewController::present(QWidget *app)
{
    if (app) {
        m_app = app->window();
        // Nothing below takes a click or a key command (Run, Stop) while kiosk mode is up.
        m_app->setEnabled(false);
        // Gone with the app, before the web engine shuts down.
        connect(m_app, &QObject::destroyed, this, [this] { delete this; });
    }
    viewWillAppear(true);
    showFullScreen();
    raise();
    activateWindow();
    viewDidAppear(true);
}

void KTKioskModeViewController::viewWillAppear(bool animated)
{
    KTWebDelegateViewController::viewWillAppear(animated);
    if (m_started)
        return; // a return to the foreground does not reload
    m_started = true;
    std::shared_ptr<KTPHPRuntime> runtime = KTPHPParser::sharedParser();
    if (!runtime) {
        startLoad();
        return;
    }
    // The error list is kept: only the request fields are let go.
    KTRuntimeLock::whenFree(this, runtime, [this](KTPHPRuntime &rt) {
        rt.setUrlRequest(std::nullopt);
        rt.setPhpFilePath(std::nullopt);
        rt.setRequestedURL(std::nullopt);
        startLoad();
    });
}

void KTKioskModeViewController::viewDidAppear(bool animated)
{
    KTWebDelegateViewController::viewDidAppear(animated);
    showExitUI();
}

std::optional<QString> KTKioskModeViewController::startFileProblem()
{
    const QString starred = UserDefaults::standard().stringForKey(KTKeys::kStarred);
    if (starred.isEmpty())
        return QStringLiteral("The start php file needs to be marked using the 'star' button before Kiosk Mode can be enabled.");
    if (!QFileInfo(starred).isFile() || !FilePath::isInside(starred, KTWorkspaceRoot::phpStorePath()))
        return QStringLiteral("The start file %1 is no longer in the workspace. Mark the start php file using the 'star' button "
                              "before Kiosk Mode can be enabled.")
            .arg(QFileInfo(starred).fileName());
    return std::nullopt;
}

void KTKioskModeViewController::startLoad()
{
    if (std::optional<QString> problem = startFileProblem()) {
        // Instead of a blank page; the exit button still leads out.
        Log::error(kClassName, *problem);
        // Once the screen is up, so the alert lies above it.
        QTimer::singleShot(0, this, [this, message = *problem] {
            auto *alert = new Alert(QStringLiteral("Kiosk Mode"), message, this);
            alert->addButton(QStringLiteral("OK"), Alert::ButtonStyle::Cancel);
            alert->show();
        });
        return;
    }
    const QString start = UserDefaults::standard().stringForKey(KTKeys::kStarred);
    const std::optional<QUrl> url = KTPreviewURL::urlForFile(KTServerAddress::base(), start, KTWorkspaceRoot::phpStorePath());
    if (url)
        m_page->load(*url);
}

void KTKioskModeViewController::loadingChanged(const QWebEngineLoadingInfo &info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        Log::error(kClassName, QStringLiteral("Webview delegate failed with error: %1 (%2) ").arg(info.errorString()).arg(info.errorCode()));
        return; // cancelled: nothing to say
    case QWebEngineLoadingInfo::LoadFailedStatus:
        // An error status from the server is an answer like any other: the page shows it.
        if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain && !info.isErrorPage())
            break;
        Log::error(kClassName, QStringLiteral("Webview delegate failed with error: %1 ").arg(info.errorString()));
        {
            auto *alert = new Alert(QStringLiteral("Loading stopped with error."), info.errorString(), this);
            alert->addButton(QStringLiteral("Cancel"), Alert::ButtonStyle::Cancel);
            alert->show();
        }
        return;
    }
    // PHP's messages are only logged: nothing else of the app shows in kiosk mode.
    std::shared_ptr<KTPHPRuntime> runtime = KTPHPParser::sharedParser();
    if (!runtime)
        return;
    const auto errors = runtime->errors();
    if (errors.isEmpty())
        return;
    QStringList messages;
    for (const auto &e : errors)
        messages << e.errorMessage;
    Log::error(kClassName, QStringLiteral("Kiosk Mode PHP Errors: %1").arg(messages.join(QStringLiteral("; "))));
}

void KTKioskModeViewController::showExitUI()
{
    m_fade->stop();
    m_exitOpacity->setOpacity(1.0);
    m_exitButton->show();
    m_exitButton->raise();
    placeExitButton();
    // Each call fades on its own schedule; a later call does not put off an earlier one.
    QTimer::singleShot(kExitButtonShownMs, this, &KTKioskModeViewController::fadeExitButton);
}

void KTKioskModeViewController::fadeExitButton()
{
    if (m_exitButton->isHidden())
        return;
    m_fade->stop();
    m_fade->setStartValue(m_exitOpacity->opacity());
    m_fade->start();
}

void KTKioskModeViewController::exitKioskMode()
{
    auto *alert = new Alert(QStringLiteral("Kiosk Mode"),
                            QStringLiteral("Quendle is running in Kiosk Mode. Enter the password below to disable Kiosk Mode. "
                                           "Select Cancel to continue."),
                            this);
    alert->addTextField(QStringLiteral("Password"), QString(), true);
    alert->addButton(QStringLiteral("Disable Kiosk Mode"), Alert::ButtonStyle::Destructive, [this](const Alert &a) {
        checkPassword(a.textAt(a.textFieldCount() - 1));
    });
    // Escape and the dialog's close answer this one: kiosk mode goes on.
    alert->addButton(QStringLiteral("Continue"), Alert::ButtonStyle::Cancel);
    alert->show();
}

void KTKioskModeViewController::checkPassword(const QString &typed)
{
    UserDefaults &defaults = UserDefaults::standard();
    if (KTKioskPassword::matches(typed, defaults.stringForKey(KTKeys::kKioskModePassword))) {
        defaults.removeObjectForKey(KTKeys::kKioskModePassword);
        defaults.synchronize();
        dismiss();
        return;
    }
    auto *alert = new Alert(QStringLiteral("Kiosk Mode"), QStringLiteral("The password was incorrect."), this);
    alert->addButton(QStringLiteral("Try again"), Alert::ButtonStyle::Default, [this](const Alert &) {
        // After this alert has gone, so the new dialog is the one on top.
        QTimer::singleShot(0, this, &KTKioskModeViewController::exitKioskMode);
    });
    alert->addButton(QStringLiteral("Cancel"), Alert::ButtonStyle::Cancel);
    alert->show();
}

void KTKioskModeViewController::dismiss()
{
    m_unlocked = true;
    if (m_app) {
        m_app->setEnabled(true);
        m_app->activateWindow();
    }
    emit dismissed();
    close();
}

void KTKioskModeViewController::changeEvent(QEvent *event)
{
    KTWebDelegateViewController::changeEvent(event);
    // This window covers the app, so its coming back from minimised is the app's return to
    // the foreground; the main window below never leaves.
    if (event->type() == QEvent::WindowStateChange
        && (static_cast<QWindowStateChangeEvent *>(event)->oldState() & Qt::WindowMinimized)
        && !(windowState() & Qt::WindowMinimized))
        NotificationCenter::defaultCenter().post(KTKeys::kKioskAppEnteredForeground);
}

void KTKioskModeViewController::closeEvent(QCloseEvent *event)
{
    // Only the password closes kiosk mode, not the window manager's close.
    if (!m_unlocked) {
        event->ignore();
        return;
    }
    KTWebDelegateViewController::closeEvent(event);
}

void KTKioskModeViewController::keyPressEvent(QKeyEvent *event)
{
    event->accept(); // Escape and the rest go nowhere beyond the page
}

void KTKioskModeViewController::resizeEvent(QResizeEvent *event)
{
    KTWebDelegateViewController::resizeEvent(event);
    placeExitButton();
}

void KTKioskModeViewController::placeExitButton()
{
    m_exitButton->adjustSize();
    m_exitButton->move((width() - m_exitButton->width()) / 2, height() - m_exitButton->height() - 40);
}
