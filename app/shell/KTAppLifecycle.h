#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// Turns Qt's application state, and the main window being minimised or hidden, into the four
// lifecycle moments the app reacts to. Desktop platforms report only active and inactive, so a
// minimised or hidden main window counts as the app being in the background.
class KTAppLifecycle : public QObject {
    Q_OBJECT
public:
    enum class Event { WillResignActive, DidEnterBackground, WillEnterForeground, DidBecomeActive };
    enum class Level { Background, Inactive, Active };

    // The moments passed, in order, when the app goes from one level to another.
    static QList<Event> transitions(Level from, Level to);
    static Level levelOf(Qt::ApplicationState state);

    using Listener = std::function<void(Event)>;

    // Starts at Inactive, as a launching app does; the first activation reports DidBecomeActive.
    KTAppLifecycle(QWidget *mainWindow, Listener listener, QObject *parent = nullptr);

    Level level() const { return m_level; }
    // Looks at the state again and reports what changed; called on every state signal.
    void update();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Level currentLevel() const;

    QPointer<QWidget> m_window;
    Listener m_listener;
    Level m_level = Level::Inactive;
    bool m_updateQueued = false;
};
