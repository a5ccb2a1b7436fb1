// The editor screen's life driven as a person uses it, with the file browser beside it: files
// picked by clicking, text typed, the star clicked, Run and Run as Script from the keyboard,
// a run covering the editor and ending, and the first launch with its welcome project.
#include "app/editor/KTGutterView.h"
#include "app/editor/KTSourceTextView.h"
#include "app/editor/KTSourceViewController.h"
#include "app/server/KTPHPParser.h"
#include "app/workspace/ui/KTFileAnimationController.h"
#include "app/workspace/ui/KTFileTableViewController.h"
#include "platform/Alert.h"
#include "platform/NavigationController.h"
#include "platform/NotificationCenter.h"
#include "platform/SidePanelContainer.h"
#include "platform/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <utime.h>

#include <memory>
#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

const QString kWelcomeShown = QStringLiteral("welcome1140shown");

class EditorScreenLife : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = std::make_unique<TempHome>();
        documents = home->appData();
        root = documents + QStringLiteral("/filestore");
        ASSERT_TRUE(QDir().mkpath(root));
        for (const char *key : {"starred", "starredHelpDisplayed", "welcome1140shown"})
            UserDefaults::standard().removeObjectForKey(QString::fromUtf8(key));
    }

    void TearDown() override
    {
        quit();
        for (Alert *a : Alert::visibleAlerts())
            a->clickButton(a->buttonTitles().value(0));
        home.reset();
    }

    // The window as start-up builds it, with stand-ins for the screens that runs open.
    void launch(bool welcomeSeen = true)
    {
        if (welcomeSeen)
            UserDefaults::standard().setObject(true, kWelcomeShown);
        browser = new KTFileTableViewController;
        editor = new KTSourceViewController;
        browser->setSourceViewController(editor);
        nav = new NavigationController(editor);
        for (const QString &segue : {QStringLiteral("Run"), QStringLiteral("RunAsScript")}) {
            nav->registerSegue(segue, [this, segue](QWidget *, const QVariant &sender) {
                segues << segue;
                segueSenders << sender;
                auto *screen = new QWidget;
                screen->setObjectName(segue);
                return screen;
            });
        }
        container = std::make_unique<SidePanelContainer>(nav, browser);
        container->resize(1100, 700);
        container->show();
        container->showSide(SidePanelContainer::Side::Left, false);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(container.get()));
        settle();
    }

    void quit()
    {
        container.reset();
        browser = nullptr;
        editor = nullptr;
        nav = nullptr;
    }

    void settle()
    {
        ASSERT_TRUE(waitUntil([&] {
            return !nav->isTransitioning() && !browser->animationController()->isAnimating();
        }));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // What the queued work started (a hand-over, the welcome run) has ended too.
        ASSERT_TRUE(waitUntil([&] {
            return !nav->isTransitioning() && !browser->animationController()->isAnimating();
        }));
    }

    QString file(const QString &relative) const { return root + QLatin1Char('/') + relative; }

    void clickRow(const QString &name)
    {
        const int row = static_cast<int>(browser->currentContent().indexOf(name));
        ASSERT_GE(row, 0) << name.toStdString();
        const QModelIndex index = browser->tableView()->model()->index(row, 0);
        browser->tableView()->scrollTo(index);
        QTest::mouseClick(browser->tableView()->viewport(), Qt::LeftButton, {},
                          browser->tableView()->visualRect(index).center());
        settle();
    }

    void typeAtEnd(const QString &text)
    {
        KTSourceTextView *view = editor->sourceTextView();
        view->setFocus();
        view->moveCursor(QTextCursor::End);
        QTest::keyClicks(view, text);
    }

    QColor starColour() const { return editor->starButton()->palette().color(QPalette::ButtonText); }

    Alert *alertTitled(const QString &title) const
    {
        for (Alert *a : Alert::visibleAlerts())
            if (a->title() == title)
                return a;
        return nullptr;
    }

    // Ctrl+R and Ctrl+Alt+R, typed wherever the keyboard focus is (the file list when the
    // editor shows no text).
    void pressKeys(Qt::KeyboardModifiers modifiers)
    {
        QWidget *target = editor->sourceTextView()->isVisible() ? static_cast<QWidget *>(editor->sourceTextView())
                                                               : browser->tableView();
        // An alert answered a moment ago may still hold the window focus.
        container->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(container.get()));
        target->setFocus();
        QTest::keyClick(target, Qt::Key_R, modifiers);
        settle();
    }

    std::unique_ptr<TempHome> home;
    QString documents;
    QString root;
    std::unique_ptr<SidePanelContainer> container;
    KTFileTableViewController *browser = nullptr;
    KTSourceViewController *editor = nullptr;
    NavigationController *nav = nullptr;
    QStringList segues;
    QVariantList segueSenders;
};

struct Snapshot {
    QByteArray bytes;
    qint64 mtime;
    bool operator==(const Snapshot &o) const { return bytes == o.bytes && mtime == o.mtime; }
};

Snapshot snapshot(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {QByteArray(), -1};
    return {readFile(path), static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

void makeOld(const QString &path)
{
    const struct utimbuf old{1000000000, 1000000000};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &old), 0);
}

} // namespace

TEST_F(EditorScreenLife, FilesOpenedAndLeftAloneKeepTheirBytesAndModificationTime)
{
    const QByteArray php = "<?php\r\n// caf\xC3\xA9\r\necho \"<b>\" . $x;\t\r\n?>\n<p>tail";
    const QByteArray latin1 = "Ligne \xE9t\xE9 \xE0 la plage\n";
    QByteArray binary("\x00\x01\xFF\xFE\x89PNG\r\n\x1A\n", 12);
    binary += QByteArray(3000, '\xA7') + QByteArray("\x00\x00trailer", 9);
    ASSERT_TRUE(writeFile(file(QStringLiteral("page.php")), php));
    ASSERT_TRUE(writeFile(file(QStringLiteral("latin1.txt")), latin1));
    ASSERT_TRUE(writeFile(file(QStringLiteral("latin1.dat")), latin1));
    ASSERT_TRUE(writeFile(file(QStringLiteral("blob.bin")), binary));
    const QStringList names{QStringLiteral("page.php"), QStringLiteral("latin1.txt"), QStringLiteral("latin1.dat"),
                            QStringLiteral("blob.bin")};
    QHash<QString, Snapshot> before;
    for (const QString &n : names) {
        makeOld(file(n));
        before.insert(n, snapshot(file(n)));
    }
    launch();

    for (const QString &n : names) {
        clickRow(n);
        ASSERT_EQ(editor->pathOfOpenFile(), file(n));
        if (editor->openAsTextButton()->isVisible()) {
            QTest::mouseClick(editor->openAsTextButton(), Qt::LeftButton);
            EXPECT_TRUE(editor->sourceTextView()->isVisible()) << n.toStdString();
        }
        // Scrolling and moving the caret are no edits.
        editor->sourceTextView()->setFocus();
        QTest::keyClick(editor->sourceTextView(), Qt::Key_Down);
        QTest::keyClick(editor->sourceTextView(), Qt::Key_End);
        // A run covers the editor and ends: saved on the way out, reloaded on the way back.
        pressKeys(Qt::ControlModifier);
        ASSERT_EQ(nav->depth(), 2);
        nav->popScreen(false);
        settle();
    }
    // Back to the first one, which reloads and saves the one left.
    clickRow(names.first());
    for (const QString &n : names)
        EXPECT_TRUE(snapshot(file(n)) == before.value(n)) << n.toStdString();
    EXPECT_TRUE(segues.size() == names.size());
}

TEST_F(EditorScreenLife, TypedTextIsOnDiskAtOnceAsUtf8)
{
    ASSERT_TRUE(writeFile(file(QStringLiteral("latin1.dat")), "caf\xE9 cr\xE8me"));
    ASSERT_TRUE(writeFile(file(QStringLiteral("page.php")), "<?php\n"));
    launch();
    clickRow(QStringLiteral("page.php"));
    typeAtEnd(QStringLiteral("e"));
    EXPECT_EQ(readFile(file(QStringLiteral("page.php"))), QByteArray("<?php\ne"));
    typeAtEnd(QStringLiteral("cho 1;"));
    EXPECT_EQ(readFile(file(QStringLiteral("page.php"))), QByteArray("<?php\necho 1;"));

    clickRow(QStringLiteral("latin1.dat"));
    QTest::mouseClick(editor->openAsTextButton(), Qt::LeftButton);
    typeAtEnd(QStringLiteral("!"));
    EXPECT_EQ(readFile(file(QStringLiteral("latin1.dat"))), QByteArray("caf\xC3\xA9 cr\xC3\xA8me!"));
    EXPECT_FALSE(editor->saveProblemLabel()->isVisible());
}

TEST_F(EditorScreenLife, AFileDeletedOrRenamedElsewhereIsNotCreatedAgainAndTheEditorSaysSo)
{
    ASSERT_TRUE(writeFile(file(QStringLiteral("gone.php")), "<?php\n"));
    ASSERT_TRUE(writeFile(file(QStringLiteral("moved.php")), "<?php\n"));
    launch();

    clickRow(QStringLiteral("gone.php"));
    ASSERT_TRUE(QFile::remove(file(QStringLiteral("gone.php"))));
    typeAtEnd(QStringLiteral("x"));
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("gone.php"))));
    EXPECT_TRUE(editor->saveProblemLabel()->isVisible());
    EXPECT_TRUE(editor->saveProblemLabel()->text().contains(QStringLiteral("no longer exists")));
    EXPECT_EQ(editor->sourceTextView()->text(), QStringLiteral("<?php\nx")); // the text is kept on screen

    clickRow(QStringLiteral("moved.php"));
    EXPECT_FALSE(editor->saveProblemLabel()->isVisible());
    ASSERT_TRUE(QFile::rename(file(QStringLiteral("moved.php")), file(QStringLiteral("renamed.php"))));
    typeAtEnd(QStringLiteral("y"));
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("moved.php"))));
    EXPECT_EQ(readFile(file(QStringLiteral("renamed.php"))), QByteArray("<?php\n"));
    EXPECT_TRUE(editor->saveProblemLabel()->isVisible());
    // Leaving the editor does not write it either.
    pressKeys(Qt::ControlModifier);
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("moved.php"))));
}

TEST_F(EditorScreenLife, AnImageOnScreenIsNeverWritten)
{
    const QByteArray png = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==");
    ASSERT_TRUE(writeFile(file(QStringLiteral("logo.png")), png));
    makeOld(file(QStringLiteral("logo.png")));
    const Snapshot before = snapshot(file(QStringLiteral("logo.png")));
    launch();
    clickRow(QStringLiteral("logo.png"));
    NotificationCenter::defaultCenter().post(QStringLiteral("WQSourceCodeDidChange"));
    pressKeys(Qt::ControlModifier);
    nav->popScreen(false);
    settle();
    EXPECT_TRUE(snapshot(file(QStringLiteral("logo.png"))) == before);
}

TEST_F(EditorScreenLife, TheStarMarksTheStartFileWithItsHelpOnceAndThreeColours)
{
    ASSERT_TRUE(writeFile(file(QStringLiteral("index.php")), "<?php"));
    ASSERT_TRUE(writeFile(file(QStringLiteral("other.php")), "<?php"));
    ASSERT_TRUE(writeFile(file(QStringLiteral("style.css")), "a{}"));
    launch();
    const QColor yellow = QColor::fromRgbF(1, 1, 0);
    const QColor white = QColor::fromRgbF(0.9f, 0.9f, 0.9f);
    const QColor grey = QColor::fromRgbF(0.3f, 0.3f, 0.3f);
    UserDefaults &defaults = UserDefaults::standard();

    clickRow(QStringLiteral("index.php"));
    EXPECT_EQ(starColour(), grey);
    QTest::mouseClick(editor->starButton(), Qt::LeftButton);
    Alert *help = alertTitled(QStringLiteral("Starring an Item"));
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->message().startsWith(QStringLiteral("By tapping the star button")));
    EXPECT_EQ(help->buttonTitles(), QStringList{QStringLiteral("OK")});
    // Starred at once, before the sheet is answered.
    EXPECT_EQ(starColour(), yellow);
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("starred")), file(QStringLiteral("index.php")));
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("starredHelpDisplayed")));
    // Closed without "OK": not acknowledged, so the next tap (which unstars) shows it again.
    QTest::keyClick(help, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([] { return Alert::visibleAlerts().isEmpty(); }));
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("starredHelpDisplayed")));
    QTest::mouseClick(editor->starButton(), Qt::LeftButton);
    EXPECT_EQ(starColour(), grey);
    QTest::mouseClick(editor->starButton(), Qt::LeftButton);
    EXPECT_EQ(starColour(), yellow);
    ASSERT_EQ(Alert::visibleAlerts().size(), 1);
    help = alertTitled(QStringLiteral("Starring an Item"));
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(help->clickButton(QStringLiteral("OK")));
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("starredHelpDisplayed")));

    // Another PHP file while one is starred: white.
    clickRow(QStringLiteral("other.php"));
    EXPECT_EQ(starColour(), white);
    // A stylesheet can't be starred.
    clickRow(QStringLiteral("style.css"));
    QTest::mouseClick(editor->starButton(), Qt::LeftButton);
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("starred")), file(QStringLiteral("index.php")));
    EXPECT_TRUE(Alert::visibleAlerts().isEmpty()); // the help came once

    clickRow(QStringLiteral("index.php"));
    EXPECT_EQ(starColour(), yellow);
    QTest::mouseClick(editor->starButton(), Qt::LeftButton);
    EXPECT_EQ(starColour(), grey);
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("starred")).isValid());
    EXPECT_TRUE(Alert::visibleAlerts().isEmpty());
}

TEST_F(EditorScreenLife, TheFilesButtonTogglesBetweenTheFileBrowserAndTheEditor)
{
    ASSERT_TRUE(writeFile(file(QStringLiteral("a.php")), "<?php"));
    launch();
    clickRow(QStringLiteral("a.php"));
    container->showSide(SidePanelContainer::Side::Left, false);
    ASSERT_EQ(container->focusedSide(), SidePanelContainer::Side::Left);
    QTest::mouseClick(editor->filesButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return container->focusedSide() == SidePanelContainer::Side::Front; }));
    editor->sourceTextView()->setFocus();
    QTest::mouseClick(editor->filesButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return container->focusedSide() == SidePanelContainer::Side::Left; }));
    EXPECT_FALSE(editor->sourceTextView()->hasFocus());
}

TEST_F(EditorScreenLife, KeyCommandsRunThePageAndTheScript)
{
    ASSERT_TRUE(writeFile(file(QStringLiteral("index.php")), "<?php echo 1;"));
    launch();
    const QList<QAction *> commands = editor->keyCommands();
    ASSERT_EQ(commands.size(), 2);
    EXPECT_EQ(commands[0]->text(), QStringLiteral("Run"));
    EXPECT_EQ(commands[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));
    EXPECT_EQ(commands[1]->text(), QStringLiteral("Run as Script"));
    EXPECT_EQ(commands[1]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+R")));

    clickRow(QStringLiteral("index.php"));
    pressKeys(Qt::ControlModifier);
    EXPECT_EQ(segues, QStringList{QStringLiteral("Run")});
    EXPECT_EQ(nav->topScreen()->objectName(), QStringLiteral("Run"));
    // The run takes the whole window: the file browser panel closed.
    EXPECT_FALSE(container->isLeftPanelShown());

    // The Run button does the same.
    nav->popScreen(false);
    settle();
    QTest::mouseClick(editor->executeButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(segues, (QStringList{QStringLiteral("Run"), QStringLiteral("Run")}));
}

TEST_F(EditorScreenLife, RunAsScriptWithNothingRunnableSelectedSaysWhy)
{
    ASSERT_TRUE(writeFile(file(QStringLiteral("pics/logo.png")), "png"));
    launch();
    struct Case { const char *select; const char *says; };
    const Case cases[] = {
        {nullptr, "Select a file"},
        {"pics", "is a folder"},
        {"pics/logo.png", "is an image"},
    };
    for (const Case &c : cases) {
        if (c.select)
            browser->openFileAtPath(QString::fromUtf8(c.select));
        else
            browser->tableView()->clearSelection();
        settle();
        pressKeys(Qt::ControlModifier | Qt::AltModifier);
        Alert *alert = alertTitled(QStringLiteral("Cannot Run as Script"));
        ASSERT_NE(alert, nullptr) << c.says;
        EXPECT_TRUE(alert->message().contains(QString::fromUtf8(c.says))) << alert->message().toStdString();
        alert->clickButton(QStringLiteral("OK"));
        EXPECT_TRUE(segues.isEmpty());
        EXPECT_EQ(nav->depth(), 1);
    }
}

TEST_F(EditorScreenLife, RunAsScriptHandsTheSelectedFileToTheRuntimeAndTheScriptScreen)
{
    ASSERT_TRUE(writeFile(file(QStringLiteral("script.php")), "<?php echo 1;"));
    ASSERT_TRUE(writeFile(file(QStringLiteral("other.php")), "<?php echo 2;"));
    KTPHPParser::switchToPHPVersion(5);
    const std::shared_ptr<KTPHPRuntime> runtime = KTPHPParser::sharedParser();
    ASSERT_NE(runtime, nullptr);
    UserDefaults::standard().setObject(file(QStringLiteral("other.php")), QStringLiteral("starred"));
    launch();
    clickRow(QStringLiteral("script.php"));
    pressKeys(Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(Alert::visibleAlerts().isEmpty());
    EXPECT_EQ(segues, QStringList{QStringLiteral("RunAsScript")});
    // The selected file, not the starred one.
    EXPECT_EQ(runtime->phpFilePath(), file(QStringLiteral("script.php")));
    EXPECT_EQ(segueSenders.value(0).toString(), file(QStringLiteral("script.php")));
    EXPECT_EQ(nav->topScreen()->objectName(), QStringLiteral("RunAsScript"));
}

TEST_F(EditorScreenLife, ARunSavesAndEmptiesTmpAndTheReturnShowsTheFileAsTheRunLeftIt)
{
    ASSERT_TRUE(writeFile(file(QStringLiteral("count.php")), "<?php\n"));
    launch();
    clickRow(QStringLiteral("count.php"));
    ASSERT_TRUE(writeFile(documents + QStringLiteral("/tmp/sess_abc"), "session"));
    typeAtEnd(QStringLiteral("//"));
    EXPECT_TRUE(editor->sourceTextView()->canUndo());

    pressKeys(Qt::ControlModifier);
    ASSERT_EQ(nav->depth(), 2);
    EXPECT_EQ(readFile(file(QStringLiteral("count.php"))), QByteArray("<?php\n//"));
    EXPECT_TRUE(QFileInfo(documents + QStringLiteral("/tmp")).isDir());
    EXPECT_TRUE(QDir(documents + QStringLiteral("/tmp")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    // The page rewrote its own source meanwhile.
    ASSERT_TRUE(writeFile(file(QStringLiteral("count.php")), "<?php\n// run 1\n"));
    nav->popScreen(false);
    settle();
    EXPECT_EQ(editor->sourceTextView()->text(), QStringLiteral("<?php\n// run 1\n"));
    EXPECT_FALSE(editor->sourceTextView()->canUndo());
    EXPECT_EQ(readFile(file(QStringLiteral("count.php"))), QByteArray("<?php\n// run 1\n"));
}

TEST_F(EditorScreenLife, UndoOutlivesARunAndAVisitToAnotherFile)
{
    QByteArray lines = "<?php\n";
    for (int i = 0; i < 200; ++i)
        lines += "echo " + QByteArray::number(i) + ";\n";
    ASSERT_TRUE(writeFile(file(QStringLiteral("page.php")), lines));
    ASSERT_TRUE(writeFile(file(QStringLiteral("other.php")), "<?php\n"));
    launch();
    clickRow(QStringLiteral("page.php"));
    KTSourceTextView *view = editor->sourceTextView();
    typeAtEnd(QStringLiteral("//a"));
    view->verticalScrollBar()->setValue(50);
    const int caret = view->textCursor().position();

    // Run and back: the file is as the editor left it, so the editor stays as it was.
    pressKeys(Qt::ControlModifier);
    ASSERT_EQ(nav->depth(), 2);
    nav->popScreen(false);
    settle();
    EXPECT_EQ(view->textCursor().position(), caret);
    EXPECT_EQ(view->verticalScrollBar()->value(), 50);
    ASSERT_TRUE(editor->undoButton()->isEnabled());
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view->text(), QString::fromUtf8(lines));
    EXPECT_EQ(readFile(file(QStringLiteral("page.php"))), lines);
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(readFile(file(QStringLiteral("page.php"))), lines + "//a");

    // Another file and back: Undo still takes back the last edit.
    typeAtEnd(QStringLiteral("b"));
    clickRow(QStringLiteral("other.php"));
    EXPECT_FALSE(editor->undoButton()->isEnabled());
    clickRow(QStringLiteral("page.php"));
    ASSERT_TRUE(editor->undoButton()->isEnabled());
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(readFile(file(QStringLiteral("page.php"))), lines + "//a");

    // Changed elsewhere meanwhile, the old steps would lead into the other version: gone.
    clickRow(QStringLiteral("other.php"));
    ASSERT_TRUE(writeFile(file(QStringLiteral("page.php")), "<?php // rewritten\n"));
    clickRow(QStringLiteral("page.php"));
    EXPECT_EQ(view->text(), QStringLiteral("<?php // rewritten\n"));
    EXPECT_FALSE(editor->undoButton()->isEnabled());
}

TEST_F(EditorScreenLife, AChangeByAnotherProgramAppearsInTheEditor)
{
    const QString path = file(QStringLiteral("log.txt"));
    ASSERT_TRUE(writeFile(path, "one\n"));
    launch();
    clickRow(QStringLiteral("log.txt"));
    KTSourceTextView *view = editor->sourceTextView();
    view->setFocus();
    view->moveCursor(QTextCursor::Start);

    // Appended in place, as a shell's >> does.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("two\n");
    }
    EXPECT_TRUE(waitUntil([&] { return view->text() == QStringLiteral("one\ntwo\n"); })) << view->text().toStdString();
    EXPECT_EQ(view->textCursor().position(), 0);

    // Replaced by a rename, as most editors save; the watch follows to the new file.
    for (const char *content : {"one\ntwo\nthree\n", "four\n"}) {
        const QString temp = file(QStringLiteral(".log.txt.new"));
        ASSERT_TRUE(writeFile(temp, content));
        ASSERT_EQ(::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()), 0);
        EXPECT_TRUE(waitUntil([&] { return view->text() == QString::fromUtf8(content); })) << content;
    }
    // The editor's own saves are no news to it, and typing goes on as usual.
    typeAtEnd(QStringLiteral("five"));
    QTest::qWait(200);
    EXPECT_EQ(view->text(), QStringLiteral("four\nfive"));
    EXPECT_EQ(readFile(path), QByteArray("four\nfive"));
    EXPECT_FALSE(editor->saveProblemLabel()->isVisible());
}

TEST_F(EditorScreenLife, AnEditOverAChangeByAnotherProgramIsNeitherWrittenNorLost)
{
    const QString path = file(QStringLiteral("page.php"));
    ASSERT_TRUE(writeFile(path, "<?php\n"));
    launch();
    clickRow(QStringLiteral("page.php"));
    KTSourceTextView *view = editor->sourceTextView();

    // The other program writes, and the user types before the editor has heard of it.
    ASSERT_TRUE(writeFile(path, "<?php\n// theirs\n"));
    typeAtEnd(QStringLiteral("mine"));
    EXPECT_EQ(readFile(path), QByteArray("<?php\n// theirs\n"));
    EXPECT_EQ(view->text(), QStringLiteral("<?php\nmine"));
    EXPECT_TRUE(editor->saveProblemLabel()->isVisible());
    EXPECT_TRUE(editor->saveProblemLabel()->text().contains(QStringLiteral("changed by another program")));
    EXPECT_TRUE(editor->reloadFromDiskButton()->isVisible());

    // Neither the news of the change, more typing, nor a run and the way back touch either side.
    QTest::qWait(200);
    typeAtEnd(QStringLiteral("!"));
    pressKeys(Qt::ControlModifier);
    nav->popScreen(false);
    settle();
    EXPECT_EQ(readFile(path), QByteArray("<?php\n// theirs\n"));
    EXPECT_EQ(view->text(), QStringLiteral("<?php\nmine!"));
    EXPECT_TRUE(editor->saveProblemLabel()->isVisible());

    // The user chooses the version on disk; from then on typing is saved again.
    QTest::mouseClick(editor->reloadFromDiskButton(), Qt::LeftButton);
    EXPECT_EQ(view->text(), QStringLiteral("<?php\n// theirs\n"));
    EXPECT_FALSE(editor->saveProblemLabel()->isVisible());
    typeAtEnd(QStringLiteral("echo 1;"));
    EXPECT_EQ(readFile(path), QByteArray("<?php\n// theirs\necho 1;"));
}

TEST_F(EditorScreenLife, TheWelcomeProjectIsCopiedAndRunOnTheFirstLaunchOnly)
{
    launch(false);
    const QString welcome = file(QStringLiteral("welcome_to_quendle_1_14"));
    EXPECT_TRUE(QFileInfo(welcome + QStringLiteral("/index.php")).isFile());
    EXPECT_TRUE(readFile(welcome + QStringLiteral("/index.php")).contains("<?php"));
    EXPECT_EQ(browser->currentFolderTextField()->text(), QStringLiteral("welcome_to_quendle_1_14"));
    EXPECT_EQ(browser->pathOfSelectedFile(), welcome + QStringLiteral("/index.php"));
    EXPECT_EQ(segues, QStringList{QStringLiteral("Run")});
    EXPECT_TRUE(UserDefaults::standard().boolForKey(kWelcomeShown));
    // Everything it links to came along.
    for (const char *page : {"form.php", "errors.php", "script.php", "style.css"})
        EXPECT_TRUE(QFileInfo::exists(welcome + QLatin1Char('/') + QString::fromUtf8(page))) << page;

    // The next launch: nothing copied or run, even with the folder gone.
    quit();
    segues.clear();
    ASSERT_TRUE(QDir(welcome).removeRecursively());
    launch(false);
    EXPECT_FALSE(QFileInfo::exists(welcome));
    EXPECT_TRUE(segues.isEmpty());
    EXPECT_EQ(nav->depth(), 1);
}

TEST_F(EditorScreenLife, AWelcomeFolderAlreadyThereIsLeftAloneAndStillOpened)
{
    const QString index = file(QStringLiteral("welcome_to_quendle_1_14/index.php"));
    ASSERT_TRUE(writeFile(index, "<?php echo 'mine';"));
    launch(false);
    EXPECT_EQ(readFile(index), QByteArray("<?php echo 'mine';"));
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("welcome_to_quendle_1_14/form.php"))));
    EXPECT_EQ(browser->pathOfSelectedFile(), index);
    EXPECT_EQ(segues, QStringList{QStringLiteral("Run")});
}
