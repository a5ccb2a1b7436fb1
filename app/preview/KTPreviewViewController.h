#pragma once

#include "app/preview/KTWebDelegateViewController.h"

#include <QColor>
#include <QPointer>
#include <QTimer>

#include <optional>

class KTActivityIndicatorView;
class KTSessionInspectorTableViewController;
class KTSourceTextView;
class NavigationController;
class QAction;
class QLineEdit;
class QToolButton;
class QWebEngineLoadingInfo;
class QWebEngineView;

// The preview: runs the start file through the local server and shows it in a web view, with
// the URL field, back, forward, reload, the page source, the spinner and the error button
// that leads to the error and session panel. The editor opens a new one with the segue
// "Run"; it finds the start file itself.
class KTPreviewViewController : public KTWebDelegateViewController {
    Q_OBJECT
public:
    explicit KTPreviewViewController(QWidget *parent = nullptr);
    ~KTPreviewViewController() override;

    // Registers the segues "Run" (a new preview) and "RunAsScript" (the script screen; the
    // sender may carry the script's absolute path) on the editor's navigation stack.
    static void registerSegues(NavigationController *navigation);

    QToolButton *backButton() const { return m_backButton; }
    QToolButton *forwardButton() const { return m_forwardButton; }
    QToolButton *reloadButton() const { return m_reloadButton; }
    QToolButton *editorButton() const { return m_editorButton; }
    QLineEdit *urlTextField() const { return m_urlTextField; }
    QToolButton *showSourceButton() const { return m_showSourceButton; }
    KTSourceTextView *sourceTextView() const { return m_sourceTextView; }
    KTActivityIndicatorView *activityIndicatorView() const { return m_activityIndicatorView; }
    QToolButton *errorPopoverButton() const { return m_errorPopoverButton; }
    QWebEngineView *wkWebView() const { return m_webView; }

    // "html" while the source is hidden, "htmlon" while it shows.
    QString showSourceButtonImage() const { return m_sourceImage; }
    // White after a page that left no PHP messages, red otherwise.
    QColor errorPopoverButtonTint() const { return m_errorTint; }
    // The open error and session panel, if any.
    KTSessionInspectorTableViewController *sessionInspector() const { return m_sessionInspector; }
    QList<QAction *> keyCommands() const;

    // The idle time after which a load that the screen started itself gives up.
    int loadTimeoutMs() const { return m_loadTimeoutMs; }
    void setLoadTimeoutMs(int ms) { m_loadTimeoutMs = ms; }
    static constexpr int kLoadTimeoutMs = 320 * 1000;

    void viewWillAppear(bool animated) override;

    void updateBackwardForwardButtons();
    bool textFieldShouldReturn();
    void pop();
    void toggleSourceView();
    void goBack();
    void goForward();
    void reload();
    // Opens the error and session panel (the segue "sessionInspector"), or refreshes it.
    void performSessionInspectorSegue();

    bool decidePolicyForNavigationAction(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame) override;
    // Saves the download next to the page that offered it, under a free name; says when it
    // has finished or failed.
    void downloadRequested(QWebEngineDownloadRequest *download) override;

    // The start file: the one stored under "starred", else the item selected in the file
    // browser.
    static std::optional<QString> startFilePath();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void startLoad();
    void loadOwnRequest(const QUrl &url);
    void showNothingToRun(const QString &why);
    void loadingChanged(const QWebEngineLoadingInfo &info);
    void didStartProvisionalNavigation();
    void didFinishNavigation();
    void didFailNavigation(const QString &description, bool cancelled);
    void downloadDidFinish();
    void downloadDidFail();
    void showDownloadAlert(const QString &message);
    void setErrorTint(const QColor &tint);
    void setSourceImage(const QString &name);
    void placeSessionInspector();

    QToolButton *m_editorButton;
    QToolButton *m_backButton;
    QToolButton *m_forwardButton;
    QToolButton *m_reloadButton;
    QLineEdit *m_urlTextField;
    QToolButton *m_showSourceButton;
    KTSourceTextView *m_sourceTextView;
    KTActivityIndicatorView *m_activityIndicatorView;
    QToolButton *m_errorPopoverButton;
    QWebEngineView *m_webView;
    KTWebPage *m_page;
    QAction *m_stopAction;
    QPointer<KTSessionInspectorTableViewController> m_sessionInspector;

    QString m_sourceImage;
    QColor m_errorTint;
    bool m_started = false;
    QTimer m_loadTimer;
    int m_loadTimeoutMs = kLoadTimeoutMs;
    bool m_timedOut = false;
};
