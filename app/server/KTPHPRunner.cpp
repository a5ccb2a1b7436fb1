/*
 * Runs a script on a runtime object under that object's lock and keeps what the run left. A caller
 * goes through lock(), run() and then unlock() or the destructor; run() does not check that the
 * lock is held. Waiters for one runtime share a Gate, which counts them and wakes one when the
 * lock is let go.
 */
#include "app/server/KTPHPRunner.h"

#include "app/server/PHPRunThread.h"

#include <condition_variable>
#include <map>
#include <utility>

namespace {

struct Gate {
    std::mutex mutex;
    std::condition_variable released;
    int waiting = 0;
};

Gate &gateOf(std::recursive_mutex &lock)
{
    static std::mutex mutex;
    // Never destroyed: requests may still wait while the process exits.
    static auto *gates = new std::map<std::recursive_mutex *, Gate *>;
    std::lock_guard guard(mutex);
    Gate *&g = (*gates)[&lock];
    if (!g)
        g = new Gate;
    return *g;
}

} // namespace

KTPHPRunner::KTPHPRunner(std::shared_ptr<KTPHPRuntime> runtime) : m_runtime(std::move(runtime)) {}

KTPHPRunner::~KTPHPRunner()
{
    if (m_locked)
        unlock();
}

KTPHPRunner::Entry KTPHPRunner::lock(const std::function<bool()> &abandoned, std::chrono::milliseconds maxWait)
{
    std::recursive_mutex &objectLock = m_runtime->objectLock();
    Gate &gate = gateOf(objectLock);
    std::unique_lock guard(gate.mutex);
    if (objectLock.try_lock()) {
        m_locked = true;
        return Entry::Entered;
    }
    if (gate.waiting >= kMaxWaiting)
        return Entry::Full;
    ++gate.waiting;
    const auto start = std::chrono::steady_clock::now();
    Entry entry = Entry::Entered;
    for (;;) {
        // Woken by unlock(); the time-out is for the client going away and for users of the
        // object lock that do not come through here.
        gate.released.wait_for(guard, std::chrono::milliseconds(100));
        if (objectLock.try_lock())
            break;
        if (abandoned) {
            // The callback runs without the gate's mutex, so a slow one does not hold up other
            // callers. A wake-up missed meanwhile is made up for by the next timed wait.
            guard.unlock();
            const bool gone = abandoned();
            guard.lock();
            if (gone) {
                entry = Entry::Abandoned;
                break;
            }
        }
        // Reached only after try_lock has failed, so a free lock wins over the time limit. With
        // maxWait at 250 ms and no wake-ups, the checks at about 100 and 200 ms go on and the one
        // at 300 ms gives up.
        if (maxWait != std::chrono::milliseconds::max()
            && std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start) >= maxWait) {
            entry = Entry::TimedOut;
            break;
        }
    }
    --gate.waiting;
    m_locked = entry == Entry::Entered;
    return entry;
}

void KTPHPRunner::unlock()
{
    if (m_ran)
        PHPRunThread::forLibraryOf(*m_runtime).callerDone();
    m_ran = false;
    std::recursive_mutex &objectLock = m_runtime->objectLock();
    Gate &gate = gateOf(objectLock);
    m_locked = false;
    objectLock.unlock();
    std::lock_guard guard(gate.mutex);
    gate.released.notify_one();
}

bool KTPHPRunner::run(const QString &scriptPath, const QUrl &requestedURL, const URLRequest &request)
{
    m_runtime->setUrlRequest(request);
    m_runtime->setPhpFilePath(scriptPath);
    m_runtime->setRequestedURL(requestedURL);
    // Set before execute(), so that unlock() still calls callerDone() when execute() throws.
    m_ran = true;
    const bool ran = PHPRunThread::forLibraryOf(*m_runtime).execute(m_runtime);
    m_headers = m_runtime->responseHeader();
    m_output = m_runtime->resultData();
    m_status = m_runtime->httpStatus();
    m_errors = m_runtime->errors();
    m_otherRunExecuting = m_runtime->isExecuting();
    return ran;
}
