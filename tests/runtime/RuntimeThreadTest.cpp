// Runs seen from other threads: the parallel-run guard and output read while it grows.

#include "RuntimeTestSupport.h"

#include "platform/Log.h"

#include <QFile>

#include <thread>

namespace {

// A script that writes step<n> and then waits for the file go<n> in its folder, n = 1..3.
const char kSteps[] = R"(<?php
for ($i = 1; $i <= 3; $i++) {
    echo "step$i\n";
    $deadline = microtime(true) + 20;
    while (!file_exists(__DIR__ . "/go$i") && microtime(true) < $deadline)
        usleep(2000);
}
echo "end";
)";

} // namespace

TEST_F(RuntimeTest, SecondRunWhileOneIsUnderWayIsRefused)
{
    const QString script = put(QStringLiteral("slow/steps.php"), kSteps);
    const QString other = put(QStringLiteral("other.php"), "<?php echo 'other';");
    bool firstResult = false;
    // get() blocks until the script ends, and the script waits for its go files, so the run needs
    // a thread of its own.
    std::thread first([&] { firstResult = get(script); });
    // Once step1 is out, the script is held in its first wait until go1 appears or 20 seconds
    // pass, which leaves time for the refused calls below.
    ASSERT_TRUE(waitUntil([&] { return rt->resultData().value_or(QByteArray()).contains("step1"); }));
    EXPECT_TRUE(rt->isExecuting());

    Log::Capture log;
    const QString panic = bridgeLine(QStringLiteral("******PANIC****** PHP EXECUTION CALLED IN PARALLEL!"));
    EXPECT_FALSE(rt->execute());
    // Another object of the same library shares its PHP: refused too, without touching the run.
    std::shared_ptr<KTPHPRuntime> second = TestParser::init();
    second->configurePHPStorePath(root());
    second->setPhpFilePath(other);
    bool secondResult = true;
    // The join comes before secondResult is read, so the plain bool needs no lock. It starts as
    // true so that only a real refusal turns it false.
    std::thread([&] { secondResult = second->execute(); }).join();
    EXPECT_FALSE(secondResult);
    // One line from rt and one from second make two.
    EXPECT_EQ(log.count(panic), 2) << log.lines().join(u'\n').toStdString();

    // All three files may be written at once: the script finds go2 and go3 already there when it
    // reaches them.
    for (const char *go : {"/slow/go1", "/slow/go2", "/slow/go3"})
        ASSERT_TRUE(writeFile(root() + QLatin1StringView(go), "go"));
    first.join();
    EXPECT_TRUE(firstResult);
    // The complete text, without "other", shows that neither refused call disturbed the first
    // run's output.
    EXPECT_EQ(output(), QByteArray("step1\nstep2\nstep3\nend"));
    EXPECT_FALSE(rt->isExecuting());
}

TEST_F(RuntimeTest, OutputGrowsWhileTheRunGoesOn)
{
    const QString script = put(QStringLiteral("steps.php"), kSteps);
    bool result = false;
    std::thread runner([&] { result = get(script); });

    // Equality, not contains(), pins the moment: step1 is written and step2 cannot follow before
    // go1 exists.
    ASSERT_TRUE(waitUntil([&] { return rt->resultData().value_or(QByteArray()) == "step1\n"; }));
    // Taken before go1 is written and compared after the run, when the runtime's own output has
    // grown to all four pieces.
    const std::optional<QByteArray> early = rt->resultData();
    ASSERT_TRUE(writeFile(root() + QStringLiteral("/go1"), "go"));
    ASSERT_TRUE(waitUntil([&] { return rt->resultData().value_or(QByteArray()) == "step1\nstep2\n"; }));
    EXPECT_TRUE(rt->isExecuting());
    ASSERT_TRUE(writeFile(root() + QStringLiteral("/go2"), "go"));
    ASSERT_TRUE(writeFile(root() + QStringLiteral("/go3"), "go"));
    runner.join();

    EXPECT_TRUE(result);
    EXPECT_EQ(early, std::optional<QByteArray>("step1\n")) << "a copy does not change as the run goes on";
    EXPECT_EQ(output(), QByteArray("step1\nstep2\nstep3\nend"));
    EXPECT_FALSE(rt->isExecuting());
}

TEST_F(RuntimeTest, AbortEndsARunTheWayTheTimeLimitWould)
{
    // A loop that never calls out, and a script asleep in a system call.
    struct Case {
        const char *name;
        const char *source;
    } cases[] = {
        {"loop.php", "<?php echo 'before'; while (true) {}"},
        {"sleep.php", "<?php echo 'before'; sleep(120); echo 'after';"},
    };
    for (const Case &c : cases) {
        const QString script = put(QString::fromLatin1(c.name), c.source);
        bool result = false;
        std::thread runner([&] { result = get(script); });
        // The object is reused, so in the second case the output may still read "before" from the
        // first. Asking for isExecuting() as well keeps that leftover from being taken for the new
        // run's output.
        ASSERT_TRUE(waitUntil([&] { return rt->isExecuting() && rt->resultData().value_or(QByteArray()) == "before"; })) << c.name;
        const auto t0 = std::chrono::steady_clock::now();
        rt->abort();
        runner.join();
        // Left alone, the loop would never end and the sleep would last 120 seconds, so ending
        // within 5 shows that abort() interrupted them.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << c.name;
        EXPECT_TRUE(result) << "the run ended through its normal path";
        EXPECT_FALSE(rt->isExecuting());
        EXPECT_EQ(output(), QByteArray("before")) << c.name;
        // Asserted rather than expected, because the next line indexes the first record. In the
        // second case a size of 1 also shows that the first case's error was not carried over.
        ASSERT_EQ(rt->errors().size(), 1) << c.name;
        EXPECT_TRUE(rt->errors()[0].errorMessage.contains(QStringLiteral("Maximum execution time"))) << rt->errors()[0].errorMessage.toStdString();
    }

    // Without a run it does nothing, and the next run is not affected.
    rt->abort();
    // The loop gives an abort left pending by the call above a chance to strike before "done" is
    // written.
    const QString plain = put(QStringLiteral("plain.php"), "<?php for ($i = 0; $i < 100000; $i++) {} echo 'done';");
    ASSERT_TRUE(get(plain));
    EXPECT_EQ(output(), QByteArray("done"));
    EXPECT_TRUE(rt->errors().isEmpty());
}
