/*
 * Two triggers, Qt's application-state signal and the main window's show, hide and state events,
 * both end in update(). It works out the current level, compares it with the one remembered from
 * the previous call and hands the listener the moments that lie between the two. A signal that
 * leaves the level unchanged therefore reports nothing. The application signal is handled at once,
 * window events one turn of the event loop later.
 */
#include "app/shell/KTAppLifecycle.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

QList<KTAppLifecycle::Event> KTAppLifecycle::transitions(Level from, Level to)
{
    QList<Event> events;
    // The comparison relies on Level being declared from Background up to Active. Active to
    // Background yields WillResignActive, then DidEnterBackground; Inactive to Background yields
    // only the second; equal levels yield an empty list.
    const int a = static_cast<int>(from), b = static_cast<int>(to);
    if (b < a) {
        if (from == Level::Active)
            events << Event::WillResignActive;
        if (to == Level::Background)
            events << Event::DidEnterBackground;
    } else if (b > a) {
        if (from == Level::Background)
            events << Event::WillEnterForeground;
        if (to == Level::Active)
            events << Event::DidBecomeActive;
    }
    return events;
}

KTAppLifecycle::Level KTAppLifecycle::levelOf(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        return Level::Active;
    case Qt::ApplicationInactive:
        return Level::Inactive;
    case Qt::ApplicationHidden:
    case Qt::ApplicationSuspended:
        break;
    }
    return Level::Background;
}

KTAppLifecycle::KTAppLifecycle(QWidget *mainWindow, Listener listener, QObject *parent)
    : QObject(parent), m_window(mainWindow), m_listener(std::move(listener))
{
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this] { update(); });
    if (mainWindow)
        mainWindow->installEventFilter(this);
}

KTAppLifecycle::Level KTAppLifecycle::currentLevel() const
{
    const Level app = levelOf(QGuiApplication::applicationState());
    if (app == Level::Background)
        return app;
    if (m_window && (m_window->isMinimized() || !m_window->isVisible()))
        return Level::Background;
    return app;
}

void KTAppLifecycle::update()
{
    const Level now = currentLevel();
    const Level before = m_level;
    // Stored before the listener runs, so an update() set off from inside the listener compares
    // with the new level and doesn't report the same change twice.
    m_level = now;
    if (!m_listener)
        return;
    for (Event e : transitions(before, now))
        m_listener(e);
}

bool KTAppLifecycle::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::WindowStateChange:
        case QEvent::Show:
        case QEvent::Hide:
            // Let the window finish changing before its state is read.
            if (!m_updateQueued) {
                // One minimise can raise several of these events; they share a single queued
                // update. The flag is cleared before update() runs, so an event raised meanwhile
                // can queue another.
                m_updateQueued = true;
                QTimer::singleShot(0, this, [this] {
                    m_updateQueued = false;
                    update();
                });
            }
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
