/*
 * Lays a left panel and a front view side by side and slides between them. All movement comes down
 * to one number, m_revealed, the pixels of panel in view: showSide picks its target, the animation
 * or a direct call sets it, and layoutChildren derives both geometries from it. m_side holds the
 * side chosen and changes at once, before a slide has finished.
 */
#include "platform/SidePanelContainer.h"

#include <QPropertyAnimation>
#include <QResizeEvent>

#include <algorithm>

SidePanelContainer::SidePanelContainer(QWidget *front, QWidget *left, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SidePanelContainer"));
    m_animation = new QPropertyAnimation(this, "revealedWidth", this);
    m_animation->setDuration(kSlideMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    // Hides the panel only after a closing slide; one that opened it ends with m_side at Left.
    connect(m_animation, &QAbstractAnimation::finished, this, [this] {
        if (m_side == Side::Front && m_left)
            m_left->hide();
    });
    setLeftWidget(left);
    setFrontWidget(front);
}

void SidePanelContainer::setFrontWidget(QWidget *front)
{
    if (front == m_front)
        return;
    // The container owns its children, so the widget being replaced is deleted here.
    delete m_front.data();
    m_front = front;
    if (m_front) {
        m_front->setParent(this);
        m_front->show();
    }
    layoutChildren();
}

void SidePanelContainer::setLeftWidget(QWidget *left)
{
    if (left == m_left)
        return;
    delete m_left.data();
    m_left = left;
    if (m_left) {
        m_left->setParent(this);
        m_left->setVisible(m_revealed > 0);
        m_left->lower();
    }
    layoutChildren();
}

QWidget *SidePanelContainer::focusedWidget() const
{
    return m_side == Side::Left ? m_left.data() : m_front.data();
}

void SidePanelContainer::showSide(Side side, bool animated)
{
    const int target = side == Side::Left ? leftPanelWidth() : 0;
    const bool changed = side != m_side;
    m_side = side;
    m_animation->stop();
    if (side == Side::Left && m_left)
        m_left->show();
    if (animated && isVisible() && m_revealed != target) {
        // Starts from the current width, so a slide reversed at 120 pixels runs from 120 back to 0
        // without a jump.
        m_animation->setStartValue(m_revealed);
        m_animation->setEndValue(target);
        m_animation->start();
    } else {
        setRevealedWidth(target);
        if (side == Side::Front && m_left)
            m_left->hide();
    }
    if (changed)
        emit focusedSideChanged(side);
}

void SidePanelContainer::bringForward(QWidget *widget, bool animated)
{
    if (widget && widget == m_front)
        showSide(Side::Front, animated);
    else if (widget && widget == m_left)
        showSide(Side::Left, animated);
}

void SidePanelContainer::toggleLeftPanel(bool animated)
{
    showSide(m_side == Side::Left ? Side::Front : Side::Left, animated);
}

void SidePanelContainer::setLeftPanelWidthRange(QWidget *panel, int minimum, int maximum)
{
    // Also keeps the minimum from exceeding the maximum, which std::clamp in leftPanelWidth
    // requires.
    if (!panel || panel != m_left || minimum < 0 || maximum < minimum)
        return;
    m_minWidth = minimum;
    m_maxWidth = maximum;
    // A running slide is left alone, as it sets the width itself.
    if (m_side == Side::Left && !isAnimating())
        m_revealed = leftPanelWidth();
    layoutChildren();
}

int SidePanelContainer::leftPanelWidth() const
{
    const int hint = m_left ? m_left->sizeHint().width() : m_minWidth;
    return std::clamp(hint, m_minWidth, m_maxWidth);
}

void SidePanelContainer::setRevealedWidth(int width)
{
    m_revealed = std::clamp(width, 0, leftPanelWidth());
    layoutChildren();
}

bool SidePanelContainer::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void SidePanelContainer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void SidePanelContainer::layoutChildren()
{
    // With a 300 pixel panel, 120 revealed and a container 800 wide, the panel sits at x = -180
    // and the front view at x = 120 with width 680.
    const int w = leftPanelWidth();
    const int h = height();
    // The panel keeps its full width and slides; the front view takes what is left.
    if (m_left)
        m_left->setGeometry(m_revealed - w, 0, w, h);
    if (m_front)
        m_front->setGeometry(m_revealed, 0, std::max(0, width() - m_revealed), h);
}
