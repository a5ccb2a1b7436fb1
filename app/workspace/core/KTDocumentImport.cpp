/*
 * Brings items into a workspace folder by moving or copying them, without replacing what is there.
 * addItem handles one item: it checks that the name is free and the source exists, refuses a
 * folder going into itself, then copies, or renames and falls back to copy and delete across file
 * systems. addFileToStore adds logging and the change notice around it; importDocumentsFolder runs
 * it as a move over a whole folder and posts no notice itself.
 */
#include "app/workspace/core/KTDocumentImport.h"

#include "app/workspace/core/KTFileListing.h"
#include "app/workspace/core/KTFileWriting.h"
#include "app/workspace/core/KTWorkspaceRoot.h"
#include "platform/FilePath.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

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

// remove_all takes away a link itself, not what it leads to, and the error code keeps a failure
// from throwing.
void removeTree(const QString &path)
{
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), ec);
}

bool exists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Copies without replacing; a copy that fails half-way is taken away again.
bool copyWhole(const QString &source, const QString &target, QString *error)
{
    if (exists(target)) {
        setError(error, takenText(nameOf(target)));
        return false;
    }
    if (KTFileWriting::copyItemNoReplace(source, target, error))
        return true;
    // Nothing was there a moment ago: what is there now is the unfinished copy.
    if (exists(target))
        removeTree(target);
    return false;
}

} // namespace

// Both paths are made canonical first, so links and ".." don't hide the relation; a path that does
// not exist gives nothing. With root /w and path /w/a/b, as many leading components as the root
// has are dropped, leaving a/b.
std::optional<QString> relativePathInside(const QString &path, const QString &root)
{
    const QString p = QFileInfo(path).canonicalFilePath();
    const QString r = QFileInfo(root).canonicalFilePath();
    if (p.isEmpty() || r.isEmpty() || !FilePath::isInside(p, r))
        return std::nullopt;
    return FilePath::components(p).mid(FilePath::components(r).size()).join(QLatin1Char('/'));
}

bool addItem(const QString &source, const QString &folder, bool createCopy, QString *error)
{
    const QString name = nameOf(source);
    const QString target = FilePath::appendingComponent(folder, name);
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    struct stat st;
    if (::lstat(to.constData(), &st) == 0) {
        setError(error, takenText(name));
        return false;
    }
    if (::lstat(from.constData(), &st) != 0) {
        setError(error, QStringLiteral("%1 cannot be read: %2").arg(source, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    // The type comes from lstat, so a link to a folder skips this test: the link itself is what
    // gets moved or copied.
    if (S_ISDIR(st.st_mode) && relativePathInside(folder, source)) {
        setError(error, QStringLiteral("The folder %1 cannot be brought into itself.").arg(name));
        return false;
    }
    if (createCopy)
        return copyWhole(source, target, error);
    // RENAME_NOREPLACE lets the kernel refuse a taken name in the same step as the move, which
    // covers an item that appears after the lstat above.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    const int e = errno;
    if (e == EEXIST) {
        setError(error, takenText(name));
        return false;
    }
    if (e != EXDEV) {
        setError(error, QString::fromLocal8Bit(std::strerror(e)));
        return false;
    }
    // Another file system: the original goes only once the whole copy is there.
    if (!copyWhole(source, target, error))
        return false;
    removeTree(source);
    return true;
}

bool addFileToStore(const QString &source, const QString &folder, bool createCopy, QString *error)
{
    // Held locally, so the reason reaches the log even when the caller passes no error.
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
    // The whole list is read before the first move, so taking items out does not disturb the walk.
    const std::optional<QStringList> names = KTFileListing::contentsOfFolder(documents);
    if (!names)
        return moved;
    // One failed item does not stop the rest; the result holds the names that were moved.
    for (const QString &name : *names) {
        if (kOwn.contains(name))
            continue;
        QString error;
        if (addItem(FilePath::appendingComponent(documents, name), root, false, &error))
            moved.append(name);
        else
            Log::error(kClassName, QStringLiteral("Import of %1 failed.").arg(name));
    }
    return moved;
}

} // namespace KTDocumentImport
