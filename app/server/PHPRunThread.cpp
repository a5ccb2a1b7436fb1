#include "app/server/PHPRunThread.h"

#include "platform/Log.h"

#include <QFile>

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace {

// ---- Crash logging -------------------------------------------------------------------------

const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
struct sigaction gPrevious[std::size(kCrashSignals)];

// The log line of the run under way on this thread, prepared before the run so that the
// handler only writes.
thread_local const char *t_crashLine = nullptr;
thread_local std::size_t t_crashLineLength = 0;

void writeAll(const char *text, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

void onCrash(int signal, siginfo_t *info, void *context)
{
    std::size_t slot = 0;
    while (slot < std::size(kCrashSignals) && kCrashSignals[slot] != signal)
        ++slot;
    if (t_crashLine) {
        static const char prefix[] = "WQX ERROR: PHPRunThread: PHP crashed (signal ";
        char number[4] = {char('0' + signal / 10 % 10), char('0' + signal % 10), ')', ' '};
        writeAll(prefix, sizeof prefix - 1);
        writeAll(signal >= 10 ? number : number + 1, signal >= 10 ? 4 : 3);
        writeAll(t_crashLine, t_crashLineLength);
    }
    // Whatever handled the signal before us handles it now; for a fault that is the default,
    // which ends the process once the instruction faults again.
    const struct sigaction &previous = gPrevious[slot];
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) {
            previous.sa_sigaction(signal, info, context);
            return;
        }
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    ::signal(signal, SIG_DFL);
}

void installCrashHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
            struct sigaction sa {};
            sa.sa_sigaction = onCrash;
            sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
            sigemptyset(&sa.sa_mask);
            sigaction(kCrashSignals[i], &sa, &gPrevious[i]);
        }
    });
}

// The handler needs a stack of its own: a stack overflow leaves none on the thread's.
void giveThreadASignalStack()
{
    constexpr std::size_t kSize = 64 * 1024;
    stack_t alt{};
    alt.ss_sp = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (alt.ss_sp == MAP_FAILED)
        return;
    alt.ss_size = kSize;
    sigaltstack(&alt, nullptr);
}

QByteArray crashLineFor(KTPHPRuntime &runtime)
{
    const std::optional<QUrl> url = runtime.requestedURL();
    const QString script = url && url->isLocalFile() ? url->toLocalFile() : runtime.phpFilePath();
    return QStringLiteral("while running %1\n").arg(Log::escaped(script)).toUtf8();
}

} // namespace

namespace {
// Waits without sleeping, giving the CPU to whatever else wants it meanwhile.
template <typename Done>
void yieldUntil(Done done, std::chrono::steady_clock::duration limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < until)
        sched_yield();
}

std::mutex &threadsMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Never destroyed: the threads live until the process ends.
std::map<std::recursive_mutex *, PHPRunThread *> &threads()
{
    static auto *threads = new std::map<std::recursive_mutex *, PHPRunThread *>;
    return *threads;
}
} // namespace

PHPRunThread &PHPRunThread::forLibraryOf(KTPHPRuntime &runtime)
{
    std::lock_guard lock(threadsMutex());
    PHPRunThread *&t = threads()[&runtime.objectLock()];
    if (!t)
        t = new PHPRunThread(kStackSize);
    return *t;
}

PHPRunThread::PHPRunThread(std::size_t stackSize)
{
    installCrashHandler();
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    m_stackSize = (stackSize + page - 1) / page * page;
    // Reserved only: pages are committed as a run touches them.
    void *base = ::mmap(nullptr, m_stackSize + page, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (base != MAP_FAILED) {
        ::mprotect(base, page, PROT_NONE); // the guard below the stack
        m_stackLow = static_cast<char *>(base) + page;
        pthread_attr_setstack(&attr, m_stackLow, m_stackSize);
    } else {
        Log::error(QStringLiteral("PHPRunThread"), QStringLiteral("Cannot reserve %1 MB of stack for PHP; using the default").arg(m_stackSize >> 20));
        m_stackSize = 0;
    }
    pthread_t thread;
    const int failed = pthread_create(
        &thread, &attr,
        [](void *self) -> void * {
            static_cast<PHPRunThread *>(self)->loop();
            return nullptr;
        },
        this);
    pthread_attr_destroy(&attr);
    if (failed)
        qFatal("Cannot start the PHP thread: %s", std::strerror(failed));
}

bool PHPRunThread::execute(KTPHPRuntime &runtime) { return submit(runtime, nullptr); }

bool PHPRunThread::execute(const std::shared_ptr<KTPHPRuntime> &runtime) { return submit(*runtime, runtime); }

void PHPRunThread::callerDone()
{
    std::lock_guard lock(m_mutex);
    if (!m_callerBusy)
        return;
    m_callerBusy = false;
    m_changed.notify_all();
}

bool PHPRunThread::submit(KTPHPRuntime &runtime, std::shared_ptr<KTPHPRuntime> kept)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_task; });
    m_task = &runtime;
    m_callerCpu = sched_getcpu();
    m_callerBusy = kept != nullptr;
    m_kept = std::move(kept);
    m_done = false;
    m_changed.notify_all();
    lock.unlock();
    // Awake, so that handing the result back wakes no idle CPU and the client the answer then
    // wakes is placed on this one.
    yieldUntil([this] { return m_done.load(); }, kResultSpin);
    lock.lock();
    m_changed.wait(lock, [this] { return m_done.load(); });
    m_task = nullptr;
    const std::exception_ptr error = std::exchange(m_error, nullptr);
    m_changed.notify_all();
    if (error)
        std::rethrow_exception(error); // a named failure of the run
    return m_ok;
}

void PHPRunThread::loop()
{
    giveThreadASignalStack();
    if (sched_getaffinity(0, sizeof m_allowed, &m_allowed) != 0)
        CPU_ZERO(&m_allowed);
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return taskWaiting(); });
        KTPHPRuntime *runtime = m_task;
        const std::shared_ptr<KTPHPRuntime> kept = std::exchange(m_kept, nullptr);
        lock.unlock();
        bool ok = false;
        std::exception_ptr error;
        try {
            const QByteArray crashLine = crashLineFor(*runtime);
            t_crashLineLength = static_cast<std::size_t>(crashLine.size());
            t_crashLine = crashLine.constData();
            ok = kept ? runtime->executeAnsweringFirst() : runtime->execute();
            t_crashLine = nullptr;
        } catch (...) {
            t_crashLine = nullptr;
            error = std::current_exception();
        }
        lock.lock();
        m_ok = ok;
        m_error = error;
        m_done = true;
        m_afterWork = kept != nullptr;
        m_changed.notify_all();
        const int callerCpu = m_callerCpu;
        bool moved = false;
        if (kept) {
            lock.unlock();
            // On the caller's CPU the after-work would keep the client the answer wakes off it.
            moved = sched_getcpu() == callerCpu && leaveCpu(callerCpu);
            // Yielding, so that a caller woken onto this CPU runs at once.
            yieldUntil([this] { return !m_callerBusy.load(); }, kCallerSpin);
            lock.lock();
            m_changed.wait_for(lock, kCallerWait, [this] { return !m_callerBusy || taskWaiting(); });
            if (!taskWaiting())
                m_callerBusy = false; // else it is the next run's
        }
        lock.unlock();
        if (kept) {
            // The caller has its answer; the module's shutdown and the next one's start-up
            // happen while nobody waits for them.
            kept->finishRun();
            lock.lock();
            const bool waiting = taskWaiting();
            lock.unlock();
            if (!waiting)
                kept->prestart();
        }
        if (moved)
            sched_setaffinity(0, sizeof m_allowed, &m_allowed);
        releaseUnusedStack();
        lock.lock();
        if (m_afterWork) {
            m_afterWork = false;
            m_changed.notify_all();
        }
    }
}

bool PHPRunThread::leaveCpu(int cpu)
{
    if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &m_allowed) || CPU_COUNT(&m_allowed) < 2)
        return false;
    cpu_set_t others = m_allowed;
    CPU_CLR(cpu, &others);
    return sched_setaffinity(0, sizeof others, &others) == 0;
}

void PHPRunThread::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_task && !m_afterWork; });
}

void PHPRunThread::waitUntilAllIdle()
{
    std::vector<PHPRunThread *> all;
    {
        std::lock_guard lock(threadsMutex());
        for (const auto &entry : threads())
            all.push_back(entry.second);
    }
    for (PHPRunThread *t : all)
        t->waitUntilIdle();
}

void PHPRunThread::releaseUnusedStack()
{
    if (!m_stackLow)
        return;
    // Everything well below this frame belongs to the run that has ended.
    char here;
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t low = reinterpret_cast<std::uintptr_t>(m_stackLow);
    const std::uintptr_t top = (reinterpret_cast<std::uintptr_t>(&here) - 256 * 1024) & ~(page - 1);
    if (top > low)
        ::madvise(m_stackLow, top - low, MADV_DONTNEED);
}
