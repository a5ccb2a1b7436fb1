/*
 * Decides which actions a path gets in its row menu and supplies the title, colour and icon for
 * each. The choice is made from the path on every call and nothing is stored, so the functions can
 * be called in any order. icon() takes its fill from colour(), so a changed colour shows in the
 * menu as well.
 */
#include "app/workspace/ui/KTFileRowActions.h"

#include "app/workspace/core/KTFileKinds.h"
#include "app/workspace/core/KTFileListing.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace KTFileRowActions {

QList<Action> leadingActions(const QString &path)
{
    if (KTFileListing::isFolder(path))
        return {Action::Rename, Action::Share};
    return {Action::Rename, Action::Share, Action::RunAsScript};
}

QList<Action> trailingActions(const QString &path)
{
    if (KTFileListing::isFolder(path))
        return {Action::Delete, Action::Zip, Action::Duplicate};
    if (KTFileKinds::isZip(path))
        return {Action::Delete, Action::Unzip, Action::Duplicate};
    return {Action::Delete, Action::Duplicate};
}

QString title(Action action)
{
    switch (action) {
    case Action::Rename: return QStringLiteral("Rename");
    case Action::Share: return QStringLiteral("Share");
    case Action::RunAsScript: return QStringLiteral("Run as script");
    case Action::Delete: return QStringLiteral("Delete");
    case Action::Zip: return QStringLiteral("Zip");
    case Action::Unzip: return QStringLiteral("unZip");
    case Action::Duplicate: return QStringLiteral("Duplicate");
    }
    // Reached only by a value outside the enum. The switch has no default label, so a compiler can
    // point out a newly added action that lacks a title.
    return QString();
}

QColor colour(Action action)
{
    switch (action) {
    case Action::Rename:
    case Action::Duplicate: return QColor::fromRgbF(0.1f, 0.6f, 1.0f);
    case Action::Share: return QColor::fromRgbF(0.4f, 0.4f, 0.45f);
    case Action::RunAsScript: return QColor::fromRgbF(0.4f, 0.8f, 0.4f);
    // The red that destructive actions take by default.
    case Action::Delete: return QColor::fromRgbF(1.0f, 0.23f, 0.19f);
    case Action::Zip:
    case Action::Unzip: return QColor::fromRgbF(1.0f, 0.5f, 0.0f);
    }
    return QColor();
}

QIcon icon(Action action)
{
    QIcon result;
    for (const int size : {16, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour(action));
        // The corners grow with the swatch: radius 3.2 at 16 pixels and 6.4 at 32.
        const qreal r = size / 5.0;
        p.drawRoundedRect(QRectF(0, 0, size, size), r, r);
        if (action == Action::Share) {
            QPainterPath arrow;
            arrow.moveTo(size * 0.22, size * 0.25);
            arrow.lineTo(size * 0.80, size * 0.50);
            arrow.lineTo(size * 0.22, size * 0.75);
            // The notch in the tail: at size 32 the tip lies at x 25.6, the tail's corners at 7.04
            // and the notch at 10.88.
            arrow.lineTo(size * 0.34, size * 0.50);
            arrow.closeSubpath();
            p.setBrush(Qt::white);
            p.drawPath(arrow);
        }
        // Painting has to end before the pixmap is copied into the icon.
        p.end();
        result.addPixmap(pixmap);
    }
    return result;
}

} // namespace KTFileRowActions
