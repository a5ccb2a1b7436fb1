// Bringing items into the workspace: the inside-the-workspace test and the no-replace copy and
// move, also across file systems.
#include "app/workspace/operations/KTDocumentImport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <ostream>

// Makes GoogleTest print a QString as text when a comparison fails. It stands outside the
// anonymous namespace because it is found by lookup through its QString argument.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Three answers are told apart: a relative path for an item inside, an empty string for the root
// itself, and no value for what lies outside or does not exist.
TEST(DocumentImport, InsideTheWorkspaceMeansWholeComponentsOfCanonicalPaths)
{
    QTemporaryDir base;
    const QString ws = base.filePath(QStringLiteral("ws"));
    ASSERT_TRUE(writeFile(ws + QStringLiteral("/a/x.php"), "x"));
    // The name ws-old begins with ws, so a plain text prefix test would wrongly take this file for
    // one inside the workspace.
    ASSERT_TRUE(writeFile(base.filePath(QStringLiteral("ws-old/x.php")), "x"));
    // The link lies outside ws but leads to ws/a/x.php, so the expected answer is a/x.php, the
    // place of its target.
    ASSERT_TRUE(QFile::link(ws + QStringLiteral("/a/x.php"), base.filePath(QStringLiteral("link.php"))));
    ASSERT_TRUE(QFile::link(ws, base.filePath(QStringLiteral("ws-link"))));
    const struct {
        QString path;
        std::optional<QString> expected;
    } cases[] = {
        {ws + QStringLiteral("/a/x.php"), QStringLiteral("a/x.php")},
        {ws, QString()},
        {ws + QStringLiteral("/"), QString()},
        {base.filePath(QStringLiteral("ws-old/x.php")), std::nullopt},
        {ws + QStringLiteral("/../ws-old/x.php"), std::nullopt},
        {base.filePath(QStringLiteral("link.php")), QStringLiteral("a/x.php")},
        {ws + QStringLiteral("/a/missing.php"), std::nullopt},
        {base.path(), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(KTDocumentImport::relativePathInside(c.path, ws), c.expected);
        // The root given through a link counts as the same root.
        EXPECT_EQ(KTDocumentImport::relativePathInside(c.path, base.filePath(QStringLiteral("ws-link"))), c.expected);
    }
}

// The steps build on each other: the site folder that the successful move leaves in the workspace
// is the destination for the last checks.
TEST(DocumentImport, CopyAndMoveNeverReplaceAndNeverBringAFolderIntoItself)
{
    QTemporaryDir base;
    const QString ws = base.filePath(QStringLiteral("ws"));
    ASSERT_TRUE(writeFile(ws + QStringLiteral("/taken.txt"), "old"));
    ASSERT_TRUE(writeFile(base.filePath(QStringLiteral("in/taken.txt")), "new"));
    ASSERT_TRUE(writeFile(base.filePath(QStringLiteral("in/site/index.php")), "i"));
    QString error;

    // The refusal has to be the same for a copy and a move. The source is read as well, since a
    // move that failed late could have lost it.
    for (bool copy : {true, false}) {
        EXPECT_FALSE(KTDocumentImport::addItem(base.filePath(QStringLiteral("in/taken.txt")), ws, copy, &error));
        EXPECT_EQ(error, QStringLiteral("An item with the name taken.txt already exists in the workspace. "
                                        "Please rename the existing item and try again."));
        EXPECT_EQ(readFile(ws + QStringLiteral("/taken.txt")), QByteArray("old"));
        EXPECT_EQ(readFile(base.filePath(QStringLiteral("in/taken.txt"))), QByteArray("new"));
    }

    ASSERT_TRUE(KTDocumentImport::addItem(base.filePath(QStringLiteral("in/site")), ws, true, &error)) << error.toStdString();
    EXPECT_EQ(readFile(ws + QStringLiteral("/site/index.php")), QByteArray("i"));
    EXPECT_TRUE(QFileInfo::exists(base.filePath(QStringLiteral("in/site/index.php"))));
    // The copy has to go first, or the move that follows would be refused because the name site is
    // taken.
    ASSERT_TRUE(QDir(ws + QStringLiteral("/site")).removeRecursively());
    ASSERT_TRUE(KTDocumentImport::addItem(base.filePath(QStringLiteral("in/site")), ws, false, &error)) << error.toStdString();
    EXPECT_EQ(readFile(ws + QStringLiteral("/site/index.php")), QByteArray("i"));
    EXPECT_FALSE(QFileInfo::exists(base.filePath(QStringLiteral("in/site"))));

    EXPECT_FALSE(KTDocumentImport::addItem(base.filePath(QStringLiteral("in/gone.txt")), ws, true, &error));
    EXPECT_EQ(error, base.filePath(QStringLiteral("in/gone.txt")) + QStringLiteral(" cannot be read: No such file or directory"));

    // The folder that holds the workspace, and the workspace itself, can't go into it.
    for (const QString &folder : {base.path(), ws}) {
        // The destination is ws/site, so both folders contain it, and copying either one would
        // descend into its own output.
        EXPECT_FALSE(KTDocumentImport::addItem(folder, ws + QStringLiteral("/site"), true, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("cannot be brought into itself"))) << error.toStdString();
    }
    // The one entry left is from the earlier move, which shows that the refused copies wrote
    // nothing here.
    EXPECT_EQ(QDir(ws + QStringLiteral("/site")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("index.php")});
}

// A plain rename fails between two file systems, so such a move has to copy everything and then
// delete the original.
TEST(DocumentImport, AMoveToAnotherFileSystemRemovesTheOriginalOnlyAfterAWholeCopy)
{
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/quendle-import-XXXXXX"));
    QTemporaryDir base;
    struct stat a, b;
    // Equal device numbers mean both folders share a file system. A rename would then be enough
    // and the test would prove nothing, so it is skipped.
    if (!elsewhere.isValid() || ::stat("/dev/shm", &a) != 0 || ::stat(QFile::encodeName(base.path()).constData(), &b) != 0
        || a.st_dev == b.st_dev)
        GTEST_SKIP() << "needs /dev/shm on a file system of its own";
    const QString ws = base.filePath(QStringLiteral("ws"));
    ASSERT_TRUE(QDir().mkpath(ws));
    ASSERT_TRUE(writeFile(elsewhere.filePath(QStringLiteral("site/a.php")), "a"));
    ASSERT_TRUE(writeFile(elsewhere.filePath(QStringLiteral("site/css/b.css")), "b"));
    QString error;
    ASSERT_TRUE(KTDocumentImport::addItem(elsewhere.filePath(QStringLiteral("site")), ws, false, &error)) << error.toStdString();
    // The file one level down shows that subfolders are copied too.
    EXPECT_EQ(readFile(ws + QStringLiteral("/site/css/b.css")), QByteArray("b"));
    EXPECT_FALSE(QFileInfo::exists(elsewhere.filePath(QStringLiteral("site"))));

    // A copy that can't be completed (a pipe can't be copied): the original stays whole and no
    // part of the copy is left.
    ASSERT_TRUE(writeFile(elsewhere.filePath(QStringLiteral("odd/a.php")), "a"));
    // The pipe sits beside an ordinary file, so part of the folder can be copied before the
    // failure.
    ASSERT_EQ(::mkfifo(QFile::encodeName(elsewhere.filePath(QStringLiteral("odd/pipe"))).constData(), 0600), 0);
    EXPECT_FALSE(KTDocumentImport::addItem(elsewhere.filePath(QStringLiteral("odd")), ws, false, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(ws + QStringLiteral("/odd")));
    EXPECT_EQ(readFile(elsewhere.filePath(QStringLiteral("odd/a.php"))), QByteArray("a"));
    EXPECT_TRUE(QFileInfo::exists(elsewhere.filePath(QStringLiteral("odd/pipe"))));
}

} // namespace
