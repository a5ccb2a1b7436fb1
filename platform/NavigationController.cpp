/*
 * Keeps a list of screens beside a QStackedWidget and moves between them, with or without a slide.
 * Each change first finishes a running transition, updates the list, then calls transition, which
 * sends the will-hooks, switches the stack and either finishes at once or starts the animation.
 * finishTransition is the one place that sends a transition's did-hooks and deletes removed
 * screens; m_pending carries what it needs from one to the other.
 */
#include "platform/NavigationController.h"

#include "platform/Log.h"

#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

NavigationController::NavigationController(QWidget *rootScreen, QWidget *parent)
    : QWidget(parent), m_stack(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("NavigationController"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    if (rootScreen)
        setRootScreen(rootScreen);
}

NavigationController::~NavigationController()
{
    if (m_animation)
        m_animation->stop();
}

// Gives null for a null widget as well as for one without the interface, so callers can pass
// topScreen() unchecked.
NavigationScreen *NavigationController::hooks(QWidget *w) { return dynamic_cast<NavigationScreen *>(w); }

void NavigationController::setRootScreen(QWidget *screen)
{
    if (!screen)
        return;
    // Must come before the list changes: transition overwrites m_pending, and the screens still
    // waiting there for deletion would be forgotten.
    if (m_transitioning)
        finishTransition();
    QWidget *old = topScreen();
    QList<QWidget *> toDelete;
    for (const QPointer<QWidget> &s : m_screens)
        if (s && s != screen)
            toDelete << s;
    m_screens.clear();
    m_screens << screen;
    m_stack->addWidget(screen);
    transition(old, screen, Direction::Push, false, toDelete);
}

QWidget *NavigationController::rootScreen() const
{
    return m_screens.isEmpty() ? nullptr : m_screens.first().data();
}

QWidget *NavigationController::topScreen() const
{
    return m_screens.isEmpty() ? nullptr : m_screens.last().data();
}

QList<QWidget *> NavigationController::screens() const
{
    QList<QWidget *> list;
    for (const QPointer<QWidget> &s : m_screens)
        if (s)
            list << s;
    return list;
}

int NavigationController::depth() const { return static_cast<int>(screens().size()); }

bool NavigationController::isTransitioning() const { return m_transitioning; }

void NavigationController::pushScreen(QWidget *screen, bool animated)
{
    // A screen already on the stack is ignored, so no screen is listed twice.
    if (!screen || m_screens.contains(screen))
        return;
    if (m_transitioning)
        finishTransition();
    QWidget *from = topScreen();
    m_screens << screen;
    m_stack->addWidget(screen);
    transition(from, screen, Direction::Push, animated, {});
}

bool NavigationController::popScreen(bool animated)
{
    if (m_transitioning)
        finishTransition();
    if (m_screens.size() < 2)
        return false;
    // Taken off first, so that topScreen() below already answers the screen underneath.
    QWidget *from = m_screens.takeLast();
    transition(from, topScreen(), Direction::Pop, animated, {from});
    return true;
}

void NavigationController::popToRootScreen(bool animated)
{
    if (m_transitioning)
        finishTransition();
    if (m_screens.size() < 2)
        return;
    QWidget *from = topScreen();
    QList<QWidget *> toDelete;
    // With root, a, b and c on the stack, c slides away to show root directly; a and b are deleted
    // without any hook being called.
    while (m_screens.size() > 1)
        toDelete << m_screens.takeLast();
    transition(from, topScreen(), Direction::Pop, animated, toDelete);
}

void NavigationController::registerSegue(const QString &identifier, SegueFactory factory)
{
    // Registering an identifier again replaces its factory.
    m_segues.insert(identifier, std::move(factory));
}

bool NavigationController::performSegue(const QString &identifier, const QVariant &sender, bool animated)
{
    auto it = m_segues.constFind(identifier);
    if (it == m_segues.constEnd()) {
        Log::error(QStringLiteral("NavigationController"), QStringLiteral("No segue named %1").arg(identifier));
        return false;
    }
    QWidget *source = topScreen();
    QWidget *destination = (*it)(source, sender);
    if (!destination) {
        Log::error(QStringLiteral("NavigationController"), QStringLiteral("Segue %1 made no screen").arg(identifier));
        return false;
    }
    // Runs before the push, so the source can fill in the destination before it is told to appear.
    if (NavigationScreen *h = hooks(source))
        h->prepareForSegue(identifier, destination, sender);
    pushScreen(destination, animated);
    return true;
}

void NavigationController::transition(QWidget *from, QWidget *to, Direction direction, bool animated,
                                      QList<QWidget *> toDelete)
{
    // Remembered in m_pending so that the did-hooks are sent exactly when the will-hooks were,
    // even if the widget is hidden in between.
    const bool onScreen = isVisible();
    m_pending = Pending{};
    m_pending.from = from;
    m_pending.to = to;
    m_pending.tellScreens = onScreen;
    m_pending.animated = animated && onScreen && from && to && from != to;
    for (QWidget *w : toDelete)
        m_pending.toDelete << w;

    if (onScreen && from != to) {
        if (NavigationScreen *h = hooks(from))
            h->viewWillDisappear(m_pending.animated);
        if (NavigationScreen *h = hooks(to))
            h->viewWillAppear(m_pending.animated);
    }

    // Pictures of both screens slide over the real, already switched stack, so input reaches
    // the new top screen at once and layout is never half-done.
    QPixmap fromPicture, toPicture;
    // Has to be taken before the switch, while the old screen is still the one showing.
    if (m_pending.animated)
        fromPicture = from->grab();
    if (to)
        m_stack->setCurrentWidget(to);
    // Set for changes without animation too, because finishTransition does nothing unless it is
    // true.
    m_transitioning = true;
    emit topScreenChanged(to);

    if (!m_pending.animated) {
        finishTransition();
        return;
    }
    // Gives the new screen its final size before the grab, so that its picture matches what
    // appears when the labels go.
    to->resize(m_stack->size());
    toPicture = to->grab();
    const int w = m_stack->width();
    auto makeImage = [this](const QPixmap &pm) {
        auto *label = new QLabel(m_stack);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setPixmap(pm);
        label->resize(m_stack->size());
        label->show();
        label->raise();
        m_slideImages << label;
        return label;
    };
    // Created in this order because each label is raised to the top. In a 300 pixel wide stack a
    // push moves the new screen from x = 300 to 0 while the old one drifts from 0 to -100; a pop
    // runs the same paths backwards.
    QLabel *below = makeImage(direction == Direction::Push ? fromPicture : toPicture);
    QLabel *above = makeImage(direction == Direction::Push ? toPicture : fromPicture);
    m_animation = new QParallelAnimationGroup(this);
    auto *slide = new QPropertyAnimation(above, "pos");
    slide->setDuration(kTransitionMs);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    if (direction == Direction::Push) {
        slide->setStartValue(QPoint(w, 0));
        slide->setEndValue(QPoint(0, 0));
    } else {
        slide->setStartValue(QPoint(0, 0));
        slide->setEndValue(QPoint(w, 0));
    }
    auto *parallax = new QPropertyAnimation(below, "pos");
    parallax->setDuration(kTransitionMs);
    parallax->setEasingCurve(QEasingCurve::OutCubic);
    parallax->setStartValue(direction == Direction::Push ? QPoint(0, 0) : QPoint(-w / 3, 0));
    parallax->setEndValue(direction == Direction::Push ? QPoint(-w / 3, 0) : QPoint(0, 0));
    m_animation->addAnimation(slide);
    m_animation->addAnimation(parallax);
    connect(m_animation, &QAbstractAnimation::finished, this, &NavigationController::finishTransition);
    m_animation->start();
}

void NavigationController::finishTransition()
{
    if (!m_transitioning)
        return;
    m_transitioning = false;
    if (m_animation) {
        // The member is cleared and the signal cut before stop, so stopping can't lead back in
        // here. deleteLater is needed because this may be running inside the animation's own
        // finished signal.
        QParallelAnimationGroup *a = m_animation;
        m_animation = nullptr;
        a->disconnect(this);
        a->stop();
        a->deleteLater();
    }
    qDeleteAll(m_slideImages);
    m_slideImages.clear();

    // Copied and reset before any hook runs, since a hook may push or pop and so fill m_pending
    // anew.
    const Pending p = m_pending;
    m_pending = Pending{};
    if (p.tellScreens && p.from != p.to) {
        if (NavigationScreen *h = hooks(p.from))
            h->viewDidDisappear(p.animated);
        if (NavigationScreen *h = hooks(p.to))
            h->viewDidAppear(p.animated);
    }
    // Comes after the hooks, which still need the old screen. Deletion is deferred because a
    // screen may have asked for its own pop and still be running; one destroyed elsewhere reads as
    // null here and is skipped.
    for (const QPointer<QWidget> &w : p.toDelete)
        if (w) {
            m_stack->removeWidget(w);
            w->deleteLater();
        }
}

void NavigationController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as a minimised window being restored,
    // and don't count as the screen coming or going.
    if (event->spontaneous())
        return;
    if (NavigationScreen *h = hooks(topScreen())) {
        h->viewWillAppear(false);
        h->viewDidAppear(false);
    }
}

void NavigationController::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    // Lets the new top screen hear its did-appear before the disappear calls below.
    if (m_transitioning)
        finishTransition();
    if (NavigationScreen *h = hooks(topScreen())) {
        h->viewWillDisappear(false);
        h->viewDidDisappear(false);
    }
}
