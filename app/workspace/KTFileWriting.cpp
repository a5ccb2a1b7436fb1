#include "app/workspace/KTFileWriting.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

QString errnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

std::string dirName(const std::string &p)
{
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

std::string baseName(const std::string &p)
{
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Follows symbolic links on the last component; empty for a dangling link or a loop.
std::string resolve(std::string p)
{
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0)
            return depth == 0 ? p : std::string();
        if (!S_ISLNK(st.st_mode))
            return p;
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
        const ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<size_t>(n) >= target.size())
            return std::string();
        target.resize(static_cast<size_t>(n));
        p = target.front() == '/' ? target : dirName(p) + "/" + target;
    }
    return std::string();
}

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t w = ::write(fd, data, size);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        data += w;
        size -= static_cast<size_t>(w);
    }
    return true;
}

bool copyFile(const std::string &from, const std::string &to, mode_t mode, QString *error, bool *created)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) {
        setError(error, errnoText(errno));
        return false;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
    if (out < 0) {
        setError(error, errnoText(errno));
        ::close(in);
        return false;
    }
    *created = true;
    bool ok = true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!writeAll(out, buffer, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    int e = errno;
    ::close(in);
    if (::close(out) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (!ok)
        setError(error, errnoText(e));
    return ok;
}

// *created tells whether `to` was made by this call, so a failed copy knows what to remove.
bool copyTree(const std::string &from, const std::string &to, QString *error, bool *created)
{
    *created = false;
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) {
        setError(error, errnoText(errno));
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
        const ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<size_t>(n) >= target.size()) {
            setError(error, errnoText(errno));
            return false;
        }
        target.resize(static_cast<size_t>(n));
        if (::symlink(target.c_str(), to.c_str()) != 0) {
            setError(error, errnoText(errno));
            return false;
        }
        *created = true;
        return true;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (!S_ISREG(st.st_mode)) {
            setError(error, QStringLiteral("Not a file or folder: %1").arg(QFile::decodeName(from.c_str())));
            return false;
        }
        // The copy belongs to the user's workspace: it stays writable for them.
        return copyFile(from, to, st.st_mode | S_IWUSR, error, created);
    }
    if (::mkdir(to.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0) {
        setError(error, errnoText(errno));
        return false;
    }
    *created = true;
    DIR *dir = ::opendir(from.c_str());
    if (!dir) {
        setError(error, errnoText(errno));
        return false;
    }
    bool ok = true;
    while (const dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        bool inner = false;
        if (!copyTree(from + "/" + e->d_name, to + "/" + e->d_name, error, &inner)) {
            ok = false;
            break;
        }
    }
    ::closedir(dir);
    return ok;
}

// Removes name inside the folder open as dirFd. Folders are opened relative to their parent
// with O_NOFOLLOW, so a link swapped in for a folder meanwhile is never walked into.
bool removeAt(int dirFd, const char *name, const std::string &path, QString *error)
{
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        setError(error, QStringLiteral("%1: %2").arg(QFile::decodeName(path.c_str()), errnoText(errno)));
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DIR *dir = fd < 0 ? nullptr : ::fdopendir(fd);
        if (!dir) {
            setError(error, QStringLiteral("%1: %2").arg(QFile::decodeName(path.c_str()), errnoText(errno)));
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        // Names first, removal after: removing entries while reading the folder may skip some.
        std::vector<std::string> names;
        while (const dirent *e = ::readdir(dir)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        }
        bool ok = true;
        for (const std::string &n : names) {
            if (!removeAt(fd, n.c_str(), path + "/" + n, error)) {
                ok = false;
                break;
            }
        }
        ::closedir(dir);
        if (!ok)
            return false;
    }
    if (::unlinkat(dirFd, name, S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0) {
        setError(error, QStringLiteral("%1: %2").arg(QFile::decodeName(path.c_str()), errnoText(errno)));
        return false;
    }
    return true;
}

bool removePath(const std::string &path, QString *error)
{
    const int parent = ::open(dirName(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        setError(error, errnoText(errno));
        return false;
    }
    const bool ok = removeAt(parent, baseName(path).c_str(), path, error);
    ::close(parent);
    return ok;
}

} // namespace

namespace KTFileWriting {

QString resolvedFilePath(const QString &path)
{
    return QFile::decodeName(resolve(QFile::encodeName(path).toStdString()).c_str());
}

bool replaceFileContents(const QString &path, const QByteArray &bytes, QString *error)
{
    const std::string target = resolve(QFile::encodeName(path).toStdString());
    if (target.empty()) {
        setError(error, QStringLiteral("The link leads to no file"));
        return false;
    }
    struct stat st;
    if (::stat(target.c_str(), &st) != 0) {
        setError(error, errnoText(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        setError(error, QStringLiteral("Not a regular file"));
        return false;
    }

    // Hidden and beside the file, so the rename stays on one file system.
    std::string temp = dirName(target) + "/." + baseName(target) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        setError(error, errnoText(errno));
        return false;
    }
    bool ok = writeAll(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
    int e = ok ? 0 : errno;
    if (ok && ::fchmod(fd, st.st_mode & 07777) != 0) {
        ok = false;
        e = errno;
    }
    if (ok && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
        // Keeps the group (and the owner, where allowed); a refusal leaves ours.
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
            const int keptOwner = ::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
            Q_UNUSED(keptOwner);
        }
    }
    // On the disk before the rename, so a power cut can't leave the file empty either.
    if (ok && ::fdatasync(fd) != 0) {
        ok = false;
        e = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        setError(error, errnoText(e));
    }
    return ok;
}

bool copyItemNoReplace(const QString &source, const QString &target, QString *error)
{
    const std::string from = QFile::encodeName(source).toStdString();
    const std::string to = QFile::encodeName(target).toStdString();
    // The copy would find itself while it walks the folder, and never end.
    if (to.size() > from.size() && to.compare(0, from.size(), from) == 0 && to[from.size()] == '/') {
        setError(error, QStringLiteral("A folder cannot be copied into itself"));
        return false;
    }
    bool created = false;
    if (copyTree(from, to, error, &created))
        return true;
    if (created)
        removePath(to, nullptr);
    return false;
}

bool removeItem(const QString &path, QString *error)
{
    return removePath(QFile::encodeName(path).toStdString(), error);
}

} // namespace KTFileWriting
