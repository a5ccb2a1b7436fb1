#pragma once

#include "platform/NavigationController.h"

#include <QPointer>
#include <QWebEnginePage>
#include <QWidget>

#include <functional>
#include <optional>

class Alert;
class KTWebDelegateViewController;
class QWebEngineDownloadRequest;
class QWebEngineProfile;

// A page of one of the app's web screens: its JavaScript panels, navigation decisions and
// downloads go to that screen.
class KTWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    KTWebPage(QWebEngineProfile *profile, KTWebDelegateViewController *screen, QObject *parent);
    KTWebDelegateViewController *screen() const { return m_screen; }

    // True while the page waits for the answer to one of its panels.
    bool isWaitingForPanel() const { return m_panelDepth > 0; }

protected:
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                          QString *result) override;
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    friend class KTWebDelegateViewController;
    struct Wait;
    void waitForAnswer(const std::shared_ptr<Wait> &wait, Alert *panel);

    QPointer<KTWebDelegateViewController> m_screen;
    int m_panelDepth = 0;
    bool m_orphaned = false; // its screen is gone; delete once the panel has returned
};

// Base class of the web screens (preview, kiosk mode). Answers the page's alert, confirm and
// prompt with a panel over the screen; the page's script waits until the user has answered,
// and each answer reaches the page exactly once. Panels never block the event loop: the
// page waits in a nested loop while everything else (timers, other screens, tests) goes on.
class KTWebDelegateViewController : public QWidget, public NavigationScreen {
    Q_OBJECT
public:
    explicit KTWebDelegateViewController(QWidget *parent = nullptr);
    ~KTWebDelegateViewController() override;

    // The three panels. Each shows an alert without a title and calls its completion handler
    // once, from the button the user chose. Answers the panel shown.
    Alert *runJavaScriptAlertPanel(const QString &message, std::function<void()> completionHandler);
    Alert *runJavaScriptConfirmPanel(const QString &message, std::function<void(bool)> completionHandler);
    Alert *runJavaScriptTextInputPanel(const QString &prompt, const QString &defaultText,
                                       std::function<void(std::optional<QString>)> completionHandler);

    // Whether the page may go to url. Everything is allowed unless a screen decides otherwise.
    virtual bool decidePolicyForNavigationAction(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame);
    // A download that this screen's page asked for. Not taken here: the web engine drops a
    // download nobody accepts.
    virtual void downloadRequested(QWebEngineDownloadRequest *download);

    // The screen whose page this is, if it is one of ours.
    static KTWebDelegateViewController *screenOfPage(QWebEnginePage *page);

protected:
    // A page in the app's web profile whose panels, decisions and downloads come here.
    KTWebPage *createWebPage(QObject *parent);

private:
    QList<QPointer<KTWebPage>> m_pages;
};
