/*
 * Takes items from outside into a workspace folder by copy or by move, one at a time or as a sweep
 * of the Documents folder. Both routes go through addItem, which refuses a taken name and a folder
 * put into itself before it hands the disk work to KTFileOperations. addFileToStore logs a failure
 * and posts the change notice on success; importDocumentsFolder posts none and answers the names
 * it moved.
 */
#include "app/workspace/operations/KTDocumentImport.h"

#include "app/workspace/core/KTFileListing.h"
#include "app/workspace/core/KTWorkspaceRoot.h"
#include "app/workspace/operations/KTFileOperations.h"
#include "platform/FilePath.h"
#include "platform/Log.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace KTDocumentImport {

namespace {

const QString kClassName = QStringLiteral("KTAppDelegate");

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString nameOf(const QString &path)
{
    const QStringList parts = FilePath::components(path);
    return parts.isEmpty() ? QString() : parts.last();
}

QString takenText(const QString &name)
{
    return QStringLiteral("An item with the name %1 already exists in the workspace. Please rename the existing item and try again.").arg(name);
}

bool exists(const QString &path)
{
    // lstat does not follow links, so a dangling link still counts as a taken name.
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

std::optional<QString> relativePathInside(const QString &path, const QString &root)
{
    // canonicalFilePath resolves links and is empty for a path that does not exist, hence the
    // empty test below.
    const QString p = QFileInfo(path).canonicalFilePath();
    const QString r = QFileInfo(root).canonicalFilePath();
    if (p.isEmpty() || r.isEmpty() || !FilePath::isInside(p, r))
        return std::nullopt;
    // With root /w, the path /w/a/b gives "a/b".
    return FilePath::components(p).mid(FilePath::components(r).size()).join(QLatin1Char('/'));
}

bool addItem(const QString &source, const QString &folder, bool createCopy, QString *error)
{
    const QString name = nameOf(source);
    const QString target = FilePath::appendingComponent(folder, name);
    // Checked early for the readable message; a name taken after this point is still refused by
    // the operation itself.
    if (exists(target)) {
        setError(error, takenText(name));
        return false;
    }
    struct stat st;
    if (::lstat(QFile::encodeName(source).constData(), &st) != 0) {
        setError(error, QStringLiteral("%1 cannot be read: %2").arg(source, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    // Compared as the disk has them: the folder may be reached through a link.
    if (S_ISDIR(st.st_mode) && relativePathInside(folder, source)) {
        // The optional is tested for presence, not content: source as its own destination gives
        // "", which is refused too.
        setError(error, QStringLiteral("The folder %1 cannot be brought into itself.").arg(name));
        return false;
    }
    return createCopy ? KTFileOperations::duplicateItem(source, target, error)
                      : KTFileOperations::moveItem(source, folder, error);
}

bool addFileToStore(const QString &source, const QString &folder, bool createCopy, QString *error)
{
    // Kept locally because the log needs the text even when the caller passes no error.
    QString reason;
    if (!addItem(source, folder, createCopy, &reason)) {
        Log::error(kClassName, QStringLiteral("Adding item to workspace failed: %1").arg(reason));
        setError(error, reason);
        return false;
    }
    KTWorkspaceRoot::notifyFilesHaveChangedSelecting(nameOf(source));
    return true;
}

QStringList importDocumentsFolder(const QString &documents, const QString &root)
{
    static const QStringList kOwn = {QStringLiteral("Inbox"), QStringLiteral("filestore"), QStringLiteral("tmp"),
                                     QStringLiteral("openssl.pem"), QStringLiteral("WebData"), QStringLiteral("QtWebEngine")};
    QStringList moved;
    const std::optional<QStringList> names = KTFileListing::contentsOfFolder(documents);
    if (!names)
        return moved;
    for (const QString &name : *names) {
        if (kOwn.contains(name))
            continue;
        // One failed item does not stop the loop.
        QString error;
        if (addItem(FilePath::appendingComponent(documents, name), root, false, &error))
            moved.append(name);
        else
            Log::error(kClassName, QStringLiteral("Import of %1 failed.").arg(name));
    }
    return moved;
}

} // namespace KTDocumentImport
