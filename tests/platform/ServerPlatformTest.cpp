/*
 * Tests the local HTTP server over real loopback sockets, together with the cookie store, MIME
 * lookup and bundled resources. The fixture starts a fresh server for every test on a port chosen
 * by the system; its handlers pick a behaviour by path and otherwise echo the request as JSON, so
 * a test can compare what it sent with what the handler saw. Some tests use a simple client,
 * others write raw bytes to check framing, pipelining and timeouts. Handlers run on server
 * threads, so the state they share with the test is guarded by one mutex and one condition
 * variable, which also hold the slow requests.
 */
#include "platform/Bundle.h"
#include "platform/HTTPCookieStorage.h"
#include "platform/HttpServer.h"
#include "platform/Log.h"
#include "platform/MimeTypes.h"
#include "tests/server/HttpTestClient.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace {

// Collects the whole body in pieces of up to 4096 bytes. A request without a stream gives an empty
// result.
QByteArray readBody(const HttpServer::Request &r)
{
    QByteArray body;
    if (!r.bodyStream)
        return body;
    char buffer[4096];
    while (r.bodyStream->hasBytesAvailable()) {
        const qint64 n = r.bodyStream->read(buffer, sizeof buffer);
        // Ends the loop on an error or at the end of the data, even if the stream had announced
        // more bytes.
        if (n <= 0)
            break;
        body.append(buffer, n);
    }
    return body;
}

// Echoes what the handler was given as JSON.
HttpServer::Response echo(const HttpServer::Request &r)
{
    QJsonObject o;
    o[QStringLiteral("method")] = r.method;
    // FullyEncoded keeps escapes such as %26 as they came. Decoded, an ampersand inside a value
    // would look like a separator.
    o[QStringLiteral("url")] = r.url.toString(QUrl::FullyEncoded);
    QJsonArray headers;
    // Kept as a list of pairs and not as a JSON object, so that order and repeated fields survive.
    for (const auto &[name, value] : r.headerFields)
        headers.append(QJsonArray{name, value});
    o[QStringLiteral("headers")] = headers;
    // A body may hold any bytes, which a JSON string can't carry, so it travels as base64.
    o[QStringLiteral("body")] = QString::fromLatin1(readBody(r).toBase64());
    return HttpServer::Response::data(QJsonDocument(o).toJson(QJsonDocument::Compact), QStringLiteral("application/json"), 200);
}

QJsonObject json(const RawResponse &r) { return QJsonDocument::fromJson(r.body).object(); }

QString headerOf(const QJsonObject &echoed, const QString &name)
{
    for (const auto &h : echoed[QStringLiteral("headers")].toArray()) {
        if (h.toArray()[0].toString().compare(name, Qt::CaseInsensitive) == 0)
            return h.toArray()[1].toString();
    }
    // A marker and not an empty string, so that a test can tell a missing header from one with an
    // empty value.
    return QStringLiteral("<none>");
}

// One running server per test, with the same handler behind five methods. gateMutex guards
// seenPaths, slowInside and gateOpen, and gateChanged signals both ways: handlers report that they
// have entered /slow, and the test tells them to go on.
class HttpServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *m : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
            server.addDefaultHandler(QString::fromLatin1(m), [this](const HttpServer::Request &r) {
                const QString path = r.url.path();
                {
                    // The inner block releases the lock before the path is handled. /slow locks
                    // the same mutex again, and a std::mutex that is already held by this thread
                    // can't be locked twice.
                    std::lock_guard lock(gateMutex);
                    seenPaths << path;
                }
                if (path == QLatin1String("/range"))
                    return HttpServer::Response::data(QByteArray("0123456789"), QStringLiteral("text/plain"), 206,
                                                      {{QStringLiteral("Content-Range"), QStringLiteral("bytes 10-19/100")},
                                                       {QStringLiteral("Content-Length"), QStringLiteral("10")},
                                                       {QStringLiteral("Accept-Ranges"), QStringLiteral("bytes")}});
                // A long run of one letter with a text type, which a server that compresses on its
                // own would be likely to shrink.
                if (path == QLatin1String("/text"))
                    return HttpServer::Response::data(QByteArray(4000, 'x'), QStringLiteral("text/html"), 200,
                                                      {{QStringLiteral("X-One"), QStringLiteral("1")}});
                if (path == QLatin1String("/notype"))
                    return HttpServer::Response::data(QByteArray("raw"), QString(), 200);
                if (path == QLatin1String("/missing"))
                    return HttpServer::Response::error(404, QStringLiteral("File not found <here>"));
                // The line break in the message would start a new header field if the text were
                // copied into the response head.
                if (path == QLatin1String("/throw"))
                    throw std::runtime_error("boom\r\nX-Injected: 1");
                // 0 is no HTTP status, so the server has to put one of its own in place of this
                // answer.
                if (path == QLatin1String("/badstatus"))
                    return HttpServer::Response::data(QByteArray("x"), QStringLiteral("text/plain"), 0);
                if (path == QLatin1String("/slow")) {
                    std::unique_lock lock(gateMutex);
                    // Counted under the lock and announced, so that a test can wait until a known
                    // number of requests is inside the handler at the same time.
                    ++slowInside;
                    gateChanged.notify_all();
                    // The limit of 20 seconds lets the handler finish even if a failing test
                    // leaves without opening the gate.
                    gateChanged.wait_for(lock, std::chrono::seconds(20), [this] { return gateOpen; });
                }
                return echo(r);
            });
        }
        QString error;
        HttpServer::Options options;
        // Port 0 lets the system pick a free port, and server.port() tells which one after the
        // start.
        options.port = 0;
        options.serverName = QStringLiteral("Quendle");
        // Comes after the common settings so that a derived fixture can override them, and before
        // the start, which takes the options.
        adjust(options);
        ASSERT_TRUE(server.start(options, &error)) << error.toStdString();
        port = server.port();
        ASSERT_NE(port, 0);
    }
    virtual void adjust(HttpServer::Options &) {}

    // Returns a copy made under the lock, since handlers may still be adding paths on other
    // threads.
    QStringList seen()
    {
        std::lock_guard lock(gateMutex);
        return seenPaths;
    }

    // The gate stays open for the rest of the test, so later /slow requests pass straight through.
    void openGate()
    {
        std::lock_guard lock(gateMutex);
        gateOpen = true;
        gateChanged.notify_all();
    }

    HttpServer server;
    quint16 port = 0;
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool gateOpen = false;
    int slowInside = 0;
    // Paths in the order in which the handlers were entered. A request the server refuses by
    // itself doesn't show up here.
    QStringList seenPaths;
};

TEST_F(HttpServerTest, HandsTheHandlerTheRequestAsReceived)
{
    const RawResponse r = httpRequest(port, "POST", "/a%20b/c.php?q=a%26b&x=1+2",
                                      {"X-Custom: v1", "Cookie: a=1", "Accept-Encoding: gzip, deflate",
                                       "Content-Type: text/plain"},
                                      "hello");
    ASSERT_EQ(r.status, 200) << r.raw.toStdString();
    const QJsonObject e = json(r);
    EXPECT_EQ(e[QStringLiteral("method")].toString(), QStringLiteral("POST"));
    // arg() replaces the lowest-numbered marker, here %1. The escapes %20 and %26 also look like
    // markers but have higher numbers, so a single arg() leaves them alone.
    EXPECT_EQ(e[QStringLiteral("url")].toString(),
              QStringLiteral("http://127.0.0.1:%1/a%20b/c.php?q=a%26b&x=1+2").arg(port));
    EXPECT_EQ(QByteArray::fromBase64(e[QStringLiteral("body")].toString().toLatin1()), QByteArray("hello"));
    EXPECT_EQ(headerOf(e, QStringLiteral("X-Custom")), QStringLiteral("v1"));
    EXPECT_EQ(headerOf(e, QStringLiteral("Cookie")), QStringLiteral("a=1"));
    // Headers the server hides from its HTTP library come back unchanged.
    EXPECT_EQ(headerOf(e, QStringLiteral("Accept-Encoding")), QStringLiteral("gzip, deflate"));
    EXPECT_EQ(headerOf(e, QStringLiteral("Content-Type")), QStringLiteral("text/plain"));
    // Nothing the client did not send.
    for (const char *name : {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"})
        EXPECT_EQ(headerOf(e, QString::fromLatin1(name)), QStringLiteral("<none>")) << name;
    // Fields whose names begin with a colon would come from the library and not from the client.
    for (const auto &h : e[QStringLiteral("headers")].toArray())
        EXPECT_FALSE(h.toArray()[0].toString().startsWith(QLatin1Char(':')));
}

TEST_F(HttpServerTest, TheHostTheClientAddressedIsTheURLsHost)
{
    // The URL is built from the Host field and not from the port the client connected to. A Host
    // without a port gives a URL without one.
    EXPECT_EQ(json(httpGet(port, "/x", {"Host: localhost:8080"}))[QStringLiteral("url")].toString(),
              QStringLiteral("http://localhost:8080/x"));
    EXPECT_EQ(json(httpGet(port, "/x", {"Host: evil.example"}))[QStringLiteral("url")].toString(),
              QStringLiteral("http://evil.example/x"));
}

TEST_F(HttpServerTest, BodiesArriveRawWhateverTheirType)
{
    // Multipart, large urlencoded and gzip bodies: the HTTP library would parse, refuse (over
    // 8 KB) or decompress these on its own.
    const QByteArray multipart = "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.bin\"\r\n"
                                 "Content-Type: application/octet-stream\r\n\r\n\x01\x02\r\n--XyZ--\r\n";
    // 20,002 bytes with the "a=" in front, well above the 8 KB named above.
    const QByteArray urlencoded = "a=" + QByteArray(20000, 'b');
    // Plain text sent under Content-Encoding: gzip. Any attempt to unpack it would fail or alter
    // it, so equal bytes prove that it was passed on untouched.
    const QByteArray notReallyGzip = "not gzip at all";
    struct Case {
        QByteArray method, contentType, extra, body;
    } cases[] = {
        {"POST", "multipart/form-data; boundary=XyZ", "", multipart},
        {"PUT", "application/x-www-form-urlencoded", "", urlencoded},
        {"PATCH", "application/octet-stream", "Content-Encoding: gzip", notReallyGzip},
        {"DELETE", "text/plain", "", "gone"},
    };
    for (const Case &c : cases) {
        QList<QByteArray> lines{"Content-Type: " + c.contentType};
        if (!c.extra.isEmpty())
            lines.append(c.extra);
        const RawResponse r = httpRequest(port, c.method, "/b", lines, c.body);
        ASSERT_EQ(r.status, 200) << c.method.toStdString() << r.raw.left(300).toStdString();
        const QJsonObject e = json(r);
        EXPECT_EQ(e[QStringLiteral("method")].toString(), QString::fromLatin1(c.method));
        EXPECT_EQ(QByteArray::fromBase64(e[QStringLiteral("body")].toString().toLatin1()), c.body) << c.method.toStdString();
        EXPECT_EQ(headerOf(e, QStringLiteral("Content-Type")), QString::fromLatin1(c.contentType));
    }
}

TEST_F(HttpServerTest, ABodyWithoutLengthIsEmptyAndDoesNotWait)
{
    const auto t0 = std::chrono::steady_clock::now();
    // With no length and no chunked coding an HTTP request has no body. A server that waited for
    // one would run past the 3 seconds allowed below.
    const RawResponse r = httpRequest(port, "POST", "/b", {}, QByteArray(), false);
    EXPECT_EQ(r.status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_TRUE(json(r)[QStringLiteral("body")].toString().isEmpty());
    // The length isn't made up for the handler either: the field is absent, not "0".
    EXPECT_EQ(headerOf(json(r), QStringLiteral("Content-Length")), QStringLiteral("<none>"));
}

TEST_F(HttpServerTest, SendsExactlyWhatTheHandlerDecided)
{
    // A 206 of the handler's own with a Range in the request, and a text body to a client that
    // accepts gzip: one Content-Length, the handler's Content-Range, the body as given.
    const RawResponse r = httpGet(port, "/range", {"Range: bytes=10-19", "Accept-Encoding: gzip"});
    ASSERT_EQ(r.status, 206) << r.raw.toStdString();
    // Counting matters as much as the value: a second Content-Length or Content-Range added by the
    // server would leave the first one looking right.
    EXPECT_EQ(r.count("Content-Length"), 1);
    EXPECT_EQ(r.header("Content-Length"), QByteArray("10"));
    EXPECT_EQ(r.count("Content-Range"), 1);
    EXPECT_EQ(r.header("Content-Range"), QByteArray("bytes 10-19/100"));
    EXPECT_EQ(r.body, QByteArray("0123456789"));

    const RawResponse t = httpGet(port, "/text", {"Accept-Encoding: gzip, br", "Range: bytes=0-9"});
    ASSERT_EQ(t.status, 200);
    EXPECT_EQ(t.count("Content-Encoding"), 0);
    EXPECT_EQ(t.count("Content-Range"), 0);
    // The request asked for bytes 0-9, but the handler answered 200 with everything. The server
    // must not cut the body to the range on its own.
    EXPECT_EQ(t.body, QByteArray(4000, 'x'));
    EXPECT_EQ(t.header("Content-Type"), QByteArray("text/html"));
    EXPECT_EQ(t.header("X-One"), QByteArray("1"));
    EXPECT_EQ(t.header("Server"), QByteArray("Quendle"));
}

TEST_F(HttpServerTest, RangeValuesTheLibraryCannotParseStillReachTheHandler)
{
    // A foreign unit, no numbers, an end before the start, and no "=" at all. What to make of each
    // is left to the handler, which gets the text as sent.
    for (const char *range : {"items=0-3", "bytes=abc", "bytes=5-2", "bytes"}) {
        const RawResponse r = httpGet(port, "/x", {QByteArray("Range: ") + range});
        ASSERT_EQ(r.status, 200) << range << r.raw.toStdString();
        EXPECT_EQ(headerOf(json(r), QStringLiteral("Range")), QString::fromLatin1(range));
    }
}

TEST_F(HttpServerTest, ErrorsAreCleanAnswers)
{
    const RawResponse missing = httpGet(port, "/missing");
    EXPECT_EQ(missing.status, 404);
    // The error text is escaped for HTML, so the angle brackets show as text and don't form a tag.
    EXPECT_TRUE(missing.body.contains("File not found &lt;here&gt;"));
    EXPECT_TRUE(missing.header("Content-Type").startsWith("text/html"));

    {
        // Captures the log around this one request, so the error line found below belongs to it.
        Log::Capture log;
        const RawResponse thrown = httpGet(port, "/throw");
        EXPECT_EQ(thrown.status, 500);
        // The exception's text, line break included, reaches neither the headers nor a field of
        // the library's own.
        EXPECT_EQ(thrown.count("X-Injected"), 0);
        EXPECT_EQ(thrown.count("EXCEPTION_WHAT"), 0);
        EXPECT_TRUE(log.contains(QStringLiteral("WQX ERROR: HttpServer: GET /throw failed")));
    }
    EXPECT_EQ(httpGet(port, "/badstatus").status, 500);
    // A handler that threw and one that gave a bad status must not take the server down with them.
    EXPECT_EQ(httpGet(port, "/still-serving").status, 200);

    struct Case {
        // Two broken percent escapes, one not hexadecimal and one cut short, then two Host values
        // that would change the URL's structure: "@" would mark a user name, and a slash would
        // begin a path.
        const char *target;
        QList<QByteArray> lines;
        int status;
    } cases[] = {
        {"/a%zzb", {}, 400},
        {"/a%2", {}, 400},
        {"/x", {"Host: a@b"}, 400},
        {"/x", {"Host: 127.0.0.1:1/../y"}, 400},
    };
    for (const Case &c : cases) {
        const RawResponse r = httpGet(port, c.target, c.lines);
        EXPECT_EQ(r.status, c.status) << c.target;
        EXPECT_FALSE(r.body.isEmpty()) << c.target;
    }
    // A handler's answer without a content type gets none of the server's.
    EXPECT_EQ(httpGet(port, "/notype").body, QByteArray("raw"));
}

TEST_F(HttpServerTest, MethodsWithoutAHandler)
{
    // HEAD is answered through the GET handler: Content-Length names the 4000 bytes a GET would
    // bring, and no body follows.
    const RawResponse head = httpRequest(port, "HEAD", "/text");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Length"), QByteArray("4000"));
    EXPECT_TRUE(head.body.isEmpty());

    const RawResponse options = httpRequest(port, "OPTIONS", "/x");
    EXPECT_EQ(options.status, 405);
    // The list is sorted, and HEAD is in it because GET has a handler, although none was added for
    // HEAD itself.
    EXPECT_EQ(options.header("Allow"), QByteArray("DELETE, GET, HEAD, PATCH, POST, PUT"));

    // A second server with one handler shows that Allow follows what was registered and isn't a
    // fixed list.
    HttpServer getOnly;
    getOnly.addDefaultHandler(QStringLiteral("GET"), echo);
    HttpServer::Options o;
    o.port = 0;
    ASSERT_TRUE(getOnly.start(o));
    const RawResponse post = httpRequest(getOnly.port(), "POST", "/x", {}, "body");
    EXPECT_EQ(post.status, 405);
    EXPECT_EQ(post.header("Allow"), QByteArray("GET, HEAD"));
}

TEST_F(HttpServerTest, LongAndOddPathsDoNotHurt)
{
    const QByteArray longPath = "/" + QByteArray(8000, 'a');
    EXPECT_EQ(httpGet(port, longPath).status, 200);
    // An encoded line feed and an encoded zero byte. They have to stay encoded in the URL, since
    // decoded they could end a line or a string early.
    const RawResponse r = httpGet(port, "/a%0Ab%00c");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(json(r)[QStringLiteral("url")].toString(), QStringLiteral("http://127.0.0.1:") + QString::number(port) + QStringLiteral("/a%0Ab%00c"));
}

TEST_F(HttpServerTest, BusyHandlersAndIdleConnectionsDoNotStarveOthers)
{
    // Idle keep-alive connections hold a thread each.
    std::vector<int> idle;
    // These connections send nothing. Together with the four slow requests below they keep 28
    // connections busy while /fast is asked for.
    for (int i = 0; i < 24; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
        idle.push_back(fd);
    }
    std::vector<std::future<RawResponse>> slow;
    for (int i = 0; i < 4; ++i)
        slow.push_back(std::async(std::launch::async, [this] { return httpGet(port, "/slow"); }));
    {
        std::unique_lock lock(gateMutex);
        // The timing must not start before all four requests are inside the handler, or /fast
        // might be served while threads are still free.
        ASSERT_TRUE(gateChanged.wait_for(lock, std::chrono::seconds(10), [this] { return slowInside == 4; }));
    }
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(httpGet(port, "/fast").status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    // Has to come before the get() calls, which would otherwise block until the handlers' own wait
    // runs out.
    openGate();
    for (auto &f : slow)
        EXPECT_EQ(f.get().status, 200);
    for (int fd : idle)
        ::close(fd);
}

// Writes a request head by hand for the tests that need exact bytes. Every field in extra must
// bring its own CRLF, because the one added at the end is the blank line that closes the head.
QByteArray request(quint16 port, const QByteArray &target, const QByteArray &extra = QByteArray())
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n" + extra + "\r\n";
}

TEST_F(HttpServerTest, PipelinedRequestsAreAnsweredInOrder)
{
    const int fd = openConnection(port);
    ASSERT_GE(fd, 0);
    // All three go out in one write, before any answer is read. The last asks for the connection
    // to close, which is what ends readUntilClosed().
    ASSERT_TRUE(sendAll(fd, request(port, "/one") + request(port, "/two") + request(port, "/three", "Connection: close\r\n")));
    const QList<RawResponse> answers = parseResponses(readUntilClosed(fd, 10000));
    ::close(fd);
    ASSERT_EQ(answers.size(), 3);
    const char *paths[] = {"/one", "/two", "/three"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(answers[i].status, 200);
        // Each echo carries its own URL, so swapped answers would show even though all three have
        // status 200.
        EXPECT_TRUE(json(answers[i])[QStringLiteral("url")].toString().endsWith(QLatin1String(paths[i]))) << i;
    }
}

TEST_F(HttpServerTest, ABodyIsNeverReadAsTheNextRequest)
{
    // A GET's body, and what a POST handler leaves unread, are read away; the connection goes
    // on with the request after them.
    const QByteArray smuggled = request(port, "/smuggled");
    // The /notype route answers without reading its body, so the server has to skip what is left
    // before it looks for the next request.
    const QByteArray post = "POST /notype HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(smuggled.size()) + "\r\n\r\n" + smuggled;
    const QByteArray get = "GET /a HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(smuggled.size()) + "\r\n\r\n" + smuggled;
    // Two chunks, four bytes and then three, the second with an extension that has to be ignored.
    // Joined they give "abcdefg".
    const QByteArray chunked = "PUT /b HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n3;ext=1\r\nefg\r\n0\r\n\r\n";
    const int fd = openConnection(port);
    ASSERT_TRUE(sendAll(fd, get + post + chunked + request(port, "/last", "Connection: close\r\n")));
    const QList<RawResponse> answers = parseResponses(readUntilClosed(fd, 10000));
    ::close(fd);
    // Four requests were sent and four answers must come back. A fifth would mean that a body had
    // been taken for a request.
    ASSERT_EQ(answers.size(), 4);
    EXPECT_EQ(answers[0].status, 200);
    EXPECT_EQ(answers[1].body, QByteArray("raw"));
    EXPECT_EQ(QByteArray::fromBase64(json(answers[2])[QStringLiteral("body")].toString().toLatin1()), QByteArray("abcdefg"));
    EXPECT_TRUE(json(answers[3])[QStringLiteral("url")].toString().endsWith(QLatin1String("/last")));
    // Checks the same from the handler's side: the four paths in order, and no /smuggled among
    // them.
    EXPECT_EQ(seen(), (QStringList{QStringLiteral("/a"), QStringLiteral("/notype"), QStringLiteral("/b"), QStringLiteral("/last")}));
}

TEST_F(HttpServerTest, FramingThatCannotBeTrustedIs400AndCloses)
{
    // Each case is a head whose length or structure is wrong or could be read in two ways. Even
    // two equal lengths are refused. An unsupported transfer coding gives 501 and an unsupported
    // version 505, the others 400.
    struct Case {
        const char *what;
        QByteArray head;
        int status;
    } cases[] = {
        {"length not a number", "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n", 400},
        {"signed length", "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: +5\r\n\r\nhello", 400},
        {"two lengths", "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello", 400},
        {"a list of lengths", "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 5, 5\r\n\r\nhello", 400},
        {"length and chunked", "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
        {"other coding", "POST /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n", 501},
        {"bad chunk size", "POST /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
        {"chunk longer than said", "POST /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabcd\r\n0\r\n\r\n", 400},
        {"folded field", "GET /x HTTP/1.1\r\nHost: x\r\nX-A: 1\r\n  2\r\n\r\n", 400},
        {"space before colon", "GET /x HTTP/1.1\r\nHost : x\r\n\r\n", 400},
        {"version", "GET /x HTTP/2.0\r\nHost: x\r\n\r\n", 505},
        {"no version", "GET /x\r\nHost: x\r\n\r\n", 400},
    };
    for (const Case &c : cases) {
        const int fd = openConnection(port);
        // A valid request follows directly behind the broken one. Since the end of the broken one
        // is uncertain, nothing after it may be acted on.
        ASSERT_TRUE(sendAll(fd, c.head + request(port, "/after")));
        bool closed = false;
        const QList<RawResponse> answers = parseResponses(readUntilClosed(fd, 10000, &closed));
        ::close(fd);
        ASSERT_GE(answers.size(), 1) << c.what;
        EXPECT_EQ(answers[0].status, c.status) << c.what;
        // One answer, then the end of the connection. A second answer would mean that the bytes
        // after the refused head had been read as a request.
        EXPECT_EQ(answers.size(), 1) << c.what << ": nothing after it is taken as a request";
        EXPECT_TRUE(closed) << c.what;
    }
    EXPECT_FALSE(seen().contains(QStringLiteral("/after")));
    EXPECT_EQ(httpGet(port, "/still-serving").status, 200);
}

TEST_F(HttpServerTest, HeaderFieldsAreCountedAndTheHeadSizeIsBounded)
{
    QByteArray hundred;
    for (int i = 0; i < 99; ++i) // and Host: 100
        hundred += "X-F" + QByteArray::number(i) + ": v\r\n";
    // Taking Host out leaves the 99 fields plus Connection, exactly 100, and that is accepted. The
    // next line keeps Host, which makes 101, and gets 431. The answer 200 also shows that a
    // missing Host isn't refused.
    EXPECT_EQ(rawRequest(port, request(port, "/x", hundred + "Connection: close\r\n").replace("Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n", "")).status, 200);
    EXPECT_EQ(rawRequest(port, request(port, "/x", hundred + "Connection: close\r\n")).status, 431);

    // Forty thousand fields are refused at once, not worked through.
    QByteArray many;
    for (int i = 0; i < 40000; ++i)
        many += "X: " + QByteArray::number(i % 10) + "\r\n";
    const auto t0 = std::chrono::steady_clock::now();
    // The time limit below covers this request and the next. A target that is too long has its own
    // status, 414, apart from the 431 for the header fields.
    EXPECT_EQ(rawRequest(port, request(port, "/x", many)).status, 431);
    EXPECT_EQ(rawRequest(port, request(port, "/" + QByteArray(70000, 'a'))).status, 414);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_EQ(httpGet(port, "/still-serving").status, 200);
}

TEST_F(HttpServerTest, ExpectContinueIsAnsweredWhenTheHandlerReadsTheBody)
{
    const int fd = openConnection(port);
    ASSERT_TRUE(sendAll(fd, "POST /b HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\nConnection: close\r\n\r\n"));
    // The connection is still open, so this returns what has arrived after one second. The interim
    // answer must be there before any of the body is sent.
    const QByteArray interim = readUntilClosed(fd, 1000);
    EXPECT_EQ(interim, QByteArray("HTTP/1.1 100 Continue\r\n\r\n"));
    ASSERT_TRUE(sendAll(fd, "hello"));
    // The interim answer has already been read off the socket, so what is left is the final
    // response alone.
    const RawResponse r = parsed(RawResponse{false, 0, {}, {}, readUntilClosed(fd, 10000)});
    ::close(fd);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(QByteArray::fromBase64(json(r)[QStringLiteral("body")].toString().toLatin1()), QByteArray("hello"));
}

// The same server with short time limits and room for eight connections, so that timeouts and the
// cap can be reached within a test's running time.
class HttpServerDeadlines : public HttpServerTest {
protected:
    void adjust(HttpServer::Options &o) override
    {
        o.headerTimeout = std::chrono::milliseconds(1000);
        o.idleTimeout = std::chrono::milliseconds(500);
        o.ioTimeout = std::chrono::milliseconds(1000);
        o.maxConnections = 8;
    }
};

TEST_F(HttpServerDeadlines, ATrickledHeadEndsAtItsDeadlineAndAnIdleConnectionIsClosed)
{
    const int trickle = openConnection(port);
    const int idle = openConnection(port);
    const QByteArray head = request(port, "/x");
    const auto t0 = std::chrono::steady_clock::now();
    bool closed = false;
    QByteArray answer;
    // One byte about every 150 ms. The head is about 40 bytes long and would need some 6 seconds.
    // No single pause reaches the idle or read limit, so it takes a deadline for the whole head to
    // end this.
    for (char byte : head) {
        // Sending can fail once the server has closed its side, and that is an expected way out of
        // the loop.
        if (!sendAll(trickle, QByteArray(1, byte)))
            break;
        answer += readUntilClosed(trickle, 150, &closed);
        if (closed)
            break;
    }
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_TRUE(closed);
    // A client that has begun a request is told why with a 408 before the close.
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 408")) << answer.toStdString();
    EXPECT_LT(took, std::chrono::seconds(3));
    // The lower bound shows that it was the one-second head deadline and not the 500 ms idle limit
    // that ended it.
    EXPECT_GE(took, std::chrono::milliseconds(900));
    ::close(trickle);

    readUntilClosed(idle, 3000, &closed);
    EXPECT_TRUE(closed) << "an idle connection is closed";
    ::close(idle);
    // The head was never completed, so no handler may have run for it.
    EXPECT_FALSE(seen().contains(QStringLiteral("/x")));
    EXPECT_EQ(httpGet(port, "/still-serving").status, 200);
}

TEST_F(HttpServerDeadlines, AtTheCapAWaitingConnectionMakesRoomOrANewOneIsRefused)
{
    // Eight connections wait without a request: a ninth is served, the oldest closed for it.
    std::vector<int> waiting;
    for (int i = 0; i < 8; ++i)
        waiting.push_back(openConnection(port));
    // Gives the server time to take in all eight, so that they count as waiting when the ninth
    // comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(httpGet(port, "/fresh").status, 200);
    bool closed = false;
    // Checked about 300 ms after opening at the latest, well before the 500 ms idle limit. So the
    // close comes from making room and not from the timeout.
    readUntilClosed(waiting[0], 200, &closed);
    EXPECT_TRUE(closed);
    for (int fd : waiting)
        ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the server sees them go

    // Eight requests being answered: the ninth connection is refused at once.
    std::vector<std::future<RawResponse>> slow;
    for (int i = 0; i < 8; ++i)
        slow.push_back(std::async(std::launch::async, [this] { return httpGet(port, "/slow"); }));
    {
        std::unique_lock lock(gateMutex);
        // All eight places must hold a request in progress. A connection that was merely waiting
        // could be closed for the new one, and there would be no refusal.
        ASSERT_TRUE(gateChanged.wait_for(lock, std::chrono::seconds(10), [this] { return slowInside == 8; }));
    }
    const auto t0 = std::chrono::steady_clock::now();
    // No busy connection is given up for the newcomer. It gets 503 within a second and isn't
    // queued until a place is free.
    EXPECT_EQ(httpGet(port, "/refused").status, 503);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    openGate();
    for (auto &f : slow)
        EXPECT_EQ(f.get().status, 200);
    // Once the slow requests are done their places can be used again.
    EXPECT_EQ(httpGet(port, "/after").status, 200);
}

TEST_F(HttpServerDeadlines, ABodyThatStopsArrivingEndsTheRequest)
{
    const int fd = openConnection(port);
    // Announces 100 bytes and sends 11, then falls silent. The one-second ioTimeout has to end the
    // wait, and the test allows up to five seconds for it.
    ASSERT_TRUE(sendAll(fd, "POST /b HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nonly a part"));
    bool closed = false;
    readUntilClosed(fd, 5000, &closed);
    EXPECT_TRUE(closed);
    ::close(fd);
    EXPECT_EQ(httpGet(port, "/still-serving").status, 200);
}

TEST(HttpServerStart, ReportsWhyItCannotListen)
{
    HttpServer first;
    HttpServer::Options o;
    o.port = 0;
    ASSERT_TRUE(first.start(o));
    HttpServer second;
    // The port is held by the first server, so this start must fail, say why and leave the second
    // one not running.
    o.port = first.port();
    QString why;
    EXPECT_FALSE(second.start(o, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("already in use"))) << why.toStdString();
    EXPECT_FALSE(second.isRunning());

    // Refused because of the address itself: port 0 would always find a free port, so the reason
    // can't be the port.
    o.bindAddress = QStringLiteral("0.0.0.0");
    o.port = 0;
    EXPECT_FALSE(second.start(o, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("loopback"))) << why.toStdString();

    // Stopping frees the port for the next start.
    const quint16 p = first.port();
    first.stop();
    EXPECT_FALSE(first.isRunning());
    // The same object that failed to start twice is used again, so a failed start must leave it
    // fit for another.
    second.addDefaultHandler(QStringLiteral("GET"), echo);
    o.bindAddress = QStringLiteral("127.0.0.1");
    o.port = p;
    ASSERT_TRUE(second.start(o, &why)) << why.toStdString();
    EXPECT_EQ(httpGet(p, "/x").status, 200);
}

// ---- Cookie store ------------------------------------------------------------------------

QNetworkCookie cookie(const QByteArray &name, const QByteArray &value, const QString &path = QStringLiteral("/"))
{
    QNetworkCookie c(name, value);
    // A QNetworkCookie made from name and value has no domain. It is set here because name, domain
    // and path together tell cookies apart in the store.
    c.setDomain(QStringLiteral("127.0.0.1"));
    c.setPath(path);
    return c;
}

TEST(HTTPCookieStorage, KeepsOneCookiePerNameDomainAndPath)
{
    auto &store = HTTPCookieStorage::shared();
    // The store is shared by the whole process, so the cookie tests empty it before they start and
    // again when they are done.
    store.deleteAllCookies();
    store.setCookie(cookie("sid", "1"));
    store.setCookie(cookie("sid", "2"));
    store.setCookie(cookie("sid", "3", QStringLiteral("/shop")));
    store.setCookie(cookie("b", "x"));
    // Four cookies set, three kept: the second "sid" replaces the first, while the one for /shop
    // has another path and stays beside it. The replacement keeps its place, so entry 0 now holds
    // "2".
    ASSERT_EQ(store.cookies().size(), 3);
    EXPECT_EQ(store.cookies()[0].value(), QByteArray("2"));
    QStringList pairs;
    for (const QNetworkCookie &c : store.cookies())
        pairs << QString::fromLatin1(c.name() + '=' + c.value());
    EXPECT_EQ(pairs, (QStringList{QStringLiteral("sid=2"), QStringLiteral("sid=3"), QStringLiteral("b=x")}));

    QNetworkCookie expired = cookie("b", "x");
    expired.setExpirationDate(QDateTime::currentDateTimeUtc().addSecs(-10));
    // Setting a cookie that has already expired is how one is deleted: the stored "b" goes and the
    // expired one isn't added.
    store.setCookie(expired);
    EXPECT_EQ(store.cookies().size(), 2);
    store.deleteAllCookies();
    EXPECT_TRUE(store.cookies().isEmpty());
}

TEST(HTTPCookieStorage, ParsesResponseHeaderFieldsForAURL)
{
    const QUrl url(QStringLiteral("http://127.0.0.1:8080"));
    // Field names match in any case, and one value may hold several cookies separated by a line
    // feed. That gives a, t, u and f. The last is for another domain and is dropped, so three are
    // left.
    const URLRequest::HeaderFields fields{
        {QStringLiteral("set-cookie"), QStringLiteral("a=1; path=/; HttpOnly")},
        {QStringLiteral("Set-Cookie"), QStringLiteral("t=abc==\nu=2; Max-Age=0")},
        {QStringLiteral("Set-Cookie"), QStringLiteral("f=1; domain=example.com")},
        {QStringLiteral("X-Other"), QStringLiteral("n=1")},
    };
    const QList<QNetworkCookie> cookies = HTTPCookieStorage::cookiesWithResponseHeaderFields(fields, url);
    ASSERT_EQ(cookies.size(), 3); // the foreign domain's is dropped
    EXPECT_EQ(cookies[0].name(), QByteArray("a"));
    EXPECT_TRUE(cookies[0].isHttpOnly());
    // Only the first "=" separates name from value, so the ones at the end belong to the value.
    EXPECT_EQ(cookies[1].value(), QByteArray("abc=="));
    // Without attributes of its own the cookie takes its domain from the URL's host and gets "/"
    // as its path.
    EXPECT_EQ(cookies[1].domain(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(cookies[1].path(), QStringLiteral("/"));

    // Max-Age=0 deletes what the store held under that name.
    auto &store = HTTPCookieStorage::shared();
    store.deleteAllCookies();
    // Stored beforehand so that the parsed "u", already expired through Max-Age=0, has something
    // to delete.
    store.setCookie(cookie("u", "old"));
    for (const auto &c : cookies)
        store.setCookie(c);
    QStringList names;
    for (const auto &c : store.cookies())
        names << QString::fromLatin1(c.name());
    EXPECT_EQ(names, (QStringList{QStringLiteral("a"), QStringLiteral("t")}));
    store.deleteAllCookies();
}

TEST(HTTPCookieStorage, UsableFromManyThreads)
{
    auto &store = HTTPCookieStorage::shared();
    store.deleteAllCookies();
    std::vector<std::thread> threads;
    // Each thread writes a cookie of its own name 500 times and reads the whole list in between,
    // so writes and reads overlap all the time.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 500; ++i) {
                store.setCookie(cookie("c" + QByteArray::number(t), QByteArray::number(i)));
                (void)store.cookies();
            }
        });
    }
    // All threads must be done before the result is read. The eight names don't collide, so eight
    // cookies remain, each with the last value written, 499.
    for (auto &t : threads)
        t.join();
    ASSERT_EQ(store.cookies().size(), 8);
    for (const auto &c : store.cookies())
        EXPECT_EQ(c.value(), QByteArray("499"));
    store.deleteAllCookies();
}

// ---- MIME types and bundle ---------------------------------------------------------------

TEST(MimeTypes, SystemTypesAsTheyComeAndTheFallbacks)
{
    // Known types come back plain. An unknown or empty extension falls back to HTML with a
    // charset, so the "html" entry and the fallback differ.
    struct Case {
        const char *extension, *type;
    } cases[] = {
        {"css", "text/css"}, // the system knows it: no charset added
        {"png", "image/png"},
        {"html", "text/html"},
        {"svg", "image/svg+xml"},
        {"xyzzy", "text/html; charset=utf-8"},
        {"", "text/html; charset=utf-8"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MimeTypes::mimeTypeForExtension(QString::fromLatin1(c.extension)), QString::fromLatin1(c.type)) << c.extension;
    // This variant has no fallback: empty means unknown, so a caller can decide for itself.
    // Upper-case extensions are found too.
    EXPECT_TRUE(MimeTypes::preferredMimeTypeForExtension(QStringLiteral("xyzzy")).isEmpty());
    EXPECT_FALSE(MimeTypes::preferredMimeTypeForExtension(QStringLiteral("PHP")).isEmpty());
}

TEST(Bundle, FindsResourcesNextToTheExecutable)
{
    const QString cert = Bundle::resourcePath(QStringLiteral("openssl/cert.pem"));
    ASSERT_FALSE(cert.isEmpty());
    EXPECT_TRUE(cert.endsWith(QStringLiteral("/share/quendle/openssl/cert.pem")));
    EXPECT_TRUE(readFile(cert).startsWith("-----BEGIN CERTIFICATE-----"));
    // A resource that isn't there gives an empty path and not a path to nothing, so callers can
    // test the result directly.
    EXPECT_TRUE(Bundle::resourcePath(QStringLiteral("openssl/none.pem")).isEmpty());
}

} // namespace
