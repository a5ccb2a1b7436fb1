#pragma once

#include <QColor>
#include <QImage>

// The image blur routine behind the busy overlay: a Gaussian-like box blur, a saturation change
// and a tint laid over the result. Pure function of its inputs; safe on any thread.
class ImageBlur {
public:
    // Answers a new image of the same size (premultiplied ARGB32), or a null image for a null or
    // empty input. blurRadius is in device-independent pixels (0: no blur). saturationDeltaFactor
    // multiplies the saturation (1: unchanged, 0: grey). tintColor (invalid or fully transparent:
    // none) is laid over the whole result. With a mask, the blurred and saturated picture shows
    // only where the mask covers (its alpha; grey level for masks without alpha, scaled to the
    // image) and the original shows elsewhere.
    static QImage apply(const QImage &image, qreal blurRadius, const QColor &tintColor,
                        qreal saturationDeltaFactor, const QImage &maskImage = QImage());

    // The box width used for one of the three passes of a blur of the given radius in pixels;
    // 0 or 1 means no blur. Always odd, so the box is centred on the pixel.
    static int boxSizeForRadius(qreal radiusInPixels);
};
