// The editor's chrome used as a person uses it: clicking into the text brings the accessory
// row, its buttons type and move the caret, the title fits the header, the file panel comes
// and goes, a file left and opened again shows the same lines, and a theme switch recolours
// the row and the themed buttons at once.
#include "app/editor/KTSourceTextView.h"
#include "app/editor/KTSourceViewController.h"
#include "app/editor/chrome/KTAccessoryViewController.h"
#include "app/editor/chrome/KTSourceHeaderView.h"
#include "app/editor/chrome/KTThemedButton.h"
#include "platform/NotificationCenter.h"
#include "platform/SidePanelContainer.h"
#include "platform/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

// Google Test looks for PrintTo in the namespace of the argument's type. QString is in the global
// one, so this has to stay outside the unnamed namespace below for failed comparisons to show
// readable text.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Both themes hang on this one stored value. With the key absent the editor is dark, which is what
// the theme test expects before its first switch.
const QString kLight = QStringLiteral("LightThemeEnabled");

// Each test gets a fresh editor inside a shown, active container and a temporary home. The helpers
// work through real mouse clicks and processed events, so focus changes take the same path as in
// the running program.
class EditorChrome : public testing::Test {
protected:
    // The stored theme is cleared before the editor is built, so a value left by an earlier test
    // can't colour it. A failed ASSERT in here also makes Google Test skip the test body.
    void SetUp() override
    {
        UserDefaults::standard().removeObjectForKey(kLight);
        root = home.appData() + QStringLiteral("/filestore");
        ASSERT_TRUE(QDir().mkpath(root));
        editor = new KTSourceViewController;
        // An error source that is always empty keeps PHP error records out of the gutter during
        // these tests.
        editor->gutterView()->setErrorSource([] { return QList<KTPHPErrorRecord>(); });
        browser = new QWidget;
        container = std::make_unique<SidePanelContainer>(editor, browser);
        container->resize(1000, 600);
        container->show();
        container->activateWindow();
        // Qt gives a widget the keyboard focus only in an active window. Without this wait the
        // clicks could come too early and the hasFocus() checks would fail.
        ASSERT_TRUE(QTest::qWaitForWindowActive(container.get()));
    }

    void TearDown() override { UserDefaults::standard().removeObjectForKey(kLight); }

    // Writes the file, overwriting one of the same name, and lets pending events run so that
    // layout and scrolling have settled for the caller. The write is checked with EXPECT because
    // ASSERT can't be used in a function that returns a value.
    QString open(const QString &name, const QByteArray &bytes)
    {
        const QString path = root + u'/' + name;
        EXPECT_TRUE(writeFile(path, bytes));
        editor->openFile(path);
        QCoreApplication::processEvents();
        return path;
    }

    KTSourceTextView *view() const { return editor->sourceTextView(); }
    KTAccessoryViewController *row() const { return editor->accessoryViewController(); }

    // The click goes to the viewport, since a scroll area takes its mouse input there and not on
    // its frame. The default point lies near the top left of the text.
    void clickIntoText(QPoint at = QPoint(30, 10))
    {
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
    }

    // A missing button ends just this helper: ASSERT returns from the function it stands in, and
    // the calling test runs on with the failure recorded.
    void clickRowButton(const QString &title)
    {
        QAbstractButton *button = row()->buttonTitled(title);
        ASSERT_NE(button, nullptr) << title.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Location and length count UTF-16 units, not visible characters, as the emoji cases further
    // down rely on.
    void select(int location, int length) { view()->setSelectedRange(location, length); }

    // Declared first and so destroyed last: the container goes while the temporary home still
    // exists.
    TempHome home;
    QString root;
    // Handed to the container in SetUp; the fixture does not delete it itself.
    KTSourceViewController *editor = nullptr;
    QWidget *browser = nullptr;
    std::unique_ptr<SidePanelContainer> container;
};

// Follows the row through one full cycle: absent after opening, shown by a click into the text,
// gone while the title has the focus, back again, then resized. The inset has to change together
// with the row at every step.
TEST_F(EditorChrome, TheRowComesWithEditingAndKeepsTheLastLineClear)
{
    QByteArray text;
    for (int i = 1; i <= 200; ++i)
        text += "line " + QByteArray::number(i) + "\n";
    open(QStringLiteral("long.php"), text);
    EXPECT_FALSE(row()->isVisible());

    clickIntoText();
    ASSERT_TRUE(row()->isVisible());
    // Showing the row and insetting the text is no edit.
    EXPECT_EQ(view()->userEditCount(), 0u);
    EXPECT_FALSE(view()->canUndo());
    // A bar along the bottom of the text area, as wide as the editor.
    QWidget *area = row()->parentWidget();
    EXPECT_EQ(row()->geometry(), QRect(0, area->height() - 40, area->width(), 40));
    EXPECT_EQ(view()->contentInset(), QMargins(0, 0, 0, 40));
    EXPECT_EQ(view()->scrollIndicatorInsets(), QMargins(0, 0, 0, 40));
    // At the end of the text the last line sits above the row, the scroll bar stops there too.
    view()->moveCursor(QTextCursor::End);
    view()->verticalScrollBar()->setValue(view()->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const QTextBlock last = view()->document()->lastBlock().previous();
    const QRectF lastLine = view()->blockGeometryInViewport(last);
    // Translated into the parent's coordinates, because the row's geometry is given in those and
    // the block's in the viewport's.
    const int lastLineBottom = view()->viewport()->mapTo(area, lastLine.bottomLeft().toPoint()).y();
    EXPECT_LE(lastLineBottom, row()->geometry().top());
    const QScrollBar *bar = view()->verticalScrollBar();
    EXPECT_LE(bar->mapTo(area, QPoint(0, bar->height())).y(), row()->geometry().top());

    // Editing the title: no row, the text is no longer inset.
    QTest::mouseClick(editor->fileNameTextField(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(editor->fileNameTextField()->hasFocus());
    EXPECT_FALSE(row()->isVisible());
    EXPECT_EQ(editor->inputAccessoryView(), nullptr);
    EXPECT_EQ(view()->contentInset(), QMargins());
    EXPECT_EQ(view()->scrollIndicatorInsets(), QMargins());

    clickIntoText();
    EXPECT_TRUE(row()->isVisible());
    EXPECT_EQ(editor->inputAccessoryView(), row());
    // A window resize moves the bar with the editor's bottom.
    container->resize(800, 500);
    QCoreApplication::processEvents();
    EXPECT_EQ(row()->geometry(), QRect(0, area->height() - 40, area->width(), 40));
}

// The button replaces length characters from location, and caret is where the insertion ends. For
// "if", the range 3, 3 covers XYZ and the snippet is 22 characters long, so the caret lands at 3 +
// 22 = 25, just before "def".
struct TypingCase {
    const char *button;
    const char *before;
    int location, length;
    const char *after;
    int caret;
};

// Exact snippets, and titles typed as they are.
const TypingCase kTyping[] = {
    {"if", "abcXYZdef", 3, 3, "abcif (  ) {\n\n} else {\n\n}def", 3 + 22},
    {"for", "", 0, 0, "for ($i=0; $i<10; $i++) {\n\n}", 28},
    {"foreach", "x", 1, 0, "xforeach ($array as $value) {\n\n}", 1 + 31},
    {";", "$a = 1", 6, 0, "$a = 1;", 7},
    {"->", "$o", 2, 0, "$o->", 4},
    {"$", "echo ", 5, 0, "echo $", 6},
    {"&", "$a ", 3, 0, "$a &", 4},
    {"|", "$a |", 4, 0, "$a ||", 5},
    {"Tab", "a  b", 1, 2, "a\tb", 2},
};

TEST_F(EditorChrome, RowButtonsTypeTheirTitleTheirBlockOrATab)
{
    open(QStringLiteral("t.php"), "");
    clickIntoText();
    for (const TypingCase &c : kTyping) {
        SCOPED_TRACE(c.button);
        // One editor serves all cases, so text and selection are set anew each time, in this
        // order: a range needs its text to be there first.
        view()->setText(QString::fromUtf8(c.before));
        select(c.location, c.length);
        clickRowButton(QString::fromUtf8(c.button));
        EXPECT_EQ(view()->text(), QString::fromUtf8(c.after));
        EXPECT_EQ(view()->selectionLocation(), c.caret);
        EXPECT_EQ(view()->selectionLength(), 0);
        // The text keeps the focus and the row stays.
        EXPECT_TRUE(view()->hasFocus());
        EXPECT_TRUE(row()->isVisible());
    }
}

// Checks the whole path of an insertion: text, change notification, file on disk and undo history.
TEST_F(EditorChrome, ARowInsertionIsAnEditUndoneInOneStepReportedAndSaved)
{
    const QString path = open(QStringLiteral("page.php"), "<?php\nabc\n");
    int reports = 0;
    QObject context;
    NotificationCenter::defaultCenter().addObserver(QStringLiteral("WQSourceCodeDidChange"), &context,
                                                    [&](const QVariant &) { ++reports; });
    clickIntoText();
    // "<?php" and its newline take six characters, so this range is exactly "abc".
    select(6, 3);
    clickRowButton(QStringLiteral("if"));
    // At least one report is asked for, not an exact number, so one insertion may be announced
    // more than once.
    EXPECT_GE(reports, 1);
    EXPECT_EQ(readFile(path), QByteArray("<?php\nif (  ) {\n\n} else {\n\n}\n"));
    // No new selection is made: the tab must land right behind the closing brace, where the
    // snippet left the caret.
    clickRowButton(QStringLiteral("Tab"));
    EXPECT_EQ(readFile(path), QByteArray("<?php\nif (  ) {\n\n} else {\n\n}\t\n"));

    // Waits until the delayed colouring has run, so the undo below also proves that colouring adds
    // no step of its own to the history.
    QTest::qWait(KTSourceTextView::ColouringDelayMs + 200);
    // A single undo takes back both the snippet and the tab, restores the selected "abc" and
    // writes the file again. Nothing is left to undo afterwards, so opening the file was not a
    // step either.
    QTest::keyClick(view(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view()->text(), QStringLiteral("<?php\nabc\n"));
    EXPECT_EQ(readFile(path), QByteArray("<?php\nabc\n"));
    EXPECT_FALSE(view()->canUndo());
}

// A selection collapses from its start, whatever its length: with 10, 5 the right arrow gives 11,
// not 16, and the left arrow gives 9. The emoji takes two UTF-16 units, so one step over it goes
// from 1 to 3 and must not stop at 2.
struct MoveCase {
    const char *name;
    QString text;
    int location, length;
    const char *button;
    int caret;
};

const MoveCase kMoves[] = {
    {"right from a selection", QStringLiteral("0123456789abcdefghij"), 10, 5, "\u2192", 11},
    {"left from a selection", QStringLiteral("0123456789abcdefghij"), 10, 5, "\u2190", 9},
    {"left at the start", QStringLiteral("abc"), 0, 0, "\u2190", 0},
    {"right at the end", QStringLiteral("abc"), 3, 0, "\u2192", 3},
    {"right over an emoji", QStringLiteral("a\U0001F600b"), 1, 0, "\u2192", 3},
    {"left over an emoji", QStringLiteral("a\U0001F600b"), 3, 0, "\u2190", 1},
    {"right in an empty text", QString(), 0, 0, "\u2192", 0},
};

TEST_F(EditorChrome, ATapMovesTheCaretOneCharacterAndNeverOutOfTheText)
{
    open(QStringLiteral("m.txt"), "");
    clickIntoText();
    for (const MoveCase &c : kMoves) {
        SCOPED_TRACE(c.name);
        view()->setText(c.text);
        select(c.location, c.length);
        clickRowButton(QString::fromUtf8(c.button));
        EXPECT_EQ(view()->selectionLocation(), c.caret);
        EXPECT_EQ(view()->selectionLength(), 0);
        EXPECT_EQ(view()->text(), c.text);
        // A tap is a press and a release, so no repetition may still be running when it is over.
        EXPECT_FALSE(row()->isRepeatingLeft() || row()->isRepeatingRight());
    }
}

// How late the event loop runs timers right now: a probe that should fire every 20 ms.
class LoopLag {
public:
    LoopLag()
    {
        // Qt's default coarse timers may shift a timeout on their own, which would be counted here
        // as lag.
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            // The time since the last tick, less the 20 ms it should have taken. Ticks at 20 and
            // 75 ms give 75 - 20 - 20 = 35. Early ticks give a negative number, which the maximum
            // ignores.
            m_worst = std::max(m_worst, now - m_last - 20);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    // Covers ticks already delivered; a delay still going on shows up only once the event loop
    // runs again.
    qint64 worstMs() const { return m_worst; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worst = 0;
};

TEST_F(EditorChrome, HoldingRightRepeatsFromOnePointOneSecondsUntilReleased)
{
    open(QStringLiteral("h.txt"), QByteArray(100, 'x'));
    clickIntoText();
    // Set before the connection below, so this caret change is not recorded as a move.
    select(0, 0);
    QAbstractButton *right = row()->moveRightButton();
    QList<qint64> moves;
    QElapsedTimer clock;
    // Declared after the list and the clock, so it is destroyed before them and cuts the
    // connection. The view outlives this function and could otherwise call a lambda whose captured
    // variables are gone.
    QObject context;
    QObject::connect(view(), &QPlainTextEdit::cursorPositionChanged, &context, [&] { moves << clock.elapsed(); });

    LoopLag lag;
    // Started before the press, so a measured time can't come out shorter than the button's real
    // delay.
    clock.start();
    QTest::mousePress(right, Qt::LeftButton);
    while (clock.elapsed() < 1350)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents(); // timers that came due meanwhile
    const qint64 releasedAt = clock.elapsed();
    // Read on both sides of the release, to tell a move made by the repetition from one wrongly
    // added by letting go.
    const int positionAtRelease = view()->selectionLocation();
    QTest::mouseRelease(right, Qt::LeftButton);
    const int positionAfterRelease = view()->selectionLocation();
    QTest::qWait(300);

    // Whatever the machine's load: move k never before 1.1 s + (k - 1) × 0.1 s (a late timer may
    // bring two moves closer, never ahead of that), no move for the release and none after it.
    ASSERT_FALSE(moves.isEmpty());
    for (qsizetype i = 0; i < moves.size(); ++i)
        EXPECT_GE(moves[i], 1100 + 100 * i - 2) << "move " << i + 1;
    EXPECT_EQ(positionAfterRelease, positionAtRelease);
    EXPECT_EQ(view()->selectionLocation(), positionAtRelease);
    // An upper bound that grows with the real holding time: 1350 ms allows (1350 - 1000) / 100 = 3
    // moves, 1450 ms allows 4. Integer division drops the rest.
    EXPECT_LE(positionAtRelease, (releasedAt - 1000) / 100);
    EXPECT_FALSE(row()->isRepeatingRight());
    // On a machine whose event loop kept time, the count is exact: three moves after 1.35 s.
    if (lag.worstMs() < 30 && releasedAt < 1390) {
        // Moves are due at 1100, 1200 and 1300 ms. The fourth is due at 1400, beyond the 1390 ms
        // the condition allows.
        EXPECT_EQ(positionAtRelease, 3);
        EXPECT_LE(moves.first(), 1100 + 40);
    } else {
        std::cout << "timers ran up to " << lag.worstMs() << " ms late; exact count not judged\n";
    }
}

TEST_F(EditorChrome, LeavingTheTextWhileAnArrowIsHeldStopsTheRepetition)
{
    open(QStringLiteral("l.txt"), QByteArray(100, 'x'));
    clickIntoText();
    // Starts in the middle, so that the caret has room to the left and a halt can't be mistaken
    // for reaching the start.
    select(50, 0);
    QAbstractButton *left = row()->moveLeftButton();
    QTest::mousePress(left, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view()->selectionLocation() < 50; }, std::chrono::seconds(5)));
    EXPECT_TRUE(row()->isRepeatingLeft());
    // The arrow is still pressed here. It is the loss of focus, not a release, that has to stop
    // the timer.
    QTest::mouseClick(editor->fileNameTextField(), Qt::LeftButton);
    EXPECT_FALSE(row()->isVisible());
    EXPECT_FALSE(row()->isRepeatingLeft());
    const int stoppedAt = view()->selectionLocation();
    QTest::qWait(300);
    EXPECT_EQ(view()->selectionLocation(), stoppedAt);
    // The late release reaches a button that is already hidden and must not count as a tap.
    QTest::mouseRelease(left, Qt::LeftButton);
    EXPECT_EQ(view()->selectionLocation(), stoppedAt);
}

TEST_F(EditorChrome, TheStripFitsItsWidthAndShowsItsFirstButtonsEachTimeItAppears)
{
    open(QStringLiteral("s.php"), "<?php\n");
    for (KTThemedButton *b : row()->buttons())
        EXPECT_LE(b->geometry().right(), KTAccessoryViewController::ContentWidth - 1) << b->text().toStdString();
    EXPECT_EQ(row()->scrollView()->widget()->size(), QSize(765, 40));

    // Narrower than the strip: it scrolls, with room for its scroll bar.
    container->resize(520, 500);
    QCoreApplication::processEvents();
    clickIntoText();
    ASSERT_TRUE(row()->isVisible());
    EXPECT_GT(row()->height(), 40);
    QScrollBar *bar = row()->scrollView()->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // Scrolled to the far end so that the return to 0 after hiding and showing can be seen.
    bar->setValue(bar->maximum());

    QTest::mouseClick(editor->fileNameTextField(), Qt::LeftButton);
    ASSERT_FALSE(row()->isVisible());
    clickIntoText();
    ASSERT_TRUE(row()->isVisible());
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(EditorChrome, AThemeSwitchRecoloursTheRowAndEveryThemedButtonAtOnce)
{
    open(QStringLiteral("c.php"), "<?php\n");
    clickIntoText();
    auto themedButtons = [&] { return editor->findChildren<KTThemedButton *>(); };
    ASSERT_GE(themedButtons().size(), row()->buttons().size() + 1); // the row's and "Open as text..."
    const QColor darkRow = QColor::fromRgbF(0.12f, 0.12f, 0.12f, 0.9f);
    const QColor lightRow = QColor::fromRgbF(0.85f, 0.85f, 0.85f, 0.9f);
    EXPECT_EQ(row()->backgroundColour(), darkRow);
    for (KTThemedButton *b : themedButtons())
        EXPECT_EQ(b->titleColour(), QColor(Qt::white));

    for (bool light : {true, false}) {
        SCOPED_TRACE(light ? "light" : "dark");
        // Stored before the notification is posted, because the post carries no theme with it.
        UserDefaults::standard().setObject(light, kLight);
        NotificationCenter::defaultCenter().post(QStringLiteral("WQThemeChanged"));
        EXPECT_EQ(row()->backgroundColour(), light ? lightRow : darkRow);
        // What is painted, too: the row's colour over the text behind it.
        const QImage shot = row()->grab().toImage();
        const QColor painted = shot.pixelColor(shot.width() - 5, shot.height() / 2);
        // The row is nine tenths opaque, so what lies behind shifts the result. Light gives 0.765
        // over black and 0.865 over white, dark 0.108 and 0.208; all four are within 0.1 of the
        // expected value.
        EXPECT_NEAR(painted.redF(), light ? 0.85 : 0.12, 0.1);
        for (KTThemedButton *b : themedButtons())
            EXPECT_EQ(b->titleColour(), light ? QColor(Qt::black) : QColor(Qt::white)) << b->text().toStdString();
        // The message above "Open as text..." reads in the same colour.
        EXPECT_EQ(editor->noPreviewLabel()->palette().color(QPalette::WindowText),
                  light ? QColor(Qt::black) : QColor(Qt::white));
    }
}

// The name's length includes the four characters of ".php". Even and odd widths are paired to
// catch rounding of the centre, and the 200 character name is there to reach the width limit.
struct TitleCase {
    int headerWidth;
    int nameLength;
};

TEST_F(EditorChrome, TheTitleFitsItsNameUpToTheWidthLess250AndIsCentred)
{
    QLineEdit *title = editor->fileNameTextField();
    for (const TitleCase c : {TitleCase{800, 8}, TitleCase{801, 8}, TitleCase{600, 200}, TitleCase{601, 200}}) {
        SCOPED_TRACE(c.headerWidth);
        // Without animation, so the header has its full width when it is measured just below.
        container->showSide(SidePanelContainer::Side::Front, false);
        container->resize(c.headerWidth, 500);
        QCoreApplication::processEvents();
        ASSERT_EQ(editor->headerView()->width(), c.headerWidth);
        open(QString(c.nameLength - 4, u'n') + QStringLiteral(".php"), "");
        const int w = c.headerWidth;
        const int textWidth = title->fontMetrics().horizontalAdvance(title->text());
        if (textWidth > w - 250) {
            EXPECT_EQ(title->width(), w - 250);
        } else {
            EXPECT_GE(title->width(), textWidth);
            EXPECT_LT(title->width(), w - 250);
        }
        const double centreX = title->x() + title->width() / 2.0;
        const double centreY = title->y() + title->height() / 2.0;
        // Rounding goes up at the half: 800 gives round(400.5) = 401 and 801 gives round(401) =
        // 401. Half a pixel of tolerance is left because a title of odd width has its centre
        // between two pixels.
        EXPECT_LE(std::abs(centreX - std::round(w * 0.5 + 0.5)), 0.5);
        EXPECT_LE(std::abs(centreY - 21), 0.5);
    }
}

TEST_F(EditorChrome, TheFilesButtonShowsThePanelAndEndsEditingThenBringsTheEditorBack)
{
    open(QStringLiteral("f.php"), "<?php\n");
    clickIntoText();
    ASSERT_TRUE(row()->isVisible());
    ASSERT_EQ(container->focusedSide(), SidePanelContainer::Side::Front);

    QTest::mouseClick(editor->filesButton(), Qt::LeftButton);
    EXPECT_EQ(container->focusedSide(), SidePanelContainer::Side::Left);
    EXPECT_FALSE(view()->hasFocus());
    EXPECT_FALSE(row()->isVisible());
    EXPECT_EQ(view()->contentInset(), QMargins());

    QTest::mouseClick(editor->filesButton(), Qt::LeftButton);
    EXPECT_EQ(container->focusedSide(), SidePanelContainer::Side::Front);
    // The focused side changes at once but the panel still slides, so its width is checked only
    // after the animation.
    EXPECT_TRUE(waitUntil([&] { return !container->isAnimating(); }));
    EXPECT_EQ(container->revealedWidth(), 0);
}

TEST_F(EditorChrome, TheVisibleRangeStaysInsideTheText)
{
    open(QStringLiteral("e.txt"), "");
    EXPECT_EQ(editor->visibleRangeOfSourceView(), qMakePair(0, 0));
    // Three short lines in a tall view: the bottom corner lies below the last line.
    view()->setText(QStringLiteral("ab\ncd\nef"));
    QCoreApplication::processEvents();
    // Three times two letters and two newlines make 8, the whole text.
    EXPECT_EQ(editor->visibleRangeOfSourceView(), qMakePair(0, 8));
}

TEST_F(EditorChrome, AFileLeftScrolledToItsMiddleComesBackAtTheSameLines)
{
    QByteArray text;
    for (int i = 1; i <= 600; ++i)
        text += "line number " + QByteArray::number(i) + "\n";
    const QString longFile = open(QStringLiteral("long.php"), text);
    // A QPlainTextEdit scrolls by lines, not pixels, so this brings a line near number 300 to the
    // top. The assertion below makes sure the view really went there.
    view()->verticalScrollBar()->setValue(300);
    QCoreApplication::processEvents();
    const int firstLine = view()->firstVisibleTextBlock().blockNumber();
    ASSERT_GT(firstLine, 250);
    const QPair<int, int> left = editor->visibleRangeOfSourceView();
    EXPECT_GT(left.second, 0);

    open(QStringLiteral("other.php"), "<?php\n");
    editor->openFile(longFile);
    QCoreApplication::processEvents();
    EXPECT_EQ(view()->firstVisibleTextBlock().blockNumber(), firstLine);
    // Compares the start of the range only; the exact line at the top has been checked just
    // before.
    EXPECT_EQ(editor->visibleRangeOfSourceView().first, left.first);
    EXPECT_EQ(view()->selectionLocation(), 0); // the selection is not moved

    // An entry the cache dropped scrolls nothing.
    open(QStringLiteral("other.php"), "<?php\n");
    // Removed after the switch to the other file, since leaving the long file is what records its
    // position. The next opening then finds no entry and begins at the top.
    editor->inputLocationCache().remove(longFile);
    editor->openFile(longFile);
    QCoreApplication::processEvents();
    EXPECT_EQ(view()->firstVisibleTextBlock().blockNumber(), 0);
}

// Draws the header alone into images, with no window or editor, and compares single pixels.
TEST(SourceHeaderView, DrawsItsFixedGradientAndBottomLinesAlsoOnAPartialRepaint)
{
    KTSourceHeaderView header;
    header.resize(300, 44);
    QImage full(header.size(), QImage::Format_ARGB32);
    // Red has a red channel of 1.0, far from every value expected below, so an unpainted pixel
    // would show up.
    full.fill(Qt::red);
    header.render(&full);
    auto grey = [](const QImage &img, int y) { return img.pixelColor(150, y).redF(); };
    EXPECT_NEAR(grey(full, 0), 0.15, 0.01);
    EXPECT_NEAR(grey(full, 41), 0.12, 0.01);
    EXPECT_NEAR(grey(full, 42), 0.0, 0.01); // the black line, 2 wide, centred on 43
    // The last row: black, half covered by the grey line centred on the bottom edge.
    EXPECT_NEAR(grey(full, 43), 0.25, 0.03);

    // A button on the bar repainting: the same pixels, not a squeezed gradient with the lines
    // across the middle.
    UserDefaults::standard().setObject(true, kLight); // fixed colours: the theme plays no part
    // Starts as a copy, so a difference can come only from the second drawing. The offset equals
    // the region's corner, which puts the part back exactly where it came from.
    QImage partial = full;
    const QRect part(0, 6, 60, 30);
    header.render(&partial, part.topLeft(), QRegion(part));
    // There is no fixture here to clear the key. It has to happen before the loop, where the first
    // failed ASSERT leaves the function.
    UserDefaults::standard().removeObjectForKey(kLight);
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x)
            ASSERT_EQ(partial.pixel(x, y), full.pixel(x, y)) << x << "," << y;
}

} // namespace
