/*
 * Saves file contents, copies items and reads file identities through direct system calls. A save
 * follows links to the real file, fills a hidden temporary file beside it, gives that the old mode
 * and ownership, syncs it and renames it over the original, so opening the path yields the old
 * bytes or the new ones, not a mixture. A copy walks the source tree recursively and refuses a
 * target that is already taken.
 */
#include "app/workspace/KTFileWriting.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

QString errnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// The folder part, by text alone: "a" gives ".", "/a" gives "/" and "/w/a" gives "/w".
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
        // A missing path from the caller comes back unchanged on the first pass; one reached
        // through a link means a dangling link and comes back empty.
        if (::lstat(p.c_str(), &st) != 0)
            return depth == 0 ? p : std::string();
        if (!S_ISLNK(st.st_mode))
            return p;
        // One byte more than the reported length: a target that fills the buffer may have been cut
        // short and is refused below. A link with a reported size of 0 gets 256 bytes to try.
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
        const ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<size_t>(n) >= target.size())
            return std::string();
        target.resize(static_cast<size_t>(n));
        // A relative target counts from the link's own folder: /w/a pointing to b becomes /w/b.
        p = target.front() == '/' ? target : dirName(p) + "/" + target;
    }
    return std::string();
}

// write may take fewer bytes than asked, so the loop moves on by what was taken: with 10 bytes and
// a first write of 4, the second starts at byte 4 and asks for 6.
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

bool copyFile(const std::string &from, const std::string &to, mode_t mode, QString *error)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        setError(error, errnoText(errno));
        return false;
    }
    // O_EXCL makes the open fail when something is already at the target, a symbolic link
    // included, so nothing is overwritten.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
    if (out < 0) {
        setError(error, errnoText(errno));
        ::close(in);
        return false;
    }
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
    const int e = errno;
    ::close(in);
    if (::close(out) != 0)
        ok = false;
    if (!ok)
        setError(error, errnoText(e));
    return ok;
}

bool copyTree(const std::string &from, const std::string &to, QString *error)
{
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
        return true;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (!S_ISREG(st.st_mode)) {
            setError(error, QStringLiteral("Not a file or folder: %1").arg(QFile::decodeName(from.c_str())));
            return false;
        }
        // The copy belongs to the user's workspace: it stays writable for them.
        return copyFile(from, to, st.st_mode | S_IWUSR, error);
    }
    // Owner rights are added so that entries can be created inside: a source folder of mode 0555
    // asks for 0755 here, before the umask.
    if (::mkdir(to.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0) {
        setError(error, errnoText(errno));
        return false;
    }
    DIR *dir = ::opendir(from.c_str());
    if (!dir) {
        setError(error, errnoText(errno));
        return false;
    }
    bool ok = true;
    while (const dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        if (!copyTree(from + "/" + e->d_name, to + "/" + e->d_name, error)) {
            ok = false;
            break;
        }
    }
    ::closedir(dir);
    return ok;
}

} // namespace

namespace KTFileWriting {

QString resolvedFilePath(const QString &path)
{
    return QFile::decodeName(resolve(QFile::encodeName(path).toStdString()).c_str());
}

// The file must exist already: a missing path passes resolve unchanged but fails at stat, so a
// save does not create new files.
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
    // mkostemp turns the six X into a fresh name and creates the file for its owner alone; the old
    // mode follows through fchmod.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        setError(error, errnoText(errno));
        return false;
    }
    bool ok = writeAll(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
    // Kept at the step that failed, since the close and unlink further down may change errno.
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

// Describes the file a link leads to; a missing item or a folder gives nothing.
// replaceFileContents puts a new inode in place, so an identity taken before a save no longer
// matches after it.
std::optional<FileIdentity> identityOf(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    FileIdentity id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::int64_t>(st.st_size);
    // Widened to 64 bits before multiplying; 2 s and 5 ns become 2000000005.
    id.modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.changedNs = std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

bool copyItemNoReplace(const QString &source, const QString &target, QString *error)
{
    const std::string to = QFile::encodeName(target).toStdString();
    struct stat st;
    // lstat, so even a dangling link at the target counts as taken.
    if (::lstat(to.c_str(), &st) == 0) {
        setError(error, errnoText(EEXIST));
        return false;
    }
    return copyTree(QFile::encodeName(source).toStdString(), to, error);
}

} // namespace KTFileWriting
