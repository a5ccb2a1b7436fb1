/*
 * Works out the path for saving a download: a workspace folder taken from the page's or the
 * download's address, plus a cleaned file name that isn't in use there. Nothing is created on
 * disk, so the name is free only as of the moment it was chosen.
 */
#include "app/preview/KTDownloadDestination.h"

#include "app/server/KTWebServer.h"
#include "app/workspace/operations/KTFileOperations.h"
#include "platform/FilePath.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool isLocalServerURL(const QUrl &url)
{
    return url.scheme() == QLatin1String("http")
        && (url.host() == QLatin1String("127.0.0.1") || url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0);
}

std::optional<QString> workspaceFolderOf(const QUrl &url, const QString &root)
{
    if (!isLocalServerURL(url))
        return std::nullopt;
    const QUrl mapped = KTWebServer::transformedURLInRoot(url, root);
    if (!mapped.isLocalFile())
        return std::nullopt;
    // path() drops the last component, so a page mapped to blog/index.php under the root gives the
    // blog folder.
    const QString folder = QFileInfo(mapped.toLocalFile()).path();
    if (!FilePath::isInside(folder, root) || !QFileInfo(folder).isDir())
        return std::nullopt;
    return folder;
}

} // namespace

namespace KTDownloadDestination {

QString folderForDownload(const QUrl &pageUrl, const QUrl &downloadUrl, const QString &root)
{
    const QString cleanRoot = QDir::cleanPath(root);
    // The page comes first: a download it starts from another local folder is still saved beside
    // the page. The root is used when neither address leads to an existing folder inside it.
    for (const QUrl &url : {pageUrl, downloadUrl})
        if (std::optional<QString> folder = workspaceFolderOf(url, cleanRoot))
            return *folder;
    return cleanRoot;
}

bool fileNameFromSuggestion(const QString &suggested, QString *name, QString *error)
{
    // A page names the file, not where it goes: "../../x.php" or "a/b" keep only their last
    // part, so no suggestion leaves the folder.
    QString last = suggested;
    // Backslashes count as separators too, so "..\..\x.php" becomes "x.php".
    last.replace(QLatin1Char('\\'), QLatin1Char('/'));
    last = last.section(QLatin1Char('/'), -1);
    // A suggestion ending in a slash, such as "a/", leaves an empty last part and is refused here.
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String("..") || last.contains(QChar(0))) {
        if (error)
            *error = QStringLiteral("the page suggested no usable file name (“%1”)").arg(suggested);
        return false;
    }
    if (name)
        *name = last;
    return true;
}

QString firstFreeName(const QString &folder, const QString &name)
{
    // What is in the folder now, dangling links included (they are "system" entries).
    const QStringList taken = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const FilePath::ExtensionSplit split = FilePath::splitExtension(name);
    return KTFileOperations::nonDuplicateName(split.base, split.extension, taken);
}

bool destinationPath(const QUrl &pageUrl, const QUrl &downloadUrl, const QString &root, const QString &suggested,
                     QString *path, QString *error)
{
    QString name;
    // The name is checked first, so on failure *path stays untouched.
    if (!fileNameFromSuggestion(suggested, &name, error))
        return false;
    const QString folder = folderForDownload(pageUrl, downloadUrl, root);
    if (path)
        *path = folder + QLatin1Char('/') + firstFreeName(folder, name);
    return true;
}

} // namespace KTDownloadDestination
