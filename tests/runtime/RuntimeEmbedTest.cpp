// The library as a whole: its exports, the runtime list, and a PHP that fails to start.

#include "RuntimeTestSupport.h"

#include "EmbedHooks.h"
#include "KTPHPBuildProfile.h"
#include "KTPHPRuntimes.h"
#include "platform/Log.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

namespace {

// The listing itself holds a descriptor open while it reads the folder, so only the difference
// between two calls means something. QDir::System is needed for descriptors such as pipes and
// sockets, whose links point at no existing file.
int openFileDescriptors()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

} // namespace

TEST_F(RuntimeTest, FailedEmbedStartUpEndsTheRunWithoutUsingPHP)
{
    const QString script = put(QStringLiteral("a.php"), "<?php echo 'ran';");
    ASSERT_TRUE(get(script)); // modules loaded once, so the descriptor count below is steady
    const int fds = openFileDescriptors();

    Log::Capture log;
    // The hook covers exactly one run and is taken off before the checks, so the last run below
    // starts PHP normally.
    embedhooks::setStartupFails(true);
    const bool result = get(script);
    embedhooks::setStartupFails(false);
    // A failed start-up shows as missing result data, not as a false return.
    EXPECT_TRUE(result);
    EXPECT_FALSE(rt->resultData().has_value()) << output().toStdString();
    EXPECT_FALSE(rt->isExecuting());
    EXPECT_TRUE(log.lines().contains(bridgeLine(QString::fromLatin1(ktphp::buildProfile(KTPHP_TEST_TAG)->initFailedText))))
        << log.lines().join(u'\n').toStdString();
    EXPECT_EQ(openFileDescriptors(), fds) << "the script file was closed";

    ASSERT_TRUE(get(script));
    EXPECT_EQ(output(), QByteArray("ran"));
}

TEST(RuntimeLibrary, ExportsItsClassAndTheServerVariablesFunction)
{
    // A lookup through RTLD_DEFAULT finds only exported symbols; dladdr then tells which shared
    // object this one came from.
    void *symbol = dlsym(RTLD_DEFAULT, "wq_register_server_variables");
    ASSERT_NE(symbol, nullptr);
    Dl_info info{};
    ASSERT_NE(dladdr(symbol, &info), 0);
    EXPECT_EQ(QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName(),
              QStringLiteral("libWQPHP%1RTFW.so").arg(KTPHP_TEST_TAG));
    // The PHP callbacks stay inside the library.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "wqUbWrite"), nullptr);
}

TEST(RuntimeLibrary, IsListedAmongTheRuntimeBuilds)
{
    const std::vector<KTPHPRuntimeBuild> &builds = availableRuntimeBuilds();
    auto it = std::find_if(builds.begin(), builds.end(), [](const KTPHPRuntimeBuild &b) { return b.tag == KTPHP_TEST_TAG; });
    ASSERT_NE(it, builds.end());
    EXPECT_STREQ(it->className, KTPHP_TEST_CLASS_NAME);
    EXPECT_STREQ(it->version, ktphp::buildProfile(KTPHP_TEST_TAG)->version);
    const std::shared_ptr<KTPHPRuntime> rt = it->create();
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(rt->className(), QStringLiteral(KTPHP_TEST_CLASS_NAME));
    EXPECT_NE(dynamic_cast<TestParser *>(rt.get()), nullptr);
    // Starting at 1 keeps i - 1 in range, and the strict comparison also rules out two builds with
    // the same tag.
    for (size_t i = 1; i < builds.size(); ++i)
        EXPECT_LT(builds[i - 1].tag, builds[i].tag) << "oldest first";
}
