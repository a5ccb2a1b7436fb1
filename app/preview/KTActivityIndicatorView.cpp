/*
 * Draws a spinner from a step counter: a timer advances the counter and asks for a repaint, and
 * paintEvent works out each spoke's alpha from it. Stopping hides the widget but keeps the step,
 * so a restart goes on from there.
 */
#include "app/preview/KTActivityIndicatorView.h"

#include <QPainter>
#include <QPainterPath>

KTActivityIndicatorView::KTActivityIndicatorView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // Integer division gives 83 ms, so a full turn takes 996 ms.
    m_timer.setInterval(1000 / kSpokes); // one turn a second
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kSpokes;
        update();
    });
    hide();
}

void KTActivityIndicatorView::startAnimating()
{
    // Starting a running QTimer would begin its interval again and delay the next step.
    if (!m_timer.isActive())
        m_timer.start();
    show();
}

void KTActivityIndicatorView::stopAnimating()
{
    m_timer.stop();
    hide();
}

void KTActivityIndicatorView::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void KTActivityIndicatorView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    const qreal outer = kDiameter / 2.0, inner = outer * 0.45, thick = kDiameter / 9.0;
    for (int i = 0; i < kSpokes; ++i) {
        // The spoke at the current step is brightest; the ones behind it fade.
        const int age = (m_step - i + kSpokes) % kSpokes;
        QColor c = m_color;
        // Age 0 gives alpha 1.0 and age 11 gives 0.25. At step 2, spoke 5 has age 9 and alpha of
        // about 0.39.
        c.setAlphaF(static_cast<float>(1.0 - 0.75 * age / (kSpokes - 1)));
        p.save();
        p.rotate(360.0 * i / kSpokes);
        QPainterPath spoke;
        spoke.addRoundedRect(QRectF(-thick / 2, -outer, thick, outer - inner), thick / 2, thick / 2);
        p.fillPath(spoke, c);
        p.restore();
    }
}
