#include "app/server/KTPHPRunner.h"

#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <thread>
#include <utility>

namespace {

// PHP allocates a great deal while it starts and stops for each run, and glibc keeps what a
// thread's arena once held. Running every run of one runtime library on one thread of its own
// keeps that memory in one arena instead of one per server thread. The caller waits, holding
// the library's lock, so the runs stay one at a time and in order.
class PHPRunThread {
public:
    static PHPRunThread &forLibraryOf(KTPHPRuntime &runtime)
    {
        static std::mutex mutex;
        // Never destroyed: the threads live until the process ends.
        static auto *threads = new std::map<std::recursive_mutex *, PHPRunThread *>;
        std::lock_guard lock(mutex);
        PHPRunThread *&t = (*threads)[&runtime.objectLock()];
        if (!t)
            t = new PHPRunThread;
        return *t;
    }

    bool execute(const std::shared_ptr<KTPHPRuntime> &runtime)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_task; });
        m_task = runtime;
        m_done = false;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_done; });
        m_task = nullptr;
        const std::exception_ptr error = std::exchange(m_error, nullptr);
        m_changed.notify_all();
        if (error)
            std::rethrow_exception(error); // a named failure of the run
        return m_ok;
    }

private:
    PHPRunThread()
    {
        std::thread([this] { loop(); }).detach();
    }

    bool taskWaiting() const { return m_task && !m_done; }

    void loop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return taskWaiting(); });
            const std::shared_ptr<KTPHPRuntime> runtime = m_task;
            lock.unlock();
            bool ok = false;
            std::exception_ptr error;
            try {
                ok = runtime->executeAnsweringFirst();
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            m_ok = ok;
            m_error = error;
            m_done = true;
            m_changed.notify_all();
            lock.unlock();
            // The answer is on its way; the module's shutdown and the next one's start-up
            // happen while nobody waits for them.
            runtime->finishRun();
            lock.lock();
            if (!taskWaiting()) {
                lock.unlock();
                runtime->prestart();
                lock.lock();
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::shared_ptr<KTPHPRuntime> m_task;
    bool m_done = false;
    bool m_ok = false;
    std::exception_ptr m_error;
};

} // namespace

KTPHPRunner::KTPHPRunner(std::shared_ptr<KTPHPRuntime> runtime)
    : m_runtime(std::move(runtime)), m_lock(m_runtime->objectLock(), std::defer_lock)
{
}

KTPHPRunner::~KTPHPRunner() = default;

void KTPHPRunner::lock() { m_lock.lock(); }

bool KTPHPRunner::tryLockUntil(std::chrono::steady_clock::time_point deadline)
{
    // Polled: the lock is recursive, which has no timed wait.
    while (!m_lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void KTPHPRunner::unlock() { m_lock.unlock(); }

bool KTPHPRunner::run(const QString &scriptPath, const QUrl &requestedURL, const URLRequest &request)
{
    m_runtime->setUrlRequest(request);
    m_runtime->setPhpFilePath(scriptPath);
    m_runtime->setRequestedURL(requestedURL);
    const bool ran = PHPRunThread::forLibraryOf(*m_runtime).execute(m_runtime);
    m_headers = m_runtime->responseHeader();
    m_output = m_runtime->resultData();
    m_status = m_runtime->httpStatus();
    m_errors = m_runtime->errors();
    m_otherRunExecuting = m_runtime->isExecuting();
    return ran;
}
