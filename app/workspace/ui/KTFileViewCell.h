#pragma once

#include <QColor>
#include <QString>
#include <QStyledItemDelegate>

// The look of one row of the file list: icon, name and, for folders, an indicator on the
// right. The name's colour tells the kind: PHP sources stand out, other text kinds are white,
// everything the editor can't edit as text is grey.
class KTFileViewCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit KTFileViewCell(QObject *parent = nullptr);

    static constexpr int kRowHeight = 44;

    static QColor selectedBackgroundColour();           // RGB (0.1, 0.35, 0.8)
    static QColor titleColour(const QString &name, bool selected);
    static QColor iconTint(bool selected);
    // Where the parts of a row of the given rectangle go.
    static QRect iconRect(const QRect &row);
    static QRect titleRect(const QRect &row);
    static QRect folderIndicatorRect(const QRect &row);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
