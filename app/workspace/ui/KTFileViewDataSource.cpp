/*
 * Keeps one folder path and a list of names, and answers a view's questions from that pair.
 * setPath reads the names from the disk and passes them to setContent, the one place that changes
 * either field. data joins path and name when a role needs the full path.
 */
#include "app/workspace/ui/KTFileViewDataSource.h"

#include "app/workspace/core/KTFileListing.h"
#include "app/workspace/ui/KTFileViewCell.h"

KTFileViewDataSource::KTFileViewDataSource(QObject *parent) : QAbstractListModel(parent) {}

void KTFileViewDataSource::setPath(const QString &path)
{
    // An unreadable folder still becomes the current path, with an empty list of names.
    setContent(path, KTFileListing::contentsOfFolder(path).value_or(QStringList()));
}

void KTFileViewDataSource::setContent(const QString &path, const QStringList &names)
{
    // Both fields change inside the reset, so a view drops its old rows and never pairs a new name
    // with the old path.
    beginResetModel();
    m_path = path;
    m_names = names;
    endResetModel();
}

int KTFileViewDataSource::rowCount(const QModelIndex &parent) const
{
    // A valid parent is itself a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_names.size());
}

QVariant KTFileViewDataSource::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_names.size())
        return QVariant();
    const QString &name = m_names.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return name;
    case Qt::ForegroundRole:
        return KTFileViewCell::titleColour(name, false);
    case IsFolderRole:
        return KTFileListing::isFolder(KTFileListing::appendingComponent(m_path, name));
    case PathRole:
        return KTFileListing::appendingComponent(m_path, name);
    default:
        return QVariant();
    }
}

Qt::ItemFlags KTFileViewDataSource::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
