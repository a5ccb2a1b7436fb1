/*
 * Keeps a mutex-guarded list of observers and calls those whose name matches a post. Handlers run
 * with the mutex released, so they may add, remove or post themselves.
 */
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

int NotificationCenter::addObserver(const QString &name, QObject *context, Handler handler)
{
    std::lock_guard lock(m_mutex);
    const int token = m_nextToken++;
    // The flag tells an observer that never had a context from one whose context has died; the
    // pointer is null in both cases.
    m_entries.push_back({token, name, QPointer<QObject>(context), context != nullptr, std::move(handler)});
    return token;
}

void NotificationCenter::removeObserver(int token)
{
    std::lock_guard lock(m_mutex);
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [&](const Entry &e) { return e.token == token; }),
                    m_entries.end());
}

void NotificationCenter::post(const QString &name, const QVariant &object)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        // Here post returns before any handler has run; the captured copies wait for the
        // application's event loop.
        QMetaObject::invokeMethod(app, [this, name, object] { post(name, object); }, Qt::QueuedConnection);
        return;
    }
    // Handlers may add or remove observers, so deliver from a snapshot.
    std::vector<Entry> targets;
    {
        std::lock_guard lock(m_mutex);
        m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                       [](const Entry &e) { return e.hasContext && e.context.isNull(); }),
                        m_entries.end());
        for (const Entry &e : m_entries)
            if (e.name == name)
                targets.push_back(e);
    }
    for (const Entry &e : targets) {
        // An earlier handler in this round may have destroyed the context or removed the observer,
        // so both are checked again just before the call.
        if (e.hasContext && e.context.isNull())
            continue;
        bool stillRegistered;
        {
            std::lock_guard lock(m_mutex);
            stillRegistered = std::any_of(m_entries.begin(), m_entries.end(),
                                          [&](const Entry &x) { return x.token == e.token; });
        }
        if (stillRegistered)
            e.handler(object);
    }
}
