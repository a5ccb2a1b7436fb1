/*
 * Writes a folder's path and identity into a small binary record and checks them again later.
 * bookmarkData() and resolve() must stream the same values in the same order. resolve() accepts
 * the folder only if the path still leads to the recorded device and inode; startAccessing() is a
 * separate test of permissions.
 */
#include "platform/FolderBookmark.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
constexpr quint32 kMagic = 0x51464231; // "QFB1"

bool statFolder(const QByteArray &path, struct stat *st)
{
    return ::stat(path.constData(), st) == 0 && S_ISDIR(st->st_mode);
}
} // namespace

bool FolderBookmark::bookmarkData(const QString &folderPath, QByteArray *data, QString *error)
{
    // Empty for a path that does not exist, which ends in the same error as a path to a plain
    // file.
    const QString canonical = QFileInfo(folderPath).canonicalFilePath();
    struct stat st {};
    if (canonical.isEmpty() || !statFolder(QFile::encodeName(canonical), &st)) {
        if (error)
            *error = QStringLiteral("%1 is not a folder").arg(folderPath);
        return false;
    }
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    // Fixed on both sides, so that a record written under one Qt release can be read under
    // another.
    stream.setVersion(QDataStream::Qt_6_0);
    stream << kMagic << quint64(st.st_dev) << quint64(st.st_ino) << QFile::encodeName(canonical);
    *data = out;
    return true;
}

std::optional<QString> FolderBookmark::resolve(const QByteArray &data, bool *stale, QString *recordedPath)
{
    if (stale)
        *stale = false;
    if (recordedPath)
        recordedPath->clear();
    QDataStream stream(data);
    stream.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint64 device = 0, inode = 0;
    QByteArray path;
    stream >> magic >> device >> inode >> path;
    // Bytes left over after the path make the record as unreadable as missing ones.
    if (stream.status() != QDataStream::Ok || magic != kMagic || path.isEmpty() || !stream.atEnd())
        return std::nullopt;
    if (recordedPath)
        *recordedPath = QFile::decodeName(path);
    struct stat st {};
    if (!statFolder(path, &st) || quint64(st.st_dev) != device || quint64(st.st_ino) != inode) {
        if (stale)
            *stale = true;
        return std::nullopt;
    }
    return QFile::decodeName(path);
}

bool FolderBookmark::startAccessing(const QString &folderPath)
{
    const QByteArray path = QFile::encodeName(folderPath);
    struct stat st {};
    return statFolder(path, &st) && ::access(path.constData(), R_OK | W_OK | X_OK) == 0;
}
