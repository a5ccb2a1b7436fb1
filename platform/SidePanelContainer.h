#pragma once

#include <QPointer>
#include <QWidget>

class QPropertyAnimation;

// A front view and a left panel. The panel slides in from the left edge and the front view
// makes room for it (it stays fully usable while the panel is shown); sliding it out gives the
// front view the whole width again. There is no drag gesture: the panel moves only when asked.
class SidePanelContainer : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int revealedWidth READ revealedWidth WRITE setRevealedWidth)
public:
    enum class Side { Front, Left };

    SidePanelContainer(QWidget *front, QWidget *left, QWidget *parent = nullptr);

    QWidget *frontWidget() const { return m_front; }
    QWidget *leftWidget() const { return m_left; }
    // The container takes ownership; the widget replaced is deleted.
    void setFrontWidget(QWidget *front);
    void setLeftWidget(QWidget *left);

    // The side that has the focus: Left while the panel is shown (or sliding in), else Front.
    Side focusedSide() const { return m_side; }
    QWidget *focusedWidget() const;
    bool isLeftPanelShown() const { return m_side == Side::Left; }

    // Brings the given side forward: Left shows the panel, Front hides it.
    void showSide(Side side, bool animated = true);
    // The same for the front or the left widget; any other widget is ignored.
    void bringForward(QWidget *widget, bool animated = true);
    void toggleLeftPanel(bool animated = true);

    // Fixes the left panel's width range for the given panel widget (the current panel only);
    // the panel takes its width from the range, as close to its size hint as it allows.
    void setLeftPanelWidthRange(QWidget *panel, int minimum, int maximum);
    int leftPanelWidth() const;

    // The part of the panel's width that is on screen (0 hidden, leftPanelWidth() shown).
    int revealedWidth() const { return m_revealed; }
    void setRevealedWidth(int width);

    bool isAnimating() const;
    static constexpr int kSlideMs = 250;

signals:
    void focusedSideChanged(SidePanelContainer::Side side);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutChildren();

    QPointer<QWidget> m_front;
    QPointer<QWidget> m_left;
    Side m_side = Side::Front;
    int m_revealed = 0;
    int m_minWidth = 260;
    int m_maxWidth = 260;
    QPropertyAnimation *m_animation = nullptr;
};
