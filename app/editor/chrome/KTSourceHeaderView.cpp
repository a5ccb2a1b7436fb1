#include "app/editor/chrome/KTSourceHeaderView.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>

KTSourceHeaderView::KTSourceHeaderView(QWidget *parent) : QWidget(parent) {}

// Drawn over the whole bar and clipped to the area asked for: a partial repaint (a button on
// the bar redrawing) must give the same pixels as a full one, not a squeezed gradient with its
// bottom lines across the middle of the bar.
void KTSourceHeaderView::paintEvent(QPaintEvent *e)
{
    QPainter p(this);
    p.setClipRegion(e->region());
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QLinearGradient gradient(0, 0, 0, bounds.height());
    gradient.setColorAt(0, QColor::fromRgbF(0.15f, 0.15f, 0.15f));
    gradient.setColorAt(1, QColor::fromRgbF(0.12f, 0.12f, 0.12f));
    p.fillRect(bounds, gradient);

    const qreal h = bounds.height();
    const qreal w = bounds.width();
    p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QLineF(0, h - 1, w, h - 1));
    p.setPen(QPen(QColor::fromRgbF(0.5f, 0.5f, 0.5f), 1, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QLineF(0, h, w, h));
}
