// A library that nothing has used yet, and its shared instance. Order matters here: the tests
// run top to bottom in one process.

#include "RuntimeTestSupport.h"

#include "platform/Log.h"

#include <QDir>

#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(FreshRuntime, BeforeAnyStorePathNothingRuns)
{
    const std::shared_ptr<KTPHPRuntime> rt = TestParser::init();
    EXPECT_FALSE(rt->resultData().has_value());
    EXPECT_EQ(rt->httpStatus(), 0u);
    EXPECT_FALSE(rt->phpStorePath().has_value());
    EXPECT_TRUE(rt->errors().isEmpty());

    Log::Capture log;
    rt->setPhpFilePath(QStringLiteral("/nowhere/a.php"));
    EXPECT_FALSE(rt->execute());
    EXPECT_TRUE(log.lines().contains(bridgeLine(QStringLiteral("PHP root path not configured."))));
    EXPECT_FALSE(rt->isExecuting());
    EXPECT_FALSE(rt->resultData().has_value());
}

TEST(FreshRuntime, SharedInstanceIsOneAndInitHandsItOut)
{
    std::shared_ptr<TestParser> a, b;
    std::thread t1([&] { a = TestParser::sharedParser(); });
    std::thread t2([&] { b = TestParser::sharedParser(); });
    t1.join();
    t2.join();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);

    TempHome home;
    const QString root = home.home() + QStringLiteral("/filestore");
    ASSERT_TRUE(QDir().mkpath(root));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/c.php"), "<?php setcookie('k', 'v'); echo 'x';"));
    a->configurePHPStorePath(root);
    a->setPhpFilePath(root + QStringLiteral("/c.php"));
    ASSERT_TRUE(a->execute());
    ASSERT_EQ(a->cookieDataCache().value(QStringLiteral("k")), QStringLiteral("v"));

    // With the shared instance in place, init() answers it and changes nothing.
    const std::shared_ptr<KTPHPRuntime> again = TestParser::init();
    EXPECT_EQ(again.get(), a.get());
    EXPECT_EQ(a->cookieDataCache().value(QStringLiteral("k")), QStringLiteral("v"));
    EXPECT_EQ(a->phpFilePath(), root + QStringLiteral("/c.php"));
}

// After runs, a termination signal still ends the process the ordinary way (PHP's start-up
// must not take its own handler for the one to pass signals on to).
TEST(FreshRuntime, TerminationSignalStillEndsTheProcessAfterRuns)
{
    TempHome home;
    const QString root = home.home() + QStringLiteral("/filestore");
    ASSERT_TRUE(QDir().mkpath(root));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/s.php"), "<?php echo 1;"));

    struct sigaction before {};
    sigaction(SIGTERM, nullptr, &before);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::shared_ptr<TestParser> rt = TestParser::sharedParser();
        rt->configurePHPStorePath(root);
        rt->setPhpFilePath(root + QStringLiteral("/s.php"));
        for (int i = 0; i < 3; ++i)
            rt->execute();
        raise(SIGTERM);
        _exit(3); // only reached when the signal was swallowed
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);

    // And in this process the handler is the one it had before the runs.
    std::shared_ptr<TestParser> rt = TestParser::sharedParser();
    rt->configurePHPStorePath(root);
    rt->setPhpFilePath(root + QStringLiteral("/s.php"));
    ASSERT_TRUE(rt->execute());
    ASSERT_TRUE(rt->execute());
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(reinterpret_cast<void *>(after.sa_handler), reinterpret_cast<void *>(before.sa_handler));
}
