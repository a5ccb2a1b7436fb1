// Zip archives written and read by our module, checked against Info-ZIP's zip and unzip, and
// hostile archives made here with minizip itself.
#include "platform/ZipArchive.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <map>
#include <ostream>

// Builds folder trees and raw archives in temporary folders, passes them through the module, and
// compares the result on disk with what was put in. Trees are captured as maps of relative path to
// Item, so a round trip becomes a comparison of two maps, with modification times allowed to drift
// slightly. Well-formed input comes from makeTree, while makeArchive writes entry names exactly as
// given, so it can produce names that climb out of the target folder. Helpers using ASSERT macros
// return only from themselves, so a failure there is recorded but the calling test continues. The
// printer here lets failure messages show Qt strings as readable text.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// One item on disk. A folder keeps empty bytes and is told from an empty file by its flag alone.
// The time is in whole seconds since the epoch.
struct Item {
    QByteArray bytes;
    bool folder = false;
    qint64 mtime = 0;
};

// Every item below root by relative path: folders and regular files (links are listed with
// the bytes "link", pipes and the like with "special").
std::map<QString, Item> treeOf(const QString &root)
{
    std::map<QString, Item> tree;
    // Hidden is needed for names such as .htaccess, and System for pipes and links whose target is
    // missing. Subdirectories without FollowSymlinks keeps the walk from descending through a
    // link.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        Item item;
        // The link test must come first, because isDir and isFile answer for a link's target. The
        // regular-file test then guards readFile: opening a pipe that has no writer would block
        // the test.
        if (info.isSymLink())
            item.bytes = "link";
        else if (info.isDir())
            item.folder = true;
        else if (info.isFile())
            item.bytes = readFile(path);
        else
            item.bytes = "special";
        item.mtime = info.lastModified().toSecsSinceEpoch();
        // The map keeps its keys sorted, which lets callers compare its names with a sorted list.
        tree[QDir(root).relativeFilePath(path)] = item;
    }
    return tree;
}

void setMtime(const QString &path, time_t t)
{
    // The first element is the access time, the second the modification time. Both get the same
    // value with zero nanoseconds.
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Runs a program in dir and returns its exit code. A program that can't start, crashes or takes
// longer than 60 seconds gives -1, so a missing tool fails a comparison with 0.
int run(const QString &program, const QStringList &args, const QString &dir, QByteArray *out = nullptr)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return -1;
    // Error output follows standard output, and the caller's previous content is replaced.
    if (out)
        *out = p.readAllStandardOutput() + p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool zipWithOurs(const QString &folder, const QString &archive, QStringList *skipped, QString *error)
{
    // The archive object lives only within this function. If adding or finishing fails, the
    // short-circuit ends the chain and the object is destroyed unfinished on return.
    std::unique_ptr<ZipArchive::NewArchive> a = ZipArchive::NewArchive::create(archive, error);
    return a && a->addFolderContents(folder, skipped, error) && a->finish(error);
}

// A tree with what users have: nested folders, an empty one, UTF-8 and space names, hidden
// and empty files, one large file and a link.
void makeTree(const QString &root)
{
    QByteArray large(20 * 1024 * 1024, '\0');
    // The multiplier spreads the index over many bits and the cast keeps the low byte after the
    // shift. Index 1 gives 2654435761 >> 13 = 324027, whose low byte is 187. The content is the
    // same on each run and varies by position, so lost or shifted blocks show up.
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>((i * 2654435761u) >> 13);
    ASSERT_TRUE(writeFile(root + QStringLiteral("/index.php"), "<?php echo 1;\n"));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/css/deep/er/style.css"), "body{}\n"));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/Grüße aus Köln/straße 1.txt"), "ä ö ü\n"));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/.htaccess"), "Deny\n"));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/empty.txt"), ""));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/media/large.bin"), large));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/img/none")));
    // Following this link would read zeros without end, so the archiver has to recognise it as a
    // link before opening it.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), root + QStringLiteral("/zero")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + QStringLiteral("/pipe")).constData(), 0600), 0);
    // Odd seconds and old dates: the format keeps two-second steps.
    setMtime(root + QStringLiteral("/index.php"), 1600000001);
    // Times are set after all files are written, since a later write would move them to the
    // present.
    setMtime(root + QStringLiteral("/media/large.bin"), 1200000000);
    setMtime(root + QStringLiteral("/Grüße aus Köln/straße 1.txt"), 1700000007);
}

// Compares both directions: each expected item must be present and equal, and the final size check
// catches extra ones.
void expectSameFiles(const std::map<QString, Item> &expected, const std::map<QString, Item> &actual)
{
    for (const auto &[name, item] : expected) {
        const auto found = actual.find(name);
        ASSERT_NE(found, actual.end()) << name.toStdString();
        EXPECT_EQ(found->second.folder, item.folder) << name.toStdString();
        // A plain boolean comparison keeps the 20 MiB file out of the failure message.
        EXPECT_TRUE(found->second.bytes == item.bytes) << name.toStdString();
        if (!item.folder) {
            // An odd second can't be stored exactly in two-second steps: 1600000001 comes back one
            // second off, within the limit of 2. Folder times are not compared.
            EXPECT_LE(std::abs(found->second.mtime - item.mtime), 2) << name.toStdString();
        }
    }
    EXPECT_EQ(actual.size(), expected.size());
}

TEST(ZipArchive, RoundTripKeepsTheTreeAndLeavesLinksOut)
{
    QTemporaryDir base;
    const QString site = base.filePath(QStringLiteral("site"));
    makeTree(site);
    std::map<QString, Item> expected = treeOf(site);
    // The link and the pipe must be absent after unpacking, so they are taken out of the expected
    // tree.
    expected.erase(QStringLiteral("zero"));
    expected.erase(QStringLiteral("pipe"));

    QStringList skipped;
    QString error;
    const QString archive = base.filePath(QStringLiteral("site.zip"));
    ASSERT_TRUE(zipWithOurs(site, archive, &skipped, &error)) << error.toStdString();
    // Sorting makes the comparison independent of the order in which the folder was walked.
    skipped.sort();
    EXPECT_EQ(skipped, (QStringList{QStringLiteral("pipe (not a regular file)"), QStringLiteral("zero (symbolic link)")}));

    // Info-ZIP agrees the archive is sound and reads the names as UTF-8.
    QByteArray out;
    // With -t, unzip decompresses each entry and checks its checksum; exit code 0 means no error
    // or warning.
    EXPECT_EQ(run(QStringLiteral("unzip"), {QStringLiteral("-t"), archive}, base.path(), &out), 0) << out.toStdString();
    EXPECT_EQ(run(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive}, base.path(), &out), 0);
    EXPECT_TRUE(QString::fromUtf8(out).contains(QStringLiteral("Grüße aus Köln/straße 1.txt"))) << out.toStdString();

    // Every name carries the UTF-8 flag; only the empty folder has a folder entry.
    unzFile uz = unzOpen64(QFile::encodeName(archive).constData());
    ASSERT_NE(uz, nullptr);
    QStringList folders;
    // The loop ends on any result other than UNZ_OK, including the normal end-of-list code.
    for (int rc = unzGoToFirstFile(uz); rc == UNZ_OK; rc = unzGoToNextFile(uz)) {
        unz_file_info64 info;
        char name[512];
        ASSERT_EQ(unzGetCurrentFileInfo64(uz, &info, name, sizeof(name), nullptr, 0, nullptr, 0), UNZ_OK);
        // Bit 11 of the general purpose flags, 0x800, marks the name as UTF-8.
        EXPECT_TRUE(info.flag & (1u << 11)) << name;
        if (QByteArray(name).endsWith('/'))
            folders.append(QString::fromUtf8(name));
    }
    unzClose(uz);
    // img gets no entry of its own because it contains none. Unpacking must therefore create img
    // as the parent of img/none/.
    EXPECT_EQ(folders, QStringList{QStringLiteral("img/none/")});

    // Ours reads it back to the same tree, the empty folder included.
    const QString unpacked = base.filePath(QStringLiteral("ours"));
    ASSERT_TRUE(QDir().mkdir(unpacked));
    // The list still holds the pipe and the link from packing. Clearing it makes the check below
    // speak for unpacking alone.
    skipped.clear();
    int entries = 0;
    ASSERT_TRUE(ZipArchive::extractAll(archive, unpacked, &skipped, &error, &entries)) << error.toStdString();
    EXPECT_TRUE(skipped.isEmpty()) << skipped.join(',').toStdString();
    expectSameFiles(expected, treeOf(unpacked));

    // And an archive that Info-ZIP's zip made of the same tree.
    ASSERT_TRUE(QFile::remove(site + QStringLiteral("/zero")));
    ASSERT_TRUE(QFile::remove(site + QStringLiteral("/pipe")));
    // The link and pipe are gone by now, so zip sees just the items in the expected tree. The
    // archive goes beside the site folder rather than inside it, which keeps it out of its own
    // input.
    ASSERT_EQ(run(QStringLiteral("zip"), {QStringLiteral("-qr"), QStringLiteral("../theirs.zip"), QStringLiteral(".")}, site), 0);
    const QString fromTheirs = base.filePath(QStringLiteral("theirs"));
    ASSERT_TRUE(QDir().mkdir(fromTheirs));
    ASSERT_TRUE(ZipArchive::extractAll(base.filePath(QStringLiteral("theirs.zip")), fromTheirs, &skipped, &error))
        << error.toStdString();
    EXPECT_TRUE(skipped.isEmpty()) << skipped.join(',').toStdString();
    expectSameFiles(expected, treeOf(fromTheirs));
}

TEST(ZipArchive, TheArchiveNameIsClaimedAndAFailedArchiveIsRemoved)
{
    QTemporaryDir base;
    const QString archive = base.filePath(QStringLiteral("a.zip"));
    // A link to a missing target looks absent to checks that follow links, yet the name is
    // occupied. Creation must report it as taken rather than write through the link.
    ASSERT_TRUE(QFile::link(base.filePath(QStringLiteral("nowhere")), archive));
    QString error;
    bool taken = false;
    EXPECT_EQ(ZipArchive::NewArchive::create(archive, &error, &taken), nullptr);
    EXPECT_TRUE(taken);
    ASSERT_TRUE(QFile::remove(archive));

    {
        // The inner block sets the lifetime: the first archive must be destroyed before the
        // existence check after it.
        std::unique_ptr<ZipArchive::NewArchive> first = ZipArchive::NewArchive::create(archive, &error, &taken);
        ASSERT_NE(first, nullptr);
        // While the first archive is still unfinished, its name is already claimed, so a second
        // creation must fail.
        EXPECT_EQ(ZipArchive::NewArchive::create(archive, &error, &taken), nullptr);
        EXPECT_TRUE(taken);
        // The folder to zip is gone: the whole archive fails.
        EXPECT_FALSE(first->addFolderContents(base.filePath(QStringLiteral("missing")), nullptr, &error));
        EXPECT_FALSE(error.isEmpty());
    }
    // finish was not called, so destroying the object has to remove the partial file.
    EXPECT_FALSE(QFileInfo::exists(archive));
}

TEST(ZipArchive, AnEmptyFolderGivesAnEmptyArchiveThatUnpacksToNothing)
{
    QTemporaryDir base;
    ASSERT_TRUE(QDir().mkdir(base.filePath(QStringLiteral("empty"))));
    QString error;
    const QString archive = base.filePath(QStringLiteral("empty.zip"));
    ASSERT_TRUE(zipWithOurs(base.filePath(QStringLiteral("empty")), archive, nullptr, &error));
    QByteArray out;
    // The exit code is ignored here; the printed entry count is what decides.
    run(QStringLiteral("zipinfo"), {archive}, base.path(), &out);
    EXPECT_TRUE(out.contains("number of entries: 0")) << out.toStdString();
    ASSERT_TRUE(QDir().mkdir(base.filePath(QStringLiteral("out"))));
    // Starting from -1 shows that a later 0 was really written by the extraction.
    int entries = -1;
    EXPECT_TRUE(ZipArchive::extractAll(archive, base.filePath(QStringLiteral("out")), nullptr, &error, &entries)) << error.toStdString();
    EXPECT_EQ(entries, 0);
    // Hidden is added so that a leftover dot file would also count as content.
    EXPECT_TRUE(QDir(base.filePath(QStringLiteral("out"))).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// ---- Hostile archives ----------------------------------------------------------------------

struct Entry {
    QByteArray name;
    QByteArray bytes;
    mode_t unixMode = 0; // 0: no Unix attributes
    bool stored = false;
};

// Writes the entries in the given order, with names unchanged, so duplicates and climbing paths
// reach the archive as they stand. Any minizip error gives false.
bool makeArchive(const QString &path, const std::vector<Entry> &entries)
{
    zipFile z = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!z)
        return false;
    for (const Entry &e : entries) {
        zip_fileinfo info {};
        // Fields run from seconds to year and the month counts from zero, so this is 1 January
        // 2024, 12:00:00.
        info.tmz_date = {0, 0, 12, 1, 0, 2024};
        // Unix modes sit in the upper 16 bits of the external attributes. S_IFLNK | 0777 is
        // 0xA1FF, stored as 0xA1FF0000.
        info.external_fa = static_cast<uLong>(e.unixMode) << 16;
        // The high byte names the host system: 3 is Unix, which tells a reader that the mode above
        // has meaning. (3 << 8) | 30 is 798; plain 20 leaves the host byte at 0, the DOS family.
        const uLong madeBy = e.unixMode ? (3u << 8) | 30u : 20u;
        // Method 0 stores the bytes as they are, which flipStoredByte relies on to find its text.
        // The second-last argument, the flag base, is 0, so names don't get the UTF-8 flag; the
        // code page test depends on that.
        if (zipOpenNewFileInZip4_64(z, e.name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    e.stored ? 0 : Z_DEFLATED, e.stored ? 0 : Z_DEFAULT_COMPRESSION, 0,
                                    -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, madeBy, 0, 0) != ZIP_OK
            || zipWriteInFileInZip(z, e.bytes.constData(), static_cast<unsigned>(e.bytes.size())) != ZIP_OK
            || zipCloseFileInZip(z) != ZIP_OK)
            return false;
    }
    return zipClose(z, nullptr) == ZIP_OK;
}

// One row of the table: what goes into the archive, how it is damaged afterwards, and what
// extraction must report and leave on disk.
struct HostileCase {
    const char *label;
    std::vector<Entry> entries;
    void (*damage)(const QString &archive); // after writing, or nullptr
    bool succeeds;
    QStringList written;      // relative paths in the target, besides "good.txt" when it succeeds
    QString skippedContains;  // some skipped line contains this; empty: nothing skipped
    QString errorContains;    // when it fails
};

// The central directory and its end record lie at the end of a zip file, so cutting off the second
// half removes what a reader looks for first.
void truncateHalf(const QString &archive)
{
    QFile f(archive);
    ASSERT_TRUE(f.resize(f.size() / 2));
}

void flipStoredByte(const QString &archive)
{
    QByteArray bytes = readFile(archive);
    const qsizetype at = bytes.indexOf("CHECKSUMMED");
    ASSERT_GE(at, 0);
    // The length stays the same and only the data changes, from CHECKSUMMED to XHECKSUMMED. The
    // headers remain valid and just the recorded checksum disagrees.
    bytes[at] = 'X';
    ASSERT_TRUE(writeFile(archive, bytes));
}

TEST(ZipArchive, HostileArchivesWriteNothingOutsideAndReplaceNothing)
{
    const QByteArray link = QByteArray("../../outside");
    // Unacceptable names are skipped and extraction still succeeds, whereas damage fails the whole
    // call. For example, a/../../x enters a, returns to the target, then climbs one level above
    // it. In the checksum case extraction stops at the bad entry: first.txt stays, bad.txt leaves
    // nothing behind, and never.txt isn't reached.
    const std::vector<HostileCase> cases = {
        {"dot-dot", {{"good.txt", "ok"}, {"../x", "evil"}}, nullptr, true, {}, "../x (leads outside the folder)", {}},
        {"backslash dot-dot", {{"good.txt", "ok"}, {"..\\x", "evil"}}, nullptr, true, {}, "(leads outside the folder)", {}},
        {"deep dot-dot", {{"good.txt", "ok"}, {"a/../../x", "evil"}}, nullptr, true, {}, "leads outside", {}},
        {"absolute", {{"good.txt", "ok"}, {"/abs.txt", "evil"}}, nullptr, true, {}, "/abs.txt (absolute name)", {}},
        {"symlink", {{"good.txt", "ok"}, {"ln", link, S_IFLNK | 0777}}, nullptr, true, {}, "ln (symbolic link)", {}},
        {"backslash folders", {{"good.txt", "ok"}, {"a\\b\\c.txt", "nested"}}, nullptr, true, {"a", "a/b", "a/b/c.txt"}, {}, {}},
        {"duplicate", {{"good.txt", "ok"}, {"good.txt", "second"}}, nullptr, true, {}, "good.txt (an item of that name already exists)", {}},
        {"file under a file", {{"good.txt", "ok"}, {"good.txt/x", "evil"}}, nullptr, true, {}, "already exists", {}},
        {"truncated", {{"good.txt", "ok"}, {"more.txt", QByteArray(4000, 'm')}}, truncateHalf, false, {}, {}, "not a zip archive"},
        {"wrong checksum", {{"first.txt", "1"}, {"bad.txt", "CHECKSUMMED", 0, true}, {"never.txt", "2"}}, flipStoredByte, false,
         {"first.txt"}, {}, "\"bad.txt\" fails its checksum"},
    };
    for (const HostileCase &c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir base;
        // The target sits three levels below the temporary folder, so a name that climbs one or
        // two levels still lands where the listings below would reveal it.
        const QString deep = base.filePath(QStringLiteral("a/b"));
        ASSERT_TRUE(QDir().mkpath(deep + QStringLiteral("/target")));
        const QString archive = deep + QStringLiteral("/evil.zip");
        ASSERT_TRUE(writeFile(base.filePath(QStringLiteral("outside")), "mine"));
        ASSERT_TRUE(makeArchive(archive, c.entries));
        if (c.damage)
            c.damage(archive);

        QStringList skipped;
        QString error;
        EXPECT_EQ(ZipArchive::extractAll(archive, deep + QStringLiteral("/target"), &skipped, &error), c.succeeds);
        if (!c.succeeds) {
            EXPECT_TRUE(error.contains(c.errorContains)) << error.toStdString();
        }
        // An empty expectation is a strict one: nothing at all may have been skipped, in failing
        // cases too.
        if (c.skippedContains.isEmpty()) {
            EXPECT_TRUE(skipped.isEmpty()) << skipped.join(',').toStdString();
        } else {
            EXPECT_TRUE(skipped.join('\n').contains(c.skippedContains)) << skipped.join(',').toStdString();
        }

        std::map<QString, Item> target = treeOf(deep + QStringLiteral("/target"));
        QStringList names;
        for (const auto &[name, item] : target)
            names.append(name);
        // Failing cases list all their survivors in the table; good.txt is added just for the
        // successful ones. Sorting then matches the map's key order.
        QStringList expected = c.written;
        if (c.succeeds)
            expected.append(QStringLiteral("good.txt"));
        expected.sort();
        EXPECT_EQ(names, expected);
        // The guard matters because indexing the map would insert a missing item. The content "ok"
        // shows that the duplicate entry, holding "second", did not replace the first.
        if (target.count(QStringLiteral("good.txt")) != 0) {
            EXPECT_EQ(target[QStringLiteral("good.txt")].bytes, QByteArray("ok"));
        }
        // Nothing beside the target, above it, or at the absolute name.
        EXPECT_EQ(QDir(deep).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{QStringLiteral("evil.zip"), QStringLiteral("target")}));
        // An exact listing catches new items of any name, and the read after it shows that the
        // neighbouring file kept its content.
        EXPECT_EQ(QDir(base.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{QStringLiteral("a"), QStringLiteral("outside")}));
        EXPECT_EQ(readFile(base.filePath(QStringLiteral("outside"))), QByteArray("mine"));
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/abs.txt")));
    }
}

TEST(ZipArchive, NamesWithoutTheUtf8FlagAreReadAsUtf8OrCodePage437)
{
    QTemporaryDir base;
    const QString archive = base.filePath(QStringLiteral("names.zip"));
    // "Grüße" in UTF-8 without the flag, and "Über" as an old DOS tool stored it (0x9A = Ü).
    ASSERT_TRUE(makeArchive(archive, {{"Gr\xC3\xBC\xC3\x9F" "e.txt", "1"}, {"\x9A" "ber.txt", "2"}}));
    ASSERT_TRUE(QDir().mkdir(base.filePath(QStringLiteral("out"))));
    QString error;
    ASSERT_TRUE(ZipArchive::extractAll(archive, base.filePath(QStringLiteral("out")), nullptr, &error)) << error.toStdString();
    EXPECT_EQ(readFile(base.filePath(QStringLiteral("out/Grüße.txt"))), QByteArray("1"));
    // A lone 0x9A is a continuation byte and can't be valid UTF-8, so this name has to fall back
    // to code page 437. The bytes C3 BC C3 9F in the other name are valid UTF-8 and must be read
    // as such.
    EXPECT_EQ(readFile(base.filePath(QStringLiteral("out/Über.txt"))), QByteArray("2"));
}

} // namespace
