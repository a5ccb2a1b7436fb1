// The file actions without a screen: names, templates, and what each action refuses, with the
// bytes of the workspace and of its surroundings compared before and after.
#include "app/workspace/operations/KTFileOperations.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <ostream>

// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of QString
// and not in the unnamed one below. With it, a failed comparison prints readable text.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

QString q(const char *s) { return QString::fromUtf8(s); }

// Every item under a folder, links not followed: path -> kind and content.
using Snapshot = QMap<QString, QByteArray>;

// Keys are built from the relative path only, so two folders in different places with the same
// contents give equal snapshots. The top folder gets no entry of its own, and a folder that can't
// be opened adds no children.
void snapshotInto(const QByteArray &dir, const QString &relative, Snapshot &out)
{
    DIR *d = ::opendir(dir.constData());
    if (!d)
        return;
    while (const dirent *e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        // Following "." or ".." would make the recursion endless.
        if (name == "." || name == "..")
            continue;
        const QByteArray full = dir + '/' + name;
        const QString rel = relative + QLatin1Char('/') + QFile::decodeName(name);
        struct stat st;
        // Unlike stat, lstat describes the link itself, so a link to a folder is recorded as a
        // link and never walked into.
        if (::lstat(full.constData(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            // readlink writes no terminating zero, so the length has to come from its result. A
            // failure returns -1 and is recorded as an empty target.
            const ssize_t n = ::readlink(full.constData(), target, sizeof(target));
            out.insert(rel, "link:" + QByteArray(target, n > 0 ? int(n) : 0));
        } else if (S_ISDIR(st.st_mode)) {
            // The folder gets an entry before its children, so an empty folder that appears or
            // vanishes changes the snapshot too.
            out.insert(rel, "folder");
            snapshotInto(full, rel, out);
        } else if (S_ISREG(st.st_mode)) {
            out.insert(rel, "file:" + readFile(QFile::decodeName(full)));
        } else {
            // A fifo ends up here and is not opened, because opening one for reading would wait
            // for a writer.
            out.insert(rel, "other");
        }
    }
    ::closedir(d);
}

Snapshot snapshot(const QString &dir)
{
    // Starting from an empty relative path gives keys with a leading slash, such as "/x" for a
    // file directly inside the folder.
    Snapshot s;
    snapshotInto(QFile::encodeName(dir), QString(), s);
    return s;
}

bool makeFifo(const QString &path) { return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0; }

// Compares device numbers. A path that can't be examined gives false, the same answer as two
// different file systems.
bool sameFileSystem(const QString &a, const QString &b)
{
    struct stat sa, sb;
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0
        && sa.st_dev == sb.st_dev;
}

} // namespace

TEST(FileOperations, TheFirstFreeNameWinsAndGapsAreFilled)
{
    // The taken list holds bare names with their extension, while the wanted name and its
    // extension are passed apart.
    struct Case { QStringList taken; const char *name, *extension, *expected; };
    const Case cases[] = {
        {{}, "untitled", "php", "untitled.php"},
        {{q("untitled.php")}, "untitled", "php", "untitled 1.php"},
        {{q("untitled.php"), q("untitled 1.php")}, "untitled", "php", "untitled 2.php"},
        {{q("untitled 1.php")}, "untitled", "php", "untitled.php"},
        {{q("untitled"), q("untitled 2")}, "untitled", "", "untitled 1"},
        {{q("Untitled.php")}, "untitled", "php", "untitled.php"}, // exact comparison
        {{q("50%1 off")}, "50%1 off", "", "50%1 off 1"},
    };
    // The plain name is tried first, then " 1", " 2" and so on before the extension. With
    // "untitled" and "untitled 2" taken, the gap at 1 is used. An empty extension adds no dot, and
    // the "%1" in "50%1 off" has to survive as literal text, which a chained QString::arg could
    // replace.
    for (const Case &c : cases)
        EXPECT_EQ(KTFileOperations::nonDuplicateName(q(c.name), q(c.extension), c.taken), q(c.expected)) << c.expected;
}

TEST(FileOperations, DuplicateNamesAddCopyOnceAndThenANumber)
{
    // A base that already ends in " copy" gets only a number, so "index copy.php" becomes "index
    // copy 1.php". "index copy 1.php" ends in a number instead and gets a new " copy". Only the
    // last suffix is split off, as in "archive.tar copy.gz", while ".htaccess" and "name." count
    // as having none.
    struct Case { const char *item; QStringList taken; const char *expected; };
    const Case cases[] = {
        {"index.php", {q("index.php")}, "index copy.php"},
        {"index.php", {q("index.php"), q("index copy.php")}, "index copy 1.php"},
        {"index.php", {q("index copy.php"), q("index copy 1.php")}, "index copy 2.php"},
        {"index copy.php", {q("index copy.php")}, "index copy 1.php"},
        {"index copy 1.php", {}, "index copy 1 copy.php"},
        {"docs", {q("docs")}, "docs copy"},
        {".htaccess", {}, ".htaccess copy"},
        {"archive.tar.gz", {}, "archive.tar copy.gz"},
        {"name.", {}, "name. copy"},
    };
    for (const Case &c : cases) {
        // The item comes in as a full path but the taken names are bare. The result has to stay in
        // the item's own folder, here /w/sub/.
        EXPECT_EQ(KTFileOperations::duplicatePath(QStringLiteral("/w/sub/") + q(c.item), c.taken),
                  QStringLiteral("/w/sub/") + q(c.expected))
            << c.item;
    }
}

TEST(FileOperations, TemplatesAreChosenByKindAndWrittenByteForByte)
{
    const QByteArray html = KTFileOperations::newFileTemplate(q("page.htm"));
    // The upper-case suffix must still select the PHP template.
    const QByteArray php = KTFileOperations::newFileTemplate(q("Index.PHP"));
    const QByteArray css = KTFileOperations::newFileTemplate(q("style.css"));
    EXPECT_EQ(KTFileOperations::newFileTemplate(q("page.html")), html);
    // "x.phpx" shows that the whole suffix has to match, not just its beginning. Kinds without a
    // template give empty content.
    for (const char *empty : {"notes.txt", "README", ".htaccess", "x.phpx"})
        EXPECT_TRUE(KTFileOperations::newFileTemplate(q(empty)).isEmpty()) << empty;

    // The reference member is fine here because html, php and css outlive the loop. Since no
    // template ends in a newline, 24 lines mean 23 newline characters.
    struct Expect { const QByteArray &text; qsizetype lines; qsizetype bytes; };
    for (const Expect &e : {Expect{html, 24, 615}, Expect{php, 27, 641}, Expect{css, 7, 151}}) {
        EXPECT_EQ(e.text.split('\n').size(), e.lines);
        EXPECT_EQ(e.text.size(), e.bytes);
        EXPECT_FALSE(e.text.endsWith('\n'));
        EXPECT_FALSE(e.text.contains('\r'));
    }
    EXPECT_TRUE(html.startsWith("<!doctype html>\n\n<html lang=\"en\">\n<head>\n  <meta charset=\"utf-8\">\n"));
    EXPECT_TRUE(html.endsWith("<body>\n  <!-- your content here... -->\n  <script src=\"js/scripts.js\"></script>\n</body>\n</html>"));
    // The PHP page is the HTML page with three lines between the script line and </body>.
    QList<QByteArray> lines = html.split('\n');
    // Index 22 of the 24 HTML lines is </body>. Each insert at 22 pushes the earlier ones down, so
    // the lines go in last to first and end up as "<?", the echo, "?>". That gives 27 lines, and
    // the 26 added bytes turn 615 into 641.
    lines.insert(22, "?>");
    lines.insert(22, "echo \"hello world\";");
    lines.insert(22, "<?");
    EXPECT_EQ(php, lines.join('\n'));
    EXPECT_EQ(css, QByteArray("html,body {\n\tmargin: 0px 0px 0px 0px;\n\tpadding: 0px 0px 0px 0px;\n\tbackground: "
                              "#ffffff;\n\tfont-family: Helvetica, Arial, sans-serif;\n\tfont-weight: 100;\n}"));
}

// A workspace "w" beside a folder "outside" that no action on w may touch.
class FileOperationsFailure : public ::testing::Test {
protected:
    // Each TEST_F gets its own fixture object and so its own tree, which lets tests change it
    // freely. A failed ASSERT here ends the setup and the test body is not run.
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        w = tmp.filePath(QStringLiteral("w"));
        outside = tmp.filePath(QStringLiteral("outside"));
        // No separate call creates w, so this relies on writeFile making missing parent folders.
        ASSERT_TRUE(writeFile(w + QStringLiteral("/index.php"), "<?php echo 'index';"));
        ASSERT_TRUE(writeFile(w + QStringLiteral("/other.php"), "<?php echo 'other';"));
        ASSERT_TRUE(QDir().mkpath(w + QStringLiteral("/empty")));
        ASSERT_TRUE(writeFile(w + QStringLiteral("/site/page.html"), "<p>page</p>"));
        // Together with the empty dest/site below, this gives index.php and site a namesake in
        // dest, so moving either of them there has to collide.
        ASSERT_TRUE(writeFile(w + QStringLiteral("/dest/index.php"), "<?php echo 'dest';"));
        ASSERT_TRUE(QDir().mkpath(w + QStringLiteral("/dest/site")));
        ASSERT_TRUE(writeFile(outside + QStringLiteral("/x"), "outside"));
        // The target does not exist. Creating a file through this link would make new.php in the
        // outside folder.
        ASSERT_TRUE(QFile::link(outside + QStringLiteral("/new.php"), w + QStringLiteral("/dangling.php")));
        // A folder whose copy fails halfway: a fifo can't be copied.
        ASSERT_TRUE(writeFile(w + QStringLiteral("/pipes/a.txt"), "a"));
        // The fifo's neighbours are ordinary files that can be copied, so a failed copy of the
        // folder may already have written something that has to be removed again.
        ASSERT_TRUE(makeFifo(w + QStringLiteral("/pipes/b.fifo")));
        ASSERT_TRUE(writeFile(w + QStringLiteral("/pipes/c.txt"), "c"));
    }

    QTemporaryDir tmp;
    QString w, outside;
};

TEST_F(FileOperationsFailure, NothingIsReplacedNothingOutsideIsTouchedNoHalfCopyStays)
{
    struct Case {
        const char *what;
        // Returns whether the action succeeded; the argument receives its error text.
        std::function<bool(QString *)> run;
    };
    // Each action has to be refused. The empty-folder cases matter because POSIX rename silently
    // replaces an empty folder with another folder. Deleting the root passes w with a trailing
    // slash, so the root must be recognised in that spelling too. The dangling link counts as a
    // taken name although its target is absent.
    const Case cases[] = {
        {"rename onto a taken file", [&](QString *e) { return KTFileOperations::renameItem(w + q("/index.php"), q("other.php"), w, e); }},
        {"rename onto an empty folder", [&](QString *e) { return KTFileOperations::renameItem(w + q("/site"), q("empty"), w, e); }},
        {"rename to a/b", [&](QString *e) { return KTFileOperations::renameItem(w + q("/index.php"), q("site/index.php"), w, e); }},
        {"rename to ../../x", [&](QString *e) { return KTFileOperations::renameItem(w + q("/index.php"), q("../outside/x"), w, e); }},
        {"rename to nothing", [&](QString *e) { return KTFileOperations::renameItem(w + q("/index.php"), QString(), w, e); }},
        {"rename to ..", [&](QString *e) { return KTFileOperations::renameItem(w + q("/site"), q(".."), w, e); }},
        {"rename the root", [&](QString *e) { return KTFileOperations::renameItem(w, q("w2"), w, e); }},
        {"rename a vanished item", [&](QString *e) { return KTFileOperations::renameItem(w + q("/gone.php"), q("back.php"), w, e); }},
        {"new file over a file", [&](QString *e) { return KTFileOperations::createFile(w, q("index.php"), "new", e); }},
        {"new file over a folder", [&](QString *e) { return KTFileOperations::createFile(w, q("site"), "new", e); }},
        {"new file through a dangling link", [&](QString *e) { return KTFileOperations::createFile(w, q("dangling.php"), "new", e); }},
        {"new file ../outside/y", [&](QString *e) { return KTFileOperations::createFile(w, q("../outside/y"), "new", e); }},
        {"new file in a missing folder", [&](QString *e) { return KTFileOperations::createFile(w + q("/nowhere"), q("y.php"), "", e); }},
        {"new folder over a folder", [&](QString *e) { return KTFileOperations::createFolder(w, q("site"), e); }},
        {"new folder ../outside/z", [&](QString *e) { return KTFileOperations::createFolder(w, q("../outside/z"), e); }},
        {"duplicate onto a taken name", [&](QString *e) { return KTFileOperations::duplicateItem(w + q("/index.php"), w + q("/other.php"), e); }},
        {"duplicate a folder onto a folder", [&](QString *e) { return KTFileOperations::duplicateItem(w + q("/site"), w + q("/empty"), e); }},
        {"duplicate that fails halfway", [&](QString *e) { return KTFileOperations::duplicateItem(w + q("/pipes"), w + q("/pipes copy"), e); }},
        {"duplicate into itself", [&](QString *e) { return KTFileOperations::duplicateItem(w + q("/site"), w + q("/site/site copy"), e); }},
        {"move onto a taken file", [&](QString *e) { return KTFileOperations::moveItem(w + q("/index.php"), w + q("/dest"), e); }},
        {"move onto an empty folder", [&](QString *e) { return KTFileOperations::moveItem(w + q("/site"), w + q("/dest"), e); }},
        {"move into its own folder", [&](QString *e) { return KTFileOperations::moveItem(w + q("/index.php"), w, e); }},
        {"move into itself", [&](QString *e) { return KTFileOperations::moveItem(w + q("/site"), w + q("/site"), e); }},
        {"delete the root", [&](QString *e) { return KTFileOperations::deleteItem(w + q("/"), w, e); }},
        {"delete a vanished item", [&](QString *e) { return KTFileOperations::deleteItem(w + q("/gone.php"), w, e); }},
    };
    for (const Case &c : cases) {
        // Covers the whole temporary folder, so changes in w and in outside both show. It is taken
        // again for each case so that one failure doesn't spoil the cases after it.
        const Snapshot before = snapshot(tmp.path());
        // A new string for each case, so a message left by the previous one can't satisfy the
        // check.
        QString error;
        EXPECT_FALSE(c.run(&error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
        // Compares names, kinds, link targets and file contents; permissions and times are not
        // part of a snapshot.
        EXPECT_EQ(snapshot(tmp.path()), before) << c.what;
    }
}

TEST_F(FileOperationsFailure, AnExistingNameIsToldApartFromOtherFailures)
{
    bool taken = false;
    // The null error pointer shows that a caller may ask for the flag alone.
    EXPECT_FALSE(KTFileOperations::createFile(w, q("index.php"), "x", nullptr, &taken));
    EXPECT_TRUE(taken);
    // The name is occupied by the link itself, so it is reported as taken even though following
    // the link finds nothing.
    EXPECT_FALSE(KTFileOperations::createFile(w, q("dangling.php"), "x", nullptr, &taken));
    EXPECT_TRUE(taken);
    // The flag is still true from the call before, so reading false afterwards proves that a
    // failure of another kind resets it.
    EXPECT_FALSE(KTFileOperations::createFile(w, q("a/b"), "x", nullptr, &taken));
    EXPECT_FALSE(taken);
    EXPECT_FALSE(KTFileOperations::createFile(w + q("/nowhere"), q("y.php"), "x", nullptr, &taken));
    EXPECT_FALSE(taken);
}

TEST_F(FileOperationsFailure, TheWorkingCasesDoWhatTheySay)
{
    // The steps build on one another: new.css becomes style.css, and the created folder untitled
    // later receives site. A failed step therefore stops the test with ASSERT where later ones
    // need its result.
    QString error;
    ASSERT_TRUE(KTFileOperations::createFile(w, q("new.css"), KTFileOperations::newFileTemplate(q("new.css")), &error))
        << error.toStdString();
    // 151 is the size of the CSS template, so the content was written without any addition.
    EXPECT_EQ(readFile(w + q("/new.css")).size(), 151);
    ASSERT_TRUE(KTFileOperations::createFolder(w, q("untitled"), &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(w + q("/untitled")).isDir());
    ASSERT_TRUE(KTFileOperations::renameItem(w + q("/new.css"), q("style.css"), w, &error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(w + q("/new.css")));
    // The unchanged name is no failure and moves nothing.
    EXPECT_TRUE(KTFileOperations::renameItem(w + q("/style.css"), q("style.css"), w, &error)) << error.toStdString();
    EXPECT_EQ(readFile(w + q("/style.css")).size(), 151);
    // The second argument is the folder to move into, not the new path; the item keeps its name
    // and lands at untitled/site.
    ASSERT_TRUE(KTFileOperations::moveItem(w + q("/site"), w + q("/untitled"), &error)) << error.toStdString();
    EXPECT_EQ(readFile(w + q("/untitled/site/page.html")), QByteArray("<p>page</p>"));
    // "b" into its sibling "bc": not inside itself.
    ASSERT_TRUE(QDir().mkpath(w + q("/b")));
    ASSERT_TRUE(QDir().mkpath(w + q("/bc")));
    // The text "/b" is a prefix of "/bc", so a plain prefix comparison would refuse this move. The
    // match has to end at a path separator.
    EXPECT_FALSE(KTFileOperations::movesIntoItself(w + q("/b"), w + q("/bc")));
    EXPECT_TRUE(KTFileOperations::movesIntoItself(w + q("/b"), w + q("/b/sub")));
    // The folder that already holds the item counts as well, which makes moving w/b into w a true
    // case.
    EXPECT_TRUE(KTFileOperations::movesIntoItself(w + q("/b"), w));
    EXPECT_TRUE(KTFileOperations::moveItem(w + q("/b"), w + q("/bc"), &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(w + q("/bc/b")).isDir());
}

TEST_F(FileOperationsFailure, DuplicateCopiesLinksAsLinks)
{
    // The link leads out of the workspace, so a copy that followed it would bring the file x into
    // the new folder.
    ASSERT_TRUE(QFile::link(outside, w + q("/site/out")));
    QString error;
    ASSERT_TRUE(KTFileOperations::duplicateItem(w + q("/site"), w + q("/site copy"), &error)) << error.toStdString();
    const Snapshot copy = snapshot(w + q("/site copy"));
    // The relative keys make the two folders directly comparable, and equality also means that the
    // link is still a link.
    EXPECT_EQ(copy, snapshot(w + q("/site")));
    EXPECT_EQ(copy.value(q("/out")), "link:" + QFile::encodeName(outside));
    // The outside folder still holds its single file x.
    EXPECT_EQ(snapshot(outside).size(), 1);
}

TEST_F(FileOperationsFailure, DeleteNeverFollowsALink)
{
    // Links inside a folder, to a folder and to a file outside: the links go, their targets stay.
    ASSERT_TRUE(QFile::link(outside, w + q("/site/out")));
    ASSERT_TRUE(QFile::link(outside + q("/x"), w + q("/site/x")));
    // Nested folders force the deletion to recurse, with the links lying beside them at the top
    // level.
    ASSERT_TRUE(writeFile(w + q("/site/deep/er/f.txt"), "f"));
    const Snapshot outsideBefore = snapshot(outside);
    QString error;
    ASSERT_TRUE(KTFileOperations::deleteItem(w + q("/site"), w, &error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(w + q("/site")));
    EXPECT_EQ(snapshot(outside), outsideBefore);

    // A link to a folder is removed itself.
    ASSERT_TRUE(QFile::link(outside, w + q("/linked")));
    ASSERT_TRUE(KTFileOperations::deleteItem(w + q("/linked"), w, &error)) << error.toStdString();
    // isSymLink asks about the link itself, whereas exists would answer for its target.
    EXPECT_FALSE(QFileInfo(w + q("/linked")).isSymLink());
    EXPECT_EQ(snapshot(outside), outsideBefore);
}

TEST_F(FileOperationsFailure, AMoveToAnotherFileSystemRemovesTheOriginalOnlyAfterAWholeCopy)
{
    QTemporaryDir other(QStringLiteral("/dev/shm/move-XXXXXX"));
    // On a single file system a plain rename would do, and the copy followed by removal would go
    // untested, so the test is skipped.
    if (!other.isValid() || sameFileSystem(other.path(), w))
        GTEST_SKIP() << "needs a second file system at /dev/shm";
    QString error;
    // A rename can't cross file systems, so the item has to be copied and its source removed
    // afterwards.
    ASSERT_TRUE(KTFileOperations::moveItem(w + q("/site"), other.path(), &error)) << error.toStdString();
    EXPECT_EQ(readFile(other.path() + q("/site/page.html")), QByteArray("<p>page</p>"));
    EXPECT_FALSE(QFileInfo::exists(w + q("/site")));

    // A copy that fails halfway: the original is whole, nothing is left at the destination.
    const Snapshot before = snapshot(w);
    // The fifo makes the copy fail, and the source must not be removed before a complete copy
    // exists.
    EXPECT_FALSE(KTFileOperations::moveItem(w + q("/pipes"), other.path(), &error));
    // The wording is part of what is tested: the user has to be told that nothing was lost.
    EXPECT_TRUE(error.contains(q("original is unchanged"))) << error.toStdString();
    EXPECT_EQ(snapshot(w), before);
    EXPECT_FALSE(QFileInfo::exists(other.path() + q("/pipes")));

    // Nor is anything replaced there.
    ASSERT_TRUE(writeFile(other.path() + q("/other.php"), "theirs"));
    // The name is taken on the other file system, so both files must keep their own content.
    EXPECT_FALSE(KTFileOperations::moveItem(w + q("/other.php"), other.path(), &error));
    EXPECT_EQ(readFile(other.path() + q("/other.php")), QByteArray("theirs"));
    EXPECT_EQ(readFile(w + q("/other.php")), QByteArray("<?php echo 'other';"));
}
