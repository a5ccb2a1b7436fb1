/*
 * An editor whose text keeps the file's exact line breaks and whose undo works on whole texts. A
 * user edit is noted by contentsChange and reported by textViewDidChange, which starts a timer;
 * when typing pauses, the timer closes the undo step and runs the colouring pass. Changes made by
 * the code itself run under ProgrammaticChange and are not reported that way. m_stepText holds the
 * text at the last closed step and m_editedSinceStep says whether it may be out of date, so code
 * that replaces the text must set both before it starts a colouring pass.
 */
#include "app/editor/KTSourceTextView.h"

#include "app/common/KTKeys.h"
#include "app/editor/KTFindPanel.h"
#include "app/editor/KTGutterView.h"
#include "app/editor/KTSyntaxHighlighter.h"
#include "platform/KeyCommand.h"
#include "platform/NotificationCenter.h"
#include "platform/SidePanelContainer.h"
#include "platform/UserDefaults.h"
#include "platform/WidgetAncestor.h"

#include <QAbstractButton>
#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

using namespace KTSyntaxColouring;

namespace {

using KTKeys::kSourceCodeDidChange;

// Ctrl is the command key of every key command.
bool isUndoKey(const QKeyEvent *e)
{
    // Modifiers must match exactly, apart from the keypad flag, so Ctrl+Shift+Z is not taken for
    // undo.
    return e->key() == Qt::Key_Z && (e->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

bool isRedoKey(const QKeyEvent *e)
{
    return e->key() == Qt::Key_Z
           && (e->modifiers() & ~Qt::KeypadModifier) == (Qt::ControlModifier | Qt::ShiftModifier);
}

// In UTF-16 units; a word must be longer than this before setText changes the wrapping.
constexpr qsizetype LongWordLimit = 10000;

// Only space, tab and newline end a word here: "ab cde" answers 3, and a long line of punctuation
// counts as one word.
qsizetype longestWord(const QString &text)
{
    qsizetype longest = 0, run = 0;
    for (QChar c : text) {
        if (c == u' ' || c == u'\t' || c == u'\n')
            run = 0;
        else
            longest = std::max(longest, ++run);
    }
    return longest;
}

// Marks a stretch of code whose document changes are not the user's. It counts instead of setting
// a flag, so nested stretches work, and the destructor ends it on each way out.
class ProgrammaticChange {
public:
    explicit ProgrammaticChange(int &depth) : m_depth(depth) { ++m_depth; }
    ~ProgrammaticChange() { --m_depth; }

private:
    int &m_depth;
};

} // namespace

KTSourceTextView::KTSourceTextView(QWidget *parent)
    : QPlainTextEdit(parent),
      m_highlighter(new KTSyntaxHighlighter(document(), this)),
      m_palette(&darkPalette()),
      m_history([this](const QString &text) { undoRedoSetText(text); }),
      m_findPanel(new KTFindPanel(this))
{
    setFrameShape(QFrame::NoFrame);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Our history replaces Qt's; the document keeps none.
    setUndoRedoEnabled(false);
    document()->setUndoRedoEnabled(false);

    // The built-in font, kept until a size is stored.
    QFont font(QStringLiteral("Courier"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSizeF(15);
    setFont(font);
    // A tab is as wide as four spaces; it is measured in pixels, so it must be set again with each
    // new font.
    setTabStopDistance(QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')) * 4);

    m_undoAction = addKeyCommand(this, QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z),
                                 Qt::WidgetShortcut, &KTSourceTextView::customUndo);
    m_redoAction = addKeyCommand(this, QStringLiteral("Redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
                                 Qt::WidgetShortcut, &KTSourceTextView::customRedo);

    m_colouringTimer.setSingleShot(true);
    m_colouringTimer.setInterval(ColouringDelayMs);
    // The timer fires once after the last edit, so one pass serves a whole burst of typing.
    connect(&m_colouringTimer, &QTimer::timeout, this, [this] { applySyntaxColoringPreservingSelection(true); });

    connect(document(), &QTextDocument::contentsChange, this, &KTSourceTextView::contentsChange);
    connect(document(), &QTextDocument::contentsChanged, this, &KTSourceTextView::contentsChanged);
    connect(this, &QPlainTextEdit::updateRequest, this, &KTSourceTextView::redrawGutter);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &KTSourceTextView::redrawGutter);
    connect(this, &QPlainTextEdit::selectionChanged, this, &KTSourceTextView::redrawGutter);

    auto &nc = NotificationCenter::defaultCenter();
    nc.addObserver(KTKeys::kThemeChanged, this, [this](const QVariant &) { configureForTheme(); });
    nc.addObserver(KTKeys::kFontSizeChanged, this, [this](const QVariant &) { configureNewFontSize(); });

    // These calls end in updateUndoButtons and use the highlighter, the find bar and both actions,
    // so they must come after those have been made.
    configureForTheme();
    configureNewFontSize();
    updateUndoButtons();
}

KTSourceTextView::~KTSourceTextView() = default;

void KTSourceTextView::setGutterView(KTGutterView *gutter)
{
    m_gutterView = gutter;
    if (gutter)
        gutter->setBackgroundColour(m_palette->gutterBackground);
    redrawGutter();
}

void KTSourceTextView::setUndoButton(QAbstractButton *button)
{
    // The former button is let go first, or its clicks would still undo here. Null is accepted and
    // leaves the view without a button.
    if (m_undoButton)
        disconnect(m_undoButton, nullptr, this, nullptr);
    m_undoButton = button;
    if (button)
        connect(button, &QAbstractButton::clicked, this, &KTSourceTextView::customUndo);
    updateUndoButtons();
}

void KTSourceTextView::setRedoButton(QAbstractButton *button)
{
    if (m_redoButton)
        disconnect(m_redoButton, nullptr, this, nullptr);
    m_redoButton = button;
    if (button)
        connect(button, &QAbstractButton::clicked, this, &KTSourceTextView::customRedo);
    updateUndoButtons();
}

// ---- text in and out ----

void KTSourceTextView::setText(const QString &text)
{
    // A pass still waiting belongs to the old text; the new one gets its own pass below.
    m_colouringTimer.stop();
    const KTSplitText split = splitText(text);
    // Qt's word wrapping takes time quadratic in the length of a word it must break, which
    // turns a long base64 or minified line into a freeze; such texts wrap anywhere instead.
    // The mode changes while the document holds the text without long words, old or new.
    const bool longWords = longestWord(split.lines) > LongWordLimit;
    if (longWords)
        setWordWrapMode(QTextOption::WrapAnywhere);
    {
        ProgrammaticChange guard(m_programmatic);
        QPlainTextEdit::setPlainText(split.lines);
        // Needs the blocks that setPlainText has just made, one for each line of split.lines.
        assignLineBreaks(document(), split);
    }
    if (!longWords)
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_usualBreak = split.usual;
    m_uniformBreaks = split.uniform();
    m_pendingUserChange = false;
    // The usual pass colours changed blocks; after a load none of the earlier colouring may be
    // relied on.
    m_highlighter->markAllDirty();
    // Set before the colouring pass, which closes undo steps: with no edit pending it registers
    // nothing, so loading a file cannot become a step.
    m_stepText = text;
    m_editedSinceStep = false;
    applySyntaxColoringPreservingSelection(false);
    redrawGutter();
    m_history.removeAllActions();
    updateUndoButtons();
}

QString KTSourceTextView::text() const
{
    // Lines the user adds carry the default break, which is written as m_usualBreak, so the
    // uniform flag stays right while typing.
    return documentText(document(), m_usualBreak, m_uniformBreaks);
}

// Replaces only what differs, so an undo in a long file keeps the layout and colours of the
// rest and the colouring pass after it stays small.
void KTSourceTextView::replaceTextKeepingLayout(const QString &text)
{
    const KTSplitText split = splitText(text);
    QString current = document()->toRawText();
    // Brings the document's text into the form of split.lines, so both can be compared position by
    // position.
    std::replace(current.begin(), current.end(), QChar(QChar::ParagraphSeparator), QChar(u'\n'));
    const QString &target = split.lines;
    qsizetype prefix = 0;
    const qsizetype maxPrefix = std::min(current.size(), target.size());
    while (prefix < maxPrefix && current[prefix] == target[prefix])
        ++prefix;
    qsizetype suffix = 0;
    // Limited to what the prefix left over, so the two parts cannot overlap. From "aa" to "aaa"
    // the prefix is 2, the suffix 0, and a single "a" is inserted at 2.
    while (suffix < maxPrefix - prefix
           && current[current.size() - 1 - suffix] == target[target.size() - 1 - suffix])
        ++suffix;
    ProgrammaticChange guard(m_programmatic);
    // False just when both texts are equal. From "abcXdef" to "abcYYdef", prefix and suffix are 3
    // each, and "X" at 3 is replaced by "YY".
    if (prefix != current.size() || prefix != target.size()) {
        QTextCursor c(document());
        c.setPosition(int(prefix));
        c.setPosition(int(current.size() - suffix), QTextCursor::KeepAnchor);
        c.insertText(target.mid(prefix, target.size() - suffix - prefix));
    }
    // Done even if no character changed, because two texts can differ in their line breaks alone.
    assignLineBreaks(document(), split);
    // Compared with the view's usual break and not split.usual, since text() writes with
    // m_usualBreak when the flag is set.
    m_uniformBreaks = std::all_of(split.breaks.begin(), split.breaks.end(),
                                  [this](KTLineBreak b) { return b == m_usualBreak; });
}

// ---- change report ----

void KTSourceTextView::contentsChange(int, int, int)
{
    // The document sends this signal before contentsChanged, so it can only note that the change
    // was the user's; the report follows there.
    if (m_programmatic == 0)
        m_pendingUserChange = true;
}

void KTSourceTextView::contentsChanged()
{
    // Reported once the document has finished the edit, so observers may read the text.
    if (!m_pendingUserChange)
        return;
    m_pendingUserChange = false;
    textViewDidChange();
}

void KTSourceTextView::textViewDidChange()
{
    m_editedSinceStep = true;
    ++m_userEdits;
    NotificationCenter::defaultCenter().post(kSourceCodeDidChange);
    redrawGutter();
    // Restarts the timer if it is running, which pushes the pass back until the typing pauses.
    m_colouringTimer.start();
    updateUndoButtons();
}

// ---- colouring and theme ----

std::int64_t KTSourceTextView::syntaxColouringBaseState() const { return m_highlighter->baseState(); }

void KTSourceTextView::setSyntaxColouringBaseState(std::int64_t state) { m_highlighter->setBaseState(state); }

void KTSourceTextView::applySyntaxColoringPreservingSelection(bool)
{
    // Each pass also closes the open undo step, so what was typed between two pauses is undone
    // together.
    registerUndoStep();
    m_highlighter->run();
}

int KTSourceTextView::blocksColouredInLastPass() const { return m_highlighter->blocksColouredInLastPass(); }

void KTSourceTextView::configureForTheme()
{
    const bool light = UserDefaults::standard().boolForKey(KTKeys::kLightThemeEnabled);
    // Points at one of the two shared palettes and must come first, as everything below reads its
    // colours from it.
    m_palette = light ? &lightPalette() : &darkPalette();
    updateBackground();
    // The colours around the text belong to the parent widget; a view without a parent has nothing
    // to paint there.
    if (QWidget *container = parentWidget()) {
        QPalette pal = container->palette();
        pal.setColor(QPalette::Window, m_palette->containerBackground);
        container->setPalette(pal);
        container->setAutoFillBackground(true);
    }
    if (m_gutterView)
        m_gutterView->setBackgroundColour(m_palette->gutterBackground);
    m_findPanel->setColours(*m_palette);
    m_highlighter->setPalette(*m_palette);
    viewport()->update();
    // New colours reach the text through a pass of the highlighter, not through the viewport's
    // repaint alone.
    applySyntaxColoringPreservingSelection(true);
}

void KTSourceTextView::updateBackground()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Base, isReadOnly() ? m_palette->readOnlyBackground : m_palette->editableBackground);
    pal.setColor(QPalette::Text, (*m_palette)[Colour::Base]);
    // A match found from the find bar shows while the focus is in the bar.
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(pal);
}

void KTSourceTextView::changeEvent(QEvent *e)
{
    QPlainTextEdit::changeEvent(e);
    // The background depends on the read-only state, so it is chosen again here. The palette
    // change this causes is another event type and does not lead back.
    if (e->type() == QEvent::ReadOnlyChange)
        updateBackground();
}

void KTSourceTextView::resizeEvent(QResizeEvent *e)
{
    QPlainTextEdit::resizeEvent(e);
    // No layout holds the find bar, so it has to be moved by hand. A hidden one is placed when it
    // opens.
    if (m_findPanel->isVisible())
        m_findPanel->placeOverText();
}

void KTSourceTextView::configureNewFontSize()
{
    const QVariant size = UserDefaults::standard().objectForKey(KTKeys::kFontSize);
    bool ok = false;
    const double points = size.toDouble(&ok);
    // A size that is missing, not a number, zero or negative leaves the present font. Written as
    // !(points > 0), the test also turns away NaN.
    if (!size.isValid() || !ok || !(points > 0))
        return;
    QFont font(QStringLiteral("Courier"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSizeF(points);
    setFont(font);
    setTabStopDistance(QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')) * 4);
    // The gutter follows the new line geometry only once the view has taken the new font.
    if (m_gutterView)
        m_gutterView->updateForNewFontSize();
}

// Reads the colours that are laid over the text in the block's layout, not the document's own
// formats.
QColor KTSourceTextView::colourAt(int position) const
{
    const QTextBlock block = document()->findBlock(position);
    if (block.isValid() && block.layout()) {
        // Ranges count from the block's start: position 105 in a block at 100 is offset 5, which a
        // range with start 3 and length 4 covers.
        const int offset = position - block.position();
        for (const QTextLayout::FormatRange &r : block.layout()->formats())
            if (offset >= r.start && offset < r.start + r.length && r.format.hasProperty(QTextFormat::ForegroundBrush))
                return r.format.foreground().color();
    }
    // Reached for a position outside the text or one without a coloured range.
    return palette().color(QPalette::Text);
}

// ---- undo ----

void KTSourceTextView::registerUndoStep()
{
    if (m_editedSinceStep) {
        QString now = text();
        // A character typed and deleted again leaves the text as it was, and that makes no step.
        if (now != m_stepText)
            m_history.registerUndo(m_stepText);
        m_stepText = std::move(now);
        m_editedSinceStep = false;
    }
    updateUndoButtons();
}

void KTSourceTextView::clearUndoHistory()
{
    m_history.removeAllActions();
    // The text as it stands becomes the new starting point; otherwise the next step would lead
    // back to a text from before the clearing.
    if (m_editedSinceStep) {
        m_stepText = text();
        m_editedSinceStep = false;
    }
    updateUndoButtons();
}

KTUndoMemory KTSourceTextView::undoMemory()
{
    // Closes the open step first, so the stacks handed out reach up to the very text handed out
    // with them.
    registerUndoStep();
    return {text(), m_history.stacks()};
}

bool KTSourceTextView::restoreUndoMemory(const KTUndoMemory &memory)
{
    const QString now = text();
    // The steps belong to the text they were saved with. If it differs, for example because the
    // file changed meanwhile, nothing is taken over.
    if (now != memory.text)
        return false;
    m_history.setStacks(memory.stacks);
    m_stepText = now;
    m_editedSinceStep = false;
    updateUndoButtons();
    return true;
}

void KTSourceTextView::customUndo()
{
    // Edits not yet closed by a pause form the step that is undone first.
    registerUndoStep();
    // Undoing goes through undoRedoSetText, which runs its own colouring pass, so a waiting one is
    // dropped.
    if (m_history.undo())
        m_colouringTimer.stop();
    updateUndoButtons();
}

void KTSourceTextView::customRedo()
{
    // As in customUndo, open edits are closed first, so the history knows of them before it is
    // asked to redo.
    registerUndoStep();
    if (m_history.redo())
        m_colouringTimer.stop();
    updateUndoButtons();
}

// The history's callback for both directions, given to it in the constructor. It puts back a whole
// text but keeps the caret, the selection and the scroll position as far as the new text allows.
void KTSourceTextView::undoRedoSetText(const QString &text)
{
    const QString current = this->text();
    // Registers the text being left before it is replaced, which gives the history the way back.
    m_history.registerUndo(current);
    // Kept as plain numbers, because the replacement moves the view's own cursor.
    const int anchor = textCursor().anchor();
    const int position = textCursor().position();

    const int scroll = verticalScrollBar()->value();
    replaceTextKeepingLayout(text);
    m_pendingUserChange = false;
    verticalScrollBar()->setValue(scroll);

    // Set before the colouring pass below, which would otherwise register this very change as
    // another step.
    m_stepText = text;
    m_editedSinceStep = false;
    applySyntaxColoringPreservingSelection(false);
    redrawGutter();

    // characterCount includes the final block's end, so "abc" counts 4 and the last caret position
    // is 3. The clamps matter when the text became shorter.
    const int end = document()->characterCount() - 1;
    QTextCursor c(document());
    c.setPosition(std::clamp(anchor, 0, end));
    // Setting the anchor first and then the position keeps the direction of the selection.
    c.setPosition(std::clamp(position, 0, end), QTextCursor::KeepAnchor);
    setTextCursor(c);
    setFocus(Qt::OtherFocusReason);

    // Undo and redo are the user's edits too: they are reported and saved like typing.
    if (current != text) {
        // Counted and posted here directly, as the replacement ran as a programmatic change;
        // textViewDidChange would also mark an open edit and start the timer again.
        ++m_userEdits;
        NotificationCenter::defaultCenter().post(kSourceCodeDidChange);
    }
}

void KTSourceTextView::updateUndoButtons()
{
    const bool undo = canUndo();
    const bool redo = canRedo();
    if (m_undoButton)
        m_undoButton->setEnabled(undo);
    if (m_redoButton)
        m_redoButton->setEnabled(redo);
    // The actions follow the same state as the optional buttons, so shortcuts and the context menu
    // agree with them.
    m_undoAction->setEnabled(undo);
    m_redoAction->setEnabled(redo);
}

// ---- keys, menu, focus ----

bool KTSourceTextView::event(QEvent *e)
{
    if (e->type() == QEvent::ShortcutOverride) {
        auto *ke = static_cast<QKeyEvent *>(e);
        if (isUndoKey(ke) || isRedoKey(ke) || ke->matches(QKeySequence::Undo) || ke->matches(QKeySequence::Redo)
            || ke->matches(QKeySequence::Find)) {
            // Accepting the override makes Qt deliver the key to keyPressEvent as an ordinary
            // press instead of triggering a shortcut elsewhere in the window.
            e->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(e);
}

void KTSourceTextView::keyPressEvent(QKeyEvent *e)
{
    // The view's own two keys come first: Ctrl+Z also matches the standard undo sequence, which is
    // swallowed further down.
    if (isUndoKey(e)) {
        customUndo();
        e->accept();
        return;
    }
    if (isRedoKey(e)) {
        customRedo();
        e->accept();
        return;
    }
    // The view's two commands replace the inherited ones (Ctrl+Y and the like).
    if (e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo)) {
        e->accept();
        return;
    }
    if (e->matches(QKeySequence::Find)) {
        m_findPanel->open();
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_Escape && m_findPanel->isVisible()) {
        m_findPanel->close();
        e->accept();
        return;
    }
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    // Shift and the keypad flag are ignored, so the keypad's Enter indents too. With Ctrl or Alt,
    // or in a read-only view, the key goes on to Qt.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (enter && mods == Qt::NoModifier && !isReadOnly()) {
        // Shift+Return too: Qt would insert U+2028, which no PHP developer wants in a file.
        insertNewlineWithIndentation();
        e->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

// A newline takes the indentation of the line it ends: the tabs and spaces before the line's
// first other character. When the caret stands at a line's start, the line is the one before,
// newline included.
void KTSourceTextView::insertNewlineWithIndentation()
{
    QTextCursor c = textCursor();
    // With a selection, its start counts, since the newline replaces the selected text.
    const int at = c.selectionStart();
    QString insertion(u'\n');
    if (at > 0) {
        // As at is above 0 here, a caret at a block's start surely has a block before it.
        const QTextBlock block = document()->findBlock(at);
        const QString linePart = at == block.position() ? block.previous().text() + u'\n'
                                                        : block.text().left(at - block.position());
        qsizetype k = 0;
        while (k < linePart.size() && (linePart[k] == u' ' || linePart[k] == u'\t'))
            ++k;
        // Blanks are copied when another character follows them in linePart. After "\tfoo();" the
        // insertion is "\n\t"; with just a tab before the caret, k equals the size and a bare
        // newline is inserted. At a line's start the added newline is that other character, so
        // even a line of blanks passes on its indentation.
        if (k < linePart.size())
            insertion += linePart.left(k);
    }
    // Not marked as programmatic, so the newline is reported as a user edit.
    c.insertText(insertion);
    setTextCursor(c);
    ensureCursorVisible();
    redrawGutter();
}

void KTSourceTextView::contextMenuEvent(QContextMenuEvent *e)
{
    QMenu *menu = createStandardContextMenu(e->pos());
    // Undo and Redo of the menu act on the view's own history.
    for (QAction *a : menu->actions()) {
        // Qt gives its standard entries these object names. The view's action is inserted before
        // the entry and takes its place once that is removed.
        if (a->objectName() == QLatin1String("edit-undo")) {
            menu->insertAction(a, m_undoAction);
            menu->removeAction(a);
        } else if (a->objectName() == QLatin1String("edit-redo")) {
            menu->insertAction(a, m_redoAction);
            menu->removeAction(a);
        }
    }
    updateUndoButtons();
    // popup returns at once while the menu is still open, so the menu deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

void KTSourceTextView::focusInEvent(QFocusEvent *e)
{
    QPlainTextEdit::focusInEvent(e);
    if (isReadOnly())
        return;
    // Editing begins: the editor comes forward, which closes the file panel if it is open.
    if (SidePanelContainer *container = ancestorOfType<SidePanelContainer>(this))
        container->showSide(SidePanelContainer::Side::Front);
}

// ---- selection and geometry ----

int KTSourceTextView::selectionLocation() const { return textCursor().selectionStart(); }

// In document positions, that is UTF-16 units, with each line break counting as one whatever the
// file has there.
int KTSourceTextView::selectionLength() const
{
    const QTextCursor c = textCursor();
    return c.selectionEnd() - c.selectionStart();
}

void KTSourceTextView::setSelectedRange(int location, int length)
{
    const int end = document()->characterCount() - 1;
    const int from = std::clamp(location, 0, end);
    // Cuts the range to the text: in a text of 10 characters, location 8 with length 5 selects 8
    // to 10, and location -3 with length 5 selects 0 to 5. A negative length selects nothing.
    const int to = std::clamp(from + std::max(0, length), from, end);
    QTextCursor c(document());
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void KTSourceTextView::setScrollIndicatorInsets(const QMargins &inset)
{
    // The scroll area lays out its scroll bar itself; widgets added beside the bar take their
    // height from it. The bar is vertical only, so left and right have nothing to shorten.
    auto spacer = [this](QWidget *&w, Qt::Alignment side, int height) {
        if (!w) {
            w = new QWidget;
            // Hands the spacer over to the scroll area. It is made at the first call and reused
            // afterwards.
            addScrollBarWidget(w, side);
        }
        w->setFixedHeight(std::max(0, height));
        // A height of 0 or less hides the spacer, which gives its room back to the scroll bar.
        w->setVisible(height > 0);
    };
    spacer(m_scrollIndicatorTop, Qt::AlignTop, inset.top());
    spacer(m_scrollIndicatorBottom, Qt::AlignBottom, inset.bottom());
}

QMargins KTSourceTextView::scrollIndicatorInsets() const
{
    // The maximum height is the one setFixedHeight stored, so it is right even before a layout has
    // run. isHidden is asked rather than isVisible, which would be false while the window is not
    // yet shown.
    auto height = [](const QWidget *w) { return w && !w->isHidden() ? w->maximumHeight() : 0; };
    return QMargins(0, height(m_scrollIndicatorTop), 0, height(m_scrollIndicatorBottom));
}

QRectF KTSourceTextView::blockGeometryInViewport(const QTextBlock &block) const
{
    // contentOffset turns document coordinates into viewport ones as scrolled now, so a block
    // partly above the top edge has a negative top.
    return blockBoundingGeometry(block).translated(contentOffset());
}

void KTSourceTextView::redrawGutter()
{
    // update() only schedules a paint, so the several signals one edit sends cost a single redraw.
    if (m_gutterView)
        m_gutterView->update();
}
