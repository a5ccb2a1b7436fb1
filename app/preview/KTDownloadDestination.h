#pragma once

#include <QString>
#include <QUrl>

// Where a file that a page offers for download is saved: next to the page, under the name the
// page suggests, never outside the workspace and never over an existing item.
namespace KTDownloadDestination {

// The workspace folder of the first of the two addresses that the local server maps onto an
// existing folder inside root (the page that offered the download, then the download itself);
// root when neither does.
QString folderForDownload(const QUrl &pageUrl, const QUrl &downloadUrl, const QString &root);

// The suggested name's last path component; refuses a name that is empty, "." or "..".
bool fileNameFromSuggestion(const QString &suggested, QString *name, QString *error);

// name when no item of that name is in folder, else the first free "base 1.ext",
// "base 2.ext", ... (the workspace's naming rule for new items, over what the folder holds now).
QString firstFreeName(const QString &folder, const QString &name);

// All three: the absolute path the download is saved at. On failure answers false and says why
// in *error.
bool destinationPath(const QUrl &pageUrl, const QUrl &downloadUrl, const QString &root, const QString &suggested,
                     QString *path, QString *error);

} // namespace KTDownloadDestination
