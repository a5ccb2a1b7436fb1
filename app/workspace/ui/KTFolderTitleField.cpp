#include "app/workspace/ui/KTFolderTitleField.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

KTFolderTitleField::KTFolderTitleField(QWidget *parent) : QLineEdit(parent) {}

void KTFolderTitleField::setTitle(const QString &name)
{
    setText(name);
    setToolTip(name);
}

QString KTFolderTitleField::displayedText() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect room = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    // The margin a line edit keeps either side of its text.
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, room.width() - 4);
}

void KTFolderTitleField::paintEvent(QPaintEvent *)
{
    // A line edit scrolls a long text instead of eliding it; the title is drawn here.
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    const QRect room = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(room, int(alignment()) | Qt::TextSingleLine, displayedText());
}
