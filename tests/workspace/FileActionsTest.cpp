// The file browser's actions driven as a person uses them: the row menu (right click, the Menu
// key, Shift+F10), F2 and Delete, the New Folder, New File and Move controls, and the dialogs
// they open, with the list's selection and the editor checked after each.
#include "app/editor/KTGutterView.h"
#include "app/editor/KTSourceTextView.h"
#include "app/editor/KTSourceViewController.h"
#include "app/server/KTPHPParser.h"
#include "app/shell/KTLoadingView.h"
#include "app/shell/KTLoadingViewWindow.h"
#include "app/workspace/ui/KTFileAnimationController.h"
#include "app/workspace/ui/KTFileRowActions.h"
#include "app/workspace/ui/KTFileTableViewController.h"
#include "platform/Alert.h"
#include "platform/Log.h"
#include "platform/NavigationController.h"
#include "platform/SidePanelContainer.h"
#include "platform/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <ostream>

// Makes GoogleTest print a QString as text in failure messages. It has to be visible to lookup
// through the QString argument, so it stays out of the anonymous namespace.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

// Catches what the desktop is asked to open, instead of starting applications.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // Kept in order of arrival and not cleared between steps, so a test that opens two things
    // finds the second at index 1.
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this slot by its name, given as a string in SetUp(). Renaming it or
    // changing its parameter would still compile but would stop the URLs from arriving.
    void open(const QUrl &url) { urls.append(url); }
};

namespace {

// Decodes literals as UTF-8, which the curly quotes in some expected messages need.
QString q(const char *s) { return QString::fromUtf8(s); }

// A test writes its files first and then calls launch(), so that the browser finds them when it is
// built. SetUp() stops short of launching for that reason.
class FileActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No session bus: "Show in Folder" takes its fallback, which the handler catches.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        home = std::make_unique<TempHome>();
        // This folder is the workspace root. It lies one level below the app's data folder, so
        // tests can look there for files that escaped through a "../" name.
        root = home->appData() + QStringLiteral("/filestore");
        ASSERT_TRUE(QDir().mkpath(root));
        // Set after the TempHome exists, while HOME and the XDG folders already point at the
        // test's own directory.
        UserDefaults::standard().setObject(true, QStringLiteral("welcome1140shown"));
        // The registration holds for the whole process and keeps a pointer to opened, so
        // TearDown() has to remove it before the fixture is destroyed.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    }

    // The order matters: open alerts and menus go before the window they belong to, and the window
    // goes before the home, so that whatever it does while closing still sees the temporary
    // environment.
    void TearDown() override
    {
        for (Alert *a : Alert::visibleAlerts())
            a->close();
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        window.reset();
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        home.reset();
    }

    // Wires the parts by hand: the editor is handed to the browser and is also the root screen of
    // the navigation, and the container takes both the navigation and the browser. The pointers
    // below are usable from here on.
    void launch()
    {
        window = std::make_unique<KTLoadingViewWindow>(QRect(0, 0, 1100, 700));
        browser = new KTFileTableViewController;
        editor = new KTSourceViewController;
        browser->setSourceViewController(editor);
        nav = new NavigationController(editor);
        // Replaces the real script screen with an empty widget and records what was sent, so
        // choosing "Run as script" runs nothing in these tests.
        nav->registerSegue(QStringLiteral("RunAsScript"), [this](QWidget *, const QVariant &sender) -> QWidget * {
            scriptSegues.append(sender.toString());
            return new QWidget;
        });
        container = new SidePanelContainer(nav, browser);
        window->setRootWidget(container);
        window->show();
        // The clicks below are aimed at row rectangles, so the browser's panel has to be showing.
        // No animation is asked for, which leaves less to wait for.
        container->showSide(SidePanelContainer::Side::Left, false);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }

    // Lets the queued hand-over to the editor and any slide run to their end.
    void settle()
    {
        ASSERT_TRUE(waitUntil([&] { return !browser->animationController()->isAnimating(); }));
        QCoreApplication::processEvents();
        // Work handled in the first round may start more, such as a zero-length timer, which a
        // second round can pick up.
        QCoreApplication::processEvents();
    }

    QString file(const QString &relative) const { return root + QLatin1Char('/') + relative; }
    // The position in currentContent() is used as the row in the model. A name that is not listed
    // gives -1, which has no rectangle to click, so callers check for it first.
    int rowOf(const QString &name) const { return static_cast<int>(browser->currentContent().indexOf(name)); }
    QRect rowRect(int row) const { return browser->tableView()->visualRect(browser->tableView()->model()->index(row, 0)); }
    QWidget *viewport() const { return browser->tableView()->viewport(); }

    void clickRow(const QString &name)
    {
        const int row = rowOf(name);
        ASSERT_GE(row, 0) << name.toStdString();
        // Item views receive their mouse events on the viewport, and visualRect() gives viewport
        // coordinates, so the click goes there and not to the view itself.
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, rowRect(row).center());
    }

    QString selectedName() const
    {
        const auto p = browser->pathOfSelectedFile();
        // Keeps the last part of the path: a file at /x/site/a.php gives a.php. With nothing
        // selected the result is a null string, so a comparison with a name fails cleanly.
        return p ? p->section(QLatin1Char('/'), -1) : QString();
    }
    QString openName() const
    {
        const auto p = editor->pathOfOpenFile();
        return p ? p->section(QLatin1Char('/'), -1) : QString();
    }

    // A right click on the row: the press, then the menu the window system asks for.
    QMenu *rightClickRow(const QString &name)
    {
        const int row = rowOf(name);
        // Null also comes back when the row exists but no menu opens. A test that expects no menu
        // should therefore be sure that the row is listed.
        if (row < 0)
            return nullptr;
        const QPoint at = rowRect(row).center();
        QTest::mousePress(viewport(), Qt::RightButton, {}, at);
        // QTest sends the bare mouse press without the context menu event that a window system
        // adds, so that event is built here with both its local and its global position.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport()->mapToGlobal(at));
        QApplication::sendEvent(viewport(), &event);
        QTest::mouseRelease(viewport(), Qt::RightButton, {}, at);
        return visibleMenu();
    }

    static QMenu *visibleMenu()
    {
        // The wait's own result is not used. The popup is read again below, giving null when there
        // is none after two seconds or when it is not a menu.
        waitUntil([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; },
                  std::chrono::seconds(2));
        return qobject_cast<QMenu *>(QApplication::activePopupWidget());
    }

    // The menu's entries, "|" for a separator.
    static QStringList entries(const QMenu *menu)
    {
        QStringList out;
        for (const QAction *a : menu->actions())
            out << (a->isSeparator() ? q("|") : a->text());
        return out;
    }

    static QAction *entry(const QMenu *menu, const QString &text)
    {
        // Takes the first entry whose text matches exactly, so capitals count: "unZip" and "Unzip"
        // are different entries.
        for (QAction *a : menu->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }

    // Clicks the entry; a path such as {"Share", "Show in Folder"} walks into a submenu.
    void choose(QMenu *menu, const QStringList &path)
    {
        // A failed ASSERT leaves just this helper, not the test that called it, so the test goes
        // on and its later checks may fail as well.
        ASSERT_NE(menu, nullptr);
        QAction *a = entry(menu, path.first());
        ASSERT_NE(a, nullptr) << path.first().toStdString();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        // With {"Share", "Show in Folder"} the first pass clicks Share and waits for its submenu,
        // then calls itself with {"Show in Folder"}, where a size of 1 ends the walk. The path
        // must hold at least one entry.
        if (path.size() > 1) {
            QMenu *sub = a->menu();
            ASSERT_TRUE(waitUntil([sub] { return sub->isVisible(); }, std::chrono::seconds(2)));
            choose(sub, path.mid(1));
        }
        QCoreApplication::processEvents();
    }

    // A missing row or menu arrives in choose() as null and is reported there.
    void chooseOnRow(const QString &name, const QStringList &path) { choose(rightClickRow(name), path); }

    static Alert *alertTitled(const QString &title)
    {
        // An alert may open a little after the action that causes it, so this polls for up to two
        // seconds. An empty title finds the folder deletion question, which has none.
        waitUntil([&] {
            for (Alert *a : Alert::visibleAlerts())
                if (a->title() == title && a->isVisible())
                    return true;
            return false;
        }, std::chrono::seconds(2));
        for (Alert *a : Alert::visibleAlerts())
            if (a->title() == title)
                return a;
        return nullptr;
    }

    // Replaces the field's text by typing, as a person does.
    static void typeName(Alert *alert, const QString &text)
    {
        QLineEdit *field = alert->textField(0);
        field->setFocus();
        field->selectAll();
        // The field is emptied by a key of its own, because keyClicks() with an empty text sends
        // nothing and would leave the old name in place.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    static void press(Alert *alert, const QString &button)
    {
        for (QPushButton *b : alert->findChildren<QPushButton *>())
            if (b->text() == button) {
                // Returns straight after the click, which may close the alert whose buttons are
                // being walked through.
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        // A missing button is recorded as a failure, since otherwise the test would go on as
        // though it had been pressed.
        ADD_FAILURE() << "no button " << button.toStdString() << " in " << alert->title().toStdString();
    }

    // Declared before the window, so it would be destroyed after it even without the resets in
    // TearDown().
    std::unique_ptr<TempHome> home;
    QString root;
    OpenedUrls opened;
    std::unique_ptr<KTLoadingViewWindow> window;
    // Plain pointers that the fixture does not delete; they are null until launch() has run.
    SidePanelContainer *container = nullptr;
    NavigationController *nav = nullptr;
    KTFileTableViewController *browser = nullptr;
    KTSourceViewController *editor = nullptr;
    QStringList scriptSegues;
};

} // namespace

TEST_F(FileActionsTest, EachKindOfRowOffersExactlyItsActions)
{
    ASSERT_TRUE(writeFile(file(q("index.php")), "<?php"));
    // The capitals show that an archive is recognised whatever the case of its extension.
    ASSERT_TRUE(writeFile(file(q("backup.ZIP")), "PK"));
    ASSERT_TRUE(writeFile(file(q("site/page.html")), "<p>"));
    // A link to a folder is treated as a file: it is offered "Run as script" and is not offered
    // "Zip".
    ASSERT_TRUE(QFile::link(file(q("site")), file(q("linked"))));
    launch();
    // One row is selected before the loop, so that the loop can show that right clicks on other
    // rows do not change it.
    clickRow(q("index.php"));
    settle();

    // Whole lists are compared, so order and separators count too. Folders lack "Run as script"
    // and have "Zip", archives have "unZip" in that place, and other files have neither.
    const QStringList folder{q("Rename"), q("Share"), q("|"), q("Delete"), q("Zip"), q("Duplicate")};
    const QStringList archive{q("Rename"), q("Share"), q("Run as script"), q("|"), q("Delete"), q("unZip"), q("Duplicate")};
    const QStringList other{q("Rename"), q("Share"), q("Run as script"), q("|"), q("Delete"), q("Duplicate")};
    const std::pair<const char *, QStringList> cases[] = {
        {"site", folder}, {"backup.ZIP", archive}, {"index.php", other}, {"linked", other}};
    for (const auto &[name, expected] : cases) {
        QMenu *menu = rightClickRow(q(name));
        ASSERT_NE(menu, nullptr) << name;
        EXPECT_EQ(entries(menu), expected) << name;
        EXPECT_EQ(entries(entry(menu, q("Share"))->menu()),
                  (QStringList{q("Open with Default Application"), q("Show in Folder")}));
        // A right click works on its row and leaves the selection and the editor alone.
        EXPECT_EQ(selectedName(), q("index.php")) << name;
        EXPECT_EQ(openName(), q("index.php")) << name;
        // visibleMenu() takes whichever popup is active, so a menu left open here could be
        // mistaken for the next row's.
        menu->close();
    }

    // Each action wears its colour.
    using KTFileRowActions::Action;
    const std::pair<Action, QColor> colours[] = {
        {Action::Rename, QColor::fromRgbF(0.1f, 0.6f, 1.0f)},   {Action::Share, QColor::fromRgbF(0.4f, 0.4f, 0.45f)},
        {Action::RunAsScript, QColor::fromRgbF(0.4f, 0.8f, 0.4f)}, {Action::Zip, QColor::fromRgbF(1.0f, 0.5f, 0.0f)},
        {Action::Unzip, QColor::fromRgbF(1.0f, 0.5f, 0.0f)},    {Action::Duplicate, QColor::fromRgbF(0.1f, 0.6f, 1.0f)},
    };
    for (const auto &[action, colour] : colours) {
        const QImage swatch = KTFileRowActions::icon(action).pixmap(16, 16).toImage();
        // The colour is read at the middle of the icon, one pixel below its top row. Both sides
        // are compared as eight-bit channels, so float rounding does not matter.
        EXPECT_EQ(QColor(swatch.pixel(8, 1)).rgb(), colour.rgb()) << KTFileRowActions::title(action).toStdString();
    }

    // From the keys: the Menu key and Shift+F10 open the selected row's menu.
    browser->tableView()->setFocus();
    for (const QKeyCombination key : {QKeyCombination(Qt::Key_Menu), QKeyCombination(Qt::ShiftModifier, Qt::Key_F10)}) {
        QTest::keyClick(browser->tableView(), key.key(), key.keyboardModifiers());
        QMenu *menu = visibleMenu();
        ASSERT_NE(menu, nullptr);
        // The selected row is still index.php, hence the entries of an ordinary file.
        EXPECT_EQ(entries(menu), other);
        menu->close();
    }

    // While items are picked for a move, rows offer nothing.
    QTest::mouseClick(browser->moveButton(), Qt::LeftButton);
    // This line takes the full two seconds, as the helper waits that long before it gives up. The
    // row itself is listed, so null means that no menu opened.
    EXPECT_EQ(rightClickRow(q("index.php")), nullptr);
    browser->cancelMoveWorkflow();
}

TEST_F(FileActionsTest, RenameKeepsTheItemSelectedAndRefusesTakenEmptyAndPathNames)
{
    ASSERT_TRUE(writeFile(file(q("index.php")), "<?php echo 'index';"));
    ASSERT_TRUE(writeFile(file(q("other.php")), "<?php echo 'other';"));
    ASSERT_TRUE(QDir().mkpath(file(q("site"))));
    launch();
    // A different row is selected on purpose: the rename has to work on the row that was
    // right-clicked, not on the selection.
    clickRow(q("other.php"));
    settle();

    // Success from the menu, while another row is selected: the renamed item is selected.
    chooseOnRow(q("index.php"), {q("Rename")});
    Alert *rename = alertTitled(q("Rename"));
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->message(), q("Use the textfield below to rename the selected item..."));
    EXPECT_EQ(rename->textAt(0), q("index.php"));
    EXPECT_EQ(rename->buttonTitles(), (QStringList{q("Rename"), q("Cancel")}));
    // Typing replaces the name before the extension.
    QTest::keyClicks(rename->textField(0), q("main"));
    EXPECT_EQ(rename->textAt(0), q("main.php"));
    // Return in the field does the work of the Rename button; the refused names below go through
    // the button instead.
    QTest::keyClick(rename->textField(0), Qt::Key_Return);
    settle();
    // The text is checked along with the name, to show that the file was moved and not made anew.
    EXPECT_EQ(readFile(file(q("main.php"))), QByteArray("<?php echo 'index';"));
    EXPECT_FALSE(QFileInfo::exists(file(q("index.php"))));
    EXPECT_EQ(selectedName(), q("main.php"));
    EXPECT_EQ(openName(), q("main.php"));

    // Refused names: the failure alert, nothing moved, the old name stays selected.
    for (const char *bad : {"other.php", "", "site/main.php", "../../main.php", ".."}) {
        // A new capture for each name, so the error found below has to come from this attempt.
        Log::Capture log;
        const QByteArray otherBefore = readFile(file(q("other.php")));
        // F2 is handled by the list, and the dialog of the previous round may have taken the focus
        // away.
        browser->tableView()->setFocus();
        QTest::keyClick(browser->tableView(), Qt::Key_F2); // F2 renames the selected row
        Alert *dialog = alertTitled(q("Rename"));
        ASSERT_NE(dialog, nullptr) << bad;
        typeName(dialog, q(bad));
        press(dialog, q("Rename"));
        // The failure has a title of its own, so this can't pick up the rename dialog by mistake.
        Alert *failed = alertTitled(q("Rename failed"));
        ASSERT_NE(failed, nullptr) << bad;
        EXPECT_EQ(failed->message(), q("Please make sure an item with that name does not already exist."));
        EXPECT_EQ(failed->buttonTitles(), QStringList{q("Cancel")});
        EXPECT_TRUE(log.contains(q("WQX ERROR: KTFileTableViewController: ERROR: Folder rename failed: "))) << bad;
        press(failed, q("Cancel"));
        settle();
        EXPECT_EQ(readFile(file(q("main.php"))), QByteArray("<?php echo 'index';")) << bad;
        EXPECT_EQ(readFile(file(q("other.php"))), otherBefore) << bad;
        // The folder site exists, so a rename to site/main.php would work on disk. Its absence
        // shows that a name with a slash was refused rather than taken as a move.
        EXPECT_FALSE(QFileInfo::exists(file(q("site/main.php")))) << bad;
        EXPECT_FALSE(QFileInfo::exists(home->appData() + q("/main.php"))) << bad;
        EXPECT_EQ(browser->currentContent(), (QStringList{q("main.php"), q("other.php"), q("site")})) << bad;
        EXPECT_EQ(selectedName(), q("main.php")) << bad;
    }

    // Cancel changes nothing and re-lists.
    chooseOnRow(q("site"), {q("Rename")});
    Alert *cancelled = alertTitled(q("Rename"));
    ASSERT_NE(cancelled, nullptr);
    typeName(cancelled, q("elsewhere"));
    press(cancelled, q("Cancel"));
    settle();
    EXPECT_TRUE(QFileInfo(file(q("site"))).isDir());
    // The dialog belonged to site, yet the selection stays on main.php: asking about a row does
    // not select it.
    EXPECT_EQ(selectedName(), q("main.php"));
}

TEST_F(FileActionsTest, DuplicateRunsBehindTheOverlayAndAFailedCopyLeavesNothing)
{
    ASSERT_TRUE(writeFile(file(q("index.php")), "<?php echo 'index';"));
    ASSERT_TRUE(writeFile(file(q("pipes/a.txt")), "a"));
    // A pipe can't be copied while the text file beside it can, so duplicating this folder fails
    // with part of the work possibly done.
    ASSERT_EQ(::mkfifo(QFile::encodeName(file(q("pipes/b.fifo"))).constData(), 0644), 0);
    launch();
    clickRow(q("index.php"));
    settle();
    KTLoadingView *overlay = window->loadingView();

    chooseOnRow(q("index.php"), {q("Duplicate")});
    // Read straight after the choice, without settle(), because the overlay is up just while the
    // copy runs.
    EXPECT_TRUE(overlay->isPresented());
    EXPECT_EQ(overlay->loadingLabel()->text(), q("Duplicating..."));
    // Waits for both, since the file can appear on disk before the overlay has gone.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(file(q("index copy.php"))) && !overlay->isPresented(); }));
    settle();
    chooseOnRow(q("index.php"), {q("Duplicate")});
    // The original is duplicated again, and because "index copy.php" is taken the new copy gets
    // the number 1.
    ASSERT_TRUE(waitUntil([&] { return browser->currentContent().contains(q("index copy 1.php")); }));
    settle();
    EXPECT_EQ(readFile(file(q("index copy.php"))), QByteArray("<?php echo 'index';"));
    EXPECT_EQ(readFile(file(q("index copy 1.php"))), QByteArray("<?php echo 'index';"));
    // The copies are not selected.
    EXPECT_EQ(selectedName(), q("index.php"));
    EXPECT_TRUE(Alert::visibleAlerts().isEmpty());

    // A copy that fails halfway says so and leaves no half copy.
    Log::Capture log;
    chooseOnRow(q("pipes"), {q("Duplicate")});
    Alert *failed = alertTitled(q("Duplicate failed"));
    ASSERT_NE(failed, nullptr);
    // Just the beginning is fixed; the reason that follows depends on the failure.
    EXPECT_TRUE(failed->message().startsWith(q("\u201Cpipes\u201D could not be copied: "))) << failed->message().toStdString();
    EXPECT_TRUE(log.contains(q("WQX ERROR: KTFileTableViewController: Duplicating failed: ")));
    EXPECT_FALSE(QFileInfo::exists(file(q("pipes copy"))));
    // The overlay has to go after a failure too, or it would stay over the window for good.
    EXPECT_TRUE(waitUntil([&] { return !overlay->isPresented(); }));
    press(failed, q("OK"));
}

TEST_F(FileActionsTest, NewItemsGetFreeNamesAndNewFilesTheirTemplate)
{
    // Names 0 and 2 of the series are taken, so the free one is "untitled 1". This tells filling
    // the first gap apart from counting on from the highest number.
    ASSERT_TRUE(QDir().mkpath(file(q("untitled"))));
    ASSERT_TRUE(QDir().mkpath(file(q("untitled 2"))));
    ASSERT_TRUE(writeFile(file(q("index.php")), "<?php echo 'mine';"));
    launch();
    clickRow(q("index.php"));
    settle();

    // A new folder takes the first free number and is not selected.
    QTest::mouseClick(browser->newFolderButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(QFileInfo(file(q("untitled 1"))).isDir());
    EXPECT_EQ(selectedName(), q("index.php"));

    // A new file: the proposed name, the PHP template, selected and open in the editor.
    for (const char *proposed : {"untitled.php", "untitled 1.php"}) {
        QTest::mouseClick(browser->newFileButton(), Qt::LeftButton);
        Alert *dialog = alertTitled(q("New File"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->message(), q("Use the textfield below to name the new file..."));
        EXPECT_EQ(dialog->buttonTitles(), QStringList{q("Create")});
        // The folder "untitled" does not stand in the way of "untitled.php". In the second round
        // the file from the first one exists, so the number 1 is added.
        EXPECT_EQ(dialog->textAt(0), q(proposed));
        press(dialog, q("Create"));
        settle();
        // The size stands for the whole template, so a change to the PHP template has to be
        // matched by this number.
        EXPECT_EQ(readFile(file(q(proposed))).size(), 641) << proposed;
        EXPECT_EQ(selectedName(), q(proposed));
        EXPECT_EQ(openName(), q(proposed));
        EXPECT_TRUE(editor->sourceTextView()->text().startsWith(q("<!doctype html>")));
    }

    // The template follows the typed name's kind.
    const std::pair<const char *, qsizetype> kinds[] = {{"Page.HTM", 615}, {"style.css", 151}, {"README", 0}};
    // Page.HTM shows that the case of the extension does not matter, and README that a name
    // without one gets an empty file.
    for (const auto &[name, bytes] : kinds) {
        QTest::mouseClick(browser->newFileButton(), Qt::LeftButton);
        Alert *dialog = alertTitled(q("New File"));
        ASSERT_NE(dialog, nullptr);
        typeName(dialog, q(name));
        QTest::keyClick(dialog->textField(0), Qt::Key_Return);
        settle();
        // A missing file also has size 0, so for README it is the selection check below that shows
        // the file was made.
        EXPECT_EQ(QFileInfo(file(q(name))).size(), bytes) << name;
        EXPECT_EQ(selectedName(), q(name));
    }

    // A taken name and names that are no names: the failure alert, nothing written anywhere.
    const std::pair<const char *, const char *> refused[] = {
        {"index.php", "index.php"}, {"../escape.php", "index.php"}, {"", "index.php"}, {"untitled/x.php", "index.php"}};
    // The names are, in turn, taken, outside the workspace, empty, and inside an existing folder.
    // README is selected before the first round; that round moves the selection to index.php, and
    // the others leave it there.
    for (const auto &[name, selectedAfter] : refused) {
        Log::Capture log;
        QTest::mouseClick(browser->newFileButton(), Qt::LeftButton);
        Alert *dialog = alertTitled(q("New File"));
        ASSERT_NE(dialog, nullptr);
        typeName(dialog, q(name));
        press(dialog, q("Create"));
        Alert *failed = alertTitled(q("File creation failed"));
        ASSERT_NE(failed, nullptr) << name;
        EXPECT_EQ(failed->message(), q("Please make sure an item with this name does not already exist."));
        EXPECT_TRUE(log.contains(q("WQX ERROR: KTFileTableViewController: ERROR: Creating new file failed: "))) << name;
        press(failed, q("Cancel"));
        settle();
        // The item that holds a taken name becomes the selected row.
        EXPECT_EQ(selectedName(), q(selectedAfter)) << name;
    }
    // The file whose name was asked for keeps its own text and was not overwritten by the
    // template.
    EXPECT_EQ(readFile(file(q("index.php"))), QByteArray("<?php echo 'mine';"));
    EXPECT_FALSE(QFileInfo::exists(home->appData() + q("/escape.php")));
    // The folder exists, so untitled/x.php could have been created; it stays empty because the
    // name was refused.
    EXPECT_TRUE(QDir(file(q("untitled"))).isEmpty());

    // Escape backs out of the dialog without creating anything.
    const QStringList before = browser->currentContent();
    QTest::mouseClick(browser->newFileButton(), Qt::LeftButton);
    Alert *dialog = alertTitled(q("New File"));
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(dialog->textField(0), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([] { return Alert::visibleAlerts().isEmpty(); }));
    settle();
    // Hidden entries are counted on disk, so a leftover file that the browser does not list would
    // make the numbers differ.
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), before.size());

    // Any other failure says why instead of nothing: here the folder shown is gone.
    ASSERT_TRUE(writeFile(file(q("gone/a.txt")), "a"));
    // The folder was made behind the browser's back, so the list has to be refreshed before its
    // row can be clicked.
    KTFileTableViewController::notifyFilesHaveChanged();
    clickRow(q("gone"));
    settle();
    // The browser has to be inside the folder before it is removed, or the new file would simply
    // be made in the workspace root.
    ASSERT_EQ(browser->currentFolderTextField()->text(), q("gone"));
    // No notice is given this time, so the browser goes on showing a folder that no longer exists.
    ASSERT_TRUE(QDir(file(q("gone"))).removeRecursively());
    QTest::mouseClick(browser->newFileButton(), Qt::LeftButton);
    dialog = alertTitled(q("New File"));
    ASSERT_NE(dialog, nullptr);
    press(dialog, q("Create"));
    Alert *failed = alertTitled(q("File creation failed"));
    ASSERT_NE(failed, nullptr);
    // The expected text comes from the system's own message for ENOENT, so it is not tied to one
    // wording or language.
    EXPECT_EQ(failed->message(), QString::fromLocal8Bit(std::strerror(ENOENT)));
    press(failed, q("Cancel"));
    EXPECT_FALSE(QFileInfo::exists(file(q("gone"))));
}

TEST_F(FileActionsTest, DeleteTakesAFileAtOnceAndAFolderAfterConfirming)
{
    ASSERT_TRUE(writeFile(file(q("a.php")), "a"));
    ASSERT_TRUE(writeFile(file(q("b.php")), "b"));
    ASSERT_TRUE(writeFile(file(q("site/page.html")), "<p>"));
    ASSERT_TRUE(QFile::link(file(q("site")), file(q("to site"))));
    launch();
    clickRow(q("b.php"));
    settle();

    // The Delete key on the file open in the editor: gone at once, the editor let go first.
    browser->tableView()->setFocus();
    QTest::keyClick(browser->tableView(), Qt::Key_Delete);
    // Read before settle(): the editor has to let go along with the deletion and not at some later
    // event, as it could otherwise write the file back.
    EXPECT_FALSE(editor->pathOfOpenFile().has_value());
    EXPECT_TRUE(Alert::visibleAlerts().isEmpty());
    settle();
    EXPECT_FALSE(QFileInfo::exists(file(q("b.php"))));
    // b.php was in row 1, counted from 0. Once it is gone, site moves up into that row, which is
    // why it is the next one selected.
    EXPECT_EQ(browser->currentContent(), (QStringList{q("a.php"), q("site"), q("to site")}));
    // The row that took its place is selected and open.
    EXPECT_EQ(selectedName(), q("site"));
    // Opens a file again, so that the steps below have one for the editor to keep.
    clickRow(q("a.php"));
    settle();

    // A link to a folder is deleted as a file: no question, the folder stays.
    chooseOnRow(q("to site"), {q("Delete")});
    settle();
    EXPECT_TRUE(Alert::visibleAlerts().isEmpty());
    // isSymLink() looks at the link itself, whereas exists() would follow it to the target.
    EXPECT_FALSE(QFileInfo(file(q("to site"))).isSymLink());
    EXPECT_EQ(readFile(file(q("site/page.html"))), QByteArray("<p>"));

    // A folder asks first; Cancel removes nothing and the editor keeps its file.
    chooseOnRow(q("site"), {q("Delete")});
    // The question has no title, so it is looked up with an empty one.
    Alert *confirm = alertTitled(QString());
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->message(), q("Do you really want to delete this folder and all its contents?"));
    EXPECT_EQ(confirm->buttonTitles(), (QStringList{q("Cancel"), q("Delete")}));
    press(confirm, q("Cancel"));
    settle();
    EXPECT_TRUE(QFileInfo(file(q("site"))).isDir());
    EXPECT_EQ(openName(), q("a.php"));
    editor->sourceTextView()->setFocus();
    editor->sourceTextView()->moveCursor(QTextCursor::End);
    // Typing shows that the editor is still tied to its file: "a" with an x at the end becomes
    // "ax", and it is on disk straight away, without a save step.
    QTest::keyClick(editor->sourceTextView(), Qt::Key_X);
    EXPECT_EQ(readFile(file(q("a.php"))), QByteArray("ax"));

    // Delete removes it with everything in it, behind the busy overlay.
    chooseOnRow(q("site"), {q("Delete")});
    confirm = alertTitled(QString());
    ASSERT_NE(confirm, nullptr);
    press(confirm, q("Delete"));
    // The editor lets go even though its file is not in the folder being deleted. These checks
    // come before any waiting, while the deletion is still under way.
    EXPECT_FALSE(editor->pathOfOpenFile().has_value());
    EXPECT_TRUE(window->loadingView()->isPresented());
    EXPECT_EQ(window->loadingView()->loadingLabel()->text(), q("Deleting..."));
    ASSERT_TRUE(waitUntil([&] { return !browser->currentContent().contains(q("site")); }));
    settle();
    EXPECT_FALSE(QFileInfo::exists(file(q("site"))));
    EXPECT_EQ(browser->currentContent(), QStringList{q("a.php")});
    EXPECT_EQ(selectedName(), q("a.php"));
    // The file that was let go before the deletion is open again once the list has been refreshed.
    EXPECT_EQ(openName(), q("a.php"));

    // The workspace root itself is refused after the question; the editor keeps its file.
    ASSERT_TRUE(waitUntil([&] { return !window->loadingView()->isPresented(); }));
    Log::Capture log;
    // Called directly, because the root has no row of its own to open a menu on.
    browser->deleteItemWithPath(root);
    confirm = alertTitled(QString());
    ASSERT_NE(confirm, nullptr);
    press(confirm, q("Delete"));
    settle();
    EXPECT_TRUE(log.contains(q("WQX ERROR: KTFileTableViewController: Blocking deletion of filestore folder.")));
    EXPECT_EQ(readFile(file(q("a.php"))), QByteArray("ax"));
    EXPECT_EQ(openName(), q("a.php"));
    // The refusal comes without the busy overlay, or at least without leaving it up.
    EXPECT_FALSE(window->loadingView()->isPresented());
}

TEST_F(FileActionsTest, MovesThreeItemsIntoASubfolderOrCancels)
{
    // Each file holds its own name as its text, so the checks after the move can tell that every
    // item arrived under the right name.
    for (const char *name : {"a.php", "b.css", "c.txt", "d.php"})
        ASSERT_TRUE(writeFile(file(q(name)), name));
    ASSERT_TRUE(writeFile(file(q("sub/keep.txt")), "keep"));
    launch();
    clickRow(q("a.php"));
    settle();
    // Makes sure that a file is open, so that the empty editor seen below is the work of the Move
    // button.
    ASSERT_EQ(openName(), q("a.php"));
    QLabel *header = browser->moveHeaderLabel();
    EXPECT_FALSE(browser->moveToolBar()->isVisible());
    EXPECT_EQ(browser->moveButton()->text(), q("Move"));

    // Picking: the tool bar and the orange prompt show, clicks only toggle rows.
    QTest::mouseClick(browser->moveButton(), Qt::LeftButton);
    EXPECT_TRUE(browser->moveToolBar()->isVisible());
    EXPECT_TRUE(header->isVisible());
    EXPECT_EQ(header->text(), q("Select items to move..."));
    EXPECT_EQ(browser->moveButton()->text(), q("Next"));
    // The open file may be among those picked, so the editor lets go before anything can be moved.
    EXPECT_FALSE(editor->pathOfOpenFile().has_value());
    for (const char *name : {"a.php", "b.css", "c.txt", "sub"})
        clickRow(q(name));
    // Four rows were picked; this click drops one, which leaves the three counted below.
    clickRow(q("sub")); // a second click takes it back, and never enters it
    settle();
    EXPECT_EQ(browser->currentFolderTextField()->text(), q("Home"));
    // Going up a folder is tried in the middle of picking and must not lose the picked rows.
    browser->openEnclosingFolder();
    EXPECT_EQ(browser->tableView()->selectionModel()->selectedRows().size(), 3);

    // Choosing the destination: the green prompt, no row selected.
    QTest::mouseClick(browser->moveButton(), Qt::LeftButton);
    EXPECT_EQ(header->text(), q("Navigate to move destination..."));
    EXPECT_EQ(browser->moveButton()->text(), q("Move Here"));
    // Full paths are kept, because the rows are deselected now and the browser may show another
    // folder by the time they are used.
    EXPECT_EQ(browser->sourcePathsForMove(), (QStringList{file(q("a.php")), file(q("b.css")), file(q("c.txt"))}));
    EXPECT_FALSE(browser->pathOfSelectedFile().has_value());
    // A click on a folder enters it in this step, whereas in the picking step it toggled the row.
    clickRow(q("sub"));
    settle();
    EXPECT_EQ(browser->currentFolderTextField()->text(), q("sub"));
    EXPECT_FALSE(browser->pathOfSelectedFile().has_value());

    // Confirming moves them; the workflow ends with one row selected and open.
    QTest::mouseClick(browser->moveButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(browser->moveToolBar()->isVisible());
    EXPECT_FALSE(header->isVisible());
    EXPECT_EQ(browser->moveButton()->text(), q("Move"));
    // The browser stays in the destination, so this is the content of sub: the three moved files
    // and the one already there.
    EXPECT_EQ(browser->currentContent(), (QStringList{q("a.php"), q("b.css"), q("c.txt"), q("keep.txt")}));
    for (const char *name : {"a.php", "b.css", "c.txt"}) {
        EXPECT_EQ(readFile(file(q("sub/") + q(name))), QByteArray(name));
        EXPECT_FALSE(QFileInfo::exists(file(q(name))));
    }
    // Picking needed several rows at once; ordinary browsing has to go back to one.
    EXPECT_EQ(browser->tableView()->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(browser->tableView()->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(openName(), selectedName());
    // Without this, the comparison above would also hold if nothing were selected and nothing were
    // open.
    EXPECT_FALSE(openName().isEmpty());

    // Cancelling in the destination step moves nothing.
    QTest::mouseClick(browser->backButton(), Qt::LeftButton);
    settle();
    // The workflow is run again as far as the destination step, so that Cancel is pressed with an
    // item picked and another folder showing.
    QTest::mouseClick(browser->moveButton(), Qt::LeftButton);
    clickRow(q("d.php"));
    QTest::mouseClick(browser->moveButton(), Qt::LeftButton);
    clickRow(q("sub"));
    settle();
    // The button is found by its object name, which has to stay the same for this test to work.
    QToolButton *cancel = browser->moveToolBar()->findChild<QToolButton *>(q("cancelMoveButton"));
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    settle();
    EXPECT_TRUE(QFileInfo::exists(file(q("d.php"))));
    EXPECT_FALSE(QFileInfo::exists(file(q("sub/d.php"))));
    EXPECT_FALSE(browser->moveToolBar()->isVisible());
    EXPECT_FALSE(header->isVisible());
    EXPECT_EQ(browser->tableView()->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(browser->tableView()->selectionModel()->selectedRows().size(), 1);
}

TEST_F(FileActionsTest, AMoveOntoATakenNameLeavesBothAndMovesTheRest)
{
    // The two files named a.php have different texts, so the checks can tell which one ended up
    // where.
    ASSERT_TRUE(writeFile(file(q("a.php")), "new a"));
    ASSERT_TRUE(writeFile(file(q("b.php")), "b"));
    ASSERT_TRUE(writeFile(file(q("sub/a.php")), "old a"));
    launch();
    Log::Capture log;
    // One button drives the whole workflow: the first click starts picking, the second goes on to
    // the destination, and the third moves the items.
    QTest::mouseClick(browser->moveButton(), Qt::LeftButton);
    clickRow(q("a.php"));
    clickRow(q("b.php"));
    QTest::mouseClick(browser->moveButton(), Qt::LeftButton);
    clickRow(q("sub"));
    settle();
    QTest::mouseClick(browser->moveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(readFile(file(q("sub/a.php"))), QByteArray("old a"));
    EXPECT_EQ(readFile(file(q("a.php"))), QByteArray("new a"));
    // a.php comes first in the list and can't be moved; b.php still arrives, so one failure does
    // not end the run.
    EXPECT_EQ(readFile(file(q("sub/b.php"))), QByteArray("b"));
    // Exactly one message with both paths: the blocked item is reported once, and the item that
    // was moved not at all.
    EXPECT_EQ(log.count(q("WQX ERROR: KTFileTableViewController: Moving failed: ") + file(q("a.php")) + q(" -> ")
                        + file(q("sub/a.php"))),
              1);
}

TEST_F(FileActionsTest, RunAsScriptAndShareHandTheRowsItemOn)
{
    ASSERT_TRUE(writeFile(file(q("a.php")), "<?php echo 1;"));
    ASSERT_TRUE(writeFile(file(q("tool.php")), "<?php echo 2;"));
    launch();
    // The actions below are chosen on tool.php while a.php is selected, so each result shows that
    // the item comes from the row.
    clickRow(q("a.php"));
    settle();

    // The script's path travels with the segue; the runtime's own script path, which a page
    // request may be using at that moment, is left alone.
    KTPHPParser::switchToPHPVersion(5);
    const std::shared_ptr<KTPHPRuntime> runtime = KTPHPParser::sharedParser();
    ASSERT_TRUE(runtime);
    // A known path is put in first; if the action wrote its own script here, the check below would
    // find tool.php instead.
    runtime->setPhpFilePath(file(q("a.php")));
    chooseOnRow(q("tool.php"), {q("Run as script")});
    EXPECT_EQ(scriptSegues, QStringList{file(q("tool.php"))});
    EXPECT_EQ(runtime->phpFilePath(), file(q("a.php")));
    nav->popToRootScreen(false);
    settle();

    chooseOnRow(q("tool.php"), {q("Share"), q("Open with Default Application")});
    // Waits for the count and not for a given URL, so a wrong URL shows up in the comparison below
    // and not as a timeout.
    ASSERT_TRUE(waitUntil([&] { return opened.urls.size() == 1; }));
    EXPECT_EQ(opened.urls.value(0), QUrl::fromLocalFile(file(q("tool.php"))));
    // No file manager answers here: the folder that holds the item opens instead.
    chooseOnRow(q("tool.php"), {q("Share"), q("Show in Folder")});
    ASSERT_TRUE(waitUntil([&] { return opened.urls.size() == 2; }));
    EXPECT_EQ(opened.urls.value(1), QUrl::fromLocalFile(root));
    settle();
    EXPECT_EQ(selectedName(), q("a.php"));
}

#include "FileActionsTest.moc"
