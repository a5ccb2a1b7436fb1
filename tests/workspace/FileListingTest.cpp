/*
 * Runs static listing helpers against temporary folders and literal name lists. The first three
 * tests create real items and check the unsorted contents, the sorted contents and the folder test
 * on disk. The other three pass plain strings and need no items on disk. The last two cover two
 * halves of one decision: which name to select once a listing changes, and which row of the new
 * listing that name stands for. No test shares data with another, so they can run in any order.
 */
#include "app/workspace/core/KTFileListing.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(FileListing, ListsEveryEntryHiddenOnesIncludedSortedWithoutRegardToCase)
{
    QTemporaryDir dir;
    // A.txt and a.txt must become two files, so the count of 8 below needs a case-sensitive file
    // system.
    for (const char *name : {"b.php", "A.txt", ".htaccess", "Zeta", "alpha.css", "README", "a.txt"})
        ASSERT_TRUE(writeFile(dir.filePath(QString::fromUtf8(name)), "x"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("lib")));

    // Only the size is checked here, since this result is not expected in any order: seven files
    // and one folder make 8.
    const auto unsorted = KTFileListing::contentsOfFolder(dir.path());
    ASSERT_TRUE(unsorted.has_value());
    EXPECT_EQ(unsorted->size(), 8);

    const auto sorted = KTFileListing::sortedContentsOfFolder(dir.path());
    ASSERT_TRUE(sorted.has_value());
    // Folders and files mixed; names equal but for case stay in one fixed order.
    EXPECT_EQ(*sorted, (QStringList{QStringLiteral(".htaccess"), QStringLiteral("A.txt"),
                                    QStringLiteral("a.txt"), QStringLiteral("alpha.css"),
                                    QStringLiteral("b.php"), QStringLiteral("lib"),
                                    QStringLiteral("README"), QStringLiteral("Zeta")}));
}

TEST(FileListing, AnUnreadableFolderGivesNoListingAnEmptyOneAnEmptyList)
{
    QTemporaryDir dir;
    // No value means the folder could not be read, which callers can tell apart from a value
    // holding zero names.
    EXPECT_FALSE(KTFileListing::contentsOfFolder(dir.filePath(QStringLiteral("missing"))).has_value());
    const auto empty = KTFileListing::sortedContentsOfFolder(dir.path());
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());
}

TEST(FileListing, OnlyARealFolderIsAFolder)
{
    QTemporaryDir dir;
    // The folder's name ends in .php to show that the suffix plays no part in the answer.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("lib.php")));
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("f.txt")), "x"));
    // The link leads to a real folder, so a check that followed links would wrongly answer true
    // for it.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("lib.php")), dir.filePath(QStringLiteral("link"))));
    EXPECT_TRUE(KTFileListing::isFolder(dir.filePath(QStringLiteral("lib.php"))));
    EXPECT_FALSE(KTFileListing::isFolder(dir.filePath(QStringLiteral("f.txt"))));
    EXPECT_FALSE(KTFileListing::isFolder(dir.filePath(QStringLiteral("link"))));
    EXPECT_FALSE(KTFileListing::isFolder(dir.filePath(QStringLiteral("gone"))));
}

TEST(FileListing, ExtensionIsTheLowerCasedSuffixOfTheLastComponent)
{
    // Only the text after the last dot of the last component counts: "site.old.ZIP" gives "zip",
    // while the dot in "a.b/c" belongs to the parent. A leading dot starts no suffix.
    const std::pair<const char *, const char *> cases[] = {
        {"notes.TXT", "txt"}, {"README", ""}, {".htaccess", ""}, {"a.b/c", ""},
        {"site.old.ZIP", "zip"}, {"dir/index.Php", "php"}, {"trailing.", ""},
    };
    for (const auto &[name, ext] : cases)
        EXPECT_EQ(KTFileListing::extensionOf(QString::fromUtf8(name)), QString::fromUtf8(ext)) << name;
}

TEST(FileListing, TheItemToSelectComesFromTheRequestThenTheOpenFileThenTheOldRow)
{
    const QStringList old{QStringLiteral("a.php"), QStringLiteral("b.php"), QStringLiteral("c.php")};
    // The three sources would give new.php, b.php and c.php, so the result shows which one won.
    // The requested name wins although the old list lacks it.
    EXPECT_EQ(KTFileListing::itemToSelect(QStringLiteral("new.php"), QStringLiteral("/w/b.php"), old, 2),
              QStringLiteral("new.php"));
    EXPECT_EQ(KTFileListing::itemToSelect(QString(), QStringLiteral("/w/sub/b.php"), old, 2), QStringLiteral("b.php"));
    EXPECT_EQ(KTFileListing::itemToSelect(QString(), QString(), old, 2), QStringLiteral("c.php"));
    // Row 0 does not exist in an empty list, so the result is an empty string rather than an
    // out-of-range read.
    EXPECT_EQ(KTFileListing::itemToSelect(QString(), QString(), QStringList(), 0), QString());
}

TEST(FileListing, TheRowToSelectIsTheItemsRowElseTheOldRowClampedToTheLast)
{
    const QStringList now{QStringLiteral("a.php"), QStringLiteral("b.php")};
    struct Case { const char *item; int oldRow; int expected; };
    const Case cases[] = {
        {"b.php", 0, 1},   // found
        {"B.php", 0, 0},   // exact match only
        {"gone.php", 1, 1},
        {"gone.php", 2, 1}, // the last of three removed: the new last row
        {"", 0, 0},
    };
    // With two rows the last index is 1, so an old row of 2 becomes 1. "B.php" does not match
    // "b.php" and falls back to its old row, 0.
    for (const Case &c : cases)
        EXPECT_EQ(KTFileListing::rowToSelect(now, QString::fromUtf8(c.item), c.oldRow), c.expected) << c.item;
    // With no rows at all there is nothing to clamp to, and -1 stands for no selection.
    EXPECT_EQ(KTFileListing::rowToSelect(QStringList(), QStringLiteral("a.php"), 0), -1);
}
