/*
 * Image helpers that keep nothing between calls: they render widgets into pictures, choose a
 * background by date, tint, blur and crop images, and reduce an image to one colour. Source images
 * are left untouched and results are new ones. For a null image, tinting and cropping answer a
 * null image and the two colour functions answer black. The four effect functions are presets that
 * differ only in the numbers and tint they pass to ImageBlur::apply.
 */
#include "app/shell/KTSnapshot.h"

#include "platform/Bundle.h"
#include "platform/ImageBlur.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>

QImage KTSnapshot::captureView(QWidget *view, QWidget *boundsView)
{
    QSize size;
    if (boundsView)
        size = boundsView->size();
    else if (view)
        size = view->window()->size();
    // Covers a width or height of zero, and also both arguments being null, since a default QSize
    // counts as empty.
    if (size.isEmpty())
        return QImage();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // Whatever the view doesn't cover stays black: a 400 x 300 view in an 860 x 560 window is
    // drawn at the top left with black to its right and below.
    image.fill(Qt::black);
    if (view) {
        QPainter p(&image);
        view->render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    return image;
}

QString KTSnapshot::seasonalBackgroundImageName(const QDate &day)
{
    const int year = day.year();
    // Each range includes its first day and excludes its last: 31 May is spring and 1 June summer,
    // 14 November autumn and 15 November winter. Winter has no range of its own because it runs
    // across the turn of the year; it is what remains.
    if (day >= QDate(year, 3, 1) && day < QDate(year, 6, 1))
        return QStringLiteral("background_spring.jpg");
    if (day >= QDate(year, 6, 1) && day < QDate(year, 9, 1))
        return QStringLiteral("background_summer.jpg");
    if (day >= QDate(year, 9, 1) && day < QDate(year, 11, 15))
        return QStringLiteral("background_autumn.jpg");
    return QStringLiteral("background_winter.jpg");
}

QImage KTSnapshot::seasonalBackgroundImage()
{
    const QString path = Bundle::resourcePath(QStringLiteral("pictures/")
                                              + seasonalBackgroundImageName(QDate::currentDate()));
    return path.isEmpty() ? QImage() : QImage(path);
}

QImage KTSnapshot::applyTintWithColour(const QImage &image, const QColor &colour)
{
    if (image.isNull())
        return QImage();
    QImage result(image.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(colour);
    QPainter p(&result);
    // Keeps the colour only where the image covers, as much as it covers.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    QImage mask = image;
    // Makes the draw pixel for pixel. At a ratio of 2, a mask of 200 x 200 pixels would cover only
    // 100 x 100 of the result, and the colour outside it would be erased.
    mask.setDevicePixelRatio(1);
    p.drawImage(0, 0, mask);
    p.end();
    result.setDevicePixelRatio(image.devicePixelRatio());
    return result;
}

QImage KTSnapshot::applySharperLightEffect(const QImage &image)
{
    return ImageBlur::apply(image, 0, QColor::fromRgbF(1, 1, 1, 0.2f), 1.8);
}

QImage KTSnapshot::applyWhiteBlurBackgroundEffect(const QImage &image)
{
    return ImageBlur::apply(image, 50, QColor::fromRgbF(1, 1, 1, 0.95f), 1.8);
}

QImage KTSnapshot::applyBackgroundBlurEffect(const QImage &image)
{
    return ImageBlur::apply(image, 10, QColor::fromRgbF(1, 1, 1, 0.78f), 2.5);
}

QImage KTSnapshot::applyGrayEffect(const QImage &image)
{
    return ImageBlur::apply(image, 5, QColor::fromRgbF(0.65f, 0.65f, 0.65f, 0.7f), 1.8);
}

QImage KTSnapshot::crop(const QImage &image, const QRectF &rect)
{
    // rect is in logical units and the cut is made in pixels: at a ratio of 2, (10, 10, 50 x 20)
    // becomes (20, 20, 100 x 40). The result gets the same ratio back, so its logical size still
    // matches.
    const qreal scale = image.devicePixelRatio();
    QRectF pixels = rect;
    if (scale > 1)
        pixels = QRectF(rect.x() * scale, rect.y() * scale, rect.width() * scale, rect.height() * scale);
    // toAlignedRect() rounds outwards, so pixels touched only in part are included: from x 0.5
    // with width 10, the cut runs from 0 to 11. Parts outside the image are dropped, and a rect
    // wholly outside gives a null image.
    const QRect cut = pixels.toAlignedRect() & image.rect();
    if (cut.isEmpty())
        return QImage();
    QImage result = image.copy(cut);
    result.setDevicePixelRatio(scale);
    return result;
}

QColor KTSnapshot::averageColor(const QImage &image)
{
    const qint64 pixels = qint64(image.width()) * image.height();
    if (image.isNull() || pixels == 0)
        return QColor(Qt::black);
    // Bytes in red, green, blue, alpha order, whatever the image's own format.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    quint32 red = 0, green = 0, blue = 0;
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar *px = rgba.constScanLine(y);
        for (int x = 0; x < rgba.width(); ++x, px += 4) {
            red += px[0];
            green += px[1];
            blue += px[2];
        }
    }
    // Turns the sums into averages from 0 to 1. For two pixels with red 255 and 0, the sum is 255
    // and f is 1/510, giving 0.5. The caps absorb float rounding just above 1, which fromRgbF
    // would reject. Alpha isn't summed, so a transparent pixel counts with its stored colour.
    const float f = 1.0f / (float(rgba.width()) * 255.0f * float(rgba.height()));
    return QColor::fromRgbF(std::min(1.0f, f * red), std::min(1.0f, f * green), std::min(1.0f, f * blue), 1.0f);
}

QColor KTSnapshot::mergedColor(const QImage &image)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return QColor(Qt::black);
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    pixel.fill(Qt::transparent);
    QPainter p(&pixel);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // In premultiplied form each pixel weighs in by its alpha, so a fully transparent one adds
    // nothing of its colour, unlike in averageColor().
    QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    source.setDevicePixelRatio(1);
    // A smooth scale averages every pixel into the one, as a filtered draw into 1 x 1 does.
    p.drawImage(QRect(0, 0, 1, 1), source.scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    p.end();
    const QRgb c = pixel.pixel(0, 0);
    // Alpha is left out, so the colour returned is opaque.
    return QColor(qRed(c), qGreen(c), qBlue(c));
}
