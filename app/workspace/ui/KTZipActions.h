#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Zipping a folder into an archive beside it and unpacking an archive into a new folder beside
// it. Both claim their target on the calling (main) thread, so a second request for the same
// target is refused at once, then do the file work on the background queue behind the window's
// busy overlay, and back on the main queue dismiss it and announce the change.
namespace KTZipActions {

// The folder that holds folder, then its name + ".zip": 'site' gives 'site.zip', 'site.old'
// gives 'site.old.zip'.
QString archivePathForFolder(const QString &folder);
// The archive without its extension, beside it: 'site.zip' gives 'site', 'Backup.ZIP' 'Backup'.
QString targetFolderForArchive(const QString &archive);

// Zips folder into archivePathForFolder(folder). When that name is taken: the refusal dialog
// over `feedback` and nothing else. A failure during the work is logged and shown over
// `feedback`, and the unfinished archive is removed; symbolic links and special files are left
// out and logged.
void zipFolder(const QString &folder, QWidget *feedback);

// Unpacks archive into targetFolderForArchive(archive), a folder made for it. When that name
// is taken: the refusal dialog over `feedback` and nothing else. Entries that are not
// unpacked (unsafe names, links, names already taken) and failures are logged and shown over
// `feedback`; a target folder left empty is removed again.
void unzipFileAtPath(const QString &archive, QWidget *feedback);

} // namespace KTZipActions
