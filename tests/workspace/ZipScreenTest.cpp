// Zipping a folder and unpacking an archive from the file browser's row menu, as a person sees
// it: the busy overlay with its message, the new row, the dialogs when a name is taken or the
// work fails.
#include "app/editor/KTSourceViewController.h"
#include "app/shell/KTLoadingView.h"
#include "app/shell/KTLoadingViewWindow.h"
#include "app/workspace/ui/KTFileTableViewController.h"
#include "platform/Alert.h"
#include "platform/Log.h"
#include "platform/NavigationController.h"
#include "platform/SidePanelContainer.h"
#include "platform/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QProcess>
#include <QTest>

#include <minizip/zip.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Lets a failed comparison print the text of a QString. It stands outside the unnamed namespace
// because gtest finds PrintTo through the namespace of the argument's type, which is the global
// one for QString.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// An archive with the given names, as another tool may write them.
bool writeArchive(const QString &path, const std::vector<std::pair<QByteArray, QByteArray>> &entries)
{
    // APPEND_STATUS_CREATE starts a new archive instead of adding to one.
    zipFile z = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!z)
        return false;
    // Names go in exactly as given, with no cleaning, so that a test can store one such as
    // ../escaped.txt.
    for (const auto &[name, bytes] : entries) {
        zip_fileinfo info {};
        // Open, write and close must run in this order for each entry; the || chain stops at the
        // first step that fails.
        if (zipOpenNewFileInZip64(z, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, 0) != ZIP_OK
            || zipWriteInFileInZip(z, bytes.constData(), static_cast<unsigned>(bytes.size())) != ZIP_OK
            || zipCloseFileInZip(z) != ZIP_OK)
            return false;
    }
    // Closing writes the central directory, without which the file is not a complete archive, so
    // its result decides the answer.
    return zipClose(z, nullptr) == ZIP_OK;
}

// Gives each test its own home with an empty filestore. Opening the window is left to launch, so
// that a test can first put down the files the browser is to list.
class ZipScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = std::make_unique<TempHome>();
        root = home->appData() + QStringLiteral("/filestore");
        ASSERT_TRUE(QDir().mkpath(root));
        UserDefaults::standard().setObject(true, QStringLiteral("welcome1140shown"));
    }

    // Dialogs left open by a failed test are closed, or onlyAlert would count them in the next
    // one. The window goes before the home, so that the browser does not outlive the folder it
    // shows.
    void TearDown() override
    {
        for (Alert *a : Alert::visibleAlerts())
            a->reject();
        window.reset();
        home.reset();
    }

    // Builds the main window with the editor in the middle and the browser in the left panel. The
    // panel is opened because chooseOnRow clicks at real row positions.
    void launch()
    {
        window = std::make_unique<KTLoadingViewWindow>(QRect(0, 0, 1100, 700));
        browser = new KTFileTableViewController;
        auto *editor = new KTSourceViewController;
        browser->setSourceViewController(editor);
        auto *container = new SidePanelContainer(new NavigationController(editor), browser);
        window->setRootWidget(container);
        window->show();
        container->showSide(SidePanelContainer::Side::Left, false);
        // Clicks and popup menus need a window that is really on screen, so the tests go on only
        // after it is exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    QString path(const QString &relative) const { return root + QLatin1Char('/') + relative; }
    KTLoadingView *overlay() const { return window->loadingView(); }

    // The overlay went away again and the list shows the item (or no longer shows it).
    bool finished(const QString &row, bool shown = true)
    {
        // Both conditions must hold in the same poll. The row is compared as a whole name, so
        // waiting for "site" is not satisfied by "site.zip".
        return waitUntil([&] { return !overlay()->isPresented() && browser->currentContent().contains(row) == shown; });
    }

    // A right click on the row and a click on the menu's entry, as a person chooses an action.
    void chooseOnRow(const QString &name, const QString &entryText)
    {
        QListView *view = browser->tableView();
        // The position in currentContent serves as the model row, so both must keep the same
        // order. A name that is not listed gives -1 and stops the helper.
        const int row = static_cast<int>(browser->currentContent().indexOf(name));
        ASSERT_GE(row, 0) << name.toStdString();
        const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
        QTest::mousePress(view->viewport(), Qt::RightButton, {}, at);
        // QTest's press does not bring up a context menu by itself, so the event is sent by hand,
        // with the point both in viewport and in screen coordinates.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &event);
        QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, at);
        // sendEvent returns only when the handler is done, so this line is reached because the
        // menu opens without blocking. The wait allows for a popup that appears a little later.
        ASSERT_TRUE(waitUntil([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; }));
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QAction *action = nullptr;
        for (QAction *a : menu->actions())
            if (a->text() == entryText)
                action = a;
        ASSERT_NE(action, nullptr) << entryText.toStdString();
        // actionGeometry is in the menu's own coordinates, so the click goes to the menu and not
        // to the list.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    }

    Alert *onlyAlert() const
    {
        // Null stands for no dialog as well as for two or more, so a test that expects one also
        // catches a second one.
        const QList<Alert *> alerts = Alert::visibleAlerts();
        return alerts.size() == 1 ? alerts.first() : nullptr;
    }

    // Declared before window so that, members being destroyed in reverse order, the home also goes
    // last without TearDown.
    std::unique_ptr<TempHome> home;
    std::unique_ptr<KTLoadingViewWindow> window;
    // Null until launch sets it; the fixture itself never deletes it.
    KTFileTableViewController *browser = nullptr;
    QString root;
};

TEST_F(ZipScreenTest, ZipAFolderFromItsRowThenUnpackTheArchiveFromItsRow)
{
    ASSERT_TRUE(writeFile(path(QStringLiteral("site/index.php")), "<?php echo 'hi';\n"));
    ASSERT_TRUE(writeFile(path(QStringLiteral("site/css/style.css")), "body{}\n"));
    // A hidden file and, below, an empty folder: the two things a simple folder walk easily
    // misses.
    ASSERT_TRUE(writeFile(path(QStringLiteral("site/.htaccess")), "Deny\n"));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("site/img"))));
    launch();

    chooseOnRow(QStringLiteral("site"), QStringLiteral("Zip"));
    // Checked without waiting: the overlay must already be up when the click returns.
    EXPECT_TRUE(overlay()->isPresented());
    EXPECT_EQ(overlay()->loadingLabel()->text(), QStringLiteral("Creating Zip..."));
    ASSERT_TRUE(finished(QStringLiteral("site.zip")));
    EXPECT_TRUE(Alert::visibleAlerts().isEmpty());
    QProcess unzip;
    // -Z1 lists the bare entry names, one per line, as a separate program reads them from the
    // archive.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), path(QStringLiteral("site.zip"))});
    ASSERT_TRUE(unzip.waitForFinished());
    QStringList names = QString::fromUtf8(unzip.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // The order inside the archive does not matter here. Sorted, the dot file comes first and img/
    // stands before index.php.
    names.sort();
    // Names are relative to the zipped folder, with no leading site/. The empty img has an entry
    // of its own, while css shows only through its file.
    EXPECT_EQ(names, (QStringList{".htaccess", "css/style.css", "img/", "index.php"}));

    // Unpacking site.zip makes a folder named site, so that name has to be free first.
    ASSERT_TRUE(QDir(path(QStringLiteral("site"))).removeRecursively());
    // The notice is sent again at each poll until the list has dropped the row; otherwise the wait
    // for "site" after unpacking could be met by the old row.
    ASSERT_TRUE(waitUntil([&] { KTFileTableViewController::notifyFilesHaveChanged(); return !browser->currentContent().contains("site"); }));
    chooseOnRow(QStringLiteral("site.zip"), QStringLiteral("unZip"));
    EXPECT_TRUE(overlay()->isPresented());
    EXPECT_EQ(overlay()->loadingLabel()->text(), QStringLiteral("Unpacking Zip..."));
    ASSERT_TRUE(finished(QStringLiteral("site")));
    EXPECT_TRUE(Alert::visibleAlerts().isEmpty());
    EXPECT_EQ(readFile(path(QStringLiteral("site/css/style.css"))), QByteArray("body{}\n"));
    EXPECT_EQ(readFile(path(QStringLiteral("site/.htaccess"))), QByteArray("Deny\n"));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("site/img"))).isDir());
}

TEST_F(ZipScreenTest, ATakenNameIsRefusedAlsoWhenTheSameRequestComesTwice)
{
    ASSERT_TRUE(writeFile(path(QStringLiteral("site/index.php")), "x"));
    ASSERT_TRUE(writeFile(path(QStringLiteral("Backup/keep.txt")), "mine"));
    launch();

    // Zip twice in a row, as a double click would: the second finds the archive claimed.
    browser->zipFolder(path(QStringLiteral("site")));
    // The refusal must be there as soon as this call returns, while the first job may still be at
    // work.
    browser->zipFolder(path(QStringLiteral("site")));
    Alert *refusal = onlyAlert();
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->title(), QString());
    EXPECT_EQ(refusal->message(), QStringLiteral("Could not zip this folder because a zip archive with the same name already exists!"));
    EXPECT_EQ(refusal->buttonTitles(), QStringList{QStringLiteral("Cancel")});
    ASSERT_TRUE(refusal->clickButton(QStringLiteral("Cancel")));
    // The refused second request must not disturb the first, which still delivers its archive.
    ASSERT_TRUE(finished(QStringLiteral("site.zip")));
    QProcess test;
    // -t unpacks each entry in memory and compares checksums, so exit code 0 means that two
    // requests did not spoil the file.
    test.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), path(QStringLiteral("site.zip"))});
    ASSERT_TRUE(test.waitForFinished());
    EXPECT_EQ(test.exitCode(), 0) << test.readAll().toStdString();

    // An archive whose folder name is taken, by a folder or by a file; and twice in a row.
    ASSERT_TRUE(QFile::copy(path(QStringLiteral("site.zip")), path(QStringLiteral("Backup.ZIP"))));
    ASSERT_TRUE(QDir(path(QStringLiteral("site"))).removeRecursively());
    // The name site is now held by a plain file, while Backup is still a folder.
    ASSERT_TRUE(writeFile(path(QStringLiteral("site")), "a file"));
    // The folder name is the archive's name without its ending, whatever the case: Backup.ZIP
    // meets the folder Backup, and site.zip meets the file site. Both get the same message.
    for (const QString &archive : {QStringLiteral("Backup.ZIP"), QStringLiteral("site.zip")}) {
        KTFileTableViewController::unzipFileAtPath(path(archive), browser);
        Alert *alert = onlyAlert();
        ASSERT_NE(alert, nullptr) << archive.toStdString();
        EXPECT_EQ(alert->title(), QStringLiteral("Unzip failed"));
        EXPECT_EQ(alert->message(), QStringLiteral("Unzip failed because a folder with the same name already exists in the "
                                                   "workspace. Delete, move or rename the folder and try again."));
        EXPECT_EQ(alert->buttonTitles(), QStringList{QStringLiteral("OK")});
        // The name is checked before any work starts, so the overlay does not show for a refusal.
        EXPECT_FALSE(overlay()->isPresented());
        ASSERT_TRUE(alert->clickButton(QStringLiteral("OK")));
    }
    // What held the name must be untouched: the file keeps its text, and Backup gains nothing from
    // the archive.
    EXPECT_EQ(readFile(path(QStringLiteral("site"))), QByteArray("a file"));
    EXPECT_EQ(QDir(path(QStringLiteral("Backup"))).entryList(QDir::Files), QStringList{QStringLiteral("keep.txt")});

    ASSERT_TRUE(QFile::remove(path(QStringLiteral("site"))));
    KTFileTableViewController::unzipFileAtPath(path(QStringLiteral("site.zip")), browser);
    // The name was free for the first call, which claims it; this second one is refused like any
    // other taken name.
    KTFileTableViewController::unzipFileAtPath(path(QStringLiteral("site.zip")), browser);
    Alert *second = onlyAlert();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->title(), QStringLiteral("Unzip failed"));
    ASSERT_TRUE(second->clickButton(QStringLiteral("OK")));
    ASSERT_TRUE(finished(QStringLiteral("site")));
    EXPECT_EQ(readFile(path(QStringLiteral("site/index.php"))), QByteArray("x"));
}

TEST_F(ZipScreenTest, FailuresAreLoggedShownAndLeaveNothingHalfDone)
{
    ASSERT_TRUE(writeFile(path(QStringLiteral("damaged.zip")), "this is no archive"));
    launch();
    // One capture serves the whole test, so each log check below names the path it is about.
    Log::Capture log;

    // A damaged archive: the overlay comes and goes, no folder is left, the reason is shown.
    KTFileTableViewController::unzipFileAtPath(path(QStringLiteral("damaged.zip")), browser);
    // The damage is found only during the work, so the overlay shows first, unlike for a taken
    // name.
    EXPECT_TRUE(overlay()->isPresented());
    ASSERT_TRUE(waitUntil([&] { return !overlay()->isPresented() && onlyAlert(); }));
    EXPECT_EQ(onlyAlert()->title(), QStringLiteral("Unzip failed"));
    EXPECT_EQ(onlyAlert()->message(), QStringLiteral("damaged.zip could not be unpacked: it is not a zip archive or it is damaged."));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("damaged"))));
    EXPECT_FALSE(browser->currentContent().contains(QStringLiteral("damaged")));
    EXPECT_TRUE(log.contains(QStringLiteral("WQX ERROR: KTFileTableViewController: Unzip of ") + path(QStringLiteral("damaged.zip"))
                             + QStringLiteral(" failed: it is not a zip archive or it is damaged")));
    // Each dialog is closed before the next step, because onlyAlert gives null as soon as two are
    // open.
    ASSERT_TRUE(onlyAlert()->clickButton(QStringLiteral("OK")));

    // A folder that went away between the choice and the work: no archive is left behind.
    browser->zipFolder(path(QStringLiteral("gone")));
    ASSERT_TRUE(waitUntil([&] { return !overlay()->isPresented() && onlyAlert(); }));
    EXPECT_EQ(onlyAlert()->title(), QStringLiteral("Zip failed"));
    // Only the start is compared, which leaves open what the message says after the reason.
    EXPECT_TRUE(onlyAlert()->message().startsWith(QStringLiteral("Could not zip the folder gone: cannot read the folder")));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("gone.zip"))));
    EXPECT_TRUE(log.contains(QStringLiteral("WQX ERROR: KTFileTableViewController: Zip of ") + path(QStringLiteral("gone"))));
    ASSERT_TRUE(onlyAlert()->clickButton(QStringLiteral("OK")));

    // An entry that leads outside: the rest is unpacked, and the person is told what was not.
    ASSERT_TRUE(writeArchive(path(QStringLiteral("evil.zip")), {{"ok.txt", "ok"}, {"../escaped.txt", "x"}}));
    // Some entries can be unpacked and some not: the title then says incomplete instead of failed,
    // and the folder stays.
    KTFileTableViewController::unzipFileAtPath(path(QStringLiteral("evil.zip")), browser);
    ASSERT_TRUE(waitUntil([&] { return !overlay()->isPresented() && onlyAlert(); }));
    EXPECT_EQ(onlyAlert()->title(), QStringLiteral("Unzip incomplete"));
    EXPECT_EQ(onlyAlert()->message(), QStringLiteral("These entries were not unpacked:\n../escaped.txt (leads outside the folder)"));
    EXPECT_EQ(readFile(path(QStringLiteral("evil/ok.txt"))), QByteArray("ok"));
    // The archive unpacks into filestore/evil, so ../escaped.txt would land in filestore itself.
    // The next line looks one level higher, in the app data folder.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("escaped.txt"))));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/../escaped.txt")));
    EXPECT_TRUE(browser->currentContent().contains(QStringLiteral("evil")));
    ASSERT_TRUE(onlyAlert()->clickButton(QStringLiteral("OK")));

    // A link inside the folder is left out and logged; the link's target is never read.
    ASSERT_TRUE(writeFile(path(QStringLiteral("site/a.txt")), "a"));
    // /dev/zero has no end, so a zip job that followed the link would never finish and the wait
    // below would fail.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path(QStringLiteral("site/zero"))));
    browser->zipFolder(path(QStringLiteral("site")));
    ASSERT_TRUE(finished(QStringLiteral("site.zip")));
    // A link that was left out is only logged: the archive counts as a success and no dialog
    // appears.
    EXPECT_TRUE(Alert::visibleAlerts().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("KTFileTableViewController: Zip of ") + path(QStringLiteral("site"))
                             + QStringLiteral(" left out zero (symbolic link)")));
}

} // namespace
