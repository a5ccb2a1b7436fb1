#include "app/workspace/core/KTWorkspaceRoot.h"

#include "app/common/KTKeys.h"
#include "app/workspace/core/DocumentsFolder.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

#include <QFile>
#include <QVariant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// The size, 0 for an item that cannot be read; -1 when nothing is there.
qint64 fileSize(const QByteArray &path)
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? -1 : 0;
    return st.st_size;
}

bool exists(const QByteArray &path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0;
}

// The copy is written next to the target and renamed over it, so a PHP run that starts
// meanwhile finds the old bundle or the new one, never none or half of one.
void replaceByCopy(const QByteArray &source, const QByteArray &target)
{
    QByteArray temp = target + ".XXXXXX";
    const int out = ::mkstemp(temp.data());
    if (out < 0)
        return;
    const int in = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
    bool ok = in >= 0;
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(in, buffer, sizeof(buffer));
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
    }
    if (in >= 0)
        ::close(in);
    ok = ::fchmod(out, 0644) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    if (!ok || ::rename(temp.constData(), target.constData()) != 0)
        ::unlink(temp.constData());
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

    const QByteArray rootPath = QFile::encodeName(root);
    if (!exists(rootPath)) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(rootPath.toStdString()), ec);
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
    const QByteArray source = QFile::encodeName(Bundle::resourcesDirectory() + QStringLiteral("/openssl/cert.pem"));
    const QByteArray target = documentsPath + "/openssl.pem";
    const qint64 sourceSize = std::max<qint64>(fileSize(source), 0);
    const qint64 targetSize = fileSize(target);
    if (targetSize < 0 || sourceSize != std::max<qint64>(targetSize, 0))
        replaceByCopy(source, target);

    return root;
}

void KTWorkspaceRoot::resetTmpPath()
{
    const std::filesystem::path tmp = QFile::encodeName(documentsFolderPath() + QStringLiteral("/tmp")).toStdString();
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
    ::mkdir(tmp.c_str(), 0700);
}

void KTWorkspaceRoot::notifyFilesHaveChanged()
{
    NotificationCenter::defaultCenter().post(KTKeys::kFilesHaveChanged);
}

void KTWorkspaceRoot::notifyFilesHaveChangedSelecting(const QString &name)
{
    NotificationCenter::defaultCenter().post(KTKeys::kFilesHaveChanged, QVariant(name));
}
