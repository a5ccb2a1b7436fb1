/*
 * Shows a workspace file as the local server delivers it and follows each load to its end. The
 * first appearance clears what the shared runtime holds, then startLoad turns the start file into
 * an address and loadOwnRequest starts the page together with an idle timer. The page's signals
 * come back through loadingChanged, which sorts them into start, finish and failure; these set the
 * spinner, the buttons and the error tint. A typed address takes the same path, while links,
 * history and reload do not start the timer. Downloads branch off, get a free name in the
 * workspace and end in an alert.
 */
#include "app/preview/KTPreviewViewController.h"

#include "app/common/KTKeys.h"
#include "app/common/KTServerAddress.h"
#include "app/common/KTTheme.h"
#include "app/editor/KTSourceTextView.h"
#include "app/preview/KTActivityIndicatorView.h"
#include "app/preview/KTDownloadDestination.h"
#include "app/preview/KTPreviewURL.h"
#include "app/preview/KTRuntimeLock.h"
#include "app/preview/KTScriptViewController.h"
#include "app/preview/KTSessionInspectorTableViewController.h"
#include "app/server/KTPHPParser.h"
#include "app/workspace/core/KTWorkspaceRoot.h"
#include "app/workspace/ui/KTFileTableViewController.h"
#include "platform/Alert.h"
#include "platform/KeyCommand.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/WidgetAncestor.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineView>

namespace {
const QString kClassName = QStringLiteral("KTPreviewViewController");
const QString kServerBase = KTServerAddress::base();

QToolButton *toolButton(const QString &text, const QString &tip, const QString &name, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setText(text);
    b->setToolTip(tip);
    b->setObjectName(name);
    b->setAutoRaise(true);
    // Focus by Tab only: a click on a button leaves the keyboard focus where it was.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}
} // namespace

KTPreviewViewController::KTPreviewViewController(QWidget *parent)
    : KTWebDelegateViewController(parent)
{
    setObjectName(kClassName);
    // The root view's black background.
    setAutoFillBackground(true);
    setPalette(KTTheme::darkBarPalette());

    m_editorButton = toolButton(QStringLiteral("Editor"), QStringLiteral("Back to the editor"), QStringLiteral("editorButton"), this);
    m_backButton = toolButton(QStringLiteral("\u25C0"), QStringLiteral("Back"), QStringLiteral("backButton"), this);
    m_forwardButton = toolButton(QStringLiteral("\u25B6"), QStringLiteral("Forward"), QStringLiteral("forwardButton"), this);
    m_reloadButton = toolButton(QStringLiteral("\u21BB"), QStringLiteral("Reload"), QStringLiteral("reloadButton"), this);
    m_urlTextField = new QLineEdit(this);
    m_urlTextField->setObjectName(QStringLiteral("urlTextField"));
    m_urlTextField->setClearButtonEnabled(true);
    m_activityIndicatorView = new KTActivityIndicatorView(this);
    m_activityIndicatorView->setFixedSize(KTActivityIndicatorView::kDiameter, KTActivityIndicatorView::kDiameter);
    m_showSourceButton = toolButton(QStringLiteral("HTML"), QStringLiteral("Show the page source"), QStringLiteral("showSourceButton"), this);
    m_showSourceButton->setCheckable(true);
    m_errorPopoverButton = toolButton(QStringLiteral("!"), QStringLiteral("PHP errors, session and cookies"), QStringLiteral("errorPopoverButton"), this);
    m_errorPopoverButton->setFixedSize(26, 26);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(6, 4, 6, 4);
    bar->addWidget(m_editorButton);
    bar->addWidget(m_backButton);
    bar->addWidget(m_forwardButton);
    bar->addWidget(m_reloadButton);
    bar->addWidget(m_urlTextField, 1);
    bar->addWidget(m_activityIndicatorView);
    bar->addWidget(m_showSourceButton);
    bar->addWidget(m_errorPopoverButton);

    // The web view and the source view always cover the same rectangle; the source view,
    // when shown, hides the page. Their own container takes the theme's background, the
    // bar above keeps its black.
    auto *area = new QWidget(this);
    m_sourceTextView = new KTSourceTextView(area);
    m_sourceTextView->setObjectName(QStringLiteral("sourceTextView"));
    m_sourceTextView->setReadOnly(true);
    m_sourceTextView->hide();
    m_webView = new QWebEngineView(area);
    m_webView->setObjectName(QStringLiteral("wkWebView"));
    m_page = createWebPage(this);
    m_webView->setPage(m_page);
    auto *content = new QGridLayout(area);
    content->setContentsMargins(0, 0, 0, 0);
    content->addWidget(m_webView, 0, 0);
    content->addWidget(m_sourceTextView, 0, 0);
    // Both views share one grid cell and the web view was created later, so without this it would
    // lie on top of the source view.
    m_sourceTextView->raise();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    layout->addWidget(area, 1);

    setSourceImage(QStringLiteral("html"));
    setErrorTint(Qt::white);
    // Reads the page's history, so it has to come after m_page is created. A new page has no
    // history, and both buttons start disabled.
    updateBackwardForwardButtons();

    connect(m_editorButton, &QToolButton::clicked, this, &KTPreviewViewController::pop);
    connect(m_backButton, &QToolButton::clicked, this, &KTPreviewViewController::goBack);
    connect(m_forwardButton, &QToolButton::clicked, this, &KTPreviewViewController::goForward);
    connect(m_reloadButton, &QToolButton::clicked, this, &KTPreviewViewController::reload);
    connect(m_showSourceButton, &QToolButton::clicked, this, &KTPreviewViewController::toggleSourceView);
    connect(m_errorPopoverButton, &QToolButton::clicked, this, [this] {
        // Like a popover: the button that opened the panel closes it again.
        if (m_sessionInspector)
            m_sessionInspector->done();
        else
            performSessionInspectorSegue();
    });
    connect(m_urlTextField, &QLineEdit::returnPressed, this, &KTPreviewViewController::textFieldShouldReturn);
    connect(m_page, &QWebEnginePage::loadingChanged, this, &KTPreviewViewController::loadingChanged);
    connect(m_page, &QWebEnginePage::urlChanged, this, &KTPreviewViewController::updateBackwardForwardButtons);
    // Progress extends the timer but does not start it. A load begun by a link has no timer, and
    // its progress must not give it one.
    connect(m_page, &QWebEnginePage::loadProgress, this, [this] {
        if (m_loadTimer.isActive())
            m_loadTimer.start(m_loadTimeoutMs); // an idle time-out: data still arriving counts
    });

    m_loadTimer.setSingleShot(true);
    // The flag goes up before Stop, because the stop comes back as LoadStoppedStatus, and there
    // loadingChanged needs it to tell a time-out from a stop on purpose.
    connect(&m_loadTimer, &QTimer::timeout, this, [this] {
        m_timedOut = true;
        m_page->triggerAction(QWebEnginePage::Stop);
    });

    // Whenever the screen shows in the active window, wherever the focus is.
    m_stopAction = addKeyCommand(this, QStringLiteral("Stop"), QKeySequence(Qt::CTRL | Qt::Key_Apostrophe),
                                 Qt::WindowShortcut, &KTPreviewViewController::pop);
}

KTPreviewViewController::~KTPreviewViewController() = default;

void KTPreviewViewController::registerSegues(NavigationController *navigation)
{
    // Both arguments are ignored here, as the preview looks up its start file itself; the script
    // screen below gets the sender as text instead.
    navigation->registerSegue(QStringLiteral("Run"), [](QWidget *, const QVariant &) -> QWidget * {
        return new KTPreviewViewController;
    });
    navigation->registerSegue(QStringLiteral("RunAsScript"), [](QWidget *, const QVariant &sender) -> QWidget * {
        return new KTScriptViewController(sender.toString());
    });
}

QList<QAction *> KTPreviewViewController::keyCommands() const
{
    return {m_stopAction};
}

std::optional<QString> KTPreviewViewController::startFilePath()
{
    // A starred path wins over the browser's selection. Whether the file still exists is not
    // checked here; startLoad only finds out whether the path lies inside the workspace.
    const QString starred = UserDefaults::standard().stringForKey(KTKeys::kStarred);
    if (!starred.isEmpty())
        return starred;
    if (KTFileTableViewController *browser = KTFileTableViewController::sharedController())
        return browser->pathOfSelectedFile();
    return std::nullopt;
}

void KTPreviewViewController::viewWillAppear(bool animated)
{
    KTWebDelegateViewController::viewWillAppear(animated);
    // Only the first appearance loads: coming back from the panel keeps page and history.
    if (m_started)
        return;
    // Set before the wait for the lock, so a second appearance during that wait does not queue a
    // second load.
    m_started = true;
    std::shared_ptr<KTPHPRuntime> runtime = KTPHPParser::sharedParser();
    if (!runtime) {
        startLoad(); // the server answers that no runtime is active
        return;
    }
    // Emptied under the runtime's lock, so it never lands in the middle of a page request
    // and wipes that request's messages; the load waits for it.
    m_activityIndicatorView->startAnimating();
    // The work runs at once or later from the event loop, and not at all if the screen is
    // destroyed first. clearErrors() has to come before startLoad(): didFinishNavigation reads the
    // same list, and old messages would turn the button red for a page that caused none. The page
    // load is asynchronous, so startLoad() returns without waiting for the server and the lock is
    // soon free for the request.
    KTRuntimeLock::whenFree(this, runtime, [this](KTPHPRuntime &rt) {
        rt.setUrlRequest(std::nullopt);
        rt.setPhpFilePath(std::nullopt);
        rt.setRequestedURL(std::nullopt);
        rt.clearErrors();
        startLoad();
    });
}

void KTPreviewViewController::startLoad()
{
    const std::optional<QString> start = startFilePath();
    if (!start) {
        showNothingToRun(QStringLiteral("Nothing to run: star a file in the editor or select one in the file browser."));
        return;
    }
    const std::optional<QUrl> url = KTPreviewURL::urlForFile(kServerBase, *start, KTWorkspaceRoot::phpStorePath());
    if (!url) {
        showNothingToRun(QStringLiteral("Nothing to run: %1 is not inside the workspace.").arg(*start));
        return;
    }
    // Written here because decidePolicyForNavigationAction leaves the field alone for loads the
    // screen starts. The text is the encoded form: "my page.php" directly in the root ends in
    // "/my%20page.php".
    m_urlTextField->setText(KTPreviewURL::displayString(*url));
    loadOwnRequest(*url);
    updateBackwardForwardButtons();
}

void KTPreviewViewController::showNothingToRun(const QString &why)
{
    // viewWillAppear may have started the spinner while it waited for the lock, before it was
    // known that there is nothing to load.
    m_activityIndicatorView->stopAnimating();
    m_urlTextField->clear();
    // The text can contain a path, so it is escaped: a file named "a<b>.php" then appears by its
    // name and is not read as markup.
    m_page->setHtml(QStringLiteral("<!DOCTYPE html><html><body style=\"font-family:sans-serif\"><p>%1</p></body></html>")
                        .arg(why.toHtmlEscaped()));
}

void KTPreviewViewController::loadOwnRequest(const QUrl &url)
{
    // A flag left from an earlier time-out would make a later stop of this load look like a
    // time-out. Starting the timer again also restarts one that is still running, so the new load
    // gets the full idle time.
    m_timedOut = false;
    m_loadTimer.start(m_loadTimeoutMs);
    m_page->load(url);
}

void KTPreviewViewController::updateBackwardForwardButtons()
{
    // Asks the history afresh instead of tracking moves, so it may be called as often as needed
    // once the page exists.
    m_backButton->setEnabled(m_page->history()->canGoBack());
    m_forwardButton->setEnabled(m_page->history()->canGoForward());
}

bool KTPreviewViewController::textFieldShouldReturn()
{
    m_urlTextField->clearFocus();
    // The address as typed: no scheme added, nothing escaped.
    const QUrl url(m_urlTextField->text());
    // Text such as "index.php" parses as a valid relative address without a scheme, so isValid()
    // alone would let it through. The refusal goes through didFailNavigation, although nothing was
    // loaded, to get the same log entry and alert as a failed load.
    if (!url.isValid() || url.scheme().isEmpty()) {
        didFailNavigation(QStringLiteral("“%1” is not a valid address.").arg(m_urlTextField->text()), false);
        return true;
    }
    loadOwnRequest(url);
    return true;
}

// Reached from the editor button and from the Stop key. abort() ends whatever the shared runtime
// is executing, so it is tried only while this screen's spinner turns; leaving a finished page
// must not end a run started elsewhere.
void KTPreviewViewController::pop()
{
    // Stop also ends the PHP run of a page still loading, which would otherwise hold the
    // runtime for as long as the script likes.
    if (m_activityIndicatorView->isAnimating())
        if (std::shared_ptr<KTPHPRuntime> runtime = KTPHPParser::sharedParser(); runtime && runtime->isExecuting())
            runtime->abort();
    NavigationController *navigation = ancestorOfType<NavigationController>(this);
    // The pop takes the top screen off the stack. Without this test, a call made while another
    // screen is on top would remove that one.
    if (navigation && navigation->topScreen() == this)
        navigation->popScreen(true);
}

void KTPreviewViewController::toggleSourceView()
{
    // isHidden() tells whether the view itself was hidden, independent of whether the whole screen
    // is showing. Both branches run before the flip at the end, so each one names the state that
    // is about to come.
    if (m_sourceTextView->isHidden()) {
        setSourceImage(QStringLiteral("htmlon"));
        // The markup arrives later through a callback, by which time the screen may be gone; the
        // guarded pointer is null then.
        QPointer<KTPreviewViewController> self(this);
        m_page->runJavaScript(QStringLiteral("document.documentElement.outerHTML"), [self](const QVariant &result) {
            if (!self)
                return;
            // Anything but a string leaves the earlier text in the source view.
            if (result.typeId() != QMetaType::QString) {
                Log::error(kClassName, QStringLiteral("JavaScript error getting source: %1")
                                           .arg(QStringLiteral("the page gave no markup")));
                return;
            }
            self->m_sourceTextView->setSyntaxColouringBaseState(0);
            self->m_sourceTextView->setText(result.toString());
        });
    } else {
        setSourceImage(QStringLiteral("html"));
    }
    // At once, with the text it held; the fresh markup follows when the page answers.
    m_sourceTextView->setHidden(!m_sourceTextView->isHidden());
}

void KTPreviewViewController::setSourceImage(const QString &name)
{
    m_sourceImage = name;
    // A click already flips a checkable button, but the view is also toggled from code when a
    // navigation begins. Setting the state here keeps both in step, and setChecked() does not emit
    // clicked, so it cannot toggle the view again.
    m_showSourceButton->setChecked(name == QLatin1String("htmlon"));
}

void KTPreviewViewController::goBack() { m_page->triggerAction(QWebEnginePage::Back); }
void KTPreviewViewController::goForward() { m_page->triggerAction(QWebEnginePage::Forward); }
void KTPreviewViewController::reload() { m_page->triggerAction(QWebEnginePage::Reload); }

// Runs before the outcome of the navigation is known, so the field may name an address that then
// fails or becomes a download; for a download, downloadRequested restores the page's address. A
// navigation inside a frame leaves the field alone but still hides the source view.
bool KTPreviewViewController::decidePolicyForNavigationAction(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame)
{
    // Every navigation shows the page.
    if (!m_sourceTextView->isHidden())
        toggleSourceView();
    // Loads the screen starts itself already show their address. A server's redirect shows
    // where it leads, so the field names the page that is shown.
    if (isMainFrame && type != QWebEnginePage::NavigationTypeTyped && type != QWebEnginePage::NavigationTypeOther)
        m_urlTextField->setText(KTPreviewURL::displayString(url));
    return true;
}

void KTPreviewViewController::downloadRequested(QWebEngineDownloadRequest *download)
{
    // The page that offered it is the one shown (the history's current entry); a page whose
    // own load became the download has none yet and is the download's address itself.
    const QUrl pageUrl = m_page->history()->currentItem().url();
    // The link's address went into the field; the page stays, so the field names it again.
    if (pageUrl.isValid() && !pageUrl.isEmpty())
        m_urlTextField->setText(KTPreviewURL::displayString(pageUrl));
    QString path;
    QString error;
    if (!KTDownloadDestination::destinationPath(pageUrl, download->url(), KTWorkspaceRoot::phpStorePath(),
                                                download->suggestedFileName(), &path, &error)) {
        Log::error(kClassName, QStringLiteral("Download of %1 refused: %2").arg(download->url().toString(), error));
        // The state handler is not connected yet, so this cancel is not reported by it; the direct
        // call below gives the one alert.
        download->cancel();
        downloadDidFail();
        return;
    }
    // The web engine would replace a file at this path; the name was chosen free just now.
    const QFileInfo target(path);
    // The path is handed over in two parts: "/ws/a/pic 1.png" becomes the directory "/ws/a" and
    // the name "pic 1.png". Both have to be set before accept().
    download->setDownloadDirectory(target.path());
    download->setDownloadFileName(target.fileName());
    // With this screen as context the connection ends when the screen is destroyed, so a download
    // that outlives it does not call into a deleted object.
    connect(download, &QWebEngineDownloadRequest::stateChanged, this, [this, download](QWebEngineDownloadRequest::DownloadState state) {
        switch (state) {
        case QWebEngineDownloadRequest::DownloadCompleted:
            downloadDidFinish();
            break;
        case QWebEngineDownloadRequest::DownloadCancelled:
        case QWebEngineDownloadRequest::DownloadInterrupted:
            Log::error(kClassName, QStringLiteral("Download of %1 failed: %2").arg(download->url().toString(), download->interruptReasonString()));
            downloadDidFail();
            break;
        default:
            break;
        }
    });
    // Comes last because the transfer goes ahead from here, so the target and the handler must be
    // in place.
    download->accept();
}

void KTPreviewViewController::showDownloadAlert(const QString &message)
{
    auto *alert = new Alert(QString(), message, this);
    alert->addButton(QStringLiteral("OK"), Alert::ButtonStyle::Cancel);
    alert->show();
}

void KTPreviewViewController::downloadDidFinish()
{
    showDownloadAlert(QStringLiteral("The file has been downloaded to the workspace."));
    m_activityIndicatorView->stopAnimating();
    // The file browser lists the new file.
    KTWorkspaceRoot::notifyFilesHaveChanged();
}

// Serves both a destination that was refused before the transfer and a transfer that was cancelled
// or broke off.
void KTPreviewViewController::downloadDidFail()
{
    showDownloadAlert(QStringLiteral("File download failed."));
    m_activityIndicatorView->stopAnimating();
}

void KTPreviewViewController::loadingChanged(const QWebEngineLoadingInfo &info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        didStartProvisionalNavigation();
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        didFinishNavigation();
        return;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        if (m_timedOut) {
            // Used up by this one stop, so the next one counts as deliberate again unless the
            // timer fires anew.
            m_timedOut = false;
            didFailNavigation(QStringLiteral("The request timed out."), false);
        } else {
            didFailNavigation(QStringLiteral("%1 (%2)").arg(info.errorString()).arg(info.errorCode()), true);
        }
        return;
    // Two outcomes share this status. A 404 that brings its own page counts as finished; a
    // connection that failed, or an error page made by the web engine itself, ends in the alert.
    case QWebEngineLoadingInfo::LoadFailedStatus:
        // An error status from the server (404 "File not found", a PHP fatal error's 500) is
        // an answer like any other: the page shows it.
        if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain && !info.isErrorPage())
            didFinishNavigation();
        else
            didFailNavigation(info.errorString(), false);
        return;
    }
}

void KTPreviewViewController::didStartProvisionalNavigation()
{
    updateBackwardForwardButtons();
    m_activityIndicatorView->startAnimating();
    // No markup is fetched from a page that is still loading. Finish and failure both enable the
    // button again, so each way a load ends has to pass through one of them.
    m_showSourceButton->setEnabled(false);
}

void KTPreviewViewController::didFinishNavigation()
{
    m_loadTimer.stop();
    updateBackwardForwardButtons();
    m_activityIndicatorView->stopAnimating();
    m_showSourceButton->setEnabled(true);

    std::shared_ptr<KTPHPRuntime> runtime = KTPHPParser::sharedParser();
    // A missing runtime counts as no messages, so the button turns white then too.
    if (!runtime || runtime->errors().isEmpty()) {
        setErrorTint(Qt::white);
        return;
    }
    setErrorTint(Qt::red);
    // With the panel already open this only refreshes it, so repeated loads with errors do not
    // pile up panels.
    if (UserDefaults::standard().boolForKey(KTKeys::kErrorPanelOpensAutomatically))
        performSessionInspectorSegue();
}

// Cleans up in the same way for each failure and logs it. Only a stop without a time-out comes in
// as cancelled and gets no alert. The error tint stays as the last finished page left it.
void KTPreviewViewController::didFailNavigation(const QString &description, bool cancelled)
{
    m_loadTimer.stop();
    updateBackwardForwardButtons();
    m_activityIndicatorView->stopAnimating();
    m_showSourceButton->setEnabled(true);
    Log::error(kClassName, QStringLiteral("Webview delegate failed with error: %1 ").arg(description));
    if (cancelled)
        return; // stopped on purpose, or replaced by a newer navigation
    auto *alert = new Alert(QStringLiteral("Loading stopped with error."), description, this);
    alert->addButton(QStringLiteral("Cancel"), Alert::ButtonStyle::Cancel);
    alert->show();
}

void KTPreviewViewController::setErrorTint(const QColor &tint)
{
    m_errorTint = tint;
    // Both %1 markers take the same colour, "#ffffff" for white. The radius of 13 is half the
    // button's fixed side of 26, which makes the border a circle.
    m_errorPopoverButton->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: 2px solid %1; border-radius: 13px; font-weight: bold; }")
                                            .arg(tint.name()));
}

void KTPreviewViewController::performSessionInspectorSegue()
{
    if (m_sessionInspector) {
        m_sessionInspector->reloadData();
        m_sessionInspector->raise();
        return;
    }
    m_sessionInspector = new KTSessionInspectorTableViewController(this);
    // A QPointer clears itself only when the panel is deleted. Clearing it on dismissal lets the
    // next click open a new panel even if the old object still exists.
    connect(m_sessionInspector, &KTSessionInspectorTableViewController::dismissed, this, [this] { m_sessionInspector = nullptr; });
    // Placed before it is shown, so it does not appear elsewhere first and then jump.
    placeSessionInspector();
    m_sessionInspector->show();
    m_sessionInspector->raise();
}

void KTPreviewViewController::placeSessionInspector()
{
    if (!m_sessionInspector)
        return;
    // Anchored below the error button, kept inside the screen.
    const QRect anchor(m_errorPopoverButton->mapTo(this, QPoint(0, 0)), m_errorPopoverButton->size());
    // The floors of 200 here and 160 for the height keep the panel usable on a tiny screen, where
    // it may then reach past the edge.
    const int width = std::min(KTSessionInspectorSnapshot::kTextWidth + 60, std::max(200, this->width() - 16));
    const int top = anchor.bottom() + 6;
    const int height = std::min(560, std::max(160, this->height() - top - 8));
    // Lines the panel up with the button's right edge, then keeps 8 pixels free at the sides. On a
    // screen 300 wide with a panel of 284 and the button ending at 293, 293 - 284 + 4 gives 13,
    // which is held to 8. The inner max keeps the upper bound from falling below the lower one,
    // which std::clamp requires: at a screen width of 150 and a panel of 200 it would be -58.
    const int left = std::clamp(anchor.right() - width + 4, 8, std::max(8, this->width() - width - 8));
    m_sessionInspector->setGeometry(left, top, width, height);
}

void KTPreviewViewController::resizeEvent(QResizeEvent *event)
{
    KTWebDelegateViewController::resizeEvent(event);
    // The panel belongs to no layout, so it has to be moved by hand whenever the screen changes
    // size.
    placeSessionInspector();
}
