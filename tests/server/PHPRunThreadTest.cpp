#include "app/server/PHPRunThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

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

    bool executeAnsweringFirst() override { return note("run "); }
    bool execute() override { return note("run "); }
    void finishRun() override { note("finish "); }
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
