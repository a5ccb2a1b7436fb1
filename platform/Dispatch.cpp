/*
 * Hands closures to Qt's event loop or its global thread pool; the two main-thread methods queue
 * fn even when called on the main thread, so it never runs inside the call.
 */
#include "platform/Dispatch.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

void Dispatch::main(std::function<void()> fn)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

void Dispatch::mainAfter(int ms, std::function<void()> fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    // The timer is started from the main thread because it needs that thread's event loop.
    QMetaObject::invokeMethod(app, [app, ms, fn = std::move(fn)]() mutable {
        QTimer::singleShot(ms, app, std::move(fn));
    }, Qt::QueuedConnection);
}

void Dispatch::global(std::function<void()> fn)
{
    QThreadPool::globalInstance()->start(std::move(fn));
}

bool Dispatch::isMainThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
