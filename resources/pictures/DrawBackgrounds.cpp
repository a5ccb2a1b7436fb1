// Draws the four seasonal background pictures into the folder named on the command line.
// Gradients and soft shapes from a fixed seed, so every build draws the same pictures.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <cstdio>
#include <random>

namespace {

// The sky runs from top to bottom, and shape is the one colour that a picture's glows share. The
// sizes are radii in pixels, so a maxSize of 60 gives a glow up to 120 pixels wide.
struct Season {
    const char *name;
    QColor top, bottom;   // the sky
    QColor shape;         // blossom, light, leaves or snow
    int shapes;
    double minSize, maxSize;
};

QImage draw(const Season &s)
{
    QImage image(1600, 1000, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, image.height());
    sky.setColorAt(0, s.top);
    sky.setColorAt(1, s.bottom);
    p.fillRect(image.rect(), sky);

    // The generator starts afresh in each call, so a picture depends only on its own Season and
    // not on the pictures drawn before it.
    std::mt19937 random(20240101u);
    std::uniform_real_distribution<double> x(0, image.width()), y(0, image.height()),
        size(s.minSize, s.maxSize), alpha(0.15, 0.55);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < s.shapes; ++i) {
        const QPointF centre(x(random), y(random));
        const double r = size(random);
        QColor inner = s.shape;
        inner.setAlphaF(float(alpha(random)));
        // The rim keeps the shape's own colour at zero alpha, so the glow fades out without
        // shifting towards another hue.
        QColor outer = s.shape;
        outer.setAlpha(0);
        QRadialGradient glow(centre, r);
        glow.setColorAt(0, inner);
        glow.setColorAt(1, outer);
        p.setBrush(glow);
        p.drawEllipse(centre, r, r);
    }
    // Painting must end before the image is handed back, so that no painter is still active on it.
    p.end();
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    // Qt picks its platform plugin while the application object is constructed, so this has to be
    // set first. With it the tool needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // loads the JPEG writer
    const Season seasons[] = {
        {"spring", QColor(0xbf, 0xe3, 0xf5), QColor(0xc9, 0xe8, 0xb0), QColor(0xff, 0xc8, 0xdc), 140, 8, 60},
        {"summer", QColor(0x3d, 0x8e, 0xd8), QColor(0xf6, 0xdf, 0x9a), QColor(0xff, 0xf4, 0xc0), 40, 40, 220},
        {"autumn", QColor(0xe8, 0x9a, 0x4a), QColor(0x7a, 0x3b, 0x1c), QColor(0xd9, 0x5b, 0x1a), 120, 10, 80},
        {"winter", QColor(0x55, 0x6f, 0x8f), QColor(0xdd, 0xe6, 0xf0), QColor(0xff, 0xff, 0xff), 260, 3, 18},
    };
    for (const Season &s : seasons) {
        const QString path = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/background_")
            + QLatin1String(s.name) + QStringLiteral(".jpg");
        // The first failed write ends the run with 1, and pictures already saved stay. A wrong
        // argument count gives 2.
        if (!draw(s).save(path, "JPEG", 85)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
