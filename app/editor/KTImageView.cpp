/*
 * Keeps one image and paints it into a rectangle computed anew at each paint from the image's and
 * the widget's current sizes.
 */
#include "app/editor/KTImageView.h"

#include <QPainter>

KTImageView::KTImageView(QWidget *parent) : QWidget(parent)
{
    // The layout gives the view its room; the image never asks for more.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setMinimumSize(1, 1);
}

void KTImageView::setImage(const QImage &image)
{
    m_image = image;
    update();
}

QRect KTImageView::fitRect(const QSize &image, const QRect &room)
{
    if (image.isEmpty() || room.isEmpty())
        return QRect();
    QSize size = image;
    // 400x100 in a room of 200x200 becomes 200x50. A 1000x1 image in 100x100 would scale to a
    // height of 0, which expandedTo raises to 1 so it stays visible.
    if (size.width() > room.width() || size.height() > room.height())
        size = size.scaled(room.size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    QRect r(QPoint(0, 0), size);
    r.moveCenter(room.center());
    return r;
}

QRect KTImageView::displayedRect() const
{
    return m_image.isNull() ? QRect() : fitRect(m_image.size(), rect());
}

void KTImageView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(displayedRect(), m_image);
}
