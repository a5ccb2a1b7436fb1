/*
 * Drives a shown KTSourceTextView with keys, clicks and stored settings, then checks its text,
 * caret, colours, undo history and change reports. The SourceTextView fixture connects an undo and
 * a redo button and counts the WQSourceCodeDidChange posts. Its pause helper waits for the pending
 * colouring pass, and that same moment closes an undo step, so where a test pauses decides what
 * one undo takes back. Settings take effect in two steps, first the stored value and then the
 * notification. The find bar is tested at the end on the same fixture.
 */
#include "app/editor/KTSourceTextView.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "tests/support/Contrast.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

using namespace KTSyntaxColouring;

namespace {

class SourceTextView : public testing::Test {
protected:
    void SetUp() override
    {
        view = std::make_unique<KTSourceTextView>();
        // The view is the parent of both buttons and deletes them, so the raw pointers are good
        // only as long as the view lives.
        undo = new QPushButton(view.get());
        redo = new QPushButton(view.get());
        view->setUndoButton(undo);
        view->setRedoButton(redo);
        view->resize(500, 300);
        view->show();
        view->activateWindow();
        view->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // The observer is added last, so nothing posted while the view is set up and shown is
        // counted.
        NotificationCenter::defaultCenter().addObserver(QStringLiteral("WQSourceCodeDidChange"), &context,
                                                        [this](const QVariant &) { ++reports; });
    }

    void type(const QString &keys) { QTest::keyClicks(view.get(), keys); }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(view.get(), k, m); }
    // A timeout marks the test as failed, but ASSERT_TRUE returns only from this helper, so the
    // calling test runs on.
    void pause() { ASSERT_TRUE(waitUntil([&] { return !view->hasPendingColouring(); })); }
    void caretAt(int position) { view->setSelectedRange(position, 0); }

    TempHome home;
    QObject context;
    std::unique_ptr<KTSourceTextView> view;
    QPushButton *undo = nullptr;
    QPushButton *redo = nullptr;
    int reports = 0;
};

// The two pauses leave the states "", "ab" and "abc". Keys and buttons step through them in turn,
// and each button is enabled only while there is a state on its side.
TEST_F(SourceTextView, UndoAndRedoGoOnePauseAtATime)
{
    type(QStringLiteral("ab"));
    pause();
    type(QStringLiteral("c"));
    pause();
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());

    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view->text(), QStringLiteral("ab"));
    EXPECT_EQ(view->textCursor().position(), 2); // the caret, kept inside the shorter text
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view->text(), QString());
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_TRUE(redo->isEnabled());

    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view->text(), QStringLiteral("ab"));
    QTest::mouseClick(redo, Qt::LeftButton); // the button acts on the same history
    EXPECT_EQ(view->text(), QStringLiteral("abc"));
    EXPECT_FALSE(redo->isEnabled());
    QTest::mouseClick(undo, Qt::LeftButton);
    EXPECT_EQ(view->text(), QStringLiteral("ab"));
}

TEST_F(SourceTextView, UndoRightAfterTypingTakesOnlyTheEditsSinceThePause)
{
    type(QStringLiteral("one"));
    pause();
    // No pause follows, so these edits are still an open step. Undo has to take them back together
    // and also keep them, or redo could not bring "one two" back.
    type(QStringLiteral(" two"));
    EXPECT_TRUE(undo->isEnabled());
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view->text(), QStringLiteral("one"));
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view->text(), QStringLiteral("one two"));
    // Typing after an undo drops what could be redone.
    key(Qt::Key_Z, Qt::ControlModifier);
    type(QStringLiteral("!"));
    EXPECT_FALSE(redo->isEnabled());
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view->text(), QStringLiteral("one!"));
}

TEST_F(SourceTextView, NoTextColouringStillGroupsUndoByPauses)
{
    // With colouring off there is nothing to paint, yet the pause must still come, because the
    // undo steps hang on it. Only the c typed after the first pause is undone.
    view->setSyntaxColouringBaseState(Off);
    view->setText(QStringLiteral("x"));
    // The caret is moved behind the x so that the typed letters follow it.
    view->moveCursor(QTextCursor::End);
    type(QStringLiteral("ab"));
    pause();
    type(QStringLiteral("c"));
    pause();
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view->text(), QStringLiteral("xab"));
}

TEST_F(SourceTextView, SetTextEmptiesTheHistory)
{
    type(QStringLiteral("abc"));
    pause();
    view->setText(QStringLiteral("new"));
    // Changing the read-only state must not switch on the document's own undo, which would then
    // compete with the view's history.
    view->setReadOnly(true);
    view->setReadOnly(false);
    EXPECT_FALSE(view->document()->isUndoRedoEnabled()); // Qt keeps no second history
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view->text(), QStringLiteral("new"));
    // Ctrl+Y is not a command of this view.
    type(QStringLiteral("!"));
    pause();
    key(Qt::Key_Z, Qt::ControlModifier);
    // The undone exclamation mark is waiting to be redone here, so text that stays at "new" shows
    // that Ctrl+Y did nothing.
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(view->text(), QStringLiteral("new"));
}

TEST_F(SourceTextView, ContextMenuUndoActsOnTheHistory)
{
    type(QStringLiteral("hello"));
    pause();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), view->viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(view->viewport(), &event);
    QMenu *menu = nullptr;
    // The popup is fetched from the application, as the view gives no handle to its menu; polling
    // allows for a menu that opens later than the event.
    ASSERT_TRUE(waitUntil([&] {
        menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        return menu != nullptr;
    }));
    QAction *undoItem = nullptr;
    // Menu texts can hold an ampersand for the mnemonic. It is removed from the copy that text()
    // returns, so the menu itself stays as it is.
    for (QAction *a : menu->actions())
        if (a->text().remove(u'&') == QLatin1String("Undo"))
            undoItem = a;
    ASSERT_NE(undoItem, nullptr);
    EXPECT_TRUE(undoItem->isEnabled());
    undoItem->trigger();
    // Triggering the action from code does not close the popup, so it is closed here.
    menu->close();
    EXPECT_EQ(view->text(), QString());
}

struct IndentCase {
    const char *name;
    const char16_t *text;
    // Counted in characters from the start of the text; 5 in "  abc" is the end of the line.
    int caret;
    const char16_t *expected;
};

class AutoIndent : public SourceTextView, public testing::WithParamInterface<IndentCase> {};

TEST_P(AutoIndent, ReturnTakesTheLinesIndentation)
{
    const IndentCase &c = GetParam();
    view->setText(QString::fromUtf16(c.text));
    caretAt(c.caret);
    key(Qt::Key_Return);
    EXPECT_EQ(view->text(), QString::fromUtf16(c.expected)) << c.name;
    // The newline and the copied blanks arrive as one edit, so a listener hears of them once.
    EXPECT_EQ(reports, 1);
}

// At the start of a line the indentation comes from the line before: caret 6 in "  abc\n" adds two
// blanks, and caret 2 in "\t\nx" adds a tab though that line holds nothing else. Inside a line
// only that line counts, so caret 2 in "\tabc" gives "\ta\n\tbc". Position 0 has no line before
// it, and the end of a line of only blanks adds none either.
const IndentCase kIndentCases[] = {
    {"end of an indented line", u"  abc", 5, u"  abc\n  "},
    {"start of the empty line after it", u"  abc\n", 6, u"  abc\n\n  "},
    {"a line of only blanks", u" \t ", 3, u" \t \n"},
    {"position 0", u"  abc", 0, u"\n  abc"},
    {"after the first letter of a tabbed line", u"\tabc", 2, u"\ta\n\tbc"},
    {"start of a line after a blank line", u"\t\nx", 2, u"\t\n\n\tx"},
};

// GoogleTest allows only letters, digits and underscores in these names, so the index is used; the
// readable name goes into the failure message.
INSTANTIATE_TEST_SUITE_P(Cases, AutoIndent, testing::ValuesIn(kIndentCases),
                         [](const testing::TestParamInfo<IndentCase> &info) { return std::to_string(info.index); });

TEST_F(SourceTextView, ShiftReturnIsAPlainNewline)
{
    // Qt's own Shift+Return inserts a line separator, U+2028, which text() would hand back as
    // such. Here it has to be \n, with the indentation copied as for plain Return.
    view->setText(QStringLiteral("  a"));
    caretAt(3);
    key(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(view->text(), QStringLiteral("  a\n  "));
}

TEST_F(SourceTextView, ReportsEveryUserEditAndNothingElse)
{
    // Everything up to the first check changes text, colours, font or mode from code, and none of
    // it may count as an edit by the user.
    view->setSyntaxColouringBaseState(HtmlText);
    view->setText(QStringLiteral("<?php $a = 1; ?>"));
    view->applySyntaxColoringPreservingSelection(true);
    UserDefaults::standard().setObject(true, QStringLiteral("LightThemeEnabled"));
    NotificationCenter::defaultCenter().post(QStringLiteral("WQThemeChanged"));
    UserDefaults::standard().setObject(17.0, QStringLiteral("FontSize"));
    NotificationCenter::defaultCenter().post(QStringLiteral("WQFontSizeChanged"));
    view->setReadOnly(true);
    view->setReadOnly(false);
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(view->userEditCount(), 0u);

    view->moveCursor(QTextCursor::End);
    // The running total from here: three letters make 3, Backspace 4, the paste 5 although it
    // spans two lines, and undo 6.
    type(QStringLiteral("abc"));
    EXPECT_EQ(reports, 3);
    pause(); // the pass itself reports nothing
    EXPECT_EQ(reports, 3);
    key(Qt::Key_Backspace);
    EXPECT_EQ(reports, 4);
    QApplication::clipboard()->setText(QStringLiteral("pasted\ntext"));
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(reports, 5);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(reports, 6);
    EXPECT_EQ(view->userEditCount(), 6u);
    // Setting the text from code after real edits leaves the total where it was.
    view->setText(QStringLiteral("again"));
    EXPECT_EQ(reports, 6);
}

struct ExactCase {
    const char *name;
    QString text;
};

class ExactText : public SourceTextView, public testing::WithParamInterface<ExactCase> {};

TEST_P(ExactText, ComesBackUnitForUnit)
{
    // Compared twice, right after setting the text and again after the colouring pass, since
    // neither may alter a character.
    const QString text = GetParam().text;
    view->setText(text);
    EXPECT_EQ(view->text(), text) << GetParam().name;
    pause();
    EXPECT_EQ(view->text(), text) << GetParam().name;
}

// QTextDocument separates blocks with U+2029 and marks frames with U+FDD0 and U+FDD1, and its
// toPlainText turns these into newlines and no-break spaces into blanks. The cases show that
// text() gives all of them back unchanged. The case with NUL passes its length, 5, because the
// string would otherwise end after the a.
const ExactCase kExactCases[] = {
    {"empty", QString()},
    {"lf with final newline", QStringLiteral("a\nb\n")},
    {"crlf", QStringLiteral("<?php\r\necho 1;\r\n?>\r\n")},
    {"lone cr", QStringLiteral("a\rb\r")},
    {"mixed", QStringLiteral("a\nb\r\nc\rd")},
    {"paragraph and line separators", QStringLiteral("a\u2029b\u2028c")},
    {"no-break space", QStringLiteral("a\u00a0b")},
    {"frame marks", QStringLiteral("a\ufdd0b\ufdd1c")},
    {"nul and controls", QString::fromUtf16(u"a\0b\x01\x1f", 5)},
    {"byte order mark", QStringLiteral("\ufeff<?php")},
    {"crlf and cr in a row", QStringLiteral("\r\r\n\n\r")},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExactText, testing::ValuesIn(kExactCases),
                         [](const testing::TestParamInfo<ExactCase> &info) { return std::to_string(info.index); });

TEST_F(SourceTextView, EditsKeepTheLineBreaksOfLinesTheyDoNotTouch)
{
    view->setText(QStringLiteral("one\r\ntwo\r\nthree"));
    // A \r\n counts as one position in the document: three letters, one break and three letters
    // make 7, where the string itself would need 8.
    caretAt(7); // end of "two"
    key(Qt::Key_Return);
    type(QStringLiteral("new"));
    // The no-break space is sent as its own key together with the text it types, so it goes in
    // like any other typed character.
    QTest::sendKeyEvent(QTest::Click, view.get(), Qt::Key_nobreakspace, QStringLiteral("\u00a0"), Qt::NoModifier);
    type(QStringLiteral("line"));
    // The break that Return added comes back as \r\n like those around it, and the no-break space
    // has not become a blank.
    EXPECT_EQ(view->text(), QStringLiteral("one\r\ntwo\r\nnew\u00a0line\r\nthree"));

    view->setText(QStringLiteral("a\nb\r\nc"));
    caretAt(1);
    type(QStringLiteral("z"));
    EXPECT_EQ(view->text(), QStringLiteral("az\nb\r\nc"));
    pause();
    // Undo has to restore the line breaks as well as the letters: the text goes back with \n after
    // a and \r\n after b.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view->text(), QStringLiteral("a\nb\r\nc"));
}

TEST_F(SourceTextView, FontFollowsTheStoredSize)
{
    const QFont before = view->font();
    UserDefaults::standard().setObject(18.0, QStringLiteral("FontSize"));
    NotificationCenter::defaultCenter().post(QStringLiteral("WQFontSizeChanged"));
    EXPECT_EQ(view->font().family(), QStringLiteral("Courier"));
    EXPECT_DOUBLE_EQ(view->font().pointSizeF(), 18.0);
    EXPECT_NE(before.pointSizeF(), 18.0);
    // With no stored size the view keeps the one it has, 18, and does not fall back to the size it
    // started with.
    UserDefaults::standard().removeObjectForKey(QStringLiteral("FontSize"));
    NotificationCenter::defaultCenter().post(QStringLiteral("WQFontSizeChanged"));
    EXPECT_DOUBLE_EQ(view->font().pointSizeF(), 18.0);
}

TEST_F(SourceTextView, ColoursComeWithThePauseAndFollowTheTheme)
{
    view->setSyntaxColouringBaseState(HtmlText);
    view->setText(QString());
    type(QStringLiteral("<?php $ab"));
    pause();
    // In "<?php $ab" position 0 is in the opening tag and 7 is the a of the variable. The later
    // checks look at 9, the c, and at 12, the second slash of the comment.
    EXPECT_EQ(view->colourAt(0), darkPalette()[Colour::Php]);
    EXPECT_EQ(view->colourAt(7), darkPalette()[Colour::Variable]);
    // Typed text shows in the colour before it at once; the pass confirms it.
    type(QStringLiteral("c"));
    EXPECT_EQ(view->colourAt(9), darkPalette()[Colour::Variable]);
    type(QStringLiteral(" // x"));
    pause();
    EXPECT_EQ(view->colourAt(12), darkPalette()[Colour::Comment]);

    // Recolouring for a theme touches the whole text, so a selection is set first to show that it
    // survives. No pause follows the post, so the new colours must be there at once.
    view->setSelectedRange(2, 3);
    UserDefaults::standard().setObject(true, QStringLiteral("LightThemeEnabled"));
    NotificationCenter::defaultCenter().post(QStringLiteral("WQThemeChanged"));
    EXPECT_EQ(view->colourAt(7), lightPalette()[Colour::Variable]);
    EXPECT_EQ(view->palette().color(QPalette::Base), lightPalette().editableBackground);
    EXPECT_EQ(view->selectionLocation(), 2);
    EXPECT_EQ(view->selectionLength(), 3);
    view->setReadOnly(true);
    EXPECT_EQ(view->palette().color(QPalette::Base), lightPalette().readOnlyBackground);
}

TEST_F(SourceTextView, ColouringOffPaintsEverythingInTheBaseColour)
{
    view->setSyntaxColouringBaseState(HtmlText);
    view->setText(QStringLiteral("<?php $a"));
    // Read without a pause: text set from code is coloured right away, while typed text waits for
    // the pass.
    EXPECT_EQ(view->colourAt(6), darkPalette()[Colour::Variable]);
    view->setSyntaxColouringBaseState(Off);
    view->setText(QStringLiteral("<?php $a"));
    EXPECT_EQ(view->colourAt(6), darkPalette()[Colour::Base]);
}

TEST_F(SourceTextView, TheCaretStaysInsideTheText)
{
    view->setText(QStringLiteral("abc"));
    // A start before the text moves to 0 and the length stays 2. A start past the end, 10 in a
    // text of 3, moves to 3 and leaves nothing to select.
    view->setSelectedRange(-5, 2);
    EXPECT_EQ(view->selectionLocation(), 0);
    EXPECT_EQ(view->selectionLength(), 2);
    view->setSelectedRange(10, 4);
    EXPECT_EQ(view->selectionLocation(), 3);
    EXPECT_EQ(view->selectionLength(), 0);
    caretAt(0);
    key(Qt::Key_Left);
    EXPECT_EQ(view->selectionLocation(), 0);
    caretAt(3);
    key(Qt::Key_Right);
    EXPECT_EQ(view->selectionLocation(), 3);
}

} // namespace

#include "app/editor/KTFindPanel.h"

#include <QLineEdit>

namespace {

TEST_F(SourceTextView, FindAndReplaceFromCtrlF)
{
    view->setText(QStringLiteral("$total = 1;\n$Total += 2;\necho $total;"));
    caretAt(0);
    key(Qt::Key_F, Qt::ControlModifier);
    KTFindPanel *panel = view->findPanel();
    ASSERT_TRUE(panel->isVisible());
    QLineEdit *find = panel->findField();
    // The field gets focus some time after the panel shows, so the typing waits for it.
    ASSERT_TRUE(waitUntil([&] { return find->hasFocus(); }));
    // Found as it is typed, each letter narrowing the match where it stands.
    QTest::keyClicks(find, QStringLiteral("tot"));
    EXPECT_EQ(view->selectionLocation(), 1);
    EXPECT_EQ(view->selectionLength(), 3);
    QTest::keyClicks(find, QStringLiteral("al"));
    EXPECT_EQ(view->selectionLocation(), 1);
    EXPECT_EQ(view->selectionLength(), 5);
    // Return in the field goes to the next match and Shift+Return back. The first line takes 12
    // characters with its newline and the dollar sign is at 12, so Total starts at 13.
    QTest::keyClick(find, Qt::Key_Return);
    EXPECT_EQ(view->selectionLocation(), 13); // case is ignored
    QTest::keyClick(find, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(view->selectionLocation(), 1);
    // Searching moves the selection but must not be reported as an edit.
    EXPECT_EQ(reports, 0);

    QTest::keyClicks(panel->replaceField(), QStringLiteral("sum"));
    // Replaces the selected match and selects the next one. The first line is two characters
    // shorter now, so Total has moved from 13 to 11.
    EXPECT_TRUE(panel->replace());
    EXPECT_EQ(view->text(), QStringLiteral("$sum = 1;\n$Total += 2;\necho $total;"));
    EXPECT_EQ(view->selectionLocation(), 11); // on to the next match
    EXPECT_EQ(reports, 1);
    // The first match is already replaced, so two are left; one of them is the capitalised Total,
    // as case is ignored here too.
    EXPECT_EQ(panel->replaceAll(), 2);
    EXPECT_EQ(view->text(), QStringLiteral("$sum = 1;\n$sum += 2;\necho $sum;"));
    EXPECT_EQ(reports, 2); // one edit for all of them

    QTest::keyClick(find, Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());
    // No pause has come between the single replacement and the replacement of the rest, so both
    // belong to one undo step and a single undo brings back the first text.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view->text(), QStringLiteral("$total = 1;\n$Total += 2;\necho $total;"));
}

TEST_F(SourceTextView, TheFindBarReadsInBothThemes)
{
    for (const bool light : {false, true}) {
        UserDefaults::standard().setObject(light, QStringLiteral("LightThemeEnabled"));
        NotificationCenter::defaultCenter().post(QStringLiteral("WQThemeChanged"));
        // The palette is a copy, so it is fetched again after each change of theme.
        const QPalette p = view->findPanel()->palette();
        // Qt keeps separate colours for active and inactive windows, so a bar that reads well in
        // front could still fail once its window loses focus.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            // Typed text and placeholders on the fields, labels on the bar and on a hovered or
            // pressed button.
            EXPECT_GE(contrastRatio(p.color(group, QPalette::Text), p.color(group, QPalette::Base)), 4.5) << light;
            EXPECT_GE(contrastRatio(p.color(group, QPalette::PlaceholderText), p.color(group, QPalette::Base)), 3.0) << light;
            for (QPalette::ColorRole under : {QPalette::Window, QPalette::Button, QPalette::Light, QPalette::Mid})
                EXPECT_GE(contrastRatio(p.color(group, QPalette::ButtonText), p.color(group, under)), 4.5) << light << under;
        }
        EXPECT_GE(contrastRatio(p.color(QPalette::Disabled, QPalette::ButtonText), p.color(QPalette::Disabled, QPalette::Window)), 3.0);
    }
    UserDefaults::standard().removeObjectForKey(QStringLiteral("LightThemeEnabled"));
}

} // namespace
