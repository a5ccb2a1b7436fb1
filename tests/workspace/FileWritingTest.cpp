/*
 * Tests the replacing of a file's content and the copying of a folder tree on real temporary
 * files. Replacement follows symbolic links to an existing regular file, keeps its permissions and
 * either succeeds completely or leaves the old content. Copying takes whole trees but refuses a
 * target that already exists. Two small helpers read permissions and list folder entries, so the
 * tests can also notice side effects such as leftover files.
 */
#include "app/workspace/core/KTFileWriting.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {
// Keeps the permission bits along with setuid, setgid and sticky. A path that can't be examined
// gives 0, which matches none of the modes expected here.
mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}
QStringList entries(const QString &dir)
{
    // The Hidden and System flags matter: without them a leftover temporary file with a leading
    // dot, or a dangling link, would go unnoticed.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
} // namespace

TEST(FileWriting, ReplacesTheWholeContentAndKeepsThePermissions)
{
    QTemporaryDir dir;
    const QString f = dir.filePath(QStringLiteral("index.php"));
    // The old text is longer than the new one, so a write that failed to cut the file would leave
    // a visible tail.
    ASSERT_TRUE(writeFile(f, "a much longer old content than the new one"));
    // 0750 is unlikely for a newly created file, so losing the old mode during replacement would
    // show.
    ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0750), 0);

    QString error;
    ASSERT_TRUE(KTFileWriting::replaceFileContents(f, "<?php echo 1;", &error)) << error.toStdString();
    EXPECT_EQ(readFile(f), QByteArray("<?php echo 1;"));
    EXPECT_EQ(modeOf(f), 0750u);
    // No temporary file stays behind.
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("index.php")});
}

TEST(FileWriting, WritesThroughSymbolicLinksToTheirTarget)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("real")));
    const QString target = dir.filePath(QStringLiteral("real/page.php"));
    ASSERT_TRUE(writeFile(target, "old"));
    // A relative link to a link: both stay links, the file at the end changes.
    ASSERT_EQ(::symlink("real/page.php", QFile::encodeName(dir.filePath(QStringLiteral("one"))).constData()), 0);
    ASSERT_EQ(::symlink("one", QFile::encodeName(dir.filePath(QStringLiteral("two"))).constData()), 0);

    // The path goes from two to one to real/page.php. Writing to the link's own name would replace
    // it with a regular file, which the isSymLink checks below would catch.
    ASSERT_TRUE(KTFileWriting::replaceFileContents(dir.filePath(QStringLiteral("two")), "new"));
    EXPECT_EQ(readFile(target), QByteArray("new"));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("one"))).isSymLink());
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("two"))).isSymLink());
    EXPECT_EQ(KTFileWriting::resolvedFilePath(dir.filePath(QStringLiteral("two"))), target);
}

TEST(FileWriting, NeverCreatesAFileThatIsGone)
{
    QTemporaryDir dir;
    const QString gone = dir.filePath(QStringLiteral("gone.php"));
    QString error;
    // The file may have been deleted since it was opened; a save must report that instead of
    // bringing it back.
    EXPECT_FALSE(KTFileWriting::replaceFileContents(gone, "x", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(gone));

    // A link whose target was removed: the target is not brought back.
    ASSERT_EQ(::symlink("missing.php", QFile::encodeName(dir.filePath(QStringLiteral("dangling"))).constData()), 0);
    EXPECT_FALSE(KTFileWriting::replaceFileContents(dir.filePath(QStringLiteral("dangling")), "x"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("missing.php"))));

    // A link loop.
    ASSERT_EQ(::symlink("loopB", QFile::encodeName(dir.filePath(QStringLiteral("loopA"))).constData()), 0);
    ASSERT_EQ(::symlink("loopA", QFile::encodeName(dir.filePath(QStringLiteral("loopB"))).constData()), 0);
    // The links point at each other, so resolving them has to give up at some point and report
    // failure.
    EXPECT_FALSE(KTFileWriting::replaceFileContents(dir.filePath(QStringLiteral("loopA")), "x"));

    // A folder is not a file.
    EXPECT_FALSE(KTFileWriting::replaceFileContents(dir.path(), "x"));
}

TEST(FileWriting, AFailedWriteLeavesTheOldContent)
{
    // Root ignores permission bits, so the write below would not fail.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write into a read-only folder";
    QTemporaryDir dir;
    const QString f = dir.filePath(QStringLiteral("ro/page.php"));
    ASSERT_TRUE(writeFile(f, "old"));
    // Without write permission on the folder no new entry can be made in it, while page.php itself
    // stays writable. Overwriting in place would therefore succeed; the expected failure shows
    // that the replacement needs to create something beside the file. The mode is restored at the
    // end so that the temporary folder can be removed.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath(QStringLiteral("ro"))).constData(), 0555), 0);
    QString error;
    EXPECT_FALSE(KTFileWriting::replaceFileContents(f, "new", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readFile(f), QByteArray("old"));
    ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("ro"))).constData(), 0755);
}

TEST(FileWriting, CopiesAFolderTreeButNeverOverAnExistingItem)
{
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("welcome"));
    ASSERT_TRUE(writeFile(src + QStringLiteral("/index.php"), "<?php echo 'hi';"));
    ASSERT_TRUE(writeFile(src + QStringLiteral("/css/style.css"), "body{}"));
    ASSERT_TRUE(writeFile(src + QStringLiteral("/.hidden"), "h"));
    // A read-only source file, as installed samples may be, must not lead to a read-only copy.
    ASSERT_EQ(::chmod(QFile::encodeName(src + QStringLiteral("/index.php")).constData(), 0444), 0);

    const QString dst = dir.filePath(QStringLiteral("copy"));
    QString error;
    ASSERT_TRUE(KTFileWriting::copyItemNoReplace(src, dst, &error)) << error.toStdString();
    EXPECT_EQ(readFile(dst + QStringLiteral("/index.php")), QByteArray("<?php echo 'hi';"));
    EXPECT_EQ(readFile(dst + QStringLiteral("/css/style.css")), QByteArray("body{}"));
    EXPECT_EQ(readFile(dst + QStringLiteral("/.hidden")), QByteArray("h"));
    // The owner's write bit has to be added, because 0444 carried over unchanged would leave the
    // copy uneditable.
    EXPECT_TRUE(modeOf(dst + QStringLiteral("/index.php")) & S_IWUSR);

    // A second copy finds the target taken and changes nothing in it.
    ASSERT_TRUE(writeFile(dst + QStringLiteral("/index.php"), "mine"));
    // The changed index.php would reveal an overwrite or a merge into the existing folder.
    EXPECT_FALSE(KTFileWriting::copyItemNoReplace(src, dst, &error));
    EXPECT_EQ(readFile(dst + QStringLiteral("/index.php")), QByteArray("mine"));
}
