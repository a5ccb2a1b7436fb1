/*
 * Sends HTTP requests to the web server and checks the status, headers, body and log lines that
 * come back. The tests put files under the fixture's root, ask for them with get or httpRequest,
 * and compare the answers with tables of cases. The URL mapping alone is called directly, since
 * its result is a URL and not an answer. Log::Capture must exist before the request whose lines it
 * is to hold, and a fresh or cleared one keeps earlier lines out of the check. Expected paths are
 * built from root, so they follow the fixture's folder.
 */
#include "app/server/KTPHPParser.h"
#include "platform/Log.h"
#include "tests/server/ServerFixture.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Routing = ServerFixture;

TEST_F(Routing, URLMappingTable)
{
    // The two folders exist before the table runs, because "/shop" without a trailing slash is
    // expected to lead to shop/index.php. The test makes no cart.php or x.php: a URL maps whether
    // or not its file exists.
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("shop")));
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("a b")));
    struct Case {
        const char *url;
        QString file;  // expected local file of the mapped URL
        QString query; // expected encoded query
    } cases[] = {
        {"http://127.0.0.1:8080/", root + QStringLiteral("/index.php"), QString()},
        {"http://127.0.0.1:8080", root + QStringLiteral("/index.php"), QString()},
        {"http://127.0.0.1:8080/shop", root + QStringLiteral("/shop/index.php"), QString()},
        {"http://127.0.0.1:8080/shop/", root + QStringLiteral("/shop/index.php"), QString()},
        {"http://localhost:8080/shop/cart.php?x=1", root + QStringLiteral("/shop/cart.php"), QStringLiteral("x=1")},
        {"http://127.0.0.1:8080/a%20b/%C3%A9t%C3%A9.html", root + QStringLiteral("/a b/\u00e9t\u00e9.html"), QString()},
        {"http://127.0.0.1:8080/shop/../x.php", root + QStringLiteral("/x.php"), QString()},
        // Escapes stay as the client wrote them, so PHP decodes them once.
        {"http://127.0.0.1:8080/q.php?q=a%26b&r=a%2Bb&s=a+b&t=%C3%A9", root + QStringLiteral("/q.php"),
         QStringLiteral("q=a%26b&r=a%2Bb&s=a+b&t=%C3%A9")},
    };
    for (const Case &c : cases) {
        const QUrl mapped = KTWebServer::transformedURL(QUrl(QString::fromLatin1(c.url)));
        // Stops here for a URL that is not local, since toLocalFile would then give an empty
        // string and the later checks would only add noise.
        ASSERT_TRUE(mapped.isLocalFile()) << c.url;
        EXPECT_EQ(mapped.toLocalFile(), c.file) << c.url;
        // FullyEncoded is needed: the default formatting would turn %C3%A9 into a letter, and the
        // comparison with the escapes as written would fail.
        EXPECT_EQ(mapped.query(QUrl::FullyEncoded), c.query) << c.url;
    }

    // Another host, a host that merely starts with the local name, and another scheme all come
    // back unchanged, with one logged complaint naming the URL.
    for (const char *url : {"http://example.com:8080/x.php", "http://LOCALHOST.example/x", "file:///etc/hosts"}) {
        // Made anew for each URL, so the line logged for one cannot satisfy the check for the
        // next.
        Log::Capture log;
        const QUrl u(QString::fromLatin1(url));
        EXPECT_EQ(KTWebServer::transformedURL(u), u) << url;
        EXPECT_TRUE(log.contains(QStringLiteral("WQX ERROR: KTWebServer: ENCOUNTERED UNSUPPORTED URL THAT CANNOT BE TRANSFORMED: ")
                                 + u.toString()))
            << url;
    }
}

TEST_F(Routing, StaticFilesAreTypedByTheSystemOrTheFallbacks)
{
    struct Case {
        const char *name;
        const char *type;
    } cases[] = {
        {"style.css", "text/css"},
        {"pic.png", "image/png"},
        {"page.html", "text/html"},
        {"data.xyzzy", "text/html; charset=utf-8"},
        {"README", "text/html; charset=utf-8"},
        {"Source.PHP", "application/x-php"}, // not run: its source is sent
        {"Other.Php", "application/x-php"},
    };
    for (const Case &c : cases) {
        // Every file holds PHP code whatever its name, followed by that name. An equal body
        // therefore shows both that nothing was run and that the right file was sent.
        const QByteArray content = QByteArray("<?php echo 'ran'; ?> ") + c.name;
        ASSERT_TRUE(put(QString::fromLatin1(c.name), content));
        const RawResponse r = get(QByteArray("/") + c.name);
        ASSERT_EQ(r.status, 200) << c.name;
        EXPECT_EQ(r.header("Content-Type"), QByteArray(c.type)) << c.name;
        EXPECT_EQ(r.body, content) << c.name;
        // A whole file carries no field of its own besides the type.
        EXPECT_EQ(r.count("Content-Length"), 1);
        EXPECT_EQ(r.count("Accept-Ranges"), 0);
        EXPECT_EQ(r.count("Content-Range"), 0);
    }
    // Relies on style.css from the loop. HEAD must answer with the type that GET gives, but
    // without a body.
    const RawResponse head = httpRequest(port, "HEAD", "/style.css");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Type"), QByteArray("text/css"));
    EXPECT_TRUE(head.body.isEmpty());
}

TEST_F(Routing, ByteRanges)
{
    // The letters repeat every 26 bytes, so a range that starts one byte off gives another body.
    // Byte 500 is 'g' (500 % 26 = 6) and byte 999 is 'l' (999 % 26 = 11).
    QByteArray thousand;
    for (int i = 0; i < 1000; ++i)
        thousand.append(static_cast<char>('a' + i % 26));
    ASSERT_TRUE(put(QStringLiteral("f.bin"), thousand));
    ASSERT_TRUE(put(QStringLiteral("empty.txt"), QByteArray()));
    struct Case {
        const char *file;
        const char *range;
        int status;
        // Both ends are inclusive, as in the header itself. A suffix counts back from the end:
        // "-100" of 1000 bytes starts at 900, "-5000" starts at 0 because the file is shorter, and
        // "-0" asks for no byte and gets 416.
        qint64 first, last; // for 206
        const char *contentRange;
    } cases[] = {
        {"f.bin", "bytes=0-99", 206, 0, 99, "bytes 0-99/1000"},
        {"f.bin", "bytes=500-", 206, 500, 999, "bytes 500-999/1000"},
        {"f.bin", "items=10-19", 206, 10, 19, "bytes 10-19/1000"}, // the unit is not examined
        {"f.bin", "bytes=-100", 206, 900, 999, "bytes 900-999/1000"},
        {"f.bin", "bytes=-5000", 206, 0, 999, "bytes 0-999/1000"},
        {"f.bin", "bytes=990-5000", 206, 990, 999, "bytes 990-999/1000"}, // clamped to what exists
        {"f.bin", "bytes=999-999", 206, 999, 999, "bytes 999-999/1000"},
        {"f.bin", "bytes=0-1,5-6", 200, 0, 0, nullptr}, // a list: the whole file
        {"f.bin", "bytes=abc", 200, 0, 0, nullptr},     // not two parts: ignored
        {"f.bin", "bytes", 200, 0, 0, nullptr},
        {"f.bin", "bytes=1000-", 416, 0, 0, "bytes */1000"},
        {"f.bin", "bytes=5000-6000", 416, 0, 0, "bytes */1000"},
        {"f.bin", "bytes=5-2", 416, 0, 0, "bytes */1000"},
        {"f.bin", "bytes=a-b", 416, 0, 0, "bytes */1000"},
        {"f.bin", "bytes=-0", 416, 0, 0, "bytes */1000"},
        {"f.bin", "bytes=0-99999999999999999999999", 416, 0, 0, "bytes */1000"},
        {"empty.txt", "bytes=0-", 416, 0, 0, "bytes */0"},
    };
    for (const Case &c : cases) {
        const RawResponse r = get(QByteArray("/") + c.file, {QByteArray("Range: ") + c.range});
        ASSERT_EQ(r.status, c.status) << c.range << r.raw.left(400).toStdString();
        EXPECT_EQ(r.count("Content-Length"), 1) << c.range;
        // Holds for all three statuses: the length sent must be that of the body actually
        // received, not that of the file on disk.
        EXPECT_EQ(r.header("Content-Length").toLongLong(), r.body.size()) << c.range;
        if (c.status == 206) {
            // The +1 comes from the inclusive end: 500 to 999 is 500 bytes, and 999 to 999 is one.
            EXPECT_EQ(r.body, thousand.mid(c.first, c.last - c.first + 1)) << c.range;
            EXPECT_EQ(r.count("Content-Range"), 1);
            EXPECT_EQ(r.header("Content-Range"), QByteArray(c.contentRange)) << c.range;
            EXPECT_EQ(r.header("Accept-Ranges"), QByteArray("bytes"));
            EXPECT_EQ(r.header("Content-transfer-encoding"), QByteArray("binary"));
        } else if (c.status == 200) {
            EXPECT_EQ(r.body, thousand) << c.range;
            EXPECT_EQ(r.count("Content-Range"), 0) << c.range;
        } else {
            // A refused range still tells the file's size after the slash, so a client can ask
            // again within it. For the empty file even "0-" is out of reach and the size is 0.
            EXPECT_EQ(r.header("Content-Range"), QByteArray(c.contentRange)) << c.range;
        }
    }
}

TEST_F(Routing, NothingOutsideTheWorkspaceIsServed)
{
    ASSERT_TRUE(put(QStringLiteral("inside.txt"), "inside"));
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("sub")));
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("emptydir")));
    // The files out of reach contain the word "secret", so a leak shows in the body even where the
    // status looks right.
    ASSERT_TRUE(writeFile(documents() + QStringLiteral("/secret.txt"), "secret"));
    ASSERT_TRUE(writeFile(documents() + QStringLiteral("/outdir/x.txt"), "secret"));
    // QFile::link takes the target first and the name of the new link second.
    ASSERT_TRUE(QFile::link(documents() + QStringLiteral("/secret.txt"), root + QStringLiteral("/link.txt")));
    ASSERT_TRUE(QFile::link(documents() + QStringLiteral("/outdir"), root + QStringLiteral("/linkdir")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/inside.txt"), root + QStringLiteral("/inlink.txt")));
    // Opening a named pipe for reading normally waits until something writes to it. The server has
    // to answer 404 without such an open, or the request would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + QStringLiteral("/pipe.txt")).constData(), 0600), 0);

    struct Case {
        const char *target;
        // Extra header lines for the request. A Host line matters because it becomes part of the
        // URL that is mapped, and a foreign host there ends in 404 even for a file that exists.
        QList<QByteArray> lines;
        int status;
    } cases[] = {
        {"/inside.txt", {}, 200},
        {"/sub/../inside.txt", {}, 200},     // stays inside: resolved
        {"/inlink.txt", {}, 200},            // a link within the workspace
        {"/inside.txt", {"Host: localhost:8080"}, 200},
        {"/../secret.txt", {}, 404},
        {"/%2e%2e/secret.txt", {}, 404},
        {"/sub/../../secret.txt", {}, 404},
        {"/sub/..%2F..%2Fsecret.txt", {}, 404},
        {"/link.txt", {}, 404},               // a link leading out
        {"/linkdir/x.txt", {}, 404},
        {"/inside.txt%00.png", {}, 404},      // a NUL cannot cut the name short
        {"/inside.txt", {"Host: evil.example:8080"}, 404},
        {"/inside.txt", {"Host: 127.0.0.2:8080"}, 404},
        {"/emptydir", {}, 404},               // folders are never listed
        {"/nothing.txt", {}, 404},
        {"/pipe.txt", {}, 404},
        {"/bad%zz.txt", {}, 400},
    };
    for (const Case &c : cases) {
        const RawResponse r = get(c.target, c.lines);
        EXPECT_EQ(r.status, c.status) << c.target << " " << (c.lines.isEmpty() ? "" : c.lines[0].constData());
        EXPECT_FALSE(r.body.contains("secret")) << c.target;
        // Only the 404 answers must carry this text; the broken escape "%zz" is turned down with
        // 400 before any file is looked for.
        if (c.status == 404) {
            EXPECT_TRUE(r.body.contains("File not found")) << c.target;
        }
    }

    Log::Capture log;
    // Two lines are expected for one request: the mapping leaves the foreign URL as it is, and
    // opening that URL as a file then fails.
    EXPECT_EQ(get("/inside.txt", {"Host: evil.example"}).status, 404);
    EXPECT_TRUE(log.contains(QStringLiteral("WQX ERROR: KTWebServer: ENCOUNTERED UNSUPPORTED URL THAT CANNOT BE TRANSFORMED: http://evil.example/inside.txt")));
    EXPECT_TRUE(log.contains(QStringLiteral("WQX ERROR: KTWebServer: File resource could not be opened: http://evil.example/inside.txt")));
    log.clear();
    // The logged path shows how a folder ends in 404: it is mapped to its index.php, which is not
    // there.
    EXPECT_EQ(get("/emptydir").status, 404);
    EXPECT_TRUE(log.contains(QStringLiteral("WQX ERROR: KTWebServer: File resource could not be opened: ") + root
                             + QStringLiteral("/emptydir/index.php")));
}

// A site's ".ht" files (access rules, passwords, the SQLite database of a package) stay its own.
TEST_F(Routing, DotHtFilesAreNeverServed)
{
    // The texts are chosen for the body check in the loop: what must stay hidden says "SQLite" or
    // "Deny", what may be sent says "shown".
    ASSERT_TRUE(put(QStringLiteral("site/wp-content/database/.ht.sqlite"), "SQLite format 3"));
    ASSERT_TRUE(put(QStringLiteral("site/.htaccess"), "Deny from all"));
    ASSERT_TRUE(put(QStringLiteral("site/.ht"), "x"));
    ASSERT_TRUE(put(QStringLiteral("site/.hidden.txt"), "shown"));
    ASSERT_TRUE(put(QStringLiteral("site/.htdocs/page.txt"), "shown"));
    ASSERT_TRUE(put(QStringLiteral("site/.ht.php"), "<?php echo 'Deny';"));
    // Links under other names lead to the same files.
    ASSERT_TRUE(QFile::link(QStringLiteral(".htaccess"), root + QStringLiteral("/site/rules.txt")));
    // The link text is relative, so it resolves from the link's own folder, site. "Deny" stands
    // both in the script's source and in its output, which catches it being sent as text as well
    // as being run.
    ASSERT_TRUE(QFile::link(QStringLiteral(".ht.php"), root + QStringLiteral("/site/rules.php")));
    const struct {
        const char *target;
        int status;
    } cases[] = {
        {"/site/wp-content/database/.ht.sqlite", 404},
        {"/site/.htaccess", 404},
        {"/site/.HT", 404}, // not there: names are exact
        {"/site/.ht", 404},
        {"/site/.hidden.txt", 200},     // other hidden files are files like any
        {"/site/.htdocs/page.txt", 200}, // only the last component counts
        {"/site/rules.txt", 404},
        {"/site/rules.php", 404},
    };
    for (const auto &c : cases) {
        const RawResponse r = get(c.target);
        EXPECT_EQ(r.status, c.status) << c.target;
        EXPECT_FALSE(r.body.contains("SQLite") || r.body.contains("Deny")) << c.target;
    }
}

TEST_F(Routing, StaticFilesAreOnlyRead)
{
    ASSERT_TRUE(put(QStringLiteral("page.html"), "<p>page</p>"));
    for (const char *method : {"PUT", "PATCH", "DELETE"}) {
        const RawResponse r = httpRequest(port, method, "/page.html", {}, "new content");
        EXPECT_EQ(r.status, 405) << method;
        EXPECT_EQ(r.header("Allow"), QByteArray("GET, HEAD, POST")) << method;
        // The refusal must not carry the file's content along, and "page" is the word that would
        // give it away.
        EXPECT_FALSE(r.body.contains("page")) << method;
    }
    // Read back after all three methods, to show that none of them wrote to or removed the file.
    EXPECT_EQ(get("/page.html").body, QByteArray("<p>page</p>"));
    // POST is allowed on a static file but its form data has no effect: the answer is the same as
    // for GET.
    EXPECT_EQ(httpRequest(port, "POST", "/page.html", {}, "form=1").body, QByteArray("<p>page</p>"));
}

TEST_F(Routing, LargeFilesAreSentFromDiskWholeOrInRanges)
{
    // Sparse: 64 MB on the wire, next to nothing on disk; the last bytes are marked.
    const QString path = root + QStringLiteral("/big.bin");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const qint64 size = 64ll * 1024 * 1024;
    // Four bytes short of the full size, so that writing "tail" at the end brings the file to
    // exactly 67108864 bytes. The stretch before it reads as zeros.
    ASSERT_TRUE(f.resize(size - 4));
    ASSERT_TRUE(f.seek(size - 4));
    f.write("tail");
    // Closing flushes the buffered "tail" to disk; without it the server could read a file that is
    // still four bytes short.
    f.close();

    const RawResponse whole = get("/big.bin");
    ASSERT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body.size(), size);
    EXPECT_TRUE(whole.body.endsWith("tail"));
    const RawResponse end = get("/big.bin", {"Range: bytes=-6"});
    EXPECT_EQ(end.status, 206);
    // The length 6 is given because the literal starts with NUL bytes and would otherwise be taken
    // as empty. The range covers two zeros of the hole and the four marked bytes, 67108858 to
    // 67108863.
    EXPECT_EQ(end.body, QByteArray("\0\0tail", 6));
    EXPECT_EQ(end.header("Content-Range"), QByteArray("bytes ") + QByteArray::number(size - 6) + '-'
                                               + QByteArray::number(size - 1) + '/' + QByteArray::number(size));
}

TEST_F(Routing, OutsideInputCannotForgeOrColourALogLine)
{
    Log::Capture log;
    // %0a decodes to a newline and %1b to the escape character that starts a terminal colour code.
    EXPECT_EQ(get("/a%0aWQX%20ERROR:%20forged%1b[31m.txt").status, 404);
    const QStringList lines = log.lines();
    // A raw newline in the name would let the rest of it pass for a log line of its own, so
    // exactly one line may appear.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QStringLiteral("WQX ERROR: KTWebServer: File resource could not be opened: ") + root
                            + QStringLiteral("/a\\x0aWQX ERROR: forged\\x1b[31m.txt"));
    // Control characters, U+0085 among them, become \x and two digits, while a printable accented
    // letter stays. The backslash is doubled, so a name that really contains the text "\x09" still
    // differs from an escaped tab.
    EXPECT_EQ(Log::escaped(QStringLiteral("tab\there\\ \u0085 \u00e9")), QStringLiteral("tab\\x09here\\\\ \\x85 \u00e9"));
}

TEST_F(Routing, PHPWithoutAnActiveRuntimeIs503)
{
    ASSERT_TRUE(put(QStringLiteral("x.php"), "<?php echo 'hi';"));
    // After this call no runtime is active, which the script request must survive with a 503 and a
    // logged line.
    KTPHPParser::switchToPHPVersion(-1);
    Log::Capture log;
    const RawResponse r = get("/x.php");
    EXPECT_EQ(r.status, 503);
    EXPECT_TRUE(r.body.contains("No PHP runtime is active"));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "WQX ERROR: KTPHPParser: PANIC: KTPHPParser needs to be switched to a specific runtime before sharedParser can be used!")));
}

} // namespace
