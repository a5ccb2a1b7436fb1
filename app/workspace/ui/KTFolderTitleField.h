#pragma once

// The file browser's title: the folder's name, never editable. A name too long for the field
// is cut in the middle with an ellipsis, as the rows cut theirs, and the whole name is the
// tooltip. text() is always the whole name.

#include <QLineEdit>

class KTFolderTitleField : public QLineEdit {
    Q_OBJECT
public:
    explicit KTFolderTitleField(QWidget *parent = nullptr);

    void setTitle(const QString &name);
    // What the field shows: the name, elided to the room it has.
    QString displayedText() const;

protected:
    void paintEvent(QPaintEvent *e) override;
};
