#pragma once

#include "platform/BusyOverlay.h"

#include <QPointer>
#include <QRect>
#include <QSize>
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

    // The smallest size at which every control of every screen still reads.
    static constexpr QSize MinimumSize{860, 560};
    // Shows the window as the user left it last time; maximised on the first launch (or when
    // what was stored can't be used), so the window manager has room for its title bar.
    void showWithSavedGeometry();
    void saveGeometryToSettings() const;

protected:
    void closeEvent(QCloseEvent *e) override;
    bool event(QEvent *e) override;

private:
    // The browser view's first appearance makes Qt replace the native window (it needs an
    // OpenGL surface); the window manager takes the new one as a fresh window, unmaximised
    // and placed anew, so the geometry is kept across and put back.
    QByteArray m_geometryBeforeNewSurface;
    bool m_surfaceReplaced = false;

    QPointer<KTLoadingView> m_loadingView;
    QPointer<QWidget> m_root;
};
