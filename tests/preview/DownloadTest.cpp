// Downloads from the preview, as a person gets them: the app started in this process (fresh
// HOME, offscreen), the real server on 127.0.0.1:8080, real PHP, links clicked in the page.
#include "app/preview/KTPreviewViewController.h"
#include "app/preview/KTSessionInspectorTableViewController.h"
#include "app/preview/KTActivityIndicatorView.h"
#include "app/shell/KTAppDelegate.h"
#include "app/workspace/ui/KTFileTableViewController.h"
#include "platform/Alert.h"
#include "platform/NavigationController.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "tests/preview/PanelAnswerer.h"
#include "tests/preview/PreviewTestSupport.h"
#include "tests/support/RunningApp.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using PreviewTest::waitForText;

namespace {

// The base constructor has finished when this body runs, so delegate is usable here. The segues
// must be registered before run() performs the one named "Run".
struct App : RunningApp {
    App() { KTPreviewViewController::registerSegues(delegate->navigationController()); }
};
// googletest takes ownership of the environment and deletes it, so the new has no matching delete.
// The variable is there to make the registration happen during static initialisation.
const auto *gEnvironment = ::testing::AddGlobalTestEnvironment(new ProgramWide<App>);
App *app() { return ProgramWide<App>::instance(); }

NavigationController *navigation() { return app()->delegate->navigationController(); }
QString workspace() { return KTFileTableViewController::phpStorePath(); }

// A failed ASSERT returns from put() only: the failure is recorded, but the caller carries on. The
// path takes no leading slash, since one is inserted.
void put(const QString &relative, const QByteArray &content)
{
    ASSERT_TRUE(writeFile(workspace() + QLatin1Char('/') + relative, content)) << relative.toStdString();
}

// Opens a workspace file in the preview without animation and waits for the transition to end. The
// result is null if the top screen is of another type, so callers assert on it before using it.
KTPreviewViewController *run(const QString &relative)
{
    // An alert left over from an earlier run would still be visible, and downloadAlert() could
    // take it for the new one.
    for (Alert *a : Alert::visibleAlerts())
        a->reject();
    navigation()->popToRootScreen(false);
    // The segue is passed an empty QVariant, so the file to run travels through this setting,
    // which must be stored first.
    UserDefaults::standard().setObject(workspace() + QLatin1Char('/') + relative, QStringLiteral("starred"));
    EXPECT_TRUE(navigation()->performSegue(QStringLiteral("Run"), QVariant(), false));
    EXPECT_TRUE(waitUntil([] { return !navigation()->isTransitioning(); }));
    return qobject_cast<KTPreviewViewController *>(navigation()->topScreen());
}

// The files of a workspace folder.
QStringList filesIn(const QString &relative)
{
    return QDir(workspace() + QLatin1Char('/') + relative).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Waits for the download's alert, answers "OK" and tells what it said.
std::string downloadAlert()
{
    // The answerer has to exist before the wait: its timer finds the alert and clicks while the
    // event loop turns. The 30 seconds are a limit, not a delay.
    PanelAnswerer answer(QStringLiteral("OK"));
    if (!waitUntil([&] { return answer.answered(); }, 30s))
        return "(no alert)";
    // Success and failure are reported in the same form: no title, one OK button, and the outcome
    // in the message alone.
    EXPECT_EQ(answer.title(), QString());
    EXPECT_EQ(answer.buttons(), QStringList{QStringLiteral("OK")});
    return answer.message().toStdString();
}

const std::string kDone = "The file has been downloaded to the workspace.";

// The tests share one app and one workspace, so files saved by one are still there for the next.
// They keep apart by downloading different names.
class Downloads : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A page folder with the exports, the links and a file of the name that a page sends.
        put(QStringLiteral("shop/export.php"),
            "<?php header('Content-Type: text/csv'); header('Content-Disposition: attachment; filename=report.csv');"
            " echo \"id,total\\n1,42\\n\";");
        put(QStringLiteral("shop/shout.php"),
            "<?php header('Content-Type: text/plain'); header('Content-Disposition: ATTACHMENT; filename=\"loud.txt\"');"
            " echo 'LOUD';");
        put(QStringLiteral("shop/inline.php"),
            "<?php header('Content-Type: text/plain'); header('Content-Disposition: inline; filename=\"shown.txt\"');"
            " echo 'shown in the page';");
        // The name climbs two levels, which from shop/ is one above the workspace root. The body
        // is a single-quoted PHP string, so the source text is sent and not run.
        put(QStringLiteral("shop/escape.php"),
            "<?php header('Content-Type: text/plain'); header('Content-Disposition: attachment; filename=\"../../evil.php\"');"
            " echo '<?php echo \"owned\";';");
        put(QStringLiteral("shop/notes.txt"), "my own notes");
        put(QStringLiteral("shop/files/pack.zip"), QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
        // The zip link has no download attribute, so its download depends on what the server
        // sends, whereas notes asks for one in the page itself.
        put(QStringLiteral("shop/links.php"),
            "<?php ?><html><body><p>Links page</p>"
            "<a id=zip href='files/pack.zip'>zip</a> "
            "<a id=notes href='notes.txt' download>notes</a> "
            "<a id=export href='export.php'>export</a>"
            "</body></html>");
    }
    // Runs after a failed ASSERT as well, so an unanswered alert or an open preview doesn't reach
    // the next test.
    void TearDown() override
    {
        for (Alert *a : Alert::visibleAlerts())
            a->reject();
        navigation()->popToRootScreen(false);
    }
};

} // namespace

TEST_F(Downloads, AnAttachmentLandsNextToItsPageUnderAFreeName)
{
    int changes = 0;
    // The observer writes to changes through a reference; context is declared after changes and so
    // is destroyed before it.
    QObject context;
    NotificationCenter::defaultCenter().addObserver(QStringLiteral("KTFilesHaveChanged"), &context, [&](const QVariant &) { ++changes; });

    KTPreviewViewController *preview = run(QStringLiteral("shop/export.php"));
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(downloadAlert(), kDone);
    EXPECT_EQ(readFile(workspace() + QStringLiteral("/shop/report.csv")), QByteArray("id,total\n1,42\n"));
    EXPECT_FALSE(preview->activityIndicatorView()->isAnimating());
    // The save has to be announced, but the number of notifications it takes is left open.
    EXPECT_GE(changes, 1);

    // The same page again: the first file stays, the second takes the next free name.
    ASSERT_NE(run(QStringLiteral("shop/export.php")), nullptr);
    EXPECT_EQ(downloadAlert(), kDone);
    EXPECT_TRUE(filesIn(QStringLiteral("shop")).contains(QStringLiteral("report 1.csv")));
    EXPECT_EQ(readFile(workspace() + QStringLiteral("/shop/report.csv")), QByteArray("id,total\n1,42\n"));
    // filter() matches substrings, so this rules out "report 1.csv" in the workspace root as well
    // as the plain name.
    EXPECT_TRUE(filesIn(QString()).filter(QStringLiteral("report")).isEmpty());
}

TEST_F(Downloads, TheDispositionDecidesInAnyCase)
{
    ASSERT_NE(run(QStringLiteral("shop/shout.php")), nullptr);
    EXPECT_EQ(downloadAlert(), kDone);
    EXPECT_EQ(readFile(workspace() + QStringLiteral("/shop/loud.txt")), QByteArray("LOUD"));

    // inline is shown, not saved.
    KTPreviewViewController *preview = run(QStringLiteral("shop/inline.php"));
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(waitForText(preview->wkWebView()->page(), QStringLiteral("shown in the page")));
    // Nothing signals that a download will not come, so a late alert or file gets 300 ms to turn
    // up before the checks.
    QTest::qWait(300);
    EXPECT_TRUE(Alert::visibleAlerts().isEmpty());
    EXPECT_FALSE(filesIn(QStringLiteral("shop")).contains(QStringLiteral("shown.txt")));
}

TEST_F(Downloads, ANameThatClimbsStaysInThePagesFolder)
{
    // The root may already hold files, so the whole listing is compared later; that also catches a
    // stray file under a changed name such as "evil 1.php".
    const QStringList rootBefore = filesIn(QString());
    ASSERT_NE(run(QStringLiteral("shop/escape.php")), nullptr);
    EXPECT_EQ(downloadAlert(), kDone);
    EXPECT_EQ(readFile(workspace() + QStringLiteral("/shop/evil.php")), QByteArray("<?php echo \"owned\";"));
    EXPECT_EQ(filesIn(QString()), rootBefore);
    // The listing of the root can't show a file that landed above it, so these two folders of the
    // app's home are checked separately.
    EXPECT_FALSE(QFileInfo::exists(app()->home.appData() + QStringLiteral("/evil.php")));
    EXPECT_FALSE(QFileInfo::exists(app()->home.dataHome() + QStringLiteral("/evil.php")));
}

TEST_F(Downloads, LinksOnAPageDownloadIntoThatPagesFolderAndThePageStays)
{
    KTPreviewViewController *preview = run(QStringLiteral("shop/links.php"));
    ASSERT_NE(preview, nullptr);
    QWebEnginePage *page = preview->wkWebView()->page();
    ASSERT_TRUE(waitForText(page, QStringLiteral("Links page")));

    // A zip archive is not shown; it is saved beside the page, not beside the archive.
    ASSERT_TRUE(PreviewTest::clickElement(preview->wkWebView(), QStringLiteral("#zip")));
    EXPECT_EQ(downloadAlert(), kDone);
    EXPECT_EQ(readFile(workspace() + QStringLiteral("/shop/pack.zip")), readFile(workspace() + QStringLiteral("/shop/files/pack.zip")));
    // The archive's folder still has its one file, so the copy did not go there under a free name
    // such as "pack 1.zip".
    EXPECT_EQ(filesIn(QStringLiteral("shop/files")), QStringList{QStringLiteral("pack.zip")});

    // A download attribute saves what the view could show; the page's own notes stay.
    ASSERT_TRUE(PreviewTest::clickElement(preview->wkWebView(), QStringLiteral("#notes")));
    EXPECT_EQ(downloadAlert(), kDone);
    EXPECT_EQ(readFile(workspace() + QStringLiteral("/shop/notes.txt")), QByteArray("my own notes"));
    EXPECT_EQ(readFile(workspace() + QStringLiteral("/shop/notes 1.txt")), QByteArray("my own notes"));

    // Text and address are both checked: neither click may have replaced the page with the thing
    // it downloaded.
    EXPECT_TRUE(waitForText(page, QStringLiteral("Links page")));
    EXPECT_TRUE(preview->urlTextField()->text().endsWith(QStringLiteral("/shop/links.php")));
}

TEST_F(Downloads, ADownloadThatBreaksOffSaysSo)
{
    // A server that promises a file and hangs up halfway.
    QTcpServer server;
    // Without a port argument the system picks a free one. The page below is written after this
    // call because serverPort() has no usable value before it.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        QTcpSocket *socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            // The header promises 100000 bytes and the body has the 7 of "partial", so the client
            // knows that the file is incomplete when the connection ends.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                          "Content-Disposition: attachment; filename=big.bin\r\nContent-Length: 100000\r\n\r\npartial");
            socket->flush();
            // The 200 ms let the header and the first bytes reach the client, so that a download
            // has begun before it breaks. The socket is the timer's context: if it is destroyed
            // earlier, the call is dropped.
            QTimer::singleShot(200, socket, [socket] { socket->abort(); });
        });
    });
    put(QStringLiteral("broken/link.php"),
        QStringLiteral("<?php ?><p>Broken link</p><a id=big href='http://127.0.0.1:%1/big.bin'>big</a>").arg(server.serverPort()).toUtf8());
    KTPreviewViewController *preview = run(QStringLiteral("broken/link.php"));
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(waitForText(preview->wkWebView()->page(), QStringLiteral("Broken link")));
    ASSERT_TRUE(PreviewTest::clickElement(preview->wkWebView(), QStringLiteral("#big")));
    EXPECT_EQ(downloadAlert(), "File download failed.");
    EXPECT_FALSE(preview->activityIndicatorView()->isAnimating());
    // A failed download leaves nothing under the promised name, not even the bytes that did
    // arrive.
    EXPECT_FALSE(filesIn(QStringLiteral("broken")).contains(QStringLiteral("big.bin")));
}
