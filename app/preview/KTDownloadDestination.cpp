#include "app/preview/KTDownloadDestination.h"

#include "app/preview/KTPreviewURL.h"
#include "app/server/KTWebServer.h"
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
    const QString folder = QFileInfo(mapped.toLocalFile()).path();
    if (!FilePath::isInside(folder, root) || !QFileInfo(folder).isDir())
        return std::nullopt;
    return folder;
}

bool itemExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink(); // a dangling link is taken too
}

} // namespace

namespace KTDownloadDestination {

QString folderForDownload(const QUrl &pageUrl, const QUrl &downloadUrl, const QString &root)
{
    const QString cleanRoot = QDir::cleanPath(root);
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
    last.replace(QLatin1Char('\\'), QLatin1Char('/'));
    last = last.section(QLatin1Char('/'), -1);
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
    if (!itemExists(folder + QLatin1Char('/') + name))
        return name;
    const FilePath::ExtensionSplit split = FilePath::splitExtension(name);
    const QString extension = split.extension.isEmpty() ? QString() : QLatin1Char('.') + split.extension;
    for (qint64 n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1 %2%3").arg(split.base).arg(n).arg(extension);
        if (!itemExists(folder + QLatin1Char('/') + candidate))
            return candidate;
    }
}

bool destinationPath(const QUrl &pageUrl, const QUrl &downloadUrl, const QString &root, const QString &suggested,
                     QString *path, QString *error)
{
    QString name;
    if (!fileNameFromSuggestion(suggested, &name, error))
        return false;
    const QString folder = folderForDownload(pageUrl, downloadUrl, root);
    if (path)
        *path = folder + QLatin1Char('/') + firstFreeName(folder, name);
    return true;
}

} // namespace KTDownloadDestination
