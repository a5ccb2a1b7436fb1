#pragma once

#include "runtime/include/KTPHPRuntime.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>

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

    // A thread of its own, for a runtime used outside the local server's table (tests).
    explicit PHPRunThread(std::size_t stackSize);
    PHPRunThread(const PHPRunThread &) = delete;
    PHPRunThread &operator=(const PHPRunThread &) = delete;

    // runtime.execute() on this thread; returns its result or rethrows its named failure.
    bool execute(KTPHPRuntime &runtime);

private:
    void loop();
    void releaseUnusedStack();

    void *m_stackLow = nullptr; // lowest usable byte, above the guard page
    std::size_t m_stackSize = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    KTPHPRuntime *m_task = nullptr;
    bool m_done = false;
    bool m_ok = false;
    std::exception_ptr m_error;
};

// The way into a runtime library's object lock for everyone who runs PHP, with the wait
// bounded: a run that does not end (a script looping for ever) must not make every later
// request wait on a thread of its own until none are left.
class PHPRunGate {
public:
    // Requests waiting at once beyond which the next is answered at once: more than a browser
    // or a 64-connection load ever has waiting, far fewer than the server has threads.
    static constexpr int kMaxWaiting = 64;

    enum class Entry { Entered, Full, Abandoned, TimedOut };

    // Takes runtime.objectLock(): Full without waiting when kMaxWaiting callers already wait,
    // Abandoned as soon as abandoned() answers true (asked a few times a second), TimedOut
    // after maxWait. Entered means the caller holds the lock and gives it back with leave().
    static Entry enter(KTPHPRuntime &runtime, const std::function<bool()> &abandoned = {},
                       std::chrono::milliseconds maxWait = std::chrono::milliseconds::max());
    static void leave(KTPHPRuntime &runtime);
};
