#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>

class QStackedWidget;
class QParallelAnimationGroup;

// What a screen on a navigation stack may implement to hear when it comes and goes. A screen
// is a QWidget; implementing this interface is optional.
class NavigationScreen {
public:
    virtual ~NavigationScreen() = default;
    virtual void viewWillAppear(bool animated) { Q_UNUSED(animated); }
    virtual void viewDidAppear(bool animated) { Q_UNUSED(animated); }
    virtual void viewWillDisappear(bool animated) { Q_UNUSED(animated); }
    virtual void viewDidDisappear(bool animated) { Q_UNUSED(animated); }
    // Called on the screen a named segue leaves, before the destination is pushed.
    virtual void prepareForSegue(const QString &identifier, QWidget *destination, const QVariant &sender)
    {
        Q_UNUSED(identifier); Q_UNUSED(destination); Q_UNUSED(sender);
    }
};

// A stack of screens of which the top one is shown. Pushing and popping tell the screens
// involved (NavigationScreen) in the usual order: will-disappear / will-appear before the
// switch, did-disappear / did-appear after it. Hooks run only while the stack is on screen;
// showing and hiding the stack itself tells its top screen too.
class NavigationController : public QWidget {
    Q_OBJECT
public:
    // Makes the destination of a segue; the source is the top screen when the segue runs.
    using SegueFactory = std::function<QWidget *(QWidget *source, const QVariant &sender)>;

    explicit NavigationController(QWidget *rootScreen = nullptr, QWidget *parent = nullptr);
    ~NavigationController() override;

    // Replaces the whole stack with this one screen; the screens that were on it are deleted.
    void setRootScreen(QWidget *screen);
    QWidget *rootScreen() const;
    QWidget *topScreen() const;
    QList<QWidget *> screens() const;
    int depth() const;

    // The stack takes ownership of the screen.
    void pushScreen(QWidget *screen, bool animated = true);
    // Takes the top screen off (never the root) and deletes it once it is gone from view.
    // Answers false when only the root is left.
    bool popScreen(bool animated = true);
    void popToRootScreen(bool animated = true);

    void registerSegue(const QString &identifier, SegueFactory factory);
    // Makes the destination, lets the top screen prepare it, pushes it. Answers false (and
    // logs) for an identifier that was never registered or a factory that made nothing.
    bool performSegue(const QString &identifier, const QVariant &sender = QVariant(), bool animated = true);

    // True while a push or pop slides.
    bool isTransitioning() const;

    // Length of the slide of an animated push or pop.
    static constexpr int kTransitionMs = 250;

signals:
    void topScreenChanged(QWidget *screen);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    enum class Direction { Push, Pop };
    void transition(QWidget *from, QWidget *to, Direction direction, bool animated,
                    QList<QWidget *> toDelete);
    void finishTransition();
    static NavigationScreen *hooks(QWidget *w);

    QStackedWidget *m_stack;
    QList<QPointer<QWidget>> m_screens;
    QHash<QString, SegueFactory> m_segues;

    struct Pending {
        QPointer<QWidget> from, to;
        bool animated = false;
        bool tellScreens = false;
        QList<QPointer<QWidget>> toDelete;
    };
    bool m_transitioning = false;
    Pending m_pending;
    QParallelAnimationGroup *m_animation = nullptr;
    QList<QWidget *> m_slideImages;
};
