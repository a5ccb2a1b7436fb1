/*
 * Searches and edits the text view's document directly. The current match is kept nowhere but in
 * the view's own selection: typing, the arrow buttons and Return all end in find(), which selects
 * what it finds, and replace() looks at that selection to decide whether there is something to
 * replace. Moving the caret in the text therefore also moves the place where the next search
 * starts.
 */
#include "app/editor/KTFindPanel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>

// The bar is a child of the text view and in no layout, so it floats over the text and its
// geometry is in the view's coordinates; placeOverText must be called whenever the view's size
// changes.
KTFindPanel::KTFindPanel(QPlainTextEdit *textView) : QWidget(textView), m_textView(textView)
{
    // A child widget paints no background by itself; without this the text would show between the
    // fields.
    setAutoFillBackground(true);
    m_find = new QLineEdit(this);
    m_find->setPlaceholderText(QStringLiteral("Find"));
    m_find->setClearButtonEnabled(true);
    m_replace = new QLineEdit(this);
    m_replace->setPlaceholderText(QStringLiteral("Replace"));
    auto button = [this](const QString &title, auto action) {
        auto *b = new QToolButton(this);
        b->setText(title);
        b->setAutoRaise(true);
        connect(b, &QToolButton::clicked, this, action);
        return b;
    };
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(4);
    layout->addWidget(m_find, 2);
    layout->addWidget(button(QStringLiteral("\u25B2"), [this] { findPrevious(); }));
    layout->addWidget(button(QStringLiteral("\u25BC"), [this] { findNext(); }));
    layout->addWidget(m_replace, 2);
    layout->addWidget(button(QStringLiteral("Replace"), [this] { replace(); }));
    layout->addWidget(button(QStringLiteral("All"), [this] { replaceAll(); }));
    layout->addWidget(button(QStringLiteral("Done"), [this] { close(); }));
    m_find->installEventFilter(this);
    m_replace->installEventFilter(this);
    // textEdited reports typing but not setText, so filling the field in open() does not start a
    // search.
    connect(m_find, &QLineEdit::textEdited, this, &KTFindPanel::findAsTyped);
    hide();
}

namespace {
// Mixes each channel in a straight line: 0 gives a, 1 gives b, and 0.2 towards 0.8 by 0.5 gives
// 0.5. The result is opaque.
QColor blend(const QColor &a, const QColor &b, qreal towardsB)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * towardsB),
                            float(a.greenF() + (b.greenF() - a.greenF()) * towardsB),
                            float(a.blueF() + (b.blueF() - a.blueF()) * towardsB));
}
} // namespace

void KTFindPanel::setColours(const KTSyntaxColouring::Palette &palette)
{
    const QColor text = palette[KTSyntaxColouring::Colour::Base];
    const QColor field = palette.editableBackground;
    const QColor bar = palette.gutterBackground;
    // Button bevels a step away from the bar, towards the text, so hover and press show and
    // the label stays readable on both.
    const QColor button = blend(bar, text, 0.12);
    QPalette p = this->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, bar);
        p.setColor(group, QPalette::Base, field);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::Light, blend(button, text, 0.2));
        p.setColor(group, QPalette::Midlight, blend(button, text, 0.1));
        p.setColor(group, QPalette::Mid, blend(button, bar, 0.5));
        p.setColor(group, QPalette::Dark, blend(bar, field, 0.5));
        p.setColor(group, QPalette::PlaceholderText, blend(text, field, 0.35));
    }
    // The loop gave disabled text the full text colour; these two lines must follow it to dim that
    // group.
    p.setColor(QPalette::Disabled, QPalette::ButtonText, blend(text, bar, 0.45));
    p.setColor(QPalette::Disabled, QPalette::Text, blend(text, field, 0.45));
    setPalette(p);
}

void KTFindPanel::findAsTyped()
{
    const QString needle = m_find->text();
    QTextCursor at = m_textView->textCursor();
    if (needle.isEmpty()) {
        at.clearSelection();
        m_textView->setTextCursor(at);
        return;
    }
    // Falls back to the start of the current match, because a forward search begins behind the
    // selection. With "a" selected at 10, typing on to "ab" can so match at 10 again instead of
    // jumping to a later one.
    at.setPosition(at.selectionStart());
    m_textView->setTextCursor(at);
    find(false);
}

void KTFindPanel::open()
{
    const QString selected = m_textView->textCursor().selectedText();
    // selectedText() separates lines with U+2029. A selection over several lines cannot be matched
    // from a one-line field, so the earlier search text stays.
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator))
        m_find->setText(selected);
    placeOverText();
    show();
    raise();
    m_find->setFocus(Qt::ShortcutFocusReason);
    m_find->selectAll();
}

void KTFindPanel::close()
{
    hide();
    m_textView->setFocus(Qt::OtherFocusReason);
}

// Right-aligned, beside a visible scroll bar. In a view 1000 wide with a bar of 16 and a hint of
// 400, room is 976, width 480 and x 500; in a view 300 wide, width shrinks to the room of 276 and
// x is 4. The outer max keeps a tiny view from giving a negative width.
void KTFindPanel::placeOverText()
{
    const int scrollBar = m_textView->verticalScrollBar()->isVisible() ? m_textView->verticalScrollBar()->width() : 0;
    const int room = m_textView->width() - scrollBar - 8;
    const int width = std::max(std::min(room, std::max(sizeHint().width(), 480)), 0);
    setGeometry(m_textView->width() - scrollBar - width - 4, 4, width, sizeHint().height());
}

// Receives the keys of both fields before they do. Returning true ends the key's way there; other
// events go on to the field.
bool KTFindPanel::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(e);
        if (ke->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        // Handled here: a line edit passes Return on to its parents, which would reach the text.
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
            if (watched == m_replace)
                replace();
            else if (ke->modifiers() & Qt::ShiftModifier)
                findPrevious();
            else
                findNext();
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

// Selects the nearest match in the given direction and answers whether there was one; on failure
// the view's caret and selection stay as they were.
bool KTFindPanel::find(bool backwards)
{
    const QString needle = m_find->text();
    if (needle.isEmpty())
        return false;
    QTextDocument *doc = m_textView->document();
    const QTextDocument::FindFlags flags = backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    QTextCursor from = m_textView->textCursor();
    if (backwards && from.hasSelection())
        from.setPosition(from.selectionStart());
    QTextCursor match = doc->find(needle, from, flags);
    // The second search starts from the document's far edge and covers all of it, so a lone match
    // that is already selected is found again and still answers true.
    if (match.isNull()) { // go round once
        QTextCursor edge(doc);
        if (backwards)
            edge.movePosition(QTextCursor::End);
        match = doc->find(needle, edge, flags);
    }
    if (match.isNull())
        return false;
    m_textView->setTextCursor(match);
    m_textView->ensureCursorVisible();
    return true;
}

bool KTFindPanel::findNext() { return find(false); }
bool KTFindPanel::findPrevious() { return find(true); }

// Compares text, not a remembered position: a word the user selected by hand counts as a match if
// it equals the search text apart from case.
bool KTFindPanel::selectionIsMatch() const
{
    const QString needle = m_find->text();
    return !needle.isEmpty()
           && m_textView->textCursor().selectedText().compare(needle, Qt::CaseInsensitive) == 0;
}

// Answers whether something was replaced, not whether a next match exists. If the selection is no
// match yet, the call just finds one, and the next call replaces it.
bool KTFindPanel::replace()
{
    if (m_textView->isReadOnly())
        return false;
    const bool replaced = selectionIsMatch();
    if (replaced) {
        QTextCursor c = m_textView->textCursor();
        c.insertText(m_replace->text());
        // The caret now stands behind the inserted text, so findNext does not search inside the
        // replacement first.
        m_textView->setTextCursor(c);
    }
    findNext();
    return replaced;
}

int KTFindPanel::replaceAll()
{
    const QString needle = m_find->text();
    if (needle.isEmpty() || m_textView->isReadOnly())
        return 0;
    QTextDocument *doc = m_textView->document();
    const QString replacement = m_replace->text();
    int count = 0;
    QTextCursor edit(doc);
    // Groups the insertions, so the document reports its change once at the end and the text view
    // counts a single edit. A cursor of its own holds the block open, as `at` is reassigned and
    // ends up null.
    edit.beginEditBlock();
    QTextCursor at(doc);
    for (;;) {
        // Goes on behind the last insertion and does not wrap. Replacing "a" with "aa" in "aba"
        // thus gives "aabaa" with a count of 2 and ends, though the new text contains the search
        // text.
        at = doc->find(needle, at);
        if (at.isNull())
            break;
        at.insertText(replacement);
        ++count;
    }
    edit.endEditBlock();
    return count;
}
