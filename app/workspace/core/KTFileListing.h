#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// How the file browser reads a folder and decides which row to select after a change.
namespace KTFileListing {

// Every entry of the folder, hidden ones included, in the order the file system yields them;
// nothing when the folder cannot be read.
std::optional<QStringList> contentsOfFolder(const QString &path);

// The same entries sorted case-insensitively in the user's locale, folders and files mixed.
std::optional<QStringList> sortedContentsOfFolder(const QString &path);
void sortNames(QStringList &names);

// True only for a real folder: a symbolic link (to a folder or not) and an item whose
// attributes cannot be read count as files.
bool isFolder(const QString &path);

// dir + "/" + name, without doubling a trailing slash.
QString appendingComponent(const QString &dir, const QString &name);

// Lower-cased extension of the last path component; empty when it has none.
QString extensionOf(const QString &name);

// The name to select after a change: the name the change asked for, else the name of the
// file open in the editor, else the name at the old row of the old listing.
QString itemToSelect(const QString &requested, const QString &pathOfOpenFile,
                     const QStringList &oldListing, int oldRow);

// The row that names the item (exact match), else the old row clamped to the last row.
// -1 for an empty listing.
int rowToSelect(const QStringList &listing, const QString &item, int oldRow);

} // namespace KTFileListing
