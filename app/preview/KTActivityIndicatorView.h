#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// The large spinner: twelve spokes, one brighter than the next, turning one step at a time.
// Drawn centred in its frame; hidden while stopped.
class KTActivityIndicatorView : public QWidget {
    Q_OBJECT
public:
    explicit KTActivityIndicatorView(QWidget *parent = nullptr);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_timer.isActive(); }

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    int step() const { return m_step; }

    static constexpr int kSpokes = 12;
    static constexpr int kDiameter = 37;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer m_timer;
    QColor m_color = Qt::white;
    int m_step = 0;
};
