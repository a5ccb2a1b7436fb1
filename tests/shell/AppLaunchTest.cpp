// The app started in this process as it starts for a person: a fresh HOME and XDG folders, the
// offscreen platform, the real delegate, the real server on 127.0.0.1:8080 and real PHP.
#include "app/server/KTPHPParser.h"
#include "app/shell/KTAppDelegate.h"
#include "app/shell/KTLoadingView.h"
#include "app/shell/KTLoadingViewWindow.h"
#include "app/workspace/ui/KTFileTableViewController.h"
#include "platform/Alert.h"
#include "platform/Dispatch.h"
#include "platform/HttpServer.h"
#include "platform/Log.h"
#include "platform/NavigationController.h"
#include "platform/NotificationCenter.h"
#include "platform/SidePanelContainer.h"
#include "platform/UserDefaults.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

#include <sys/stat.h>

namespace {

// The member order matters: TempHome comes first so the delegate is built and launched inside the
// fresh folders, and the log capture starts before the delegate so launch messages are recorded.
// Destruction runs the other way, so the app goes before its log and its home.
struct Launched {
    TempHome home;
    Log::Capture log;
    KTAppDelegate delegate;
    bool result = false;
    // The launch runs in the constructor body, once all the members above exist. Its outcome is
    // only stored here; the first test checks it.
    Launched() { result = delegate.applicationDidFinishLaunching(); }
};
// One running app shared by the whole suite. Whatever a test changes in the settings, the window
// or the workspace is still there for the tests after it, which is why several of them undo their
// changes at the end.
Launched *gApp = nullptr;

class AppLaunch : public testing::Test {
protected:
    // GoogleTest calls this once before the suite's first test, so the app is launched, and its
    // port taken, a single time.
    static void SetUpTestSuite() { gApp = new Launched; }
    static void TearDownTestSuite()
    {
        delete gApp;
        gApp = nullptr;
    }
    KTAppDelegate &delegate() { return gApp->delegate; }
    QString appData() { return gApp->home.appData(); }
};

// Counts presses that reach a widget.
struct PressCounter : QObject {
    int presses = 0;
    // Returning false lets the event travel on to the widget, so counting does not change what the
    // press does.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::MouseButtonPress)
            ++presses;
        return false;
    }
};

} // namespace

TEST_F(AppLaunch, WindowComesUpWithItsSidePanelLayout)
{
    EXPECT_TRUE(gApp->result);
    EXPECT_EQ(KTAppDelegate::sharedDelegate(), &delegate());
    KTLoadingViewWindow *window = delegate().window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quendle"));
    ASSERT_NE(window->loadingView(), nullptr);

    SidePanelContainer *container = delegate().revealController();
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(window->rootWidget(), container);
    EXPECT_EQ(container->frontWidget(), delegate().navigationController());
    ASSERT_NE(container->leftWidget(), nullptr);
    EXPECT_EQ(container->leftPanelWidth(), 260);

    // The geometry is read straight after the call, with no event loop turn in between, so the
    // switch has to be complete when showSide returns.
    container->showSide(SidePanelContainer::Side::Left, false);
    EXPECT_TRUE(container->leftWidget()->isVisible());
    EXPECT_EQ(container->leftWidget()->geometry(), QRect(0, 0, 260, container->height()));
    // The front view is moved aside by the panel's width rather than covered: the panel spans x 0
    // to 259 and the front begins at 260.
    EXPECT_EQ(container->frontWidget()->x(), 260);
    container->showSide(SidePanelContainer::Side::Front, false);
    // With the front side shown again, the front view must fill the container completely, with no
    // strip left over from the panel.
    EXPECT_EQ(container->frontWidget()->geometry(), container->rect());
}

TEST_F(AppLaunch, AtItsSmallestTheWindowStillShowsEveryLabelWhole)
{
    KTLoadingViewWindow *window = delegate().window();
    NavigationController *navigation = delegate().navigationController();
    SidePanelContainer *container = delegate().revealController();
    // A maximized window has to return to its normal state before a resize can count. The window
    // system may apply that later, hence the wait below.
    window->showNormal();
    // The request is deliberately too small. The window must stop at MinimumSize, which is the
    // size the labels are then measured at.
    window->resize(200, 150);
    ASSERT_TRUE(waitUntil([&] { return !window->isMaximized(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->size(), KTLoadingViewWindow::MinimumSize);

    // Compares each visible button's width with the width its text needs in its own font. Pending
    // layout events are processed first, since widths read before that could belong to the
    // previous screen.
    auto expectLabelsWhole = [&](const char *screen) {
        QCoreApplication::processEvents();
        // The search goes through all descendants of the window, including buttons on screens that
        // are not showing. Hidden buttons and those without text are skipped because they have no
        // label to cut off.
        for (const QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
            if (!b->isVisible() || b->text().isEmpty())
                continue;
            EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()))
                << screen << ": " << b->text().toStdString() << " is " << b->width() << " wide";
        }
    };
    // The editor with a file open and the file browser beside it, then the preview and the
    // script screen over it.
    navigation->popToRootScreen(false);
    KTFileTableViewController::sharedController()->openFileAtPath(QStringLiteral("welcome_to_quendle_1_14/index.php"));
    // The open panel takes 260 pixels from the front view, so the editor's buttons are measured
    // with the least room.
    container->showSide(SidePanelContainer::Side::Left, false);
    expectLabelsWhole("editor");
    for (const char *segue : {"Run", "RunAsScript"}) {
        // Going back to the root first keeps the second screen from being pushed on top of the
        // first one.
        navigation->popToRootScreen(false);
        ASSERT_TRUE(navigation->performSegue(QString::fromLatin1(segue), QVariant(), false));
        // Widths are measured only after the transition has ended, when the new screen has its
        // final place and size.
        ASSERT_TRUE(waitUntil([&] { return !navigation->isTransitioning(); }));
        expectLabelsWhole(segue);
    }
    navigation->popToRootScreen(false);
    // Puts the shared window back to maximized for the tests that follow.
    window->showMaximized();
}

TEST_F(AppLaunch, DocumentsFolderHoldsFilestoreTmpAndTheCaBundle)
{
    const QFileInfo filestore(appData() + QStringLiteral("/filestore"));
    const QFileInfo tmp(appData() + QStringLiteral("/tmp"));
    const QFileInfo pem(appData() + QStringLiteral("/openssl.pem"));
    EXPECT_TRUE(filestore.isDir());
    EXPECT_TRUE(tmp.isDir());
    EXPECT_TRUE(pem.isFile());
    // The size check catches a bundle that exists but was left empty or cut short.
    EXPECT_GT(pem.size(), 1000);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(tmp.absoluteFilePath()).constData(), &st), 0);
    // The mask keeps the set-user, set-group and sticky bits as well as the permissions, so the
    // mode must be exactly 0700; 0755 and 01700 would both fail.
    EXPECT_EQ(st.st_mode & 07777, 0700u) << "tmp is private to the user";
    // TMPDIR is set in this process's environment, which child processes inherit by default.
    EXPECT_EQ(QString::fromLocal8Bit(qgetenv("TMPDIR")), tmp.absoluteFilePath());
    // Both sides are resolved to canonical paths, so a symbolic link on the way to the temporary
    // home does not make the same folder look different.
    EXPECT_EQ(QDir::current().canonicalPath(), filestore.canonicalFilePath());
}

TEST_F(AppLaunch, SettingsDefaultsAreRegisteredNotStored)
{
    UserDefaults &d = UserDefaults::standard();
    // A registered default is a fallback: reading the key gives true, yet nothing counts as stored
    // until setObject is called.
    EXPECT_EQ(d.registeredDefaults().value(QStringLiteral("ErrorPanelOpensAutomatically")).toInt(), 1);
    EXPECT_TRUE(d.boolForKey(QStringLiteral("ErrorPanelOpensAutomatically")));
    EXPECT_FALSE(d.hasStoredValue(QStringLiteral("ErrorPanelOpensAutomatically")));
    d.setObject(false, QStringLiteral("ErrorPanelOpensAutomatically")); // the user's choice wins
    EXPECT_FALSE(d.boolForKey(QStringLiteral("ErrorPanelOpensAutomatically")));
    // Removing the stored value brings the registered default back for later tests.
    d.removeObjectForKey(QStringLiteral("ErrorPanelOpensAutomatically"));
}

TEST_F(AppLaunch, SelectedRuntimeIsActiveAndServesTheWorkspace)
{
    std::shared_ptr<KTPHPRuntime> runtime = KTPHPParser::sharedParser();
    ASSERT_NE(runtime, nullptr);
    // This message is written during launch and can be found here because the capture began before
    // the delegate existed.
    EXPECT_TRUE(gApp->log.contains(QStringLiteral("Switching to ") + runtime->phpVersion()));
    ASSERT_TRUE(runtime->phpStorePath().has_value());
    EXPECT_EQ(QFileInfo(*runtime->phpStorePath()).canonicalFilePath(),
              QFileInfo(KTFileTableViewController::phpStorePath()).canonicalFilePath());
}

TEST_F(AppLaunch, ServerAnswersAPhpPageAndAStaticFileFromTheWorkspace)
{
    ASSERT_NE(delegate().httpServer(), nullptr);
    EXPECT_TRUE(delegate().httpServer()->isRunning());
    const QString root = KTFileTableViewController::phpStorePath();
    // The page computes its answer, so a script sent back as plain text would not match. 6 * 7
    // gives 42, and PHP's temporary folder equal to TMPDIR gives tmp, so the body is php:42:tmp.
    ASSERT_TRUE(writeFile(root + QStringLiteral("/index.php"),
                          "<?php echo 'php:' . (6 * 7) . ':' . (getenv('TMPDIR') === sys_get_temp_dir() ? 'tmp' : 'other');"));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/css/style.css"), "body { color: red }\n"));

    // The address names no file, so this also checks that index.php answers for the folder.
    const HttpAnswer page = httpGet(QStringLiteral("http://127.0.0.1:8080/"));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, QByteArray("php:42:tmp"));
    const HttpAnswer css = httpGet(QStringLiteral("http://127.0.0.1:8080/css/style.css"));
    EXPECT_EQ(css.status, 200);
    EXPECT_EQ(css.body, QByteArray("body { color: red }\n"));
    EXPECT_TRUE(css.contentType.startsWith(QStringLiteral("text/css"))) << css.contentType.toStdString();
    EXPECT_EQ(httpGet(QStringLiteral("http://127.0.0.1:8080/missing.php")).status, 404);
    // The capture covers everything since launch, so an error logged by the delegate at startup
    // fails here too.
    EXPECT_EQ(gApp->log.count(QStringLiteral("WQX ERROR: KTAppDelegate")), 0);
}

TEST_F(AppLaunch, PhpTemporaryFilesLandInTheAppsOwnTmp)
{
    const QString root = KTFileTableViewController::phpStorePath();
    // tempnam really creates a file, so the folder printed is where PHP managed to write, not just
    // where it was told to. The script removes the file again.
    ASSERT_TRUE(writeFile(root + QStringLiteral("/tmpfile.php"), "<?php $f = tempnam(sys_get_temp_dir(), 'q'); echo dirname($f); unlink($f);"));
    const HttpAnswer a = httpGet(QStringLiteral("http://127.0.0.1:8080/tmpfile.php"));
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(QFileInfo(QString::fromUtf8(a.body)).canonicalFilePath(),
              QFileInfo(appData() + QStringLiteral("/tmp")).canonicalFilePath());
}

TEST_F(AppLaunch, OverlayShowsOverLongWorkAndInputReachesTheWindowBeneath)
{
    KTLoadingViewWindow *window = delegate().window();
    KTLoadingView *overlay = window->loadingView();
    PressCounter presses;
    QWidget *frontView = delegate().revealController()->frontWidget();
    // The press lands on whatever the front view shows at its centre (the editor screen).
    QWidget *front = frontView->childAt(frontView->rect().center());
    // childAt returns null when no child lies at that point; the front view itself is then the
    // receiver.
    if (!front)
        front = frontView;
    front->installEventFilter(&presses);

    overlay->presentLoadingViewInView(window, QStringLiteral("Installing Package..."), true);
    // Written by the worker and read by the test's thread, so it has to be atomic.
    std::atomic<bool> finished{false};
    const QString folder = appData() + QStringLiteral("/filestore/many");
    // The job uses the test's local variables by reference, so they must outlive it. The wait near
    // the end holds the test until the job has finished and the overlay is gone.
    Dispatch::global([&] {
        // Long file work off the main thread, ending as the app's file work ends.
        QDir().mkpath(folder);
        // 200 files with a 4 ms pause each make the job last at least 800 ms, which leaves time
        // for the click and the request while it is still running.
        for (int i = 0; i < 200; ++i) {
            writeFile(folder + QStringLiteral("/f%1.txt").arg(i), QByteArray(1000, 'x'));
            QThread::msleep(4);
        }
        // Set before the dismissal, so the overlay cannot be taken down by this job while finished
        // is still false.
        finished = true;
        overlay->dismissLoadingViewWithAnimation(true);
    });
    EXPECT_TRUE(overlay->isPresented());
    // Meanwhile the window takes clicks and the server answers.
    const QPoint inFront = front->mapTo(window, front->rect().center());
    // The click goes to the native window rather than to a widget, so Qt's own hit test chooses
    // the receiver. An overlay that took the mouse would leave the count at 0.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, inFront);
    EXPECT_EQ(presses.presses, 1);
    ASSERT_TRUE(writeFile(KTFileTableViewController::phpStorePath() + QStringLiteral("/live.php"), "<?php echo 'live';"));
    EXPECT_EQ(httpGet(QStringLiteral("http://127.0.0.1:8080/live.php")).body, QByteArray("live"));
    // Without this check the click and the request could have happened after the work, and the
    // test would prove nothing about doing both at once.
    EXPECT_FALSE(finished.load());
    EXPECT_TRUE(overlay->isPresented());

    // Both conditions are needed: the dismissal is asked for from another thread and with
    // animation, so the overlay may outlast the job.
    EXPECT_TRUE(waitUntil([&] { return finished.load() && !overlay->isPresented(); }));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 200);
    front->removeEventFilter(&presses);
}

TEST_F(AppLaunch, ActivationsAreCountedUpToFifty)
{
    // The window took the focus at launch: that was the first activation.
    EXPECT_TRUE(waitUntil([] { return UserDefaults::standard().hasStoredValue(QStringLiteral("launchCount113")); }));
    EXPECT_EQ(UserDefaults::standard().integerForKey(QStringLiteral("launchCount113")), 1);
    // Called directly, as a second activation, so the stored count goes from 1 to 2.
    delegate().applicationDidBecomeActive();
    EXPECT_EQ(UserDefaults::standard().integerForKey(QStringLiteral("launchCount113")), 2);

    struct Case { std::optional<qint64> stored; qint64 next; };
    // The count rises only from 0 to 49, and a missing value counts as 0. 49 becomes 50 and 50
    // stays; values outside the range, such as 51 and -3, come back unchanged.
    const Case cases[] = {{std::nullopt, 1}, {0, 1}, {1, 2}, {14, 15}, {49, 50}, {50, 50}, {51, 51}, {-3, -3}};
    for (const Case &c : cases)
        EXPECT_EQ(KTAppDelegate::nextLaunchCount(c.stored), c.next) << c.stored.value_or(-999);
}

TEST_F(AppLaunch, ReturnToTheForegroundRelistsAndTellsKioskMode)
{
    int changes = 0, kiosk = 0;
    QObject context;
    NotificationCenter::defaultCenter().addObserver(QStringLiteral("KTFilesHaveChanged"), &context, [&](const QVariant &) { ++changes; });
    NotificationCenter::defaultCenter().addObserver(QStringLiteral("KioskAppEnteredForeground"), &context, [&](const QVariant &) { ++kiosk; });
    delegate().applicationWillEnterForeground();
    // Read right after the call, so the observers must have been told before
    // applicationWillEnterForeground returned.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(kiosk, 0);
    EXPECT_FALSE(delegate().kioskModeEnabled());

    // A stored password is what switches kiosk mode on, and it is looked up at the time of asking.
    // The next return therefore sends both notifications: changes goes to 2 and kiosk to 1.
    UserDefaults::standard().setObject(QStringLiteral("hash"), QStringLiteral("KioskModePassword"));
    EXPECT_TRUE(delegate().kioskModeEnabled());
    delegate().applicationWillEnterForeground();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(kiosk, 1);
    // The app is shared, so a password left behind would keep kiosk mode on for later tests.
    UserDefaults::standard().removeObjectForKey(QStringLiteral("KioskModePassword"));
}

TEST_F(AppLaunch, ErrorAlertShowsOverTheLayoutWithOK)
{
    delegate().showErrorAlertWithTitle(QStringLiteral("Import failed"), QStringLiteral("The file could not be copied."));
    // showErrorAlertWithTitle returns while the alert is still open, which lets the test inspect
    // it and press its button.
    ASSERT_EQ(Alert::visibleAlerts().size(), 1);
    Alert *alert = Alert::visibleAlerts().first();
    EXPECT_EQ(alert->parentWidget(), delegate().revealController());
    EXPECT_EQ(alert->title(), QStringLiteral("Import failed"));
    EXPECT_EQ(alert->message(), QStringLiteral("The file could not be copied."));
    EXPECT_EQ(alert->buttonTitles(), QStringList{QStringLiteral("OK")});
    EXPECT_TRUE(alert->clickButton(QStringLiteral("OK")));
    // The click must close the alert at once; it also leaves no alert behind for another test.
    EXPECT_TRUE(Alert::visibleAlerts().isEmpty());
}
