/*
 * Packs a folder into a new zip file and unpacks an archive below a target folder, with minizip
 * handling the format. Writing goes create(), addFolderContents(), finish(), and the steps share
 * the handle and copy buffer in NewArchive::State. Reading is one loop over the entries: each name
 * is normalised and checked, TargetTree supplies the folder, and the data goes into a newly
 * created file. An entry that can't be placed is listed as skipped and the loop goes on, while
 * damage or a write error ends it.
 */
#include "platform/ZipArchive.h"

#include "platform/FileDescriptor.h"

#include <QFile>
#include <QStringDecoder>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <ctime>
#include <vector>

namespace ZipArchive {

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr uLong kUtf8Flag = 1u << 11;
constexpr uLong kEncryptedFlag = 1u << 0;
// "Made by" Unix, format version 3.0: readers then take the mode bits from the attributes.
constexpr uLong kMadeByUnix = (3u << 8) | 30u;

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString errnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

QString display(const QByteArray &name) { return QString::fromUtf8(name); }

bool isValidUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder.decode(bytes);
    Q_UNUSED(decoded);
    return !decoder.hasError();
}

// The upper half of code page 437, the format's default for names without the UTF-8 flag.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Gives an entry name as UTF-8. Unflagged names that are valid UTF-8 stay unchanged, since some
// tools write UTF-8 without setting the flag. Otherwise each byte becomes one character: below
// 0x80 as ASCII, the rest through the table, so that 0x82 takes index 2.
QByteArray utf8Name(const QByteArray &raw, bool flagged)
{
    if (flagged || isValidUtf8(raw))
        return raw;
    QString s;
    s.reserve(raw.size());
    for (char c : raw) {
        const auto b = static_cast<unsigned char>(c);
        s.append(b < 0x80 ? QChar(b) : QChar(kCp437High[b - 0x80]));
    }
    return s.toUtf8();
}

// The archive's file was opened (and claimed) by create(); minizip gets it through this
// opener instead of opening the path again, which would truncate whatever is there by then.
// Once the stream exists, minizip owns the descriptor and closes it.
struct ClaimedFile {
    int fd = -1;
    // True once a stream wraps fd; create() reads it after a failure to know whether closing fd is
    // still its job.
    bool owned = false;
};

voidpf ZCALLBACK openClaimedFile(voidpf opaque, const void *, int)
{
    auto *claimed = static_cast<ClaimedFile *>(opaque);
    FILE *stream = ::fdopen(claimed->fd, "wb");
    claimed->owned = stream != nullptr;
    return stream;
}

// Local date and time in the range the format can hold (1980 to 2107).
tm_zip zipDate(time_t t)
{
    struct tm local {};
    ::localtime_r(&t, &local);
    tm_zip z {};
    // tm_year counts from 1900, so 80 is 1980 and 207 is 2107. Earlier dates become 1 January
    // 1980, as month 0 is January.
    if (local.tm_year < 80) {
        z.tm_year = 1980;
        z.tm_mday = 1;
        return z;
    }
    if (local.tm_year > 207) {
        // The fields run from second to year: 31 December 2107, 23:59:58, the last moment the
        // format's two-second steps can hold.
        z = {58, 59, 23, 31, 11, 2107};
        return z;
    }
    z.tm_sec = static_cast<uInt>(local.tm_sec);
    z.tm_min = static_cast<uInt>(local.tm_min);
    z.tm_hour = static_cast<uInt>(local.tm_hour);
    z.tm_mday = static_cast<uInt>(local.tm_mday);
    z.tm_mon = static_cast<uInt>(local.tm_mon);
    z.tm_year = static_cast<uInt>(local.tm_year + 1900);
    return z;
}

time_t fromZipDate(const tm_unz &d)
{
    struct tm t {};
    t.tm_sec = static_cast<int>(d.tm_sec);
    t.tm_min = static_cast<int>(d.tm_min);
    t.tm_hour = static_cast<int>(d.tm_hour);
    t.tm_mday = static_cast<int>(d.tm_mday);
    t.tm_mon = static_cast<int>(d.tm_mon);
    t.tm_year = static_cast<int>(d.tm_year) - 1900;
    // The format's date has no time zone and is read as local time; -1 lets mktime() work out
    // whether summer time applied.
    t.tm_isdst = -1;
    return ::mktime(&t);
}

} // namespace

// ---- Writing -------------------------------------------------------------------------------

struct NewArchive::State {
    // minizip keeps a pointer to this member, so the State must stay at one address; moving the
    // unique_ptr that holds it is fine.
    ClaimedFile claimed;
    zipFile zip = nullptr;
    QByteArray path;
    // Set when the destructor has nothing to clean up: the file is complete or finish() has
    // removed it.
    bool finished = false;
    std::vector<char> buffer = std::vector<char>(kChunk);

    // Starts an entry, which the caller must close with zipCloseFileInZip() before starting the
    // next. A folder's name must end in '/', and its entry is stored uncompressed since it carries
    // no data.
    bool openEntry(const QByteArray &name, time_t mtime, mode_t mode, bool folder, bool zip64)
    {
        zip_fileinfo info {};
        info.tmz_date = zipDate(mtime);
        // The Unix mode sits in the upper 16 bits: a regular file with 0644 is 0x81A4 and gives
        // 0x81A40000. extractAll() shifts it back.
        info.external_fa = static_cast<uLong>(mode & 0xFFFF) << 16;
        if (folder)
            info.external_fa |= 0x10; // the MS-DOS folder attribute, for readers that look there
        // File names are plain bytes on Unix, so one that isn't valid UTF-8 goes in without the
        // flag.
        const uLong flags = isValidUtf8(name) ? kUtf8Flag : 0;
        return zipOpenNewFileInZip4_64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                       folder ? 0 : Z_DEFLATED, folder ? 0 : Z_DEFAULT_COMPRESSION, 0,
                                       -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix, flags,
                                       zip64 ? 1 : 0) == ZIP_OK;
    }

    // Copies an open file into one deflated entry, a buffer at a time; the descriptor stays the
    // caller's to close. A failure can leave a partial entry behind, so the NewArchive should then
    // be destroyed, not finished.
    bool addFile(int fd, const struct stat &st, const QByteArray &name, QString *error)
    {
        // From 0xFFFFFFFF on a size doesn't fit the 32-bit fields, so the entry must be started in
        // Zip64 form.
        if (!openEntry(name, st.st_mtime, (st.st_mode & 0777) | S_IFREG, false, st.st_size >= 0xFFFFFFFFLL)) {
            setError(error, QStringLiteral("cannot add \"%1\" to the archive").arg(display(name)));
            return false;
        }
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                setError(error, QStringLiteral("cannot read \"%1\": %2").arg(display(name), errnoText(errno)));
                zipCloseFileInZip(zip);
                return false;
            }
            if (n == 0)
                break;
            if (zipWriteInFileInZip(zip, buffer.data(), static_cast<unsigned>(n)) != ZIP_OK) {
                setError(error, QStringLiteral("cannot write the archive: %1").arg(errnoText(errno)));
                zipCloseFileInZip(zip);
                return false;
            }
        }
        if (zipCloseFileInZip(zip) != ZIP_OK) {
            setError(error, QStringLiteral("cannot write the archive: %1").arg(errnoText(errno)));
            return false;
        }
        return true;
    }

    // Walks one folder through its descriptor, so that no link on the way is ever followed.
    bool addFolder(int dirFd, const QByteArray &prefix, QStringList *skipped, QString *error)
    {
        // fdopendir() takes dirFd over: closedir() closes it at the end, and only a failure here
        // leaves that to this method. The number stays usable for the calls relative to the folder
        // while dir is open. prefix is empty for the top folder and otherwise ends in '/', as in
        // "a/b/".
        DIR *dir = ::fdopendir(dirFd);
        if (!dir) {
            setError(error, QStringLiteral("cannot read the folder \"%1\": %2").arg(display(prefix), errnoText(errno)));
            ::close(dirFd);
            return false;
        }
        bool ok = true;
        bool empty = true;
        while (ok) {
            // readdir() returns null both at the end and on an error; only errno tells them apart,
            // so it is cleared before each call.
            errno = 0;
            const dirent *e = ::readdir(dir);
            if (!e) {
                if (errno != 0) {
                    setError(error, QStringLiteral("cannot read the folder \"%1\": %2").arg(display(prefix), errnoText(errno)));
                    ok = false;
                }
                break;
            }
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            empty = false;
            const QByteArray name = prefix + e->d_name;
            struct stat st;
            if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                setError(error, QStringLiteral("cannot read \"%1\": %2").arg(display(name), errnoText(errno)));
                ok = false;
            } else if (S_ISDIR(st.st_mode)) {
                const int sub = ::openat(dirFd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub < 0) {
                    setError(error, QStringLiteral("cannot read the folder \"%1\": %2").arg(display(name), errnoText(errno)));
                    ok = false;
                } else {
                    // The recursive call closes sub, also when it fails.
                    ok = addFolder(sub, name + '/', skipped, error);
                }
            } else if (S_ISREG(st.st_mode)) {
                // Non-blocking, so that a file swapped for a pipe meanwhile can't hang the walk;
                // what was opened is checked again.
                const int fd = ::openat(dirFd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                struct stat opened;
                if (fd < 0 || ::fstat(fd, &opened) != 0) {
                    setError(error, QStringLiteral("cannot read \"%1\": %2").arg(display(name), errnoText(errno)));
                    ok = false;
                } else if (!S_ISREG(opened.st_mode)) {
                    skipped->append(QStringLiteral("%1 (not a regular file)").arg(display(name)));
                } else {
                    // Size, mode and date come from the opened file, not from the earlier
                    // fstatat(), so they belong to the data being read.
                    ok = addFile(fd, opened, name, error);
                }
                if (fd >= 0)
                    ::close(fd);
            } else {
                skipped->append(QStringLiteral("%1 (%2)").arg(display(name),
                    S_ISLNK(st.st_mode) ? QStringLiteral("symbolic link") : QStringLiteral("not a regular file")));
            }
        }
        // Files carry their folder in their name, so only an empty folder needs an entry of its
        // own. The top folder has no name and gets none.
        if (ok && empty && !prefix.isEmpty()) {
            struct stat st;
            const bool known = ::fstat(dirFd, &st) == 0;
            const time_t mtime = known ? st.st_mtime : ::time(nullptr);
            const mode_t mode = (known ? st.st_mode & 0777 : 0755) | S_IFDIR;
            if (!openEntry(prefix, mtime, mode, true, false) || zipCloseFileInZip(zip) != ZIP_OK) {
                setError(error, QStringLiteral("cannot add \"%1\" to the archive").arg(display(prefix)));
                ok = false;
            }
        }
        ::closedir(dir);
        return ok;
    }
};

NewArchive::NewArchive(std::unique_ptr<State> state, const QString &path) : m_state(std::move(state)), m_path(path) {}

NewArchive::~NewArchive()
{
    if (m_state->finished)
        return;
    // Closing also completes the file on disk, so it must be removed afterwards.
    zipClose(m_state->zip, nullptr);
    ::unlink(m_state->path.constData());
}

// Claims the path and opens a minizip archive on it. O_EXCL turns an existing file or link of that
// name into an error instead of overwriting it, and taken tells that case from other failures.
std::unique_ptr<NewArchive> NewArchive::create(const QString &path, QString *error, bool *taken)
{
    if (taken)
        *taken = false;
    const QByteArray p = QFile::encodeName(path);
    const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (taken)
            *taken = errno == EEXIST;
        setError(error, errnoText(errno));
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->path = p;
    state->claimed.fd = fd;
    zlib_filefunc64_def io;
    fill_fopen64_filefunc(&io);
    io.zopen64_file = openClaimedFile;
    io.opaque = &state->claimed; // minizip hands it to every callback for the archive's life
    state->zip = zipOpen2_64(p.constData(), APPEND_STATUS_CREATE, nullptr, &io);
    if (!state->zip) {
        // Saved before close() and unlink() can overwrite it; if it is 0, ENOMEM is reported
        // instead.
        const int e = errno;
        // Once fdopen() has worked the descriptor belongs to the stream, and a second close could
        // hit a number already reused elsewhere.
        if (!state->claimed.owned)
            ::close(fd);
        ::unlink(p.constData());
        setError(error, errnoText(e ? e : ENOMEM));
        return nullptr;
    }
    return std::unique_ptr<NewArchive>(new NewArchive(std::move(state), path));
}

// This open() follows a link, so the folder itself may be one; links are left out only below it.
// An empty folder adds nothing and yields an archive without entries, which extractAll() accepts.
bool NewArchive::addFolderContents(const QString &folder, QStringList *skipped, QString *error)
{
    QStringList ignored;
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, QStringLiteral("cannot read the folder: %1").arg(errnoText(errno)));
        return false;
    }
    return m_state->addFolder(fd, QByteArray(), skipped ? skipped : &ignored, error);
}

// Writes the archive's directory and closes the file. Call it once, after the last add, since the
// handle is gone afterwards whatever the result.
bool NewArchive::finish(QString *error)
{
    // Cleared so that an older error isn't reported as the cause; if none is set, EIO is used.
    errno = 0;
    const int rc = zipClose(m_state->zip, nullptr);
    m_state->zip = nullptr;
    if (rc != ZIP_OK) {
        setError(error, QStringLiteral("cannot write the archive: %1").arg(errnoText(errno ? errno : EIO)));
        ::unlink(m_state->path.constData());
        m_state->finished = true; // already removed
        return false;
    }
    m_state->finished = true;
    return true;
}

// ---- Reading -------------------------------------------------------------------------------

namespace {

// Folders below the target, opened component by component without following links. The
// folder of the last file is kept open: archives list files of one folder together.
class TargetTree {
public:
    explicit TargetTree(int rootFd) : m_root(rootFd) {}
    ~TargetTree()
    {
        // After a request without components m_lastFd is the root itself, which the caller owns
        // and closes.
        if (m_lastFd >= 0 && m_lastFd != m_root)
            ::close(m_lastFd);
    }

    // The descriptor of the folder made of the components (created as needed), or -1 with errno.
    int folder(const QList<QByteArray> &components)
    {
        // Components hold no '/', so the joined key is unique. For files a/x, a/y and b/z the
        // second finds "a" still open and the third walks anew. The returned descriptor stays the
        // tree's and is valid until another folder is opened.
        const QByteArray key = components.isEmpty() ? QByteArray() : components.join('/');
        if (m_lastFd >= 0 && key == m_lastKey)
            return m_lastFd;
        int cur = m_root;
        for (const QByteArray &c : components) {
            // Any existing item passes here; the openat() below then accepts a folder and fails
            // for a file or link.
            if (::mkdirat(cur, c.constData(), 0777) != 0 && errno != EEXIST) {
                const int e = errno;
                if (cur != m_root)
                    ::close(cur);
                errno = e;
                return -1;
            }
            const int next = ::openat(cur, c.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const int e = errno;
            if (cur != m_root)
                ::close(cur);
            if (next < 0) {
                errno = e;
                return -1;
            }
            cur = next;
        }
        // The old folder is closed only once the new one is open, so a failed request leaves the
        // cached one usable.
        if (m_lastFd >= 0 && m_lastFd != m_root)
            ::close(m_lastFd);
        m_lastFd = cur;
        m_lastKey = key;
        return cur;
    }

private:
    int m_root;
    int m_lastFd = -1;
    QByteArray m_lastKey;
};

// minizip refuses an archive without entries; the format allows one (just the end record).
bool isEmptyArchive(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 kEndRecord = 22;
    // The end record has 22 bytes plus a comment of at most 65535, so the last 65557 bytes are
    // enough to find it.
    const qint64 tail = std::min<qint64>(f.size(), kEndRecord + 0xFFFF);
    if (tail < kEndRecord || !f.seek(f.size() - tail))
        return false;
    const QByteArray bytes = f.read(tail);
    for (qsizetype at = bytes.size() - kEndRecord; at >= 0; --at) {
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData() + at);
        if (p[0] != 'P' || p[1] != 'K' || p[2] != 5 || p[3] != 6)
            continue;
        const auto u16 = [p](int o) { return p[o] | (p[o + 1] << 8); };
        const qsizetype commentLength = u16(20);
        // The comment must reach exactly to the end, both entry counts must be 0 and nothing may
        // precede the record. A file of just 22 bytes with comment length 0 passes.
        return at + kEndRecord + commentLength == bytes.size() && u16(8) == 0 && u16(10) == 0
               && f.size() == kEndRecord + commentLength;
    }
    return false;
}

QString takenOrReason(int e)
{
    // Opening a component that exists as a file or link gives ENOTDIR or ELOOP, so these also mean
    // a taken name.
    if (e == EEXIST || e == ENOTDIR || e == ELOOP)
        return QStringLiteral("an item of that name already exists");
    return errnoText(e);
}

} // namespace

// Skipped entries don't make the result false, and files extracted before a failure stay in place.
// entries counts each entry reached, skipped ones included.
bool extractAll(const QString &archivePath, const QString &folder, QStringList *skipped, QString *error, int *entries)
{
    QStringList ignored;
    if (!skipped)
        skipped = &ignored;
    if (entries)
        *entries = 0;
    const int rootFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) {
        setError(error, QStringLiteral("cannot open the target folder: %1").arg(errnoText(errno)));
        return false;
    }
    unzFile uz = unzOpen64(QFile::encodeName(archivePath).constData());
    if (!uz) {
        ::close(rootFd);
        if (isEmptyArchive(archivePath))
            return true;
        setError(error, QStringLiteral("it is not a zip archive or it is damaged"));
        return false;
    }

    bool ok = true;
    {
        // The tree borrows rootFd, so this scope ends before the descriptor is closed.
        TargetTree tree(rootFd);
        std::vector<char> buffer(kChunk);
        int rc = unzGoToFirstFile(uz);
        for (; ok && rc == UNZ_OK; rc = unzGoToNextFile(uz)) {
            if (entries)
                ++*entries;
            unz_file_info64 info;
            if (unzGetCurrentFileInfo64(uz, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
                setError(error, QStringLiteral("the archive is damaged"));
                ok = false;
                break;
            }
            // The first call gave the name's length; the second fills a buffer of exactly that
            // size, so a zero byte inside the name survives to be tested below.
            QByteArray raw(static_cast<qsizetype>(info.size_filename), '\0');
            if (unzGetCurrentFileInfo64(uz, &info, raw.data(), static_cast<uLong>(raw.size()), nullptr, 0, nullptr, 0) != UNZ_OK) {
                setError(error, QStringLiteral("the archive is damaged"));
                ok = false;
                break;
            }
            QByteArray name = utf8Name(raw, info.flag & kUtf8Flag);
            const QString shown = display(name);
            auto skip = [&](const QString &reason) { skipped->append(QStringLiteral("%1 (%2)").arg(shown, reason)); };

            // Done before the split, so that a name such as "a\..\b" shows its ".." as a component
            // too.
            name.replace('\\', '/');
            if (name.contains('\0')) {
                skip(QStringLiteral("invalid name"));
                continue;
            }
            if (name.startsWith('/')) {
                skip(QStringLiteral("absolute name"));
                continue;
            }
            const bool folderEntry = name.endsWith('/');
            QList<QByteArray> components;
            bool escapes = false;
            // Empty and "." parts drop out: "./a//b.txt" gives "a" and "b.txt". A ".." anywhere
            // rejects the entry, even in "a/../b", which would stay inside.
            for (const QByteArray &c : name.split('/')) {
                if (c == "..")
                    escapes = true;
                else if (!c.isEmpty() && c != ".")
                    components.append(c);
            }
            if (escapes) {
                skip(QStringLiteral("leads outside the folder"));
                continue;
            }
            if (components.isEmpty())
                continue;
            // The upper byte of the version names the system that made the entry, and 3 is Unix;
            // 0x81A40000 then gives mode 0x81A4, a regular file. For other systems the type stays
            // 0 and the trailing '/' alone marks a folder. Only the type bits are used, not the
            // permissions.
            const mode_t mode = (info.version >> 8) == 3 ? static_cast<mode_t>(info.external_fa >> 16) : 0;
            const mode_t type = mode & S_IFMT;
            if (type == S_IFLNK) {
                skip(QStringLiteral("symbolic link"));
                continue;
            }
            if (type != 0 && type != S_IFREG && type != S_IFDIR) {
                skip(QStringLiteral("not a regular file"));
                continue;
            }
            if (folderEntry || type == S_IFDIR) {
                if (tree.folder(components) < 0)
                    skip(takenOrReason(errno));
                continue;
            }
            if (info.flag & kEncryptedFlag) {
                skip(QStringLiteral("encrypted"));
                continue;
            }

            // What remains is the parent folder; for a file at the top the list is empty and the
            // tree answers with the root.
            const QByteArray leaf = components.takeLast();
            const int dirFd = tree.folder(components);
            if (dirFd < 0) {
                skip(takenOrReason(errno));
                continue;
            }
            // O_EXCL keeps existing items untouched, so the second of two entries with the same
            // name is skipped.
            const int out = ::openat(dirFd, leaf.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (out < 0) {
                skip(takenOrReason(errno));
                continue;
            }
            // Stays empty while all goes well; the first failure is kept and later steps don't
            // replace it.
            QString failure;
            if (unzOpenCurrentFile(uz) != UNZ_OK) {
                failure = QStringLiteral("cannot read the entry \"%1\"").arg(shown);
            } else {
                for (;;) {
                    const int n = unzReadCurrentFile(uz, buffer.data(), static_cast<unsigned>(buffer.size()));
                    if (n < 0) {
                        failure = QStringLiteral("cannot read the entry \"%1\"").arg(shown);
                        break;
                    }
                    if (n == 0)
                        break;
                    if (!FileDescriptor::writeAll(out, buffer.data(), static_cast<size_t>(n))) {
                        failure = QStringLiteral("cannot write \"%1\": %2").arg(shown, errnoText(errno));
                        break;
                    }
                }
                // The checksum result comes only from this close, after all data has been read, so
                // a full read alone doesn't prove the entry intact.
                const int closed = unzCloseCurrentFile(uz);
                if (failure.isEmpty() && closed == UNZ_CRCERROR)
                    failure = QStringLiteral("the entry \"%1\" fails its checksum").arg(shown);
                else if (failure.isEmpty() && closed != UNZ_OK)
                    failure = QStringLiteral("cannot read the entry \"%1\"").arg(shown);
            }
            if (failure.isEmpty()) {
                // Set after the last write, which would otherwise move the date to now. UTIME_OMIT
                // leaves the access time alone.
                const struct timespec times[2] = {{0, UTIME_OMIT}, {fromZipDate(info.tmu_date), 0}};
                ::futimens(out, times); // a date that can't be set is not worth losing the file for
            }
            // Some file systems report a write error only on close, so the result counts as part
            // of writing.
            if (::close(out) != 0 && failure.isEmpty())
                failure = QStringLiteral("cannot write \"%1\": %2").arg(shown, errnoText(errno));
            // Removes the incomplete file; ok then ends the loop.
            if (!failure.isEmpty()) {
                ::unlinkat(dirFd, leaf.constData(), 0);
                setError(error, failure);
                ok = false;
            }
        }
        // The list must end with its own end code; any other code means an entry could not be
        // reached.
        if (ok && rc != UNZ_END_OF_LIST_OF_FILE) {
            setError(error, QStringLiteral("the archive is damaged"));
            ok = false;
        }
    }
    unzClose(uz);
    ::close(rootFd);
    return ok;
}

} // namespace ZipArchive
