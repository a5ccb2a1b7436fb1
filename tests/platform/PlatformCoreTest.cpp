/*
 * Checks the non-visual platform layer: request headers and bodies, notifications, user defaults,
 * log capture, path handling and folder bookmarks. Most tests call one class directly and compare
 * results, with the path rules laid out as tables of input and expected output. The notification
 * centre and the user defaults are process-wide objects, so those tests use notification names of
 * their own or a temporary home to keep apart. The bookmark tests work on real folders in a
 * temporary directory, and their steps build on the state the previous step left.
 */
#include "platform/Dispatch.h"
#include "platform/FilePath.h"
#include "platform/FolderBookmark.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/URLRequest.h"
#include "platform/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include <unistd.h>

TEST(URLRequest, HeaderFieldsAreCaseInsensitiveAndKeepTheirPlace)
{
    URLRequest r(QUrl(QStringLiteral("http://127.0.0.1:8080/a.php")));
    r.setValueForHTTPHeaderField(QStringLiteral("text/html"), QStringLiteral("Accept"));
    r.setValueForHTTPHeaderField(QStringLiteral("a=1"), QStringLiteral("cookie"));
    // Differs from the earlier "cookie" in case only, so it replaces that value in place: the list
    // stays at two entries, and index 1 keeps the first spelling, "cookie", with the new value
    // "sid=2".
    r.setValueForHTTPHeaderField(QStringLiteral("sid=2"), QStringLiteral("Cookie"));
    ASSERT_EQ(r.allHTTPHeaderFields().size(), 2);
    EXPECT_EQ(r.allHTTPHeaderFields()[1].first, QStringLiteral("cookie"));
    EXPECT_EQ(r.valueForHTTPHeaderField(QStringLiteral("COOKIE")), QStringLiteral("sid=2"));
    // Passing nullopt removes the field, again whatever the case of the name, so the count drops
    // from 2 to 1.
    r.setValueForHTTPHeaderField(std::nullopt, QStringLiteral("ACCEPT"));
    EXPECT_FALSE(r.valueForHTTPHeaderField(QStringLiteral("Accept")).has_value());
    EXPECT_EQ(r.allHTTPHeaderFields().size(), 1);
}

TEST(URLRequest, TheLookupWorksOnAnyListOfFields)
{
    // Two fields that match the same name: the lookup returns the first in list order. "Ranges"
    // finds nothing, since the whole name has to match and not a prefix.
    const URLRequest::HeaderFields fields{{QStringLiteral("range"), QStringLiteral("bytes=0-1")},
                                          {QStringLiteral("Range"), QStringLiteral("bytes=5-")}};
    EXPECT_EQ(URLRequest::valueForHTTPHeaderField(fields, QStringLiteral("RANGE")), QStringLiteral("bytes=0-1"));
    EXPECT_FALSE(URLRequest::valueForHTTPHeaderField(fields, QStringLiteral("Ranges")).has_value());
}

TEST(URLRequest, OneBodyFormAtATime)
{
    URLRequest r;
    r.setHTTPBody(QByteArray("x"));
    // Setting either form clears the other. An empty QByteArray still counts as a body, so the
    // last step drops the stream and httpBody() holds a value.
    r.setHTTPBodyStream(std::make_shared<ByteArrayInputStream>(QByteArray("abc")));
    EXPECT_FALSE(r.httpBody().has_value());
    r.setHTTPBody(QByteArray());
    EXPECT_EQ(r.httpBodyStream(), nullptr);
    EXPECT_TRUE(r.httpBody().has_value());
}

TEST(ByteArrayInputStream, ReadsInPiecesUntilTheEnd)
{
    ByteArrayInputStream s(QByteArray("abcdefg"));
    // Seven bytes through a buffer of four come out as 4, then 3, then 0 at the end.
    char buf[4];
    EXPECT_FALSE(s.hasBytesAvailable()); // not open yet
    s.open();
    EXPECT_EQ(s.read(buf, 4), 4);
    EXPECT_EQ(s.read(buf, 4), 3);
    EXPECT_FALSE(s.hasBytesAvailable());
    EXPECT_EQ(s.read(buf, 4), 0);
}

TEST(NotificationCenter, DeliversSynchronouslyAndForgetsDeadObservers)
{
    auto &nc = NotificationCenter::defaultCenter();
    QVariant seen;
    int calls = 0;
    // On the heap so that it can be deleted halfway: the observer lives as long as this context
    // object, and the post after the delete must leave the count at 1.
    auto *ctx = new QObject;
    nc.addObserver(QStringLiteral("T1"), ctx, [&](const QVariant &o) { seen = o; ++calls; });
    nc.post(QStringLiteral("T1"), QStringLiteral("a.php"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen.toString(), QStringLiteral("a.php"));
    nc.post(QStringLiteral("other"));
    EXPECT_EQ(calls, 1);
    delete ctx;
    nc.post(QStringLiteral("T1"));
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, PostFromAnotherThreadArrivesOnTheMainThread)
{
    auto &nc = NotificationCenter::defaultCenter();
    QObject ctx;
    std::atomic<bool> onMain{false}, called{false};
    nc.addObserver(QStringLiteral("T2"), &ctx, [&](const QVariant &) {
        // Stored before called, so once the waiting thread sees called as true, onMain already has
        // its final value.
        onMain = Dispatch::isMainThread();
        called = true;
    });
    Dispatch::global([&] { nc.post(QStringLiteral("T2")); });
    // Also keeps ctx and the captured flags alive until the delivery has run.
    ASSERT_TRUE(waitUntil([&] { return called.load(); }));
    EXPECT_TRUE(onMain.load());
}

TEST(UserDefaults, StoredValuesWinOverDefaultsAndSurviveAReload)
{
    TempHome home;
    auto &d = UserDefaults::standard();
    // Registered defaults are a fallback layer: boolForKey() sees them, but hasStoredValue()
    // doesn't count them as stored.
    d.registerDefaults({{QStringLiteral("ErrorPanelOpensAutomatically"), true}});
    EXPECT_TRUE(d.boolForKey(QStringLiteral("ErrorPanelOpensAutomatically")));
    EXPECT_FALSE(d.hasStoredValue(QStringLiteral("ErrorPanelOpensAutomatically")));
    d.setObject(false, QStringLiteral("ErrorPanelOpensAutomatically"));
    d.setObject(5, QStringLiteral("selectedWQPHPVersion"));
    EXPECT_FALSE(d.boolForKey(QStringLiteral("ErrorPanelOpensAutomatically")));
    EXPECT_EQ(d.integerForKey(QStringLiteral("selectedWQPHPVersion")), 5);
    // The file has to exist right after the setters, with no explicit save in between.
    EXPECT_TRUE(QFile::exists(home.configHome() + QStringLiteral("/Quendle/Quendle.conf")));
    // Removing the stored false uncovers the registered true again. A key with neither a stored
    // value nor a default reads as 0.
    d.removeObjectForKey(QStringLiteral("ErrorPanelOpensAutomatically"));
    EXPECT_TRUE(d.boolForKey(QStringLiteral("ErrorPanelOpensAutomatically")));
    EXPECT_EQ(d.integerForKey(QStringLiteral("unsetKey")), 0);
}

TEST(UserDefaults, EachHomeHasItsOwnStore)
{
    // The same object serves both homes. It is fetched before either exists, so it must follow the
    // current home and not keep the values of the first one.
    auto &d = UserDefaults::standard();
    {
        TempHome a;
        d.setObject(QStringLiteral("/x"), QStringLiteral("starred"));
        EXPECT_EQ(d.stringForKey(QStringLiteral("starred")), QStringLiteral("/x"));
    }
    TempHome b;
    EXPECT_FALSE(d.hasStoredValue(QStringLiteral("starred")));
}

TEST(Log, CaptureSeesErrorLines)
{
    Log::Capture cap;
    Log::error(QStringLiteral("KTWebServer"), QStringLiteral("File not found"));
    EXPECT_TRUE(cap.contains(QStringLiteral("WQX ERROR: KTWebServer: File not found")));
}

TEST(FilePath, InsideMeansTheRootOrBelowItComponentByComponent)
{
    struct Case {
        const char *path, *root;
        bool inside;
    };
    // "/w2/a.php" begins with the characters of "/w" but is another component, so it is outside. A
    // slash at the end of the root still admits "/w/a.php" but not "/w" itself, an empty root
    // contains nothing, and case matters.
    const Case cases[] = {
        {"/w", "/w", true},           {"/w/a.php", "/w", true},   {"/w/sub/a", "/w", true},
        {"/w2/a.php", "/w", false},   {"/wa", "/w", false},       {"/", "/w", false},
        {"/w/a.php", "/w/", true},    {"/w", "/w/", false},       {"/a", "/", true},
        {"/w/a", "", false},          {"", "", false},            {"/W/a", "/w", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FilePath::isInside(QString::fromUtf8(c.path), QString::fromUtf8(c.root)), c.inside)
            << c.path << " in " << c.root;
    }
}

TEST(FilePath, TheExtensionIsWhatFollowsTheLastDotOfTheName)
{
    struct Case {
        const char *path, *base, *extension;
    };
    // A dot that starts the name, ends it or belongs to a directory doesn't begin an extension:
    // ".htaccess", "name." and "a.b/c" keep everything in the base. "archive.tar.gz" splits at the
    // last dot only, and the case of "TXT" is kept.
    const Case cases[] = {
        {".htaccess", ".htaccess", ""},          {"archive.tar.gz", "archive.tar", "gz"},
        {"name.", "name.", ""},                  {"README", "README", ""},
        {"notes.TXT", "notes", "TXT"},           {"site/index.php", "site/index", "php"},
        {"a.b/c", "a.b/c", ""},                  {"dir/.env", "dir/.env", ""},
        {"", "", ""},                            {"..", "..", ""},
    };
    for (const Case &c : cases) {
        const FilePath::ExtensionSplit split = FilePath::splitExtension(QString::fromUtf8(c.path));
        EXPECT_EQ(split.base, QString::fromUtf8(c.base)) << c.path;
        EXPECT_EQ(split.extension, QString::fromUtf8(c.extension)) << c.path;
    }
}

TEST(FilePath, OnlyOnePathComponentIsAName)
{
    // A backslash is an ordinary character here, and three dots are a name like any other. Only
    // "." and ".." are special.
    for (const char *good : {"index.php", ".htaccess", "...", "my page.php", "a\\b"})
        EXPECT_TRUE(FilePath::isSingleComponent(QString::fromUtf8(good))) << good;
    for (const char *bad : {"", ".", "..", "a/b", "../../x", "/etc", "dir/"})
        EXPECT_FALSE(FilePath::isSingleComponent(QString::fromUtf8(bad))) << bad;
    // Built by joining pieces, because a C string literal passed through fromUtf8 would end at the
    // zero character.
    EXPECT_FALSE(FilePath::isSingleComponent(QStringLiteral("a") + QChar(0) + QStringLiteral("b")));
}

TEST(FilePath, ComponentsComeAndGoAtTheSlashes)
{
    // Empty pieces from doubled, leading and trailing slashes are dropped, so the root alone has
    // no components.
    EXPECT_EQ(FilePath::components(QStringLiteral("/a//b/")), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(FilePath::components(QStringLiteral("/")).isEmpty());
    EXPECT_EQ(FilePath::lastComponent(QStringLiteral("sub/page.php")), QStringLiteral("page.php"));
    EXPECT_EQ(FilePath::lastComponent(QStringLiteral("page.php")), QStringLiteral("page.php"));
    EXPECT_EQ(FilePath::deletingLastComponent(QStringLiteral("a/b/page.php")), QStringLiteral("a/b"));
    EXPECT_EQ(FilePath::deletingLastComponent(QStringLiteral("page.php")), QString());
    // Exactly one slash joins the parts, whether or not the folder already ends in one.
    EXPECT_EQ(FilePath::appendingComponent(QStringLiteral("/w/"), QStringLiteral("a")), QStringLiteral("/w/a"));
    EXPECT_EQ(FilePath::appendingComponent(QStringLiteral("/w"), QStringLiteral("a")), QStringLiteral("/w/a"));
}

TEST(FolderBookmark, ResolvesOnlyTheFolderItRecorded)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The temporary folder may itself lie behind a link. The expected paths start from the
    // canonical one because the record holds the folder's real path.
    const QString base = QFileInfo(dir.path()).canonicalFilePath();
    const QString site = base + QStringLiteral("/site");
    ASSERT_TRUE(QDir().mkpath(site));
    ASSERT_TRUE(QFile::link(site, base + QStringLiteral("/link")));

    QByteArray data;
    QString error;
    // Recorded through a link: the record names the folder itself.
    ASSERT_TRUE(FolderBookmark::bookmarkData(base + QStringLiteral("/link"), &data, &error)) << error.toStdString();
    // Starts as true so that the false below proves resolve() wrote it. The loops further down
    // preset the opposite of what they expect for the same reason.
    bool stale = true;
    QString recorded;
    EXPECT_EQ(FolderBookmark::resolve(data, &stale, &recorded), std::optional<QString>(site));
    EXPECT_FALSE(stale);
    EXPECT_TRUE(FolderBookmark::startAccessing(site));

    // Moved away, then another folder of the same name made while the first still exists, so
    // it can't have the same inode; then a file in its place.
    const QString moved = base + QStringLiteral("/moved");
    ASSERT_TRUE(QDir().rename(site, moved));
    // Three states of the recorded path, run in order on the same disk: nothing there, a different
    // folder, a plain file. ASSERT_ macros return from the enclosing void function, here only the
    // step's lambda.
    const std::function<void()> steps[] = {
        [] {},
        [&] { ASSERT_TRUE(QDir().mkdir(site)); },
        [&] {
            ASSERT_TRUE(QDir(site).removeRecursively());
            ASSERT_TRUE(writeFile(site, "x"));
        },
    };
    for (const auto &step : steps) {
        step();
        stale = false;
        EXPECT_EQ(FolderBookmark::resolve(data, &stale, &recorded), std::nullopt);
        EXPECT_TRUE(stale);
        // The recorded path is reported even when resolving fails, so a caller can still name the
        // lost folder.
        EXPECT_EQ(recorded, site);
    }
    EXPECT_FALSE(FolderBookmark::startAccessing(site)); // a file is no workspace

    // Not a record at all: nothing, and not stale.
    for (const QByteArray &bad : {QByteArray(), QByteArray("garbage"), data.left(data.size() - 1), data + 'x'}) {
        // A record one byte short or one byte long is rejected as a whole, like empty data. It
        // isn't called stale, and recorded is emptied of the path left by the loop above.
        stale = true;
        EXPECT_EQ(FolderBookmark::resolve(bad, &stale, &recorded), std::nullopt);
        EXPECT_FALSE(stale);
        EXPECT_TRUE(recorded.isEmpty());
    }
    EXPECT_FALSE(FolderBookmark::bookmarkData(base + QStringLiteral("/none"), &data, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(FolderBookmark, AFolderThatCantBeWrittenIsNoWorkspace)
{
    // Permission bits don't stop root from writing, so the check below would mean nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write any folder";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Readable and enterable but not writable, which leaves the missing write permission as the
    // one reason to refuse.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    EXPECT_FALSE(FolderBookmark::startAccessing(dir.path()));
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
