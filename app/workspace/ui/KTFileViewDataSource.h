#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringList>

// One folder's entries as rows of a list. The file browser fills it with its sorted listing;
// the folder-change animation lets it list the folder being left with setPath.
class KTFileViewDataSource : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IsFolderRole = Qt::UserRole + 1, // bool, read from the disk each time it is asked
        PathRole,                        // absolute path of the entry
    };

    explicit KTFileViewDataSource(QObject *parent = nullptr);

    // Lists the folder as the file system yields it, unsorted; no rows when it can't be read.
    void setPath(const QString &path);
    // Shows the given names of that folder (already in the order wanted).
    void setContent(const QString &path, const QStringList &names);

    QString currentPath() const { return m_path; }
    QStringList currentContent() const { return m_names; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QString m_path;
    QStringList m_names;
};
