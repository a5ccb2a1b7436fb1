/*
 * Turns a picture into a blurred, recoloured and tinted copy by working directly on 32-bit
 * premultiplied pixels. apply converts the input, keeps one untouched copy and sends another
 * through boxBlur and then saturate, which both rewrite their image in place. With a mask, the
 * treated copy is cut to the mask's coverage and painted over the untouched one; the tint goes on
 * last. The pixel helpers read rows as QRgb, so the conversion has to come first.
 */
#include "platform/ImageBlur.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// One box pass along a line of `count` pixels, `stride` pixels apart; edges repeat the border
// pixel. Channels are blurred separately in premultiplied form, so colours don't bleed from
// transparent pixels.
void boxLine(const QRgb *src, QRgb *dst, int count, int stride, int box)
{
    // Needs an odd box, a count of at least 1, and src and dst that don't overlap: the window
    // still reads pixels whose results are already written.
    const int half = box / 2;
    auto at = [&](int i) { return src[static_cast<qsizetype>(std::clamp(i, 0, count - 1)) * stride]; };
    std::uint32_t a = 0, r = 0, g = 0, b = 0;
    // Fills the window for pixel 0: with count 3 and box 5 it sums pixels 0, 0, 0, 1, 2. Each
    // later step adds one pixel and drops one, so the cost per pixel doesn't grow with the box.
    for (int i = -half; i <= half; ++i) {
        const QRgb p = at(i);
        a += qAlpha(p); r += qRed(p); g += qGreen(p); b += qBlue(p);
    }
    // Adding half the divisor rounds to nearest: with box 5, a sum of 13 gives 15 / 5 = 3.
    const std::uint32_t d = static_cast<std::uint32_t>(box), round = d / 2;
    for (int x = 0; x < count; ++x) {
        dst[static_cast<qsizetype>(x) * stride] =
            qRgba(static_cast<int>((r + round) / d), static_cast<int>((g + round) / d),
                  static_cast<int>((b + round) / d), static_cast<int>((a + round) / d));
        const QRgb in = at(x + half + 1), out = at(x - half);
        // A negative difference wraps in unsigned arithmetic, yet the sum comes out right because
        // the true total is never below zero.
        a += qAlpha(in) - qAlpha(out);
        r += qRed(in) - qRed(out);
        g += qGreen(in) - qGreen(out);
        b += qBlue(in) - qBlue(out);
    }
}

void boxBlur(QImage &img, int box)
{
    const int w = img.width(), h = img.height();
    const int rowStride = static_cast<int>(img.bytesPerLine() / 4);
    std::vector<QRgb> tmp(static_cast<size_t>(rowStride) * static_cast<size_t>(h));
    auto *pix = reinterpret_cast<QRgb *>(img.bits());
    // Three passes of the same box approximate a Gaussian closely.
    for (int pass = 0; pass < 3; ++pass) {
        // Rows go into tmp and columns come back into pix, so each pass ends with its result in
        // the image.
        for (int y = 0; y < h; ++y)
            boxLine(pix + static_cast<qsizetype>(y) * rowStride, tmp.data() + static_cast<qsizetype>(y) * rowStride, w, 1, box);
        for (int x = 0; x < w; ++x)
            boxLine(tmp.data() + x, pix + x, h, rowStride, box);
    }
}

void saturate(QImage &img, qreal s)
{
    // Luminance weights of Rec. 709; grey stays grey whatever the factor.
    constexpr qreal wr = 0.2126, wg = 0.7152, wb = 0.0722;
    // Each row of the matrix sums to 1, so equal channels keep their value.
    const qreal m[3][3] = {
        {wr + (1 - wr) * s, wg * (1 - s), wb * (1 - s)},
        {wr * (1 - s), wg + (1 - wg) * s, wb * (1 - s)},
        {wr * (1 - s), wg * (1 - s), wb + (1 - wb) * s},
    };
    for (int y = 0; y < img.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = line[x];
            const int a = qAlpha(p);
            const qreal c[3] = {qreal(qRed(p)), qreal(qGreen(p)), qreal(qBlue(p))};
            // A premultiplied colour may not exceed its alpha, hence the clamp: opaque red at
            // factor 1.8 works out at about 416 red and -43 green, stored as 255 and 0.
            int out[3];
            for (int i = 0; i < 3; ++i)
                out[i] = std::clamp(static_cast<int>(std::lround(m[i][0] * c[0] + m[i][1] * c[1] + m[i][2] * c[2])), 0, a);
            line[x] = qRgba(out[0], out[1], out[2], a);
        }
    }
}

} // namespace

int ImageBlur::boxSizeForRadius(qreal radiusInPixels)
{
    // Written as a negation so that NaN gives 0 too.
    if (!(radiusInPixels > 0))
        return 0;
    // Box width that makes three passes match a Gaussian of this standard deviation.
    int d = static_cast<int>(std::floor(radiusInPixels * 3.0 * std::sqrt(2.0 * M_PI) / 4.0 + 0.5));
    // Radius 2 gives floor(4.26) = 4, widened to 5.
    if (d % 2 == 0)
        ++d;
    return d;
}

QImage ImageBlur::apply(const QImage &image, qreal blurRadius, const QColor &tintColor,
                        qreal saturationDeltaFactor, const QImage &maskImage)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return QImage();

    // Work in device pixels; the ratio goes back on at the end.
    QImage input = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    input.setDevicePixelRatio(1);
    QImage effect = input;
    effect.detach();

    const int box = boxSizeForRadius(blurRadius * image.devicePixelRatio());
    if (box > 1)
        boxBlur(effect, box);
    if (std::abs(saturationDeltaFactor - 1.0) > 1e-6)
        saturate(effect, saturationDeltaFactor);

    QImage result;
    if (!maskImage.isNull()) {
        // Effect only where the mask covers; the original elsewhere.
        QImage mask = maskImage.scaled(input.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        mask.setDevicePixelRatio(1);
        if (!mask.hasAlphaChannel()) {
            // Grey level becomes alpha byte for byte. The copy goes row by row because the two
            // formats' scan lines may be padded.
            const QImage grey = mask.convertToFormat(QImage::Format_Grayscale8);
            mask = QImage(grey.size(), QImage::Format_Alpha8);
            for (int y = 0; y < grey.height(); ++y)
                std::copy_n(grey.constScanLine(y), grey.width(), mask.scanLine(y));
        }
        QPainter mp(&effect);
        // Scales each effect pixel by the mask's alpha, so the normal drawing below blends it over
        // the original.
        mp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        mp.drawImage(0, 0, mask);
        mp.end();
        result = input;
        result.detach();
        QPainter rp(&result);
        rp.drawImage(0, 0, effect);
    } else {
        result = effect;
    }

    if (tintColor.isValid() && tintColor.alpha() > 0) {
        QPainter tp(&result);
        tp.fillRect(result.rect(), tintColor);
    }
    result.setDevicePixelRatio(image.devicePixelRatio());
    return result;
}
