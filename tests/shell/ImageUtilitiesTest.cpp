/*
 * Checks the KTSnapshot image helpers on small pictures painted in memory, so that each expected
 * pixel can be worked out by hand. The season tests go from a date to a picture name and then to
 * the bundled picture itself. The others build an image, pass it through one helper and read
 * single pixels back. Sizes, scale and null results are checked too, because a caller sees these
 * as much as the colours.
 */
#include "app/shell/KTSnapshot.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace {

// A new QImage holds undefined pixels, so it is filled before any test reads it.
QImage filled(int w, int h, QColor colour, QImage::Format format = QImage::Format_ARGB32)
{
    QImage image(w, h, format);
    image.fill(colour);
    return image;
}

} // namespace

TEST(ImageUtilities, SeasonsChangeOnTheirFirstDays)
{
    // The rows sit on both sides of the season changes. Winter runs over the new year, from 15
    // November to the end of February, so it needs rows at both ends of the calendar. The year
    // 2024 is a leap year, which makes 29 February a valid date.
    const struct {
        int month, day;
        const char *picture;
    } cases[] = {
        {1, 1, "background_winter.jpg"},   {2, 29, "background_winter.jpg"}, {3, 1, "background_spring.jpg"},
        {5, 31, "background_spring.jpg"},  {6, 1, "background_summer.jpg"},  {8, 31, "background_summer.jpg"},
        {9, 1, "background_autumn.jpg"},   {11, 14, "background_autumn.jpg"}, {11, 15, "background_winter.jpg"},
        {12, 31, "background_winter.jpg"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KTSnapshot::seasonalBackgroundImageName(QDate(2024, c.month, c.day)), QLatin1String(c.picture))
            << c.day << "." << c.month;
}

TEST(ImageUtilities, TodaysPictureComesFromTheBundle)
{
    const QImage picture = KTSnapshot::seasonalBackgroundImage();
    ASSERT_FALSE(picture.isNull());
    EXPECT_GE(picture.width(), 800);
}

TEST(ImageUtilities, CropCountsInPointsOnADoubleScaleImage)
{
    QImage image = filled(100, 100, Qt::white);
    image.setPixelColor(20, 20, Qt::red);   // the cut's first pixel
    image.setPixelColor(39, 39, Qt::blue);  // its last
    image.setPixelColor(40, 40, Qt::green); // just outside
    image.setDevicePixelRatio(2);

    // The rectangle is in points and the scale is 2, so 10 to 30 points means pixels 20 to 59, a
    // cut of 40 by 40. Pixel (39, 39) of the image therefore lands at (19, 19).
    const QImage cut = KTSnapshot::crop(image, QRectF(10, 10, 20, 20));
    ASSERT_EQ(cut.size(), QSize(40, 40));
    EXPECT_EQ(cut.devicePixelRatio(), 2);
    EXPECT_EQ(cut.deviceIndependentSize(), QSizeF(20, 20));
    EXPECT_EQ(cut.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(cut.pixelColor(19, 19), QColor(Qt::blue));
    EXPECT_EQ(image.size(), QSize(100, 100)); // the original is untouched

    // 60 points is pixel 120, past the 100 pixels the image has.
    EXPECT_TRUE(KTSnapshot::crop(image, QRectF(60, 60, 10, 10)).isNull()); // wholly outside
}

TEST(ImageUtilities, ColoursOfAnImageReadRedAsRed)
{
    // Qt's usual ARGB32 keeps blue in the first byte; the answer must not depend on that.
    for (QImage::Format format : {QImage::Format_RGBA8888, QImage::Format_ARGB32, QImage::Format_RGB32}) {
        const QImage red = filled(1, 1, QColor(255, 0, 0), format);
        EXPECT_EQ(KTSnapshot::averageColor(red), QColor(255, 0, 0)) << format;
        EXPECT_EQ(KTSnapshot::mergedColor(red), QColor(255, 0, 0)) << format;
    }
    // One red and one blue pixel average to (1 + 0) / 2 = 0.5 in both channels. Eight bits can't
    // hold 0.5 exactly (127/255 is 0.498), hence the tolerance.
    QImage halves = filled(2, 1, Qt::red);
    halves.setPixelColor(1, 0, Qt::blue);
    const QColor average = KTSnapshot::averageColor(halves);
    EXPECT_NEAR(average.redF(), 0.5, 0.01);
    EXPECT_NEAR(average.greenF(), 0.0, 0.01);
    EXPECT_NEAR(average.blueF(), 0.5, 0.01);
    EXPECT_NEAR(KTSnapshot::mergedColor(halves).redF(), 0.5, 0.02);
    EXPECT_NEAR(KTSnapshot::mergedColor(halves).blueF(), 0.5, 0.02);
}

TEST(ImageUtilities, EmptyImagesReduceToBlackWithoutDividingByZero)
{
    // The expected value is a valid opaque black; a default QColor is invalid and would not
    // compare equal to it.
    EXPECT_EQ(KTSnapshot::averageColor(QImage()), QColor(Qt::black));
    EXPECT_EQ(KTSnapshot::averageColor(QImage(0, 5, QImage::Format_ARGB32)), QColor(Qt::black));
    EXPECT_EQ(KTSnapshot::mergedColor(QImage()), QColor(Qt::black));
}

TEST(ImageUtilities, TintKeepsTheShapeInOneColour)
{
    // Four pixels cover the cases: clear, opaque, half transparent, clear.
    QImage shape = filled(4, 1, Qt::transparent, QImage::Format_ARGB32_Premultiplied);
    shape.setPixelColor(1, 0, QColor(10, 200, 30));
    shape.setPixelColor(2, 0, QColor(200, 10, 30, 128));
    shape.setDevicePixelRatio(2);

    const QImage tinted = KTSnapshot::applyTintWithColour(shape, QColor(0, 0, 255));
    EXPECT_EQ(tinted.devicePixelRatio(), 2);
    EXPECT_EQ(tinted.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(tinted.pixelColor(1, 0), QColor(0, 0, 255));
    // Alpha may be off by one from rounding in premultiplied storage.
    EXPECT_NEAR(tinted.pixelColor(2, 0).alpha(), 128, 1);
    EXPECT_EQ(tinted.pixelColor(2, 0).blue(), 255);
    EXPECT_EQ(tinted.pixelColor(3, 0).alpha(), 0);
}

TEST(ImageUtilities, SharperLightBlursNothingWhileTheOthersBlur)
{
    // A black half beside a white half: a blur carries light over the edge.
    QImage edge = filled(200, 20, Qt::black);
    // The temporary painter is destroyed at the semicolon, which ends painting before the image is
    // used.
    QPainter(&edge).fillRect(100, 0, 100, 20, Qt::white);

    const QImage sharp = KTSnapshot::applySharperLightEffect(edge);
    ASSERT_FALSE(sharp.isNull());
    // White at alpha 0.2 over black, right up to the edge.
    EXPECT_NEAR(sharp.pixelColor(99, 10).red(), 51, 1);
    // White over white stays 255, whereas a blur would pull in some black here.
    EXPECT_EQ(sharp.pixelColor(100, 10).red(), 255);

    for (const QImage &blurred : {KTSnapshot::applyGrayEffect(edge), KTSnapshot::applyBackgroundBlurEffect(edge),
                                  KTSnapshot::applyWhiteBlurBackgroundEffect(edge)}) {
        ASSERT_FALSE(blurred.isNull());
        EXPECT_EQ(blurred.size(), edge.size());
        // Pixel 99 touches the white half and pixel 60 lies 40 pixels away. Comparing the two
        // leaves out whatever tint the effect lays over both.
        EXPECT_GT(blurred.pixelColor(99, 10).red(), blurred.pixelColor(60, 10).red());
    }
    EXPECT_TRUE(KTSnapshot::applyGrayEffect(QImage()).isNull());
}
