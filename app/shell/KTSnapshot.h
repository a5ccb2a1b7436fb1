#pragma once

#include <QColor>
#include <QDate>
#include <QImage>
#include <QRectF>
#include <QString>

class QWidget;

// Pictures of widgets, for the busy overlay's background, and the app's own image operations.
// Every operation answers a new image and leaves its input as it is; "scale" is the image's
// device pixel ratio and rectangles are in device-independent pixels.
class KTSnapshot {
public:
    // Renders view at the image's origin on black, one pixel per logical pixel. The image has
    // the size of boundsView, or without one the size of view's window, the area the app
    // fills on the desktop.
    static QImage captureView(QWidget *view, QWidget *boundsView = nullptr);

    // The background picture of today's season (the bundle's "background_<season>.jpg").
    static QImage seasonalBackgroundImage();
    // Which picture a day gets: spring from 1 March, summer from 1 June, autumn from
    // 1 September, winter from 15 November to the end of February.
    static QString seasonalBackgroundImageName(const QDate &day);

    // The image's coverage (its alpha) in one solid colour.
    static QImage applyTintWithColour(const QImage &image, const QColor &colour);

    // The four preset effects over ImageBlur; a null image when the blur gives none.
    static QImage applySharperLightEffect(const QImage &image);
    static QImage applyWhiteBlurBackgroundEffect(const QImage &image);
    static QImage applyBackgroundBlurEffect(const QImage &image);
    static QImage applyGrayEffect(const QImage &image);

    // The part of the image inside rect (device-independent pixels), keeping the scale; the
    // rectangle is cut to the image.
    static QImage crop(const QImage &image, const QRectF &rect);

    // The mean of the red, green and blue channels over all pixels, alpha not weighed; opaque
    // black for an empty image.
    static QColor averageColor(const QImage &image);
    // The image drawn into a single pixel; opaque black for an empty image.
    static QColor mergedColor(const QImage &image);
};
