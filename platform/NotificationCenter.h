#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <mutex>
#include <vector>

// Named notifications with an optional object. Delivery is synchronous: when post() returns,
// every observer has run. Posts from other threads are handed to the main thread.
class NotificationCenter {
public:
    using Handler = std::function<void(const QVariant &object)>;

    static NotificationCenter &defaultCenter();

    // The observer lives as long as `context` does (or until removeObserver). Answers a token.
    int addObserver(const QString &name, QObject *context, Handler handler);
    void removeObserver(int token);
    void post(const QString &name, const QVariant &object = QVariant());

private:
    struct Entry {
        int token;
        QString name;
        QPointer<QObject> context;
        bool hasContext;
        Handler handler;
    };
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
    int m_nextToken = 1;
};
