#include "app/shell/KTLoadingViewWindow.h"

#include "app/shell/KTLoadingView.h"

#include <QVBoxLayout>

KTLoadingViewWindow::KTLoadingViewWindow(const QRect &frame) : QWidget(nullptr)
{
    setObjectName(QStringLiteral("KTLoadingViewWindow"));
    setGeometry(frame);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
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
    if (loadingView == m_loadingView)
        return;
    delete m_loadingView.data();
    m_loadingView = loadingView;
}

void KTLoadingViewWindow::setRootWidget(QWidget *root)
{
    if (root == m_root)
        return;
    delete m_root.data();
    m_root = root;
    if (root)
        layout()->addWidget(root);
}

KTLoadingViewWindow *KTLoadingViewWindow::windowOf(QWidget *widget)
{
    return widget ? qobject_cast<KTLoadingViewWindow *>(widget->window()) : nullptr;
}
