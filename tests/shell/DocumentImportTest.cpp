// Files coming into the workspace, with the app started as a person starts it: the app data
// folder's items moved in at launch and on return, the import dialogs, a drop from a file
// manager, files passed to a second Quendle process, and the editor's "Unzip..." for an archive.
#include "app/editor/KTSourceViewController.h"
#include "app/shell/KTAppDelegate.h"
#include "app/shell/KTDocumentHandOver.h"
#include "app/shell/KTLoadingView.h"
#include "app/shell/KTLoadingViewWindow.h"
#include "app/workspace/ui/KTFileTableViewController.h"
#include "platform/Alert.h"
#include "platform/Log.h"
#include "platform/SidePanelContainer.h"
#include "platform/UserDefaults.h"
#include "platform/ZipArchive.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QDir>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <ostream>

// GoogleTest finds this overload through the argument's type, so it stands in the global
// namespace, where QString is declared. Failure messages then show readable quoted text.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Each test has its own home and its own launch. SetUp prepares only the folders, so a test can
// place files before calling launch() to have the startup import meet them, or afterwards to
// exercise the running app.
class DocumentImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = std::make_unique<TempHome>();
        documents = home->appData();
        // The workspace root lies inside the app data folder, while outside is a folder of the
        // same temporary home that belongs to neither. Tests use the three to tell moving, copying
        // and showing apart.
        root = documents + QStringLiteral("/filestore");
        outside = home->home() + QStringLiteral("/Desktop");
        ASSERT_TRUE(QDir().mkpath(root));
        ASSERT_TRUE(QDir().mkpath(outside));
        UserDefaults::standard().setObject(true, QStringLiteral("welcome1140shown"));
    }

    void TearDown() override
    {
        // Alerts still open, for instance after a failed check, are closed while the app that
        // shows them is alive.
        for (Alert *a : Alert::visibleAlerts())
            a->reject();
        // The app goes first, then the capture it logs to, then the folders it works in. After a
        // test that never launched, the first two are null and reset does nothing.
        delegate.reset();
        log.reset();
        home.reset();
    }

    void launch()
    {
        // Capturing starts before the delegate is created, so import errors logged during launch
        // can be checked.
        log = std::make_unique<Log::Capture>();
        delegate = std::make_unique<KTAppDelegate>();
        ASSERT_TRUE(delegate->applicationDidFinishLaunching());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate->window()));
        delegate->revealController()->showSide(SidePanelContainer::Side::Left, false);
        // A borrowed pointer, fetched after the launch. It must not be used once TearDown has
        // destroyed the delegate.
        browser = KTFileTableViewController::sharedController();
        ASSERT_NE(browser, nullptr);
    }

    // Shows a folder of the workspace in the browser, as a click on its row would.
    void showFolder(const QString &relative)
    {
        // The file x need not exist: opening a path makes the browser show the folder that holds
        // it. For sub the path is sub/x, and the browser ends up in sub.
        browser->openFileAtPath(relative + QStringLiteral("/x"));
        QCoreApplication::processEvents();
    }

    // Gives only the last part of the path, so sub/b b.css is returned as b b.css. With nothing
    // selected the result is an empty string, which matches no expected name.
    QString selectedName() const
    {
        const std::optional<QString> selected = browser->pathOfSelectedFile();
        return selected ? QFileInfo(*selected).fileName() : QString();
    }

    // Returns null for no alert and also for two or more, so a test for not null checks that
    // exactly one is showing.
    Alert *onlyAlert() const
    {
        const QList<Alert *> alerts = Alert::visibleAlerts();
        return alerts.size() == 1 ? alerts.first() : nullptr;
    }

    QString at(const QString &base, const QString &relative) const { return base + QLatin1Char('/') + relative; }

    std::unique_ptr<TempHome> home;
    std::unique_ptr<Log::Capture> log;
    std::unique_ptr<KTAppDelegate> delegate;
    KTFileTableViewController *browser = nullptr;
    QString documents, root, outside;
};

TEST_F(DocumentImport, ItemsLeftInTheAppDataFolderMoveIntoTheRootAtLaunchAndOnReturn)
{
    // All of these files are in place before launch(), so they are what the startup import finds.
    ASSERT_TRUE(writeFile(at(documents, QStringLiteral("site/index.php")), "<?php"));
    ASSERT_TRUE(writeFile(at(documents, QStringLiteral("Inbox/handed.txt")), "inbox"));
    ASSERT_TRUE(writeFile(at(documents, QStringLiteral("taken.txt")), "new"));
    // The same name with different contents on each side shows afterwards which file is where.
    ASSERT_TRUE(writeFile(at(root, QStringLiteral("taken.txt")), "old"));
    ASSERT_TRUE(QDir().mkpath(at(root, QStringLiteral("sub"))));
    // The browser view keeps its data here too, from the last run.
    ASSERT_TRUE(writeFile(at(documents, QStringLiteral("WebData/Cookies")), "c"));
    ASSERT_TRUE(writeFile(at(documents, QStringLiteral("QtWebEngine/Default/Cookies")), "c"));
    launch();

    EXPECT_EQ(readFile(at(root, QStringLiteral("site/index.php"))), QByteArray("<?php"));
    EXPECT_FALSE(QFileInfo::exists(at(documents, QStringLiteral("site"))));
    EXPECT_TRUE(browser->currentContent().contains(QStringLiteral("site")));
    // The app's own items stay, and a taken name is not replaced: the item waits for next time.
    for (const QString &own : {QStringLiteral("Inbox"), QStringLiteral("filestore"), QStringLiteral("tmp"),
                               QStringLiteral("openssl.pem"), QStringLiteral("WebData"), QStringLiteral("QtWebEngine")}) {
        // The pair of checks rules out a copy as well as a move: each item must still be in the
        // app data folder and must not appear in the workspace.
        EXPECT_TRUE(QFileInfo::exists(at(documents, own))) << own.toStdString();
        EXPECT_FALSE(QFileInfo::exists(at(root, own))) << own.toStdString();
    }
    EXPECT_EQ(readFile(at(root, QStringLiteral("taken.txt"))), QByteArray("old"));
    // The refused file keeps its own contents, so neither version is lost.
    EXPECT_EQ(readFile(at(documents, QStringLiteral("taken.txt"))), QByteArray("new"));
    EXPECT_TRUE(log->contains(QStringLiteral("WQX ERROR: KTAppDelegate: Import of taken.txt failed.")));

    // Back in the foreground with a sub-folder shown: into the root all the same, and listed.
    showFolder(QStringLiteral("sub"));
    ASSERT_TRUE(writeFile(at(documents, QStringLiteral("later.css")), "b{}"));
    // The result is read directly after the call, so the import has to be complete when it
    // returns.
    delegate->applicationWillEnterForeground();
    EXPECT_EQ(readFile(at(root, QStringLiteral("later.css"))), QByteArray("b{}"));
    // The file went to the root although sub was showing, and the browser did not leave sub. The
    // dialogs and drops tested below use the folder shown instead.
    EXPECT_EQ(browser->subPath(), QStringLiteral("sub"));
}

TEST_F(DocumentImport, TheDialogsCopyFilesAndAFolderIntoTheFolderShown)
{
    ASSERT_TRUE(writeFile(at(outside, QStringLiteral("a.php")), "A"));
    ASSERT_TRUE(writeFile(at(outside, QStringLiteral("b b.css")), "B"));
    ASSERT_TRUE(writeFile(at(outside, QStringLiteral("project/lib/util.php")), "U"));
    // This file is already in the target folder, so importing a.php must run into a taken name.
    ASSERT_TRUE(writeFile(at(root, QStringLiteral("sub/a.php")), "mine"));
    launch();
    showFolder(QStringLiteral("sub"));

    // The import control's menu, then the dialog: the person types the names and presses Return.
    auto choose = [&](const QString &entry, const QString &typed) {
        // Runs one import through the real controls: find the menu entry by its text, trigger it,
        // wait for the dialog, enter the names and press Open. It returns when the dialog has
        // closed.
        QMenu *menu = browser->importButton()->menu();
        ASSERT_NE(menu, nullptr);
        QAction *action = nullptr;
        for (QAction *a : menu->actions())
            if (a->text() == entry)
                action = a;
        ASSERT_NE(action, nullptr) << entry.toStdString();
        action->trigger();
        QFileDialog *dialog = nullptr;
        // The dialog may appear only after the trigger has returned, so the search is repeated
        // until it is found and visible. The assignment inside the condition keeps the pointer for
        // the steps below.
        ASSERT_TRUE(waitUntil([&] { return (dialog = browser->findChild<QFileDialog *>()) && dialog->isVisible(); }));
        // The names are typed without a path, so the dialog must be in the folder that holds them.
        dialog->setDirectory(outside);
        // This is the object name of the name field in Qt's own file dialog. A native system
        // dialog would have no such child, so the test depends on Qt's dialog being used.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        // Typed as a whole: the dialog's completer would otherwise finish each name itself.
        name->setText(typed);
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        ASSERT_NE(buttons, nullptr);
        QPushButton *open = buttons->button(QDialogButtonBox::Open);
        ASSERT_NE(open, nullptr);
        ASSERT_TRUE(open->isEnabled()) << name->text().toStdString();
        QTest::mouseClick(open, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !dialog->isVisible(); }));
        // Carries out pending deletions now. Otherwise the next call could find the closed dialog
        // as the browser's first QFileDialog child instead of the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };

    // Quotes separate the names when several files are chosen, and they keep the space in b b.css
    // from splitting it.
    choose(QStringLiteral("Import Files..."), QStringLiteral("\"a.php\" \"b b.css\""));
    // a.php's name is taken in the folder shown: said so, and the person's file stays.
    Alert *alert = onlyAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), QStringLiteral("Import Error"));
    EXPECT_EQ(alert->message(), QStringLiteral("An item with the name a.php already exists in the workspace. "
                                               "Please rename the existing item and try again."));
    ASSERT_TRUE(alert->clickButton(QStringLiteral("OK")));
    EXPECT_EQ(readFile(at(root, QStringLiteral("sub/a.php"))), QByteArray("mine"));
    // The clash over a.php does not stop the rest of the selection: b b.css is still copied, and
    // it is the file selected afterwards.
    EXPECT_EQ(readFile(at(root, QStringLiteral("sub/b b.css"))), QByteArray("B"));
    EXPECT_EQ(selectedName(), QStringLiteral("b b.css"));
    EXPECT_TRUE(log->contains(QStringLiteral("WQX ERROR: KTAppDelegate: Adding item to workspace failed: An item with the name a.php")));

    choose(QStringLiteral("Import Folder..."), QStringLiteral("project"));
    EXPECT_TRUE(Alert::visibleAlerts().isEmpty());
    // The folder is copied with its nested contents, not just as an empty entry.
    EXPECT_EQ(readFile(at(root, QStringLiteral("sub/project/lib/util.php"))), QByteArray("U"));
    EXPECT_EQ(selectedName(), QStringLiteral("project"));
    // Copies: the originals are where they were.
    EXPECT_EQ(readFile(at(outside, QStringLiteral("b b.css"))), QByteArray("B"));
    EXPECT_EQ(readFile(at(outside, QStringLiteral("project/lib/util.php"))), QByteArray("U"));
}

TEST_F(DocumentImport, AFileDroppedOnTheBrowserIsCopiedInOrShownWhereItLies)
{
    ASSERT_TRUE(writeFile(at(outside, QStringLiteral("dropped.js")), "js"));
    ASSERT_TRUE(writeFile(at(root, QStringLiteral("inside/here.php")), "here"));
    ASSERT_TRUE(QDir().mkpath(at(root, QStringLiteral("target"))));
    launch();
    showFolder(QStringLiteral("target"));

    // Plays a drag from a file manager by sending the enter and drop events straight to the
    // table's viewport, which is the widget that receives drags in a Qt item view.
    auto drop = [&](const QString &path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QWidget *viewport = browser->tableView()->viewport();
        const QPoint point = viewport->rect().center();
        // The source offers both copying and moving. The browser has to settle on copying, because
        // a source told that its file was moved may delete the original.
        QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        ASSERT_TRUE(enter.isAccepted());
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        QDropEvent dropEvent(QPointF(point), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &dropEvent);
        EXPECT_TRUE(dropEvent.isAccepted());
        EXPECT_EQ(dropEvent.dropAction(), Qt::CopyAction);
        QCoreApplication::processEvents();
    };

    // The file comes from outside the workspace, so it is copied into target, the folder shown,
    // and the original stays.
    drop(at(outside, QStringLiteral("dropped.js")));
    EXPECT_EQ(readFile(at(root, QStringLiteral("target/dropped.js"))), QByteArray("js"));
    EXPECT_EQ(readFile(at(outside, QStringLiteral("dropped.js"))), QByteArray("js"));
    EXPECT_EQ(selectedName(), QStringLiteral("dropped.js"));

    // This file is already in the workspace, so the same gesture only takes the browser from
    // target to inside and selects it.
    drop(at(root, QStringLiteral("inside/here.php")));
    EXPECT_EQ(browser->subPath(), QStringLiteral("inside"));
    EXPECT_EQ(selectedName(), QStringLiteral("here.php"));
    EXPECT_FALSE(QFileInfo::exists(at(root, QStringLiteral("target/here.php"))));
    EXPECT_TRUE(Alert::visibleAlerts().isEmpty());
}

TEST_F(DocumentImport, FilesGivenToASecondProcessArriveInTheFirst)
{
    ASSERT_TRUE(writeFile(at(outside, QStringLiteral("report.php")), "R"));
    ASSERT_TRUE(writeFile(at(root, QStringLiteral("lib/open.php")), "O"));
    ASSERT_TRUE(writeFile(at(outside, QStringLiteral("first.php")), "F"));

    // The first instance takes the files of its own command line.
    {
        // The object lives only within this block, so it is gone before launch() starts the app in
        // this process as the instance that receives files.
        QuendleProcess first(*home);
        ASSERT_TRUE(first.start({at(outside, QStringLiteral("first.php"))}));
        // Starting a whole process takes longer than work inside this one, hence the longer limit.
        EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(at(root, QStringLiteral("first.php"))); }, std::chrono::seconds(30)))
            << first.errorOutput().toStdString();
        // The first instance keeps running after taking its files, whereas the later processes
        // hand theirs over and exit.
        EXPECT_TRUE(first.isRunning());
    }
    EXPECT_EQ(readFile(at(outside, QStringLiteral("first.php"))), QByteArray("F"));

    launch();
    // A sibling whose name starts like the workspace's: outside it, so copied. (Made after the
    // launch, which would have moved it in from the app data folder.)
    ASSERT_TRUE(writeFile(documents + QStringLiteral("/filestore-old/old.php"), "old"));
    // The name is used as a file path here: the socket must exist on disk once the app has
    // launched.
    const QString socket = KTDocumentHandOver::serverName();
    ASSERT_TRUE(QFileInfo::exists(socket));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(socket).constData(), &st), 0);
    // The mask picks out the group and other bits, which must all be clear. Mode 0600 would pass
    // and 0660 would not.
    EXPECT_EQ(st.st_mode & 0077, 0u) << "only this user may reach the socket";

    QuendleProcess second(*home);
    ASSERT_TRUE(second.start({at(outside, QStringLiteral("report.php")), documents + QStringLiteral("/filestore-old/old.php")}));
    // Starts at a value that is neither success nor the -1 the loop below reads as not exited yet,
    // so a code never fetched cannot pass for 0.
    int code = -2;
    // Each wait for the exit is short, so control keeps returning to waitUntil in this process,
    // which is the one that must receive the files. The second condition ends the loop if the
    // process is gone without a usable code.
    ASSERT_TRUE(waitUntil([&] { code = second.waitForExit(10); return code != -1 || !second.isRunning(); }, std::chrono::seconds(30)))
        << second.errorOutput().toStdString();
    EXPECT_EQ(code, 0) << second.errorOutput().toStdString();
    // old.php is the last path handed over, so once it has arrived report.php is expected to be
    // there as well.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(at(root, QStringLiteral("old.php"))); }));
    EXPECT_EQ(readFile(at(root, QStringLiteral("report.php"))), QByteArray("R"));
    EXPECT_EQ(readFile(at(outside, QStringLiteral("report.php"))), QByteArray("R"));
    EXPECT_EQ(readFile(documents + QStringLiteral("/filestore-old/old.php")), QByteArray("old"));

    // A file inside the workspace is shown where it lies; nothing is copied.
    QuendleProcess third(*home);
    ASSERT_TRUE(third.start({at(root, QStringLiteral("lib/open.php"))}));
    ASSERT_TRUE(waitUntil([&] { return !third.isRunning(); }, std::chrono::seconds(30)));
    // The sender can exit before the receiver has acted on the path, so the change of folder needs
    // a wait of its own.
    ASSERT_TRUE(waitUntil([&] { return browser->subPath() == QStringLiteral("lib"); }));
    EXPECT_EQ(selectedName(), QStringLiteral("open.php"));
    EXPECT_FALSE(QFileInfo::exists(at(root, QStringLiteral("open.php"))));
    EXPECT_TRUE(Alert::visibleAlerts().isEmpty());
}

TEST_F(DocumentImport, TheEditorsUnzipButtonUnpacksTheOpenArchiveBesideIt)
{
    ASSERT_TRUE(writeFile(at(outside, QStringLiteral("site/index.php")), "<?php echo 1;"));
    QString error;
    {
        // The archive object is limited to this block, so it has been finished and released before
        // the app opens the file. The capital letters in site.ZIP check that the ending is
        // recognised regardless of case.
        std::unique_ptr<ZipArchive::NewArchive> archive = ZipArchive::NewArchive::create(at(root, QStringLiteral("site.ZIP")), &error);
        ASSERT_NE(archive, nullptr) << error.toStdString();
        ASSERT_TRUE(archive->addFolderContents(at(outside, QStringLiteral("site")), nullptr, &error) && archive->finish(&error));
    }
    launch();
    browser->openFileAtPath(QStringLiteral("site.ZIP"));
    // The cast gives null if the screen is of another type, and the next check then stops the test
    // before the pointer is used.
    auto *editor = dynamic_cast<KTSourceViewController *>(browser->sourceViewController());
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(waitUntil([&] { return editor->openAsTextButton()->isVisible(); }));
    // The button is reached through openAsTextButton, but for an archive it carries the unzip
    // label, so the text confirms which action the click will start.
    EXPECT_EQ(editor->openAsTextButton()->text(), QStringLiteral("Unzip..."));
    QTest::mouseClick(editor->openAsTextButton(), Qt::LeftButton);
    // The overlay must be up as soon as the click has been handled, while the unpacking is still
    // to be waited for.
    EXPECT_TRUE(delegate->window()->loadingView()->isPresented());
    // Waits for both ends of the job: the new folder listed in the browser and the overlay taken
    // away. Either one alone could come true before the other.
    ASSERT_TRUE(waitUntil([&] { return browser->currentContent().contains(QStringLiteral("site")) && !delegate->window()->loadingView()->isPresented(); }));
    EXPECT_EQ(readFile(at(root, QStringLiteral("site/index.php"))), QByteArray("<?php echo 1;"));
}

TEST_F(DocumentImport, KioskModeTakesNothing)
{
    ASSERT_TRUE(writeFile(at(outside, QStringLiteral("x.php")), "x"));
    launch();
    // Set after the launch, so the app started normally and the refusal depends on the setting at
    // the moment the files arrive.
    UserDefaults::standard().setObject(QStringLiteral("hash"), QStringLiteral("KioskModePassword"));
    // Calls the delegate's entry point for handed-over files directly, which leaves the second
    // process and the socket out of this test.
    delegate->openHandedOverFiles({at(outside, QStringLiteral("x.php"))});
    // The settings are shared across the process, so the password is removed before the checks and
    // cannot carry over into another test.
    UserDefaults::standard().removeObjectForKey(QStringLiteral("KioskModePassword"));
    EXPECT_FALSE(QFileInfo::exists(at(root, QStringLiteral("x.php"))));
    // The files are turned down silently: nothing is copied and no alert is shown.
    EXPECT_TRUE(Alert::visibleAlerts().isEmpty());
}

} // namespace
