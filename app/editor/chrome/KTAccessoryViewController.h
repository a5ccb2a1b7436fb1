#pragma once

// The strip of buttons along the bottom of the editor while its text is being edited: left and
// right move the insertion point by one character (and keep moving while held), Tab types a tab,
// "if", "for" and "foreach" type a ready-made PHP block, and every other button types its own
// title. Every insertion goes through the text view's editing path like typing, so undo, the
// change report and the autosave follow it. The strip scrolls sideways when the editor is
// narrower than its buttons.

#include <QList>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <QTimer>
#include <QWidget>

class QAbstractButton;
class QScrollArea;
class KTThemedButton;

class KTAccessoryViewController : public QWidget {
    Q_OBJECT
public:
    explicit KTAccessoryViewController(QWidget *parent = nullptr);
    ~KTAccessoryViewController() override;

    // The text view that receives the row's input; set once by the editor.
    QPlainTextEdit *associatedTextView() const { return m_associatedTextView; }
    void setAssociatedTextView(QPlainTextEdit *view) { m_associatedTextView = view; }

    QScrollArea *scrollView() const { return m_scrollView; }
    QAbstractButton *moveLeftButton() const { return m_moveLeftButton; }
    QAbstractButton *moveRightButton() const { return m_moveRightButton; }
    QAbstractButton *tabButton() const { return m_tabButton; }
    // Every button of the strip in order, the move and tab buttons included.
    QList<KTThemedButton *> buttons() const { return m_buttons; }
    KTThemedButton *buttonTitled(const QString &title) const;

    // The repeat timers run only while their button is held past the hold delay.
    bool isRepeatingLeft() const { return m_moveLeftTimer.isActive(); }
    bool isRepeatingRight() const { return m_moveRightTimer.isActive(); }

    // White 0.85 (light) or 0.12 (dark), at alpha 0.9; observes "WQThemeChanged".
    void configureForTheme();
    QColor backgroundColour() const { return m_background; }

    // Types the button's title, or its PHP block for "if", "for" and "foreach", over the selection.
    void typeButtonTitle(QAbstractButton *button);
    // One character right or left from the selection's start, leaving an empty selection; the
    // insertion point never leaves the text.
    void moveForward();
    void moveBackward();
    // Types one tab character over the selection; never spaces.
    void typeTab();
    // The cursor that covers `length` positions from `location`, both kept inside the text.
    QTextCursor textRangeFromRange(int location, int length) const;

    // The text typed for a title: its snippet, or the title itself.
    static QString textForTitle(const QString &title);

    static constexpr int ContentWidth = 765;
    static constexpr int ContentHeight = 40;
    static constexpr int HoldDelayMs = 1000;
    static constexpr int RepeatIntervalMs = 100;

    // The height the strip needs at a width: room for its scroll bar when the buttons don't fit.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    // Each time the row comes into view the strip shows its first buttons.
    void showEvent(QShowEvent *e) override;
    // A row that goes away while a button is held stops moving.
    void hideEvent(QHideEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    // A press held for the hold delay begins, its release ends the repetition.
    enum class Hold { Began, Ended };
    void holdLeft(Hold state);
    void holdRight(Hold state);
    void attachHold(QAbstractButton *button, QTimer *holdTimer, bool *held, void (KTAccessoryViewController::*hold)(Hold),
                    void (KTAccessoryViewController::*tap)());
    void replaceSelection(const QString &text);
    void stopRepeating();

    QPointer<QPlainTextEdit> m_associatedTextView;
    QScrollArea *m_scrollView;
    QAbstractButton *m_moveLeftButton = nullptr;
    QAbstractButton *m_moveRightButton = nullptr;
    QAbstractButton *m_tabButton = nullptr;
    QList<KTThemedButton *> m_buttons;
    QTimer m_moveLeftTimer;
    QTimer m_moveRightTimer;
    // The long press: fires once the button was held for the hold delay.
    QTimer m_leftHoldTimer;
    QTimer m_rightHoldTimer;
    bool m_leftHeld = false;
    bool m_rightHeld = false;
    QColor m_background;
};
