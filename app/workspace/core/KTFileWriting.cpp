/*
 * Replaces file contents, copies and removes items and reads file identities, using system calls
 * where open flags or descriptors matter. A save resolves links, then lets QSaveFile write a
 * temporary file that takes over the name on commit. A copy walks the tree and notes whether it
 * made the top item, so a failed copy can be cleared by the same code that serves removeItem.
 * Removal works downwards from an open parent folder, contents before the folder itself.
 */
#include "app/workspace/core/KTFileWriting.h"

#include "platform/FileDescriptor.h"

#include <QFile>
#include <QSaveFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

QString errnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

std::string baseName(const std::string &p)
{
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string dirName(const std::string &p)
{
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

QString errorText(const std::error_code &ec) { return QString::fromLocal8Bit(ec.message().c_str()); }

// Follows symbolic links on the last component; empty for a dangling link or a loop.
std::string resolve(std::string p)
{
    // Each pass follows one link; a loop such as a to b and back to a never reaches a non-link and
    // gives up after 40 lookups.
    for (int depth = 0; depth < 40; ++depth) {
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(p, ec);
        if (!fs::exists(st))
            return depth == 0 ? p : std::string();
        if (!fs::is_symlink(st))
            return p;
        const std::string target = fs::read_symlink(p, ec).string();
        if (ec || target.empty())
            return std::string();
        p = target.front() == '/' ? target : dirName(p) + "/" + target;
    }
    return std::string();
}

bool copyFile(const std::string &from, const std::string &to, mode_t mode, QString *error, bool *created)
{
    // O_NOFOLLOW refuses a link that took the file's place after copyTree looked at it.
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) {
        setError(error, errnoText(errno));
        return false;
    }
    // O_EXCL fails on anything already there, so created is set below just for a file this call
    // made.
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
        if (!FileDescriptor::writeAll(out, buffer, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    // Taken before the closes, which may change errno. A failed close of the output counts as a
    // failed copy, since some file systems report a write error there.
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
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(from, ec);
    if (ec) {
        setError(error, errorText(ec));
        return false;
    }
    if (fs::is_symlink(st)) {
        const fs::path target = fs::read_symlink(from, ec);
        if (!ec)
            fs::create_symlink(target, to, ec); // never over an existing item
        if (ec) {
            setError(error, errorText(ec));
            return false;
        }
        *created = true;
        return true;
    }
    const mode_t mode = static_cast<mode_t>(st.permissions()) & 07777;
    if (!fs::is_directory(st)) {
        if (!fs::is_regular_file(st)) {
            setError(error, QStringLiteral("Not a file or folder: %1").arg(QFile::decodeName(from.c_str())));
            return false;
        }
        // The copy belongs to the user's workspace: it stays writable for them.
        return copyFile(from, to, mode | S_IWUSR, error, created);
    }
    if (::mkdir(to.c_str(), mode | S_IRWXU) != 0) {
        setError(error, errnoText(errno));
        return false;
    }
    *created = true;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The inner flag is not passed on: the top folder is already marked as created, and
        // removing it takes the partial entries inside with it.
        bool inner = false;
        if (!copyTree(from + "/" + name, to + "/" + name, error, &inner))
            return false;
    }
    if (ec) {
        setError(error, errorText(ec));
        return false;
    }
    return true;
}

// Removes name inside the folder open as dirFd. Folders are opened relative to their parent
// with O_NOFOLLOW, so a link swapped in for a folder meanwhile is never walked into.
bool removeAt(int dirFd, const char *name, const std::string &path, QString *error)
{
    // AT_SYMLINK_NOFOLLOW examines a link itself, so the link is unlinked below and what it leads
    // to stays.
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        setError(error, QStringLiteral("%1: %2").arg(QFile::decodeName(path.c_str()), errnoText(errno)));
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Once fdopendir succeeds the stream owns fd and closedir closes it; the plain close below
        // is for an fdopendir that failed.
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
            // fd must stay open until closedir, because the inner call looks names up relative to
            // it; each level of nesting holds one descriptor. path serves the error text alone.
            if (!removeAt(fd, n.c_str(), path + "/" + n, error)) {
                ok = false;
                break;
            }
        }
        ::closedir(dir);
        if (!ok)
            return false;
    }
    // AT_REMOVEDIR removes an empty folder, so this comes after its entries are gone; without the
    // flag the call refuses a folder.
    if (::unlinkat(dirFd, name, S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0) {
        setError(error, QStringLiteral("%1: %2").arg(QFile::decodeName(path.c_str()), errnoText(errno)));
        return false;
    }
    return true;
}

// removeAt needs a folder descriptor to start from: for /w/a the parent /w is opened and "a"
// removed in it. A path ending in a slash leaves an empty last name, which fstatat refuses, so
// nothing is removed.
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

// Works on an existing regular file; a missing path passes resolve and fails at stat. A return
// before commit drops the temporary file and leaves the original as it was.
bool replaceFileContents(const QString &path, const QByteArray &bytes, QString *error)
{
    // Resolved here rather than by QSaveFile, which would create the target of a dangling link.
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

    // Written beside the file, synced and renamed over it on commit.
    QSaveFile file(QFile::decodeName(target.c_str()));
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error, file.errorString());
        return false;
    }
    // The mode is set through the descriptor while the data still has its temporary name, so it is
    // in place before commit gives the file its real name.
    const int fd = file.handle();
    if (::fchmod(fd, st.st_mode & 07777) != 0) {
        setError(error, errnoText(errno));
        return false;
    }
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
        // Keeps the group (and the owner, where allowed); a refusal leaves ours.
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
            // -1 leaves the owner as it is, so this second try changes the group alone.
            const int keptOwner = ::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
            Q_UNUSED(keptOwner);
        }
    }
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        setError(error, file.errorString());
        return false;
    }
    return true;
}

std::optional<FileIdentity> identityOf(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    FileIdentity id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::int64_t>(st.st_size);
    id.modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // The change time also moves on a chmod, and the calls that set the modification time cannot
    // set it, so it shows an edit whose modification time was put back.
    id.changedNs = std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

bool copyItemNoReplace(const QString &source, const QString &target, QString *error)
{
    const std::string from = QFile::encodeName(source).toStdString();
    const std::string to = QFile::encodeName(target).toStdString();
    // The copy would find itself while it walks the folder, and never end.
    if (to.size() > from.size() && to.compare(0, from.size(), from) == 0 && to[from.size()] == '/') {
        // From /w/a to /w/a/b ends here, while /w/ab passes, since the character after the prefix
        // is "b" and not a slash.
        setError(error, QStringLiteral("A folder cannot be copied into itself"));
        return false;
    }
    bool created = false;
    if (copyTree(from, to, error, &created))
        return true;
    // An item that was at the target before leaves created false and is not touched, even when
    // source and target are the same path. Removal gets no error pointer, so its outcome cannot
    // replace the reason the copy failed.
    if (created)
        removePath(to, nullptr);
    return false;
}

bool removeItem(const QString &path, QString *error)
{
    return removePath(QFile::encodeName(path).toStdString(), error);
}

} // namespace KTFileWriting
