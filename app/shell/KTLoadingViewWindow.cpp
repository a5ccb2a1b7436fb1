/*
 * A top-level window with one root widget filling its layout and one busy overlay kept outside the
 * layout. Both are held by guarded pointers, and replacing either deletes the old one. The
 * window's geometry is preserved in two ways: closing writes it to the user defaults for
 * showWithSavedGeometry() to read at the next launch, and event() keeps a copy in memory while Qt
 * replaces the native window.
 */
#include "app/shell/KTLoadingViewWindow.h"

#include "app/common/KTKeys.h"
#include "app/shell/KTLoadingView.h"
#include "platform/UserDefaults.h"

#include <QCloseEvent>
#include <QPlatformSurfaceEvent>
#include <QTimer>
#include <QVBoxLayout>

KTLoadingViewWindow::KTLoadingViewWindow(const QRect &frame) : QWidget(nullptr)
{
    setObjectName(QStringLiteral("KTLoadingViewWindow"));
    setGeometry(frame);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Created without a parent, so it takes no part in the layout. It gets one only while
    // presented, hence the explicit delete in the destructor.
    m_loadingView = new KTLoadingView(frame);
}

KTLoadingViewWindow::~KTLoadingViewWindow()
{
    // Shown or not, the overlay belongs to the window.
    delete m_loadingView.data();
}

KTLoadingView *KTLoadingViewWindow::loadingView() const { return m_loadingView; }

void KTLoadingViewWindow::presentBusyOverlay(const QString &message)
{
    if (m_loadingView)
        m_loadingView->presentLoadingViewInView(this, message, true);
}

void KTLoadingViewWindow::dismissBusyOverlay()
{
    if (m_loadingView)
        m_loadingView->dismissLoadingViewWithAnimation(true);
}

void KTLoadingViewWindow::setLoadingView(KTLoadingView *loadingView)
{
    // Without this check, passing the current overlay again would delete the very object about to
    // be kept.
    if (loadingView == m_loadingView)
        return;
    delete m_loadingView.data();
    m_loadingView = loadingView;
}

void KTLoadingViewWindow::setRootWidget(QWidget *root)
{
    if (root == m_root)
        return;
    // Deleting the old root also takes it out of the layout, so the new one has the window to
    // itself.
    delete m_root.data();
    m_root = root;
    if (root)
        layout()->addWidget(root);
}

KTLoadingViewWindow *KTLoadingViewWindow::windowOf(QWidget *widget)
{
    // Also nullptr when the widget sits in another kind of top-level window, such as a dialog.
    return widget ? qobject_cast<KTLoadingViewWindow *>(widget->window()) : nullptr;
}

void KTLoadingViewWindow::showWithSavedGeometry()
{
    const QVariant saved = UserDefaults::standard().objectForKey(KTKeys::kWindowGeometry);
    // restoreGeometry keeps a window that was left on a screen now gone on one still there.
    if (saved.isValid() && restoreGeometry(saved.toByteArray()))
        show();
    else
        showMaximized();
}

void KTLoadingViewWindow::saveGeometryToSettings() const
{
    UserDefaults::standard().setObject(saveGeometry(), KTKeys::kWindowGeometry);
}

void KTLoadingViewWindow::closeEvent(QCloseEvent *e)
{
    // Before the window goes, while the window manager still knows where it is.
    saveGeometryToSettings();
    QWidget::closeEvent(e);
}

bool KTLoadingViewWindow::event(QEvent *e)
{
    if (e->type() == QEvent::PlatformSurface) {
        const auto type = static_cast<QPlatformSurfaceEvent *>(e)->surfaceEventType();
        if (type == QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
            // Has to be taken now, while the old native window still exists.
            m_geometryBeforeNewSurface = saveGeometry();
            // Tells a replacement from the window's first surface: a creation with no destruction
            // before it restores nothing.
            m_surfaceReplaced = true;
        } else if (type == QPlatformSurfaceEvent::SurfaceCreated && m_surfaceReplaced) {
            m_surfaceReplaced = false;
            // Once the new native window is mapped, or the window manager places it anew.
            QTimer::singleShot(0, this, [this] {
                // Read before restoreGeometry(), which can change the window state itself. A
                // window maximised at this point ends up maximised whatever the kept geometry
                // says.
                const bool maximised = windowState() & Qt::WindowMaximized;
                restoreGeometry(m_geometryBeforeNewSurface);
                if (maximised)
                    showMaximized();
            });
        }
    }
    return QWidget::event(e);
}
