#pragma once

#include "runtime/include/KTPHPRuntime.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The one door for running PHP, used by the server's page requests and by run as script. It
// holds the runtime object's lock (so setting the request, running and reading the results
// stay one unit), runs execute() on the runtime library's own PHP thread (PHPRunThread), and
// keeps what the run left behind. One runner is one run; the lock is let go when it is
// destroyed. Waiting for the lock is bounded: a run that does not end (a script looping for
// ever) must not make every later request wait on a thread of its own until none are left.
class KTPHPRunner {
public:
    // Callers waiting at once beyond which the next is refused at once: more than a browser
    // or a 64-connection load ever has waiting, far fewer than the server has threads.
    static constexpr int kMaxWaiting = 64;

    enum class Entry { Entered, Full, Abandoned, TimedOut };

    explicit KTPHPRunner(std::shared_ptr<KTPHPRuntime> runtime);
    ~KTPHPRunner();
    KTPHPRunner(const KTPHPRunner &) = delete;
    KTPHPRunner &operator=(const KTPHPRunner &) = delete;

    KTPHPRuntime &runtime() const { return *m_runtime; }

    // Takes the runtime's lock: Full without waiting when kMaxWaiting callers already wait,
    // Abandoned as soon as abandoned() answers true (asked a few times a second), TimedOut
    // after maxWait. Entered means the runner holds the lock.
    Entry lock(const std::function<bool()> &abandoned = {},
               std::chrono::milliseconds maxWait = std::chrono::milliseconds::max());
    void unlock();

    // With the lock held: hands script, address and request to the runtime and runs it on the
    // library's PHP thread, then keeps the results. Answers what execute() answers (false: the
    // run was refused). A named failure of the run is thrown from here.
    bool run(const QString &scriptPath, const QUrl &requestedURL, const URLRequest &request);

    // What the last run left, read while the lock was held.
    const std::optional<QByteArray> &resultData() const { return m_output; }
    const KTPHPHeaderLines &responseHeader() const { return m_headers; }
    std::uint64_t httpStatus() const { return m_status; }
    const QList<KTPHPErrorRecord> &errors() const { return m_errors; }
    // A run that someone started without the lock was under way when the results were read:
    // they may be that run's.
    bool otherRunWasExecuting() const { return m_otherRunExecuting; }

private:
    const std::shared_ptr<KTPHPRuntime> m_runtime;
    bool m_locked = false;
    bool m_ran = false; // the PHP thread waits for unlock() before it shuts the module down
    std::optional<QByteArray> m_output;
    KTPHPHeaderLines m_headers;
    std::uint64_t m_status = 0;
    QList<KTPHPErrorRecord> m_errors;
    bool m_otherRunExecuting = false;
};
