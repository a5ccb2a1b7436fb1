#pragma once

// Shows one image whole: centred, at its own size when it fits, else scaled down to fit with
// its proportions kept. The fit follows every resize, so the image is never cut off.

#include <QImage>
#include <QRect>
#include <QWidget>

class KTImageView : public QWidget {
    Q_OBJECT
public:
    explicit KTImageView(QWidget *parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    void clear() { setImage(QImage()); }
    // Where the image is drawn, in the view's coordinates (empty without an image).
    QRect displayedRect() const;
    // The size and position of `image` shown whole inside `room`.
    static QRect fitRect(const QSize &image, const QRect &room);

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    QImage m_image;
};
