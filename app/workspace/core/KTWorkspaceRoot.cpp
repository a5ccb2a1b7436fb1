#include "app/workspace/core/KTWorkspaceRoot.h"

#include "app/common/KTKeys.h"
#include "app/workspace/core/DocumentsFolder.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

#include <QFile>
#include <QSaveFile>
#include <QVariant>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace {

// phpStorePath runs on the server's threads too: the external root is read under this lock.
std::mutex &rootMutex()
{
    static std::mutex m;
    return m;
}
QString gCustomPHPStorePath;

std::filesystem::path fsPath(const QString &path) { return QFile::encodeName(path).toStdString(); }

// The size, 0 for an item that cannot be read; -1 when nothing is there.
qint64 fileSize(const QString &path)
{
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(fsPath(path), ec);
    if (!ec)
        return static_cast<qint64>(size);
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory ? -1 : 0;
}

// The copy is written next to the target and renamed over it, so a PHP run that starts
// meanwhile finds the old bundle or the new one, never none or half of one. A link in the
// target's place is replaced, not written through.
void replaceByCopy(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return;
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::path(QFile::encodeName(target).toStdString()), ec))
        QFile::remove(target);
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return;
    char buffer[65536];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof(buffer));
        if (n == 0)
            break;
        if (n < 0 || out.write(buffer, n) != n) {
            out.cancelWriting();
            break;
        }
    }
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    out.commit();
}
} // namespace

QString KTWorkspaceRoot::customPHPStorePath()
{
    std::lock_guard lock(rootMutex());
    return gCustomPHPStorePath;
}

void KTWorkspaceRoot::setCustomPHPStorePath(const QString &path)
{
    std::lock_guard lock(rootMutex());
    gCustomPHPStorePath = path;
}

QString KTWorkspaceRoot::phpStorePath()
{
    const QString documents = documentsFolderPath();
    QString root = documents + QStringLiteral("/filestore");
    {
        std::lock_guard lock(rootMutex());
        if (!gCustomPHPStorePath.isEmpty())
            root = gCustomPHPStorePath;
    }

    std::error_code missing;
    if (!std::filesystem::exists(fsPath(root), missing)) {
        std::error_code ec;
        std::filesystem::create_directories(fsPath(root), ec);
        if (ec) {
            Log::error(QStringLiteral("KTFileTableViewController"),
                       QStringLiteral("Cannot create filestore: %1").arg(QString::fromLocal8Bit(ec.message().c_str())));
        }
    }

    // PHP's session and upload files go to "tmp": private to the user.
    const QByteArray documentsPath = QFile::encodeName(documents);
    const QByteArray tmp = documentsPath + "/tmp";
    if (::mkdir(tmp.constData(), 0700) != 0 && errno == ENOENT) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(documentsPath.toStdString()), ec);
        ::mkdir(tmp.constData(), 0700);
    }

    // Called for every row the file browser draws: two stats when nothing is to be done.
    const QString source = Bundle::resourcesDirectory() + QStringLiteral("/openssl/cert.pem");
    const QString target = documents + QStringLiteral("/openssl.pem");
    const qint64 sourceSize = std::max<qint64>(fileSize(source), 0);
    const qint64 targetSize = fileSize(target);
    if (targetSize < 0 || sourceSize != std::max<qint64>(targetSize, 0))
        replaceByCopy(source, target);

    return root;
}

void KTWorkspaceRoot::resetTmpPath()
{
    // Swapped for an empty folder in one step, then the old contents removed: a run starting
    // a session meanwhile always finds the folder.
    const QByteArray tmp = QFile::encodeName(documentsFolderPath() + QStringLiteral("/tmp"));
    QByteArray fresh = tmp + ".new-XXXXXX";
    std::error_code ec;
    if (::mkdtemp(fresh.data())) { // made 0700
        if (::renameat2(AT_FDCWD, fresh.constData(), AT_FDCWD, tmp.constData(), RENAME_EXCHANGE) == 0) {
            std::filesystem::remove_all(fresh.toStdString(), ec);
            return;
        }
        if (errno == ENOENT && ::rename(fresh.constData(), tmp.constData()) == 0)
            return; // there was none
        ::rmdir(fresh.constData());
    }
    // A file system that cannot swap two names.
    std::filesystem::remove_all(tmp.toStdString(), ec);
    ::mkdir(tmp.constData(), 0700);
}

void KTWorkspaceRoot::notifyFilesHaveChanged()
{
    NotificationCenter::defaultCenter().post(KTKeys::kFilesHaveChanged);
}

void KTWorkspaceRoot::notifyFilesHaveChangedSelecting(const QString &name)
{
    NotificationCenter::defaultCenter().post(KTKeys::kFilesHaveChanged, QVariant(name));
}
