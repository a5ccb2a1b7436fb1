#pragma once

#include "app/preview/KTWebDelegateViewController.h"

#include <QPointer>

#include <optional>

class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QPushButton;
class QWebEngineLoadingInfo;
class QWebEngineView;

// Kiosk mode: a frameless full-screen window above the app that shows only the start page
// from the local server and an exit button. The app's windows take no input while it is up;
// only the exit password leads out.
class KTKioskModeViewController : public KTWebDelegateViewController {
    Q_OBJECT
public:
    KTKioskModeViewController();
    ~KTKioskModeViewController() override;

    static constexpr int kExitButtonShownMs = 10000;
    static constexpr int kExitButtonFadeMs = 500;

    QWebEngineView *webView() const { return m_webView; }
    QPushButton *exitButton() const { return m_exitButton; }
    // The exit button's alpha: 1 when shown, 0 once faded (it is then hidden as well).
    qreal exitButtonAlpha() const;

    // Shows the screen over the window of `app` and keeps that window from taking input
    // until the right password dismisses the screen.
    void present(QWidget *app);

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    // The exit button's action: the password dialog.
    void exitKioskMode();
    // Shows the exit button at once and fades it out 10 seconds later.
    void showExitUI();

    // Why the starred start file can't be shown in kiosk mode; nothing when it can: it must
    // be stored and name a file inside the workspace.
    static std::optional<QString> startFileProblem();

signals:
    // The right password was entered: kiosk mode is off and the screen is going.
    void dismissed();

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void startLoad();
    void loadingChanged(const QWebEngineLoadingInfo &info);
    void checkPassword(const QString &typed);
    void fadeExitButton();
    void placeExitButton();
    void dismiss();

    QWebEngineView *m_webView;
    KTWebPage *m_page;
    QPushButton *m_exitButton;
    QGraphicsOpacityEffect *m_exitOpacity;
    QPropertyAnimation *m_fade;
    QPointer<QWidget> m_app;
    bool m_started = false;
    bool m_unlocked = false;
};
