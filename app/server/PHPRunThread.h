#pragma once

#include "runtime/include/KTPHPRuntime.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>

#include <sched.h>

// Where PHP runs. Every run of one runtime library happens on one thread of its own:
// - PHP allocates a great deal while it starts and stops for each run, and glibc keeps what a
//   thread's arena once held; one thread keeps that memory in one arena.
// - PHP 8.2 has no stack limit of its own, and a script recursing through internal functions
//   (array_map calling itself, say) uses C stack for every level. The thread's stack is large
//   enough that memory_limit ends such a script long before the stack does; it is reserved,
//   not committed, and what a deep run touched is given back after the run.
// - A crash that happens on it anyway is logged with the script's path before the process
//   ends the way it would have.
// The caller waits, so the runs stay one at a time and in order.
class PHPRunThread {
public:
    // Covers a memory_limit up to about 1 GB (a level of such a recursion takes about as much
    // stack as it takes PHP memory).
    static constexpr std::size_t kStackSize = std::size_t(1) << 30;

    static PHPRunThread &forLibraryOf(KTPHPRuntime &runtime);

    // A thread besides the libraries' shared ones (a test runs PHP on one with a small stack).
    explicit PHPRunThread(std::size_t stackSize);
    PHPRunThread(const PHPRunThread &) = delete;
    PHPRunThread &operator=(const PHPRunThread &) = delete;

    // runtime.execute() on this thread; returns its result or rethrows its named failure.
    bool execute(KTPHPRuntime &runtime);
    // The same, but the run's module is shut down after the caller has its answer, and the next
    // run's module is started ahead while no run waits. The thread keeps the object for that.
    // That work waits until the caller says callerDone() (or kCallerWait has passed, or the
    // next run comes): started at once it takes the CPU the woken caller was placed on, and
    // the answer waits out the scheduler's time slice (2-5 ms measured). When the run ended
    // on the caller's CPU, the work moves off it: the client the answer wakes is placed on the
    // caller's CPU only while nothing else wants it, and an idle CPU of a virtual machine took
    // up to 1.7 ms to run it.
    bool execute(const std::shared_ptr<KTPHPRuntime> &runtime);
    void callerDone();

    // Returns once the thread has nothing in hand: no run, and no module being shut down or
    // started ahead. Only then may the process's environment change: PHP's start-up reads it
    // on this thread, and setenv() is not safe against a getenv() under way elsewhere.
    void waitUntilIdle();
    // The same for every library's thread.
    static void waitUntilAllIdle();

    static constexpr std::chrono::milliseconds kCallerWait{200};
    // Callers take well under a millisecond; waiting for them without sleeping saves waking
    // this thread's CPU again (on a virtual machine, up to a millisecond).
    static constexpr std::chrono::microseconds kCallerSpin{1000};
    // How long a caller waits for its result without sleeping: a page with the shutdown of the
    // run before it and a fresh start takes about 5 ms. Longer runs are waited for asleep.
    static constexpr std::chrono::milliseconds kResultSpin{5};

private:
    bool submit(KTPHPRuntime &runtime, std::shared_ptr<KTPHPRuntime> kept);
    bool taskWaiting() const { return m_task && !m_done; }
    void loop();
    void releaseUnusedStack();
    // Keeps this thread off cpu until it sets m_allowed again; false when it may stay there.
    bool leaveCpu(int cpu);

    void *m_stackLow = nullptr; // lowest usable byte, above the guard page
    std::size_t m_stackSize = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    cpu_set_t m_allowed;                // where this thread may run
    int m_callerCpu = -1;               // where the task's caller handed it over
    KTPHPRuntime *m_task = nullptr;
    std::shared_ptr<KTPHPRuntime> m_kept; // the task's object, when it may start PHP ahead
    std::atomic<bool> m_done{false}; // also read by the caller's wait without the lock
    std::atomic<bool> m_callerBusy{false}; // the last kept run's caller has not said callerDone()
    bool m_afterWork = false; // from a kept run's end until its module is down and the next started
    bool m_ok = false;
    std::exception_ptr m_error;
};
