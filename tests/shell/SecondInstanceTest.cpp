// The real program started twice, as a person would start it twice: the first one serves the
// workspace on 127.0.0.1:8080, the second one cannot bind the port and says so.
#include "app/shell/KTAppDelegate.h"
#include "platform/Alert.h"
#include "platform/HttpServer.h"
#include "platform/Log.h"
#include "platform/SidePanelContainer.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace {
const QString kFirstPage = QStringLiteral("<?php echo 'first:' . PHP_MAJOR_VERSION . '.' . PHP_MINOR_VERSION;");

bool writeSettings(const TempHome &home, const QByteArray &ini)
{
    return writeFile(home.configHome() + QStringLiteral("/Quendle/Quendle.conf"), ini);
}
} // namespace

TEST(SecondInstance, FirstServesTheSecondShowsThePortAlertAndKeepsWorking)
{
    // First instance: the real program in a fresh HOME, runtime index 5 stored.
    TempHome firstHome;
    ASSERT_TRUE(writeSettings(firstHome, "[General]\nselectedWQPHPVersion=5\n"));
    ASSERT_TRUE(writeFile(firstHome.appData() + QStringLiteral("/filestore/index.php"), kFirstPage.toUtf8()));
    ASSERT_TRUE(writeFile(firstHome.appData() + QStringLiteral("/filestore/hello.txt"), "hello\n"));
    QuendleProcess first(firstHome);
    ASSERT_TRUE(first.start());
    HttpAnswer page;
    ASSERT_TRUE(waitUntil([&] {
        page = httpGet(QStringLiteral("http://127.0.0.1:8080/index.php"), 1000);
        return page.status == 200 || !first.isRunning();
    }, std::chrono::seconds(30))) << first.errorOutput().toStdString();
    EXPECT_TRUE(page.body.startsWith("first:8.")) << page.body.toStdString();
    const HttpAnswer text = httpGet(QStringLiteral("http://127.0.0.1:8080/hello.txt"));
    EXPECT_EQ(text.status, 200);
    EXPECT_EQ(text.body, QByteArray("hello\n"));
    EXPECT_TRUE(first.errorOutput().contains(QStringLiteral("Switching to 8.2")));
    EXPECT_TRUE(QFileInfo(firstHome.appData() + QStringLiteral("/tmp")).isDir());
    EXPECT_TRUE(QFileInfo(firstHome.appData() + QStringLiteral("/openssl.pem")).isFile());

    // Second instance, the real program too: one error line, and it keeps running.
    TempHome secondHome;
    QuendleProcess second(secondHome);
    ASSERT_TRUE(second.start());
    EXPECT_TRUE(waitUntil([&] { return second.errorOutput().contains(QStringLiteral("WQX ERROR")) || !second.isRunning(); },
                          std::chrono::seconds(30)));
    QTest::qWait(500);
    const QString out = second.errorOutput();
    EXPECT_EQ(out.count(QStringLiteral("WQX ERROR")), 1) << out.toStdString();
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("WQX ERROR: KTAppDelegate: The local server could not start: .+"))))
        << out.toStdString();
    EXPECT_TRUE(second.isRunning());
    second.stop();

    // Third, in this process, to look at what the person sees: the alert with the reason.
    TempHome thirdHome;
    Log::Capture log;
    KTAppDelegate delegate;
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    EXPECT_EQ(log.count(QStringLiteral("WQX ERROR")), 1) << log.lines().join('\n').toStdString();
    ASSERT_NE(delegate.httpServer(), nullptr);
    EXPECT_FALSE(delegate.httpServer()->isRunning());
    ASSERT_EQ(Alert::visibleAlerts().size(), 1);
    Alert *alert = Alert::visibleAlerts().first();
    EXPECT_EQ(alert->title(), QStringLiteral("Local Server Not Started"));
    EXPECT_TRUE(alert->message().startsWith(QStringLiteral("The local server could not start on 127.0.0.1:8080: ")));
    EXPECT_GT(alert->message().size(), QStringLiteral("The local server could not start on 127.0.0.1:8080: ").size() + 5);
    EXPECT_TRUE(alert->isVisible());

    // The rest of the app works: the layout answers, and the first instance still serves.
    SidePanelContainer *container = delegate.revealController();
    ASSERT_NE(container, nullptr);
    EXPECT_TRUE(container->isVisible());
    container->toggleLeftPanel(false);
    EXPECT_TRUE(container->isLeftPanelShown());
    EXPECT_TRUE(alert->clickButton(QStringLiteral("OK")));
    EXPECT_TRUE(Alert::visibleAlerts().isEmpty());
    EXPECT_TRUE(httpGet(QStringLiteral("http://127.0.0.1:8080/index.php")).body.startsWith("first:"));
    EXPECT_TRUE(first.isRunning());
}
