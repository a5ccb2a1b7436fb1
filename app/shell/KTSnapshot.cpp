#include "app/shell/KTSnapshot.h"

#include <QPainter>
#include <QWidget>

QImage KTSnapshot::captureView(QWidget *view, QWidget *boundsView)
{
    QSize size;
    if (boundsView)
        size = boundsView->size();
    else if (view)
        size = view->window()->size();
    if (size.isEmpty())
        return QImage();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    if (view) {
        QPainter p(&image);
        view->render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    return image;
}
