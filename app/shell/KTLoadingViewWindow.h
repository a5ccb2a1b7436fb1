#pragma once

#include "platform/BusyOverlay.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

class KTLoadingView;

// The app's one window. It keeps one busy overlay for its whole life; screens that start long
// work take it from here (loadingView) and present it over the window.
class KTLoadingViewWindow : public QWidget, public BusyOverlay {
    Q_OBJECT
public:
    explicit KTLoadingViewWindow(const QRect &frame);
    ~KTLoadingViewWindow() override;

    KTLoadingView *loadingView() const;
    // The window owns the overlay given here; the one it replaces is deleted.
    void setLoadingView(KTLoadingView *loadingView);

    // The widget that fills the window (the side-panel container).
    QWidget *rootWidget() const { return m_root; }
    void setRootWidget(QWidget *root);

    // The window's own overlay over the whole window.
    void presentBusyOverlay(const QString &message) override;
    void dismissBusyOverlay() override;

    // The window of the widget, as a loading-view window, or nullptr.
    static KTLoadingViewWindow *windowOf(QWidget *widget);

private:
    QPointer<KTLoadingView> m_loadingView;
    QPointer<QWidget> m_root;
};
