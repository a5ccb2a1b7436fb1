// The file browser driven as a person uses it: clicking rows and the up control, reading the
// title and the rows, and watching the editor follow the selection.
#include "app/editor/KTGutterView.h"
#include "app/editor/KTSourceTextView.h"
#include "app/editor/KTSourceViewController.h"
#include "app/workspace/ui/KTFileAnimationController.h"
#include "app/workspace/ui/KTFileTableViewController.h"
#include "app/workspace/ui/KTFileViewCell.h"
#include "app/workspace/ui/KTFileViewDataSource.h"
#include "app/workspace/ui/KTFolderTitleField.h"
#include "platform/NavigationController.h"
#include "platform/SidePanelContainer.h"
#include "platform/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QLabel>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Readable failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// A workspace in a fresh HOME, and the panel and the editor side by side as at launch.
class FileBrowserTest : public ::testing::Test {
protected:
    // The home directory comes first because the root path is derived from it. The ASSERT stops a
    // test whose root folder could not be made: after a fatal failure in SetUp(), googletest skips
    // the test body.
    void SetUp() override
    {
        home = std::make_unique<TempHome>();
        root = home->appData() + QStringLiteral("/filestore");
        ASSERT_TRUE(QDir().mkpath(root));
        // These tests are about the browser; the welcome project has tests of its own.
        UserDefaults::standard().setObject(true, QStringLiteral("welcome1140shown"));
    }

    // The window goes before the home directory, so the widgets are not left running on a deleted
    // workspace. A test that never reached launch() is fine here, as resetting an empty unique_ptr
    // does nothing. The "starred" key is cleared because the root-switching test stores a path
    // under it.
    void TearDown() override
    {
        container.reset();
        UserDefaults::standard().removeObjectForKey(QStringLiteral("starred"));
        home.reset();
    }

    // Call this after writing the files a test starts with, so that the first listing and the
    // first selection already see them. An ASSERT that fails in here returns from the helper only;
    // the calling test carries on.
    void launch()
    {
        browser = new KTFileTableViewController;
        editor = new KTSourceViewController;
        // Connected before the window is shown, so the first selected entry has an editor to go
        // to.
        browser->setSourceViewController(editor);
        auto *nav = new NavigationController(editor);
        container = std::make_unique<SidePanelContainer>(nav, browser);
        container->resize(1100, 700);
        // A child's isVisible() is true only when its ancestors are shown too, so the tests on the
        // up control, the move header and the temporary list need a window that is really on
        // screen.
        container->show();
        container->showSide(SidePanelContainer::Side::Left, false);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(container.get()));
        waitForIdle();
    }

    // Lets the queued hand-over to the editor and any slide run to their end.
    void waitForIdle()
    {
        // The slide is waited out first, so that whatever its end queues is still delivered by the
        // passes below.
        ASSERT_TRUE(waitUntil([&] { return !browser->animationController()->isAnimating(); }));
        QCoreApplication::processEvents();
        // A second pass gives a turn to work that was queued while the first one ran.
        QCoreApplication::processEvents();
    }

    QString file(const QString &relative) const { return root + QLatin1Char('/') + relative; }

    // Gives -1 for a name that is not listed. The result is used as a model row as well, which
    // holds only while the content list and the model keep the same order.
    int rowOf(const QString &name) const { return static_cast<int>(browser->currentContent().indexOf(name)); }

    // The rectangle is in viewport coordinates, so it moves with scrolling but not with the list's
    // own position during a slide. That is why rows can be clicked while the list is still moving.
    QRect rowRect(int row) const
    {
        return browser->tableView()->visualRect(browser->tableView()->model()->index(row, 0));
    }

    void clickRow(const QString &name)
    {
        // Checked before use, since -1 has no rectangle to click. The method returns void because
        // the ASSERT macros need that.
        const int row = rowOf(name);
        ASSERT_GE(row, 0) << name.toStdString();
        // Scrolling must come before rowRect() is read: a row outside the viewport has a rectangle
        // that a click cannot reach, and scrolling changes it.
        browser->tableView()->scrollTo(browser->tableView()->model()->index(row, 0));
        QTest::mouseClick(browser->tableView()->viewport(), Qt::LeftButton, {}, rowRect(row).center());
    }

    // Takes the part after the last slash, so "/x/filestore/a.php" gives "a.php". With no
    // selection the result is a null string, which equals none of the names the tests expect.
    QString selectedName() const
    {
        const auto p = browser->pathOfSelectedFile();
        return p ? p->section(QLatin1Char('/'), -1) : QString();
    }

    QString title() const { return browser->currentFolderTextField()->text(); }

    // Whether the row's title is painted in exactly this colour somewhere.
    bool titlePaintedIn(const QString &name, const QColor &colour)
    {
        const int row = rowOf(name);
        if (row < 0)
            return false;
        // grab() renders the widget on request, so the picture shows the present state without
        // waiting for a repaint on screen.
        const QImage shot = browser->tableView()->viewport()->grab().toImage();
        // Only the title's area is searched, so the same colour elsewhere in the row does not
        // count. Clipping to the picture keeps pixel() within its bounds when a row is partly
        // scrolled out.
        const QRect area = KTFileViewCell::titleRect(rowRect(row)).intersected(shot.rect());
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                // One matching pixel is enough. Smoothed glyph edges are blends of text and
                // background, so only fully covered pixels carry the exact colour. Comparing rgb()
                // puts both sides in 8 bits a channel: a red of 0.6 becomes 153.
                if (QColor(shot.pixel(x, y)).rgb() == colour.rgb())
                    return true;
            }
        }
        return false;
    }

    // Declared ahead of the container, so that even plain member destruction, which runs in
    // reverse order, would take the window down before the directory.
    std::unique_ptr<TempHome> home;
    QString root;
    std::unique_ptr<SidePanelContainer> container;
    // The fixture does not delete these two itself. They are set by launch() and must not be used
    // before it or after the container is reset.
    KTFileTableViewController *browser = nullptr;
    KTSourceViewController *editor = nullptr;
};

const QColor kPhp = QColor::fromRgbF(0.6f, 0.7f, 0.8f);
// White is used for a selected row and also for unselected names such as notes.TXT and page.html,
// so white on a selected row says nothing about its kind.
const QColor kWhite = QColor::fromRgbF(1, 1, 1);
const QColor kGrey = QColor::fromRgbF(0.5f, 0.5f, 0.5f);

} // namespace

TEST_F(FileBrowserTest, BrowsesIntoAFolderAndBackWithTitleRowsAndColours)
{
    ASSERT_TRUE(writeFile(file(QStringLiteral("index.php")), "<?php echo 1;"));
    ASSERT_TRUE(writeFile(file(QStringLiteral(".htaccess")), "Options -Indexes"));
    ASSERT_TRUE(writeFile(file(QStringLiteral("README")), "read me"));
    ASSERT_TRUE(writeFile(file(QStringLiteral("notes.TXT")), "notes"));
    ASSERT_TRUE(writeFile(file(QStringLiteral("site/page.html")), "<p>"));
    ASSERT_TRUE(writeFile(file(QStringLiteral("site/logo.png")), "png"));
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("lib.php")));
    launch();

    EXPECT_EQ(title(), QStringLiteral("Home"));
    EXPECT_FALSE(browser->backButton()->isVisible());
    // Hidden items listed, sorted without regard to case, folders among the files.
    EXPECT_EQ(browser->currentContent(),
              (QStringList{QStringLiteral(".htaccess"), QStringLiteral("index.php"), QStringLiteral("lib.php"),
                           QStringLiteral("notes.TXT"), QStringLiteral("README"), QStringLiteral("site")}));
    // The model must agree with the content list, because the helpers use a position in one as a
    // row in the other.
    EXPECT_EQ(browser->tableView()->model()->rowCount(), 6);
    EXPECT_EQ(rowRect(0).height(), 44);

    // The first entry is selected and the editor was handed it; row colours tell the kind.
    EXPECT_EQ(selectedName(), QStringLiteral(".htaccess"));
    EXPECT_TRUE(titlePaintedIn(QStringLiteral(".htaccess"), kWhite)); // selected
    EXPECT_TRUE(titlePaintedIn(QStringLiteral("index.php"), kPhp));
    EXPECT_TRUE(titlePaintedIn(QStringLiteral("lib.php"), kPhp)); // a folder, coloured by its name
    EXPECT_TRUE(titlePaintedIn(QStringLiteral("notes.TXT"), kWhite));
    EXPECT_TRUE(titlePaintedIn(QStringLiteral("README"), kGrey));
    // titlePaintedIn() is satisfied by a single pixel, so finding grey does not by itself rule out
    // white. The negative checks do that.
    EXPECT_FALSE(titlePaintedIn(QStringLiteral("README"), kWhite));
    EXPECT_FALSE(titlePaintedIn(QStringLiteral("index.php"), kWhite));
    const auto *model = browser->tableView()->model();
    EXPECT_TRUE(model->index(rowOf(QStringLiteral("site")), 0).data(KTFileViewDataSource::IsFolderRole).toBool());
    EXPECT_FALSE(model->index(rowOf(QStringLiteral("README")), 0).data(KTFileViewDataSource::IsFolderRole).toBool());

    // A selected PHP row turns white.
    clickRow(QStringLiteral("index.php"));
    EXPECT_TRUE(titlePaintedIn(QStringLiteral("index.php"), kWhite));
    EXPECT_FALSE(titlePaintedIn(QStringLiteral("index.php"), kPhp));

    // Into "site": the list slides left, the title and the up control follow.
    const QRect resting = browser->tableView()->geometry();
    // The resting geometry is read before the click because the slide moves the real list itself.
    // There is no wait after the click: the checks that follow look at the state in mid-slide.
    clickRow(QStringLiteral("site"));
    KTFileAnimationController *slide = browser->animationController();
    ASSERT_TRUE(slide->isAnimating());
    EXPECT_TRUE(slide->tmpTableView()->isVisible());
    EXPECT_EQ(slide->tmpTableView()->parentWidget(), browser->tableView()->parentWidget());
    // The temporary list stands in for the folder being left, with its six entries, while the real
    // list already holds the new folder's content.
    EXPECT_EQ(slide->tmpDataSource()->currentPath(), root);
    EXPECT_EQ(slide->tmpDataSource()->currentContent().size(), 6);
    EXPECT_GT(browser->tableView()->x(), resting.x()); // coming in from the right
    EXPECT_EQ(title(), QStringLiteral("site"));
    EXPECT_TRUE(browser->backButton()->isVisible());
    EXPECT_EQ(browser->currentContent(), (QStringList{QStringLiteral("logo.png"), QStringLiteral("page.html")}));
    waitForIdle();
    EXPECT_FALSE(slide->tmpTableView()->isVisible());
    // The temporary list is taken out of the panel when the slide ends, not merely hidden.
    EXPECT_EQ(slide->tmpTableView()->parentWidget(), nullptr);
    EXPECT_EQ(browser->tableView()->geometry(), resting);
    // The folder's first entry is selected and open in the editor.
    EXPECT_EQ(selectedName(), QStringLiteral("logo.png"));
    EXPECT_EQ(editor->pathOfOpenFile(), file(QStringLiteral("site/logo.png")));
    EXPECT_TRUE(titlePaintedIn(QStringLiteral("page.html"), kWhite));

    // Back up: the list slides right, "Home" again, the up control goes away.
    QTest::mouseClick(browser->backButton(), Qt::LeftButton);
    ASSERT_TRUE(slide->isAnimating());
    EXPECT_LT(browser->tableView()->x(), resting.x()); // coming in from the left
    // The roles hold in this direction too: the temporary list now shows "site", the folder being
    // left.
    EXPECT_EQ(slide->tmpDataSource()->currentPath(), file(QStringLiteral("site")));
    waitForIdle();
    EXPECT_EQ(title(), QStringLiteral("Home"));
    EXPECT_FALSE(browser->backButton()->isVisible());
    EXPECT_EQ(browser->currentContent().size(), 6);
    // Up at the root does nothing.
    browser->openEnclosingFolder();
    // Read without waiting, because a slide would already count as running right after the call,
    // as it does after the clicks above.
    EXPECT_FALSE(slide->isAnimating());
    EXPECT_EQ(title(), QStringLiteral("Home"));
}

TEST_F(FileBrowserTest, ASecondFolderChangeDuringTheSlideReusesTheTemporaryList)
{
    ASSERT_TRUE(writeFile(file(QStringLiteral("a/b/c.php")), "x"));
    launch();
    const QRect resting = browser->tableView()->geometry();
    clickRow(QStringLiteral("a"));
    // The pointer is kept to show later that the second change works with the same widget and not
    // a new one.
    QListView *tmp = browser->animationController()->tmpTableView();
    ASSERT_TRUE(browser->animationController()->isAnimating());
    // Lets the slide get part of the way. The wait has to stay shorter than the slide, or the
    // second click would meet a list at rest and the interrupted case would not be tried.
    QTest::qWait(100);
    clickRow(QStringLiteral("b"));
    EXPECT_EQ(browser->animationController()->tmpTableView(), tmp);
    // The temporary list has moved on from the root to "a", the folder the second change leaves.
    EXPECT_EQ(browser->animationController()->tmpDataSource()->currentPath(), file(QStringLiteral("a")));
    EXPECT_EQ(tmp->geometry().width(), resting.width());
    waitForIdle();
    // An interrupted slide must still end at the original position, not at the offset where the
    // second one began.
    EXPECT_EQ(browser->tableView()->geometry(), resting);
    EXPECT_FALSE(tmp->isVisible());
    EXPECT_EQ(title(), QStringLiteral("b"));
    EXPECT_EQ(selectedName(), QStringLiteral("c.php"));
}

TEST_F(FileBrowserTest, ClickingAFileShowsItInTheEditorAndTypingWritesItAtOnce)
{
    ASSERT_TRUE(writeFile(file(QStringLiteral("a.php")), "<?php echo 'a';\n"));
    ASSERT_TRUE(writeFile(file(QStringLiteral("b.php")), "<?php echo 'b';\n"));
    ASSERT_TRUE(writeFile(file(QStringLiteral("sub/c.php")), "<?php echo 'c';\n"));
    launch();
    clickRow(QStringLiteral("b.php"));
    // No wait is needed here: a click hands the file over directly, whereas a selection made by a
    // re-listing reaches the editor through the event queue.
    EXPECT_EQ(editor->pathOfOpenFile(), file(QStringLiteral("b.php")));
    EXPECT_EQ(editor->sourceTextView()->text(), QStringLiteral("<?php echo 'b';\n"));

    editor->sourceTextView()->setFocus();
    editor->sourceTextView()->moveCursor(QTextCursor::End);
    QTest::keyClick(editor->sourceTextView(), Qt::Key_X);
    // The file is read straight after the key, with no events processed in between, so the write
    // has to happen within the key press itself.
    EXPECT_EQ(readFile(file(QStringLiteral("b.php"))), QByteArray("<?php echo 'b';\nx"));
    QTest::keyClick(editor->sourceTextView(), Qt::Key_Y);
    EXPECT_EQ(readFile(file(QStringLiteral("b.php"))), QByteArray("<?php echo 'b';\nxy"));

    // With the keys: moving through the list opens files, Return enters a folder.
    browser->tableView()->setFocus();
    // The rows are a.php, b.php and sub, so Up goes from row 1 to row 0.
    QTest::keyClick(browser->tableView(), Qt::Key_Up);
    EXPECT_EQ(editor->pathOfOpenFile(), file(QStringLiteral("a.php")));
    QTest::keyClick(browser->tableView(), Qt::Key_End);
    EXPECT_EQ(selectedName(), QStringLiteral("sub"));
    // Reaching a folder with the keys only selects it. The editor keeps the last file and the list
    // stays where it is until Return.
    EXPECT_EQ(editor->pathOfOpenFile(), file(QStringLiteral("a.php")));
    EXPECT_EQ(title(), QStringLiteral("Home"));
    QTest::keyClick(browser->tableView(), Qt::Key_Return);
    waitForIdle();
    EXPECT_EQ(title(), QStringLiteral("sub"));
    EXPECT_EQ(editor->pathOfOpenFile(), file(QStringLiteral("sub/c.php")));
}

// Each round types 1 into a.php, 2 into b.php while a.php is already selected again but not yet
// handed over, and 3 into a.php after the hand-over. Three rounds should leave "A131313" and
// "B222".
TEST_F(FileBrowserTest, QuickChangesOfSelectionNeverMixTheFilesTexts)
{
    ASSERT_TRUE(writeFile(file(QStringLiteral("a.php")), "A"));
    ASSERT_TRUE(writeFile(file(QStringLiteral("b.php")), "B"));
    ASSERT_TRUE(writeFile(file(QStringLiteral("sub/c.php")), "C"));
    launch();
    KTSourceTextView *text = editor->sourceTextView();
    for (int round = 0; round < 3; ++round) {
        clickRow(QStringLiteral("a.php"));
        text->setFocus();
        // Typing at the end keeps each file's first letter in front, which the startsWith checks
        // below depend on.
        text->moveCursor(QTextCursor::End);
        QTest::keyClick(text, Qt::Key_1);
        clickRow(QStringLiteral("b.php"));
        // A change announced meanwhile re-lists and queues a hand-over; typing goes on first.
        KTFileTableViewController::notifyFilesHaveChangedSelecting(QStringLiteral("a.php"));
        text->moveCursor(QTextCursor::End);
        // No events have been processed since the change was announced, so the editor still shows
        // b.php and this key belongs there.
        QTest::keyClick(text, Qt::Key_2);
        // Delivers the queued hand-over, after which the editor shows a.php and the next key goes
        // there.
        QCoreApplication::processEvents();
        text->moveCursor(QTextCursor::End);
        QTest::keyClick(text, Qt::Key_3);
    }
    // Every key went into the file shown when it was typed, and into no other.
    const QByteArray a = readFile(file(QStringLiteral("a.php")));
    const QByteArray b = readFile(file(QStringLiteral("b.php")));
    EXPECT_EQ(readFile(file(QStringLiteral("sub/c.php"))), QByteArray("C"));
    EXPECT_TRUE(a.startsWith('A')) << a.constData();
    EXPECT_TRUE(b.startsWith('B')) << b.constData();
    // Three keys in each of three rounds make nine, all in the right file. The next check counts
    // the same keys in the wrong file, so a lost key and a misplaced one can be told apart.
    EXPECT_EQ(a.count('1') + a.count('3') + b.count('2'), 9) << a.constData() << " / " << b.constData();
    EXPECT_EQ(b.count('1') + b.count('3') + a.count('2'), 0) << a.constData() << " / " << b.constData();
    EXPECT_EQ(text->text().toUtf8(), readFile(*editor->pathOfOpenFile()));
}

TEST_F(FileBrowserTest, TheSelectionFollowsExternalChanges)
{
    ASSERT_TRUE(writeFile(file(QStringLiteral("a.php")), "a"));
    ASSERT_TRUE(writeFile(file(QStringLiteral("b.php")), "b"));
    ASSERT_TRUE(writeFile(file(QStringLiteral("c.php")), "c"));
    launch();

    // A file added and named in the change is selected and opened.
    ASSERT_TRUE(writeFile(file(QStringLiteral("added.php")), "new"));
    KTFileTableViewController::notifyFilesHaveChangedSelecting(QStringLiteral("added.php"));
    EXPECT_EQ(selectedName(), QStringLiteral("added.php")); // at once
    waitForIdle();
    EXPECT_EQ(editor->pathOfOpenFile(), file(QStringLiteral("added.php")));

    // Without a name the editor's open file keeps its row, wherever it moved.
    ASSERT_TRUE(writeFile(file(QStringLiteral("0first.php")), "0"));
    // "0first.php" sorts to the top and pushes added.php from row 1 to row 2, so keeping the old
    // row number would select the wrong file.
    KTFileTableViewController::notifyFilesHaveChanged();
    EXPECT_EQ(selectedName(), QStringLiteral("added.php"));

    // The selected file removed: the row it had stays selected, now the next item.
    clickRow(QStringLiteral("b.php"));
    // The rows are now 0first, a, added, b and c, so this is 3. Once b.php is gone, c.php moves up
    // into row 3.
    const int bRow = rowOf(QStringLiteral("b.php"));
    ASSERT_TRUE(QFile::remove(file(QStringLiteral("b.php"))));
    editor->setPathOfOpenFile(std::nullopt); // as a deletion in the app does
    KTFileTableViewController::notifyFilesHaveChanged();
    EXPECT_EQ(rowOf(selectedName()), bRow);
    EXPECT_EQ(selectedName(), QStringLiteral("c.php"));
    waitForIdle();
    EXPECT_EQ(editor->pathOfOpenFile(), file(QStringLiteral("c.php")));

    // The last row selected and removed: the new last row.
    ASSERT_EQ(rowOf(QStringLiteral("c.php")), browser->currentContent().size() - 1);
    ASSERT_TRUE(QFile::remove(file(QStringLiteral("c.php"))));
    editor->setPathOfOpenFile(std::nullopt);
    KTFileTableViewController::notifyFilesHaveChanged();
    EXPECT_EQ(selectedName(), QStringLiteral("added.php"));
    EXPECT_EQ(rowOf(selectedName()), browser->currentContent().size() - 1);

    // Everything gone: no selection, and the editor is handed nothing.
    for (const QString &n : browser->currentContent())
        ASSERT_TRUE(QFile::remove(file(n)));
    // The editor's open path is not cleared by hand this time. It has to become empty through the
    // queued hand-over of "nothing selected".
    KTFileTableViewController::notifyFilesHaveChanged();
    EXPECT_TRUE(browser->currentContent().isEmpty());
    EXPECT_FALSE(browser->pathOfSelectedFile().has_value());
    waitForIdle();
    EXPECT_FALSE(editor->pathOfOpenFile().has_value());
}

TEST_F(FileBrowserTest, OpensAPathInItsFolderAndCopesWithAMissingOne)
{
    ASSERT_TRUE(writeFile(file(QStringLiteral("welcome/index.php")), "<?php"));
    // Sorts before index.php, so merely selecting the first row of the folder would not pass the
    // check below.
    ASSERT_TRUE(writeFile(file(QStringLiteral("welcome/about.php")), "<?php"));
    launch();
    // The path is relative to the workspace root. Folder, title and selection change within the
    // call, while the editor follows after the queue has run.
    browser->openFileAtPath(QStringLiteral("welcome/index.php"));
    EXPECT_EQ(title(), QStringLiteral("welcome"));
    EXPECT_TRUE(browser->backButton()->isVisible());
    EXPECT_EQ(selectedName(), QStringLiteral("index.php"));
    waitForIdle();
    EXPECT_EQ(editor->pathOfOpenFile(), file(QStringLiteral("welcome/index.php")));

    // A missing folder is still entered: it gives its name as the title and an empty list, and the
    // up control leads out again.
    browser->openFileAtPath(QStringLiteral("nowhere/index.php"));
    EXPECT_EQ(title(), QStringLiteral("nowhere"));
    EXPECT_TRUE(browser->currentContent().isEmpty());
    QTest::mouseClick(browser->backButton(), Qt::LeftButton);
    waitForIdle();
    EXPECT_EQ(title(), QStringLiteral("Home"));
}

TEST_F(FileBrowserTest, ALinkToAFolderIsAFileAndALongTitleIsCut)
{
    // 63 characters, with a distinct beginning and end so that a cut in the middle can be
    // recognised from both sides.
    const QString longName = QStringLiteral("welcome_to_quendle_") + QString(40, QLatin1Char('n')) + QStringLiteral("_end");
    ASSERT_TRUE(writeFile(file(longName + QStringLiteral("/x.php")), "x"));
    // The first argument is the target and the second the link to create. The link points to a
    // folder, yet is expected to open like a file, under its own path and not the target's.
    ASSERT_TRUE(QFile::link(file(longName), file(QStringLiteral("link"))));
    launch();
    clickRow(QStringLiteral("link"));
    EXPECT_EQ(title(), QStringLiteral("Home")); // not entered
    EXPECT_EQ(editor->pathOfOpenFile(), file(QStringLiteral("link")));

    clickRow(longName);
    waitForIdle();
    const QRect t = browser->currentFolderTextField()->geometry();
    EXPECT_EQ(t.width(), 180);
    // QRect::center() rounds down for an even width: a field from x = 41 to x = 220 is 180 wide
    // and has its centre at 130.
    EXPECT_EQ(t.center(), QPoint(130, 22));
    // Cut in the middle, as its row is, and whole in the tooltip.
    KTFolderTitleField *field = browser->currentFolderTextField();
    EXPECT_EQ(title(), longName);
    EXPECT_EQ(field->toolTip(), longName);
    const QString shown = field->displayedText();
    const qsizetype cut = shown.indexOf(QChar(0x2026));
    // Rules out both a missing ellipsis (-1) and one with nothing in front of it. It is an ASSERT
    // because the lines below split the text at this position: for "welcome_to…_end" the cut is
    // 10, left(10) gives "welcome_to" and mid(11) gives "_end".
    ASSERT_GT(cut, 0) << shown.toStdString();
    EXPECT_TRUE(longName.startsWith(shown.left(cut))) << shown.toStdString();
    EXPECT_TRUE(longName.endsWith(shown.mid(cut + 1))) << shown.toStdString();
    // Needed besides the check above, since every string ends with an empty one and a title cut
    // off at its end would pass there.
    EXPECT_TRUE(shown.endsWith(QStringLiteral("_end"))) << shown.toStdString();
    EXPECT_LE(field->fontMetrics().horizontalAdvance(shown), t.width());
    // A short name is shown whole.
    QTest::mouseClick(browser->backButton(), Qt::LeftButton);
    waitForIdle();
    // The same field is reused for each folder, so nothing of the shortened text may remain.
    EXPECT_EQ(field->displayedText(), QStringLiteral("Home"));
}

TEST_F(FileBrowserTest, SwitchingTheWorkspaceRootListsItFromTheTopAndForgetsTheStartFile)
{
    ASSERT_TRUE(writeFile(file(QStringLiteral("inner/a.php")), "a"));
    QTemporaryDir external;
    ASSERT_TRUE(writeFile(external.filePath(QStringLiteral("ext.php")), "e"));
    launch();
    // Starts from inside a folder, so that the title "Home" after the switch shows that the
    // listing went back to the top.
    clickRow(QStringLiteral("inner"));
    waitForIdle();
    // Points into the workspace that is about to be left, where it would make no sense for the new
    // root.
    UserDefaults::standard().setObject(file(QStringLiteral("inner/a.php")), QStringLiteral("starred"));

    browser->setCustomPHPStorePath(external.path());
    EXPECT_EQ(KTFileTableViewController::phpStorePath(), external.path());
    // The current directory belongs to the whole process, so the switch is visible outside the
    // browser too.
    EXPECT_EQ(QDir::currentPath(), external.path());
    EXPECT_EQ(title(), QStringLiteral("Home"));
    EXPECT_EQ(browser->currentContent(), QStringList{QStringLiteral("ext.php")});
    EXPECT_FALSE(UserDefaults::standard().objectForKey(QStringLiteral("starred")).isValid());

    // An empty path selects the default root again. It also moves the process out of the temporary
    // directory, which is deleted when this test ends.
    browser->setCustomPHPStorePath(QString());
    EXPECT_EQ(KTFileTableViewController::phpStorePath(), root);
    EXPECT_EQ(QDir::currentPath(), root);
    EXPECT_EQ(browser->currentContent(), QStringList{QStringLiteral("inner")});
}

TEST_F(FileBrowserTest, TheMoveWorkflowHeaderAndItsRules)
{
    ASSERT_TRUE(writeFile(file(QStringLiteral("dir/x.php")), "x"));
    ASSERT_TRUE(writeFile(file(QStringLiteral("y.php")), "y"));
    launch();
    // The two move modes are separate flags. Picking items blocks both editing rows and entering
    // folders; choosing a destination allows editing again.
    browser->setSelectingForMove(true);
    EXPECT_TRUE(browser->moveHeaderLabel()->isVisible());
    EXPECT_EQ(browser->moveHeaderLabel()->text(), QStringLiteral("Select items to move..."));
    EXPECT_EQ(browser->moveHeaderLabel()->height(), 20);
    EXPECT_FALSE(browser->canEditRow(0));
    clickRow(QStringLiteral("dir"));
    EXPECT_EQ(title(), QStringLiteral("Home")); // not entered while picking
    browser->setSelectingForMove(false);
    browser->setSelectingDestinationForMove(true);
    EXPECT_EQ(browser->moveHeaderLabel()->text(), QStringLiteral("Navigate to move destination..."));
    EXPECT_TRUE(browser->canEditRow(0));
    KTFileTableViewController::notifyFilesHaveChanged();
    // While a destination is being chosen a re-listing selects nothing, unlike the ordinary case,
    // where a row stays selected as long as there are any.
    EXPECT_FALSE(browser->pathOfSelectedFile().has_value());
    clickRow(QStringLiteral("y.php"));
    // A click on a file still opens it in this mode.
    EXPECT_EQ(editor->pathOfOpenFile(), file(QStringLiteral("y.php")));
    browser->setSelectingDestinationForMove(false);
    // Both flags are off at this point, and only then does the header go away.
    EXPECT_FALSE(browser->moveHeaderLabel()->isVisible());
}
