/*
 * Builds the strip from a table of keys and turns presses into edits or caret moves in the
 * associated text view. Typing keys go through replaceSelection(), and the arrow keys through
 * attachHold(), which tells a tap from a long press and lets a repeat timer call the same move
 * method as the tap. Both paths build their cursor with textRangeFromRange(), which keeps
 * positions inside the text. Without a text view, edits and moves do nothing. Hiding the strip
 * stops all four timers.
 */
#include "app/editor/chrome/KTAccessoryViewController.h"

#include "app/common/KTKeys.h"
#include "app/editor/chrome/KTThemedButton.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace {

// Chooses which handler the constructor connects to a key; only Type uses the title as the text to
// insert.
enum class Action { MoveLeft, MoveRight, Tab, Type };

struct Key {
    const char *title;
    int width;
    Action action;
};

// The characters of PHP that sit on shifted or far-off keys, the arrow pair and tab first and
// the three blocks last; fixed widths keep the whole strip inside its 765 points.
constexpr Key kKeys[] = {
    {"\u2190", 34, Action::MoveLeft}, {"\u2192", 34, Action::MoveRight}, {"Tab", 40, Action::Tab},
    {"$", 26, Action::Type},          {"->", 32, Action::Type},          {"=>", 32, Action::Type},
    {";", 26, Action::Type},          {"'", 26, Action::Type},           {"\"", 26, Action::Type},
    {"(", 26, Action::Type},          {")", 26, Action::Type},           {"{", 26, Action::Type},
    {"}", 26, Action::Type},          {"[", 26, Action::Type},           {"]", 26, Action::Type},
    {"<", 26, Action::Type},          {">", 26, Action::Type},           {"=", 26, Action::Type},
    {"!", 26, Action::Type},          {"&", 26, Action::Type},           {"|", 26, Action::Type},
    {"if", 30, Action::Type},         {"for", 36, Action::Type},         {"foreach", 60, Action::Type},
};
// The 24 widths add up to 714, the 23 gaps to 46 and the two side margins to 4: 764 of the 765 in
// ContentWidth. A new or wider key needs ContentWidth raised too.
constexpr int kMargin = 2;
constexpr int kSpacing = 2;

// What the button shows: its text without the shortcut markers ("&&" shows as "&").
QString titleLabelText(const QAbstractButton *button)
{
    const QString text = button->text();
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The marker is skipped and the character after it taken as it is, so "&&" gives one "&".
        // An "&" at the very end has nothing to mark and is kept.
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        shown += text[i];
    }
    return shown;
}

} // namespace

KTAccessoryViewController::KTAccessoryViewController(QWidget *parent) : QWidget(parent)
{
    m_scrollView = new QScrollArea(this);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setFocusPolicy(Qt::NoFocus);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollView->setWidgetResizable(false);
    // The row's own background shows through the strip.
    m_scrollView->viewport()->setAutoFillBackground(false);

    // Created without a parent; setWidget() below hands it to the scroll area, which then owns it.
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    content->setFixedSize(ContentWidth, ContentHeight);
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    row->setSpacing(kSpacing);
    for (const Key &key : kKeys) {
        // A lone "&" would be taken for a shortcut marker and not shown.
        auto *button = new KTThemedButton(QString::fromUtf8(key.title).replace(u'&', QStringLiteral("&&")), content);
        // The text view keeps the focus: a tap on the row must not end the editing.
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(key.width, ContentHeight - 2 * kMargin);
        row->addWidget(button);
        m_buttons << button;
        switch (key.action) {
        case Action::MoveLeft:
            m_moveLeftButton = button;
            // The timer and the flag are passed as pointers to members, so each arrow has its own
            // pair and the two can't disturb each other.
            attachHold(button, &m_leftHoldTimer, &m_leftHeld, &KTAccessoryViewController::holdLeft,
                       &KTAccessoryViewController::moveBackward);
            break;
        case Action::MoveRight:
            m_moveRightButton = button;
            attachHold(button, &m_rightHoldTimer, &m_rightHeld, &KTAccessoryViewController::holdRight,
                       &KTAccessoryViewController::moveForward);
            break;
        case Action::Tab:
            m_tabButton = button;
            connect(button, &QAbstractButton::clicked, this, &KTAccessoryViewController::typeTab);
            break;
        case Action::Type:
            // The title is read from the button at the click, not stored here.
            connect(button, &QAbstractButton::clicked, this, [this, button] { typeButtonTitle(button); });
            break;
        }
    }
    // Takes up the spare width, so the buttons stay packed to the left.
    row->addStretch(1);
    m_scrollView->setWidget(content);
    // setWidget() makes it opaque; the row's own colour is to show through.
    content->setAutoFillBackground(false);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scrollView);

    for (QTimer *t : {&m_moveLeftTimer, &m_moveRightTimer}) {
        t->setInterval(RepeatIntervalMs);
        t->setTimerType(Qt::PreciseTimer);
    }
    connect(&m_moveLeftTimer, &QTimer::timeout, this, &KTAccessoryViewController::moveBackward);
    connect(&m_moveRightTimer, &QTimer::timeout, this, &KTAccessoryViewController::moveForward);

    NotificationCenter::defaultCenter().addObserver(KTKeys::kThemeChanged, this,
                                                    [this](const QVariant &) { configureForTheme(); });
    // The observer reports only later changes, so the first colour has to be set here.
    configureForTheme();
}

KTAccessoryViewController::~KTAccessoryViewController() = default;

// A press starts the hold delay; held that long, the repetition begins and the release that
// ends it is no tap. A shorter press is a tap: one move.
void KTAccessoryViewController::attachHold(QAbstractButton *button, QTimer *holdTimer, bool *held,
                                           void (KTAccessoryViewController::*hold)(Hold),
                                           void (KTAccessoryViewController::*tap)())
{
    holdTimer->setSingleShot(true);
    holdTimer->setInterval(HoldDelayMs);
    holdTimer->setTimerType(Qt::PreciseTimer);
    // With the delay at 1000 ms and the interval at 100 ms, a release after 400 ms stops this
    // timer first and the click makes one move. A release after 1550 ms comes after repeated moves
    // from about 1100 ms on, and its click is ignored.
    connect(holdTimer, &QTimer::timeout, this, [this, held, hold] {
        *held = true;
        (this->*hold)(Hold::Began);
    });
    // The flag stays true after a long press, so each press has to reset it, or the next tap would
    // be ignored.
    connect(button, &QAbstractButton::pressed, this, [held, holdTimer] {
        *held = false;
        holdTimer->start();
    });
    // Qt also emits released() when the pointer is dragged off the pressed button, so the
    // repetition ends there even though no click follows.
    connect(button, &QAbstractButton::released, this, [this, holdTimer, held, hold] {
        holdTimer->stop();
        if (*held)
            (this->*hold)(Hold::Ended);
    });
    // Emitted after released(), so `held` still tells a long press from a tap.
    connect(button, &QAbstractButton::clicked, this, [this, held, tap] {
        if (!*held)
            (this->*tap)();
    });
}

void KTAccessoryViewController::holdLeft(Hold state)
{
    // A timer that is already running is left alone, since start() would begin its interval again.
    if (state == Hold::Began) {
        if (!m_moveLeftTimer.isActive())
            m_moveLeftTimer.start();
    } else {
        m_moveLeftTimer.stop();
    }
}

void KTAccessoryViewController::holdRight(Hold state)
{
    if (state == Hold::Began) {
        if (!m_moveRightTimer.isActive())
            m_moveRightTimer.start();
    } else {
        m_moveRightTimer.stop();
    }
}

// The hold timers are stopped as well: one still pending would otherwise start the repetition
// after the strip has gone.
void KTAccessoryViewController::stopRepeating()
{
    m_leftHoldTimer.stop();
    m_rightHoldTimer.stop();
    m_moveLeftTimer.stop();
    m_moveRightTimer.stop();
}

// Compares the shown text, so "&" finds the button whose stored text is "&&". Returns null when no
// title matches exactly.
KTThemedButton *KTAccessoryViewController::buttonTitled(const QString &title) const
{
    for (KTThemedButton *b : m_buttons)
        if (titleLabelText(b) == title)
            return b;
    return nullptr;
}

void KTAccessoryViewController::configureForTheme()
{
    const bool light = UserDefaults::standard().boolForKey(KTKeys::kLightThemeEnabled);
    const float white = light ? 0.85f : 0.12f;
    m_background = QColor::fromRgbF(white, white, white, 0.9f);
    // The colour is only stored above; paintEvent() applies it at the next repaint.
    update();
}

void KTAccessoryViewController::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_background);
}

void KTAccessoryViewController::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    m_scrollView->horizontalScrollBar()->setValue(0);
}

void KTAccessoryViewController::hideEvent(QHideEvent *e)
{
    QWidget::hideEvent(e);
    stopRepeating();
}

// At 765 or wider the answer is 40; from 764 down the scroll bar's height is added, so the bar
// doesn't cover the buttons.
int KTAccessoryViewController::heightForWidth(int width) const
{
    if (width >= ContentWidth)
        return ContentHeight;
    return ContentHeight + m_scrollView->horizontalScrollBar()->sizeHint().height();
}

QSize KTAccessoryViewController::sizeHint() const { return QSize(ContentWidth, ContentHeight); }

// The match is exact and case-sensitive. The snippets carry no indentation, and replaceSelection()
// leaves the caret behind their last brace.
QString KTAccessoryViewController::textForTitle(const QString &title)
{
    if (title == QLatin1String("if"))
        return QStringLiteral("if (  ) {\n\n} else {\n\n}");
    if (title == QLatin1String("for"))
        return QStringLiteral("for ($i=0; $i<10; $i++) {\n\n}");
    if (title == QLatin1String("foreach"))
        return QStringLiteral("foreach ($array as $value) {\n\n}");
    return title;
}

// Without a text view the result is a null cursor, so callers check the view first.
QTextCursor KTAccessoryViewController::textRangeFromRange(int location, int length) const
{
    if (!m_associatedTextView)
        return QTextCursor();
    QTextDocument *doc = m_associatedTextView->document();
    // characterCount() includes the final paragraph separator, so the last valid position is one
    // less. In a text of 10 characters, location 8 with length 5 covers 8 to 10, and location -3
    // starts at 0.
    const int end = doc->characterCount() - 1;
    const int start = std::clamp(location, 0, end);
    QTextCursor c(doc);
    c.setPosition(start);
    c.setPosition(std::clamp(start + std::max(0, length), start, end), QTextCursor::KeepAnchor);
    return c;
}

void KTAccessoryViewController::replaceSelection(const QString &text)
{
    QPlainTextEdit *view = m_associatedTextView;
    // The read-only test is needed because a QTextCursor edits the document directly, whatever the
    // view allows its user.
    if (!view || view->isReadOnly())
        return;
    const QTextCursor selection = view->textCursor();
    QTextCursor range = textRangeFromRange(selection.selectionStart(), selection.selectionEnd() - selection.selectionStart());
    // Inserting over a selection replaces it; with an empty selection the text is simply added at
    // the caret.
    range.insertText(text);
    // The insertion point stays after what was typed, as after typing it.
    view->setTextCursor(range);
    view->ensureCursorVisible();
}

void KTAccessoryViewController::typeButtonTitle(QAbstractButton *button)
{
    if (button)
        replaceSelection(textForTitle(titleLabelText(button)));
}

// Bypasses textForTitle(), which would type the word "Tab".
void KTAccessoryViewController::typeTab() { replaceSelection(QStringLiteral("\t")); }

// By one character as the caret moves, so a move never stops inside a character made of two
// units (an emoji), where typing would split it.
void KTAccessoryViewController::moveForward()
{
    QPlainTextEdit *view = m_associatedTextView;
    if (!view)
        return;
    // Starts from the selection's start, not the caret: with 3 to 7 selected the caret lands on 4.
    // At the end of the text movePosition() leaves it where it is.
    QTextCursor c = textRangeFromRange(view->textCursor().selectionStart(), 0);
    c.movePosition(QTextCursor::NextCharacter);
    view->setTextCursor(c);
    view->ensureCursorVisible();
}

void KTAccessoryViewController::moveBackward()
{
    QPlainTextEdit *view = m_associatedTextView;
    if (!view)
        return;
    // With 3 to 7 selected the caret lands on 2; at position 0 it stays there.
    QTextCursor c = textRangeFromRange(view->textCursor().selectionStart(), 0);
    c.movePosition(QTextCursor::PreviousCharacter);
    view->setTextCursor(c);
    view->ensureCursorVisible();
}
