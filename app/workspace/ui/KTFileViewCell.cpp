/*
 * Paints one row of the file list: icon, name and, for folders, an arrow at the right edge. The
 * view passes in a model index; the name and the folder flag come from its roles, and the static
 * helpers turn the row rectangle and the selection state into places and colours. Nothing is kept
 * per row; the only lasting state is a cache of tinted icons.
 */
#include "app/workspace/ui/KTFileViewCell.h"

#include "app/workspace/core/KTFileKinds.h"
#include "app/workspace/core/KTFileListing.h"
#include "app/workspace/ui/KTFileViewDataSource.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

namespace {
constexpr int kIconSize = 22;

bool isTextKind(const QString &extension)
{
    return KTFileKinds::textFileExtensions().contains(extension);
}

// The folder and file symbols drawn as templates: only their shape counts, filled with the tint.
QPixmap templateIcon(bool folder, const QColor &tint, qreal dpr)
{
    // Shared by all rows and kept until the program ends. The key holds all that changes the
    // picture: kind, tint and pixel ratio, so a move to a screen with another scale makes a new
    // entry.
    static QHash<QString, QPixmap> cache;
    const QString key = QStringLiteral("%1/%2/%3").arg(folder).arg(tint.rgba()).arg(dpr);
    const auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    const QIcon icon = QApplication::style()->standardIcon(folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    QPixmap shape = icon.pixmap(QSize(kIconSize, kIconSize), dpr);
    QPixmap tinted(shape.size());
    tinted.setDevicePixelRatio(shape.devicePixelRatio());
    tinted.fill(Qt::transparent);
    QPainter p(&tinted);
    p.drawPixmap(0, 0, shape);
    // SourceIn keeps the alpha of the shape already drawn and replaces its colour, so the fill
    // shows only where the icon has pixels.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(tinted.rect(), tint);
    // Painting has to end before the pixmap is copied into the cache.
    p.end();
    cache.insert(key, tinted);
    return tinted;
}
} // namespace

KTFileViewCell::KTFileViewCell(QObject *parent) : QStyledItemDelegate(parent) {}

QColor KTFileViewCell::selectedBackgroundColour() { return QColor::fromRgbF(0.1f, 0.35f, 0.8f); }

QColor KTFileViewCell::titleColour(const QString &name, bool selected)
{
    if (selected)
        return QColor::fromRgbF(1, 1, 1);
    // Selection was settled above, so these colours apply to unselected rows only.
    const QString ext = KTFileListing::extensionOf(name);
    // By name only: a folder called lib.php looks like a PHP file.
    if (ext == QLatin1String("php") || ext == QLatin1String("inc"))
        return QColor::fromRgbF(0.6f, 0.7f, 0.8f);
    if (isTextKind(ext))
        return QColor::fromRgbF(1, 1, 1);
    return QColor::fromRgbF(0.5f, 0.5f, 0.5f);
}

QColor KTFileViewCell::iconTint(bool selected)
{
    return selected ? QColor::fromRgbF(1, 1, 1) : QColor::fromRgbF(0.3f, 0.3f, 0.3f);
}

QRect KTFileViewCell::iconRect(const QRect &row)
{
    return QRect(row.left() + 12, row.top() + (row.height() - kIconSize) / 2, kIconSize, kIconSize);
}

QRect KTFileViewCell::titleRect(const QRect &row)
{
    const int left = row.left() + 12 + kIconSize + 10;
    // For a row from x = 0 to 259 the title starts at 44 and is 187 wide, ending before the
    // arrow's box at 235. Files leave the same gap. A very narrow row gives width 0, not a
    // negative one.
    return QRect(left, row.top(), std::max(0, row.right() - 28 - left), row.height());
}

QRect KTFileViewCell::folderIndicatorRect(const QRect &row)
{
    return QRect(row.right() - 24, row.top(), 16, row.height());
}

void KTFileViewCell::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    const QString name = index.data(Qt::DisplayRole).toString();
    const bool folder = index.data(KTFileViewDataSource::IsFolderRole).toBool();
    const QRect row = option.rect;

    painter->save();
    if (selected)
        painter->fillRect(row, selectedBackgroundColour());
    // The row whose menu is open.
    const QVariant menuRow = option.widget ? option.widget->property("menuRow") : QVariant();
    // An unset property converts to 0, so without the validity check row 0 would get the frame.
    if (menuRow.isValid() && menuRow.toInt() == index.row()) {
        painter->setPen(QPen(selectedBackgroundColour().lighter(140), 2));
        painter->drawRect(row.adjusted(1, 1, -1, -1));
    }

    const QPixmap icon = templateIcon(folder, iconTint(selected), painter->device()->devicePixelRatioF());
    painter->drawPixmap(iconRect(row), icon);

    QFont font = option.font;
    font.setPixelSize(15);
    painter->setFont(font);
    painter->setPen(titleColour(name, selected));
    const QRect title = titleRect(row);
    painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(font).elidedText(name, Qt::ElideMiddle, title.width()));

    if (folder) {
        QFont arrow = font;
        arrow.setPixelSize(20);
        painter->setFont(arrow);
        painter->setPen(selected ? QColor::fromRgbF(1, 1, 1) : QColor::fromRgbF(0.5f, 0.5f, 0.5f));
        painter->drawText(folderIndicatorRect(row), Qt::AlignCenter, QStringLiteral("\u203A"));
    }
    // The view paints its other rows with this same painter, so pen and font must not leak out.
    painter->restore();
}

QSize KTFileViewCell::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Q_UNUSED(index);
    // The height is fixed, whatever the font or name.
    return QSize(option.rect.width(), kRowHeight);
}
