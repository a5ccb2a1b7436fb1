#include "app/server/PHPRunThread.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Records the order in which the thread calls a run, its module's shutdown and the next
// module's start-up.
class RecordingRuntime : public KTPHPRuntime {
public:
    std::string events() const
    {
        std::lock_guard l(m_mutex);
        return m_events;
    }
    // True once the events end with what; false after the deadline.
    bool waitFor(const std::string &what, std::chrono::milliseconds deadline = 5000ms) const
    {
        std::unique_lock l(m_mutex);
        return m_changed.wait_for(l, deadline, [&] { return m_events.ends_with(what); });
    }

    bool executeAnsweringFirst() override { return execute(); }
    bool execute() override
    {
        cpu_set_t set;
        sched_getaffinity(0, sizeof set, &set);
        runCpuCount = CPU_COUNT(&set);
        if (runOn >= 0) { // as the scheduler may place a run
            CPU_ZERO(&set);
            CPU_SET(runOn, &set);
            sched_setaffinity(0, sizeof set, &set);
        }
        return note("run ");
    }
    void finishRun() override
    {
        finishCpu = sched_getcpu();
        note("finish ");
    }
    int runOn = -1;
    std::atomic<int> runCpuCount{0}; // CPUs the thread could use when the run began
    std::atomic<int> finishCpu{-1};
    void prestart() override
    {
        std::this_thread::sleep_for(prestartTakes);
        note("prestart ");
    }
    std::chrono::milliseconds prestartTakes{0};

    void resetCookieCache() override {}
    void clearErrors() override {}
    QMap<QString, QString> cookieDataCache() const override { return {}; }
    std::optional<QByteArray> resultData() const override { return std::nullopt; }
    std::uint64_t httpStatus() const override { return 200; }
    std::optional<QString> phpStorePath() const override { return QStringLiteral("/"); }
    void configurePHPStorePath(const QString &) override {}
    void abort() override {}
    KTPHPHeaderLines responseHeader() const override { return {}; }
    QList<KTPHPErrorRecord> errors() const override { return {}; }
    QString phpFilePath() const override { return QStringLiteral("/run.php"); }
    void setPhpFilePath(const std::optional<QString> &) override {}
    std::optional<URLRequest> urlRequest() const override { return std::nullopt; }
    void setUrlRequest(const std::optional<URLRequest> &) override {}
    std::optional<QUrl> requestedURL() const override { return std::nullopt; }
    void setRequestedURL(const std::optional<QUrl> &) override {}
    bool isExecuting() const override { return false; }
    void setIsExecuting(bool) override {}
    QString className() const override { return QStringLiteral("RecordingRuntime"); }
    QString phpVersion() const override { return QStringLiteral("0"); }
    std::recursive_mutex &objectLock() override { return m_objectLock; }

private:
    bool note(const char *event)
    {
        std::lock_guard l(m_mutex);
        m_events += event;
        m_changed.notify_all();
        return true;
    }

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::string m_events;
    std::recursive_mutex m_objectLock;
};

// A thread of its own for each test. Its loop never ends, so it is never destroyed.
PHPRunThread &newThread() { return *new PHPRunThread(8 * 1024 * 1024); }

} // namespace

// Shutting the module down while the caller still builds its answer would take the CPU the
// caller was woken on.
TEST(PHPRunThread, TheModuleIsShutDownOnlyAfterTheCallerIsDone)
{
    PHPRunThread &thread = newThread();
    auto runtime = std::make_shared<RecordingRuntime>();
    ASSERT_TRUE(thread.execute(runtime));
    std::this_thread::sleep_for(PHPRunThread::kCallerWait / 4);
    EXPECT_EQ(runtime->events(), "run ");
    thread.callerDone();
    EXPECT_TRUE(runtime->waitFor("run finish prestart ")) << runtime->events();
}

TEST(PHPRunThread, ACallerThatNeverSaysDoneHoldsTheShutDownBackOnlyForAMoment)
{
    PHPRunThread &thread = newThread();
    auto runtime = std::make_shared<RecordingRuntime>();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(thread.execute(runtime));
    EXPECT_TRUE(runtime->waitFor("run finish prestart ")) << runtime->events();
    EXPECT_GE(std::chrono::steady_clock::now() - start, PHPRunThread::kCallerWait);
}

// A caller that runs again before it lets go: its second run must not wait out the first's
// pause, and nothing is started ahead of a run that already waits.
TEST(PHPRunThread, TheNextRunEndsTheWaitForTheCaller)
{
    PHPRunThread &thread = newThread();
    auto runtime = std::make_shared<RecordingRuntime>();
    ASSERT_TRUE(thread.execute(runtime));
    ASSERT_TRUE(thread.execute(runtime));
    EXPECT_EQ(runtime->events(), "run finish run ");
    // The second run's caller is waited for as well.
    std::this_thread::sleep_for(PHPRunThread::kCallerWait / 4);
    EXPECT_EQ(runtime->events(), "run finish run ");
    thread.callerDone();
    EXPECT_TRUE(runtime->waitFor("run finish run finish prestart ")) << runtime->events();
}

// Run as script and tests run without a kept object: nothing is done after them.
TEST(PHPRunThread, ARunWithoutAKeptObjectLeavesNoAfterWork)
{
    PHPRunThread &thread = newThread();
    RecordingRuntime runtime;
    ASSERT_TRUE(thread.execute(runtime));
    ASSERT_TRUE(thread.execute(runtime));
    std::this_thread::sleep_for(PHPRunThread::kCallerWait / 4);
    EXPECT_EQ(runtime.events(), "run run ");
}

// The environment may change only while no module starts: a test's next home, the app's end.
TEST(PHPRunThread, IdleMeansTheNextModuleHasStarted)
{
    PHPRunThread &thread = newThread();
    auto runtime = std::make_shared<RecordingRuntime>();
    runtime->prestartTakes = 100ms;
    ASSERT_TRUE(thread.execute(runtime));
    thread.callerDone();
    thread.waitUntilIdle();
    EXPECT_EQ(runtime->events(), "run finish prestart ");
}

// The client an answer wakes is placed on the CPU the answer is written from only while
// nothing else wants that CPU.
TEST(PHPRunThread, TheWorkAfterARunOnTheCallersCPUMovesOffIt)
{
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu) {
        if (CPU_ISSET(cpu, &allowed))
            cpus.push_back(cpu);
    }
    if (cpus.size() < 2)
        GTEST_SKIP() << "needs two CPUs";
    auto only = [](std::initializer_list<int> list) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu : list)
            CPU_SET(cpu, &set);
        return set;
    };
    const cpu_set_t two = only({cpus[0], cpus[1]});
    const cpu_set_t first = only({cpus[0]});

    PHPRunThread *thread = nullptr;
    std::thread([&] { // the PHP thread may use the two CPUs only
        ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
        thread = &newThread();
    }).join();
    ASSERT_NE(thread, nullptr);
    auto runtime = std::make_shared<RecordingRuntime>();
    runtime->runOn = cpus[0];
    for (int i = 0; i < 3; ++i) {
        std::thread([&] {
            ASSERT_EQ(sched_setaffinity(0, sizeof first, &first), 0);
            ASSERT_TRUE(thread->execute(runtime));
            thread->callerDone();
        }).join();
        thread->waitUntilIdle();
        EXPECT_EQ(runtime->finishCpu.load(), cpus[1]) << "run " << i;
        EXPECT_EQ(runtime->runCpuCount.load(), 2) << "run " << i << " began on both CPUs";
    }
}
