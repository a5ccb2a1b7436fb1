/*
 * Tests the app's PHP support from outside: scripts are written into a workspace folder, requested
 * over a local socket, and judged by the status, headers and body that come back. Many scripts
 * print what PHP saw as JSON, so a check reads the request as the script received it. The tests
 * share the process-wide runtime behind KTPHPParser::sharedParser() and the process-wide cookie
 * store, so the fixture selects a new runtime and empties the store before each server test.
 * Timing tests start requests on other threads and wait until the runtime is executing before they
 * act. A second group needs no server and checks which PHP build an index selects and what is
 * logged.
 */
#include "app/server/KTPHPParser.h"
#include "app/server/KTPHPRunner.h"
#include "app/server/PHPRunThread.h"
#include "platform/HTTPCookieStorage.h"
#include "platform/Log.h"
#include "tests/server/ServerFixture.h"

#include "KTPHPRuntimes.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>

#include <future>
#include <thread>

namespace {

// Prints $_SERVER entries, $_GET, $_POST, the cookies and php://input as JSON.
const QByteArray kInfoScript = R"PHP(<?php
header('Content-Type: application/json');
echo json_encode([
  'uri' => $_SERVER['REQUEST_URI'] ?? null,
  'method' => $_SERVER['REQUEST_METHOD'] ?? null,
  'query' => $_SERVER['QUERY_STRING'] ?? null,
  'host' => $_SERVER['HTTP_HOST'] ?? null,
  'cookieHeader' => $_SERVER['HTTP_COOKIE'] ?? null,
  'cookies' => (object) $_COOKIE,
  'custom' => $_SERVER['HTTP_X_CUSTOM'] ?? null,
  'get' => $_GET, 'post' => $_POST,
  'input' => file_get_contents('php://input'),
  'file' => __FILE__,
]);
)PHP";

// A body that is not a JSON object gives an empty object, and a missing key then reads as an empty
// string or null. Tests therefore check the status first, or compare with a value that cannot be
// empty.
QJsonObject json(const RawResponse &r) { return QJsonDocument::fromJson(r.body).object(); }

// Gives each test a server whose workspace holds info.php, run by a runtime object made for that
// test. Tests add further scripts with put() and may replace the runtime in mid-test.
class PHPServer : public ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        // As the app does: PHP's temporary files (uploads, sessions) in the Documents folder's
        // "tmp", inside what open_basedir allows.
        qputenv("TMPDIR", QFile::encodeName(documents() + QStringLiteral("/tmp")));
        // Index 5 selects PHP 8.2. Each switch makes a new runtime object, so the store path has
        // to be set after it; a test that switches again must repeat that call too.
        KTPHPParser::switchToPHPVersion(5);
        ASSERT_NE(KTPHPParser::sharedParser(), nullptr);
        KTPHPParser::sharedParser()->configurePHPStorePath(root);
        // The store belongs to the process, not to the runtime, so a switch alone does not empty
        // it. The cookie test counts on finding exactly one cookie after its first Set-Cookie.
        HTTPCookieStorage::shared().deleteAllCookies();
        ASSERT_TRUE(put(QStringLiteral("info.php"), kInfoScript));
    }
    void TearDown() override
    {
        ServerFixture::TearDown();
        HTTPCookieStorage::shared().deleteAllCookies();
    }
};

TEST_F(PHPServer, RequestURIAndServerVariablesThroughTheServer)
{
    ASSERT_TRUE(put(QStringLiteral("sub/index.php"), kInfoScript));
    ASSERT_TRUE(put(QStringLiteral("index.php"), kInfoScript));
    const QByteArray hostPort = "127.0.0.1:" + QByteArray::number(port);
    // Each row is a request target, extra header lines, the REQUEST_URI the script must see and
    // the file that must have run. For "/sub" the script sees "/sub/" and __FILE__ ends in
    // "/sub/index.php", answered directly with 200.
    struct Case {
        const char *target;
        QList<QByteArray> lines;
        const char *uri;
        const char *file; // relative to the root
    } cases[] = {
        {"/info.php?x=1", {}, "/info.php?x=1", "/info.php"},
        {"/sub", {}, "/sub/", "/sub/index.php"},          // no redirect to the slash form
        {"/sub/", {}, "/sub/", "/sub/index.php"},
        {"/", {}, "/", "/index.php"},
        {"/sub/?a=b", {}, "/sub/?a=b", "/sub/index.php"},
        {"/info.php", {"Host: localhost:8080"}, "/info.php", "/info.php"},
    };
    for (const Case &c : cases) {
        const RawResponse r = get(c.target, c.lines);
        // An assertion rather than an expectation, because an error page parses to an empty object
        // and the checks below would only add noise to the real failure.
        ASSERT_EQ(r.status, 200) << c.target << r.raw.left(500).toStdString();
        EXPECT_EQ(r.header("Content-Type"), QByteArray("application/json"));
        const QJsonObject o = json(r);
        EXPECT_EQ(o[QStringLiteral("uri")].toString(), QString::fromLatin1(c.uri)) << c.target;
        EXPECT_EQ(o[QStringLiteral("method")].toString(), QStringLiteral("GET"));
        EXPECT_EQ(o[QStringLiteral("file")].toString(), root + QString::fromLatin1(c.file)) << c.target;
    }
    // Without a Host line of its own, a request names the server's address and port, and the
    // script must see both parts.
    EXPECT_EQ(json(get("/info.php"))[QStringLiteral("host")].toString(), QString::fromLatin1(hostPort));
    EXPECT_EQ(json(get("/info.php", {"X-Custom: hello"}))[QStringLiteral("custom")].toString(), QStringLiteral("hello"));
}

TEST_F(PHPServer, EscapedCharactersStayInsideTheirQueryValue)
{
    // The query has to be split at "&" and "=" before its values are decoded. If q=a%26b were
    // decoded first, it would break into q=a and a sixth name b; r=a%2Bb would become a+b and then
    // "a b". The size check of 5 catches the extra name.
    const QJsonObject o = json(get("/info.php?q=a%26b&r=a%2Bb&s=a+b&t=x%3Dy&u=%C3%A9"));
    const QJsonObject g = o[QStringLiteral("get")].toObject();
    EXPECT_EQ(g[QStringLiteral("q")].toString(), QStringLiteral("a&b"));
    EXPECT_EQ(g[QStringLiteral("r")].toString(), QStringLiteral("a+b"));
    EXPECT_EQ(g[QStringLiteral("s")].toString(), QStringLiteral("a b"));
    EXPECT_EQ(g[QStringLiteral("t")].toString(), QStringLiteral("x=y"));
    EXPECT_EQ(g[QStringLiteral("u")].toString(), QStringLiteral("\u00e9"));
    EXPECT_EQ(g.size(), 5);
    // QUERY_STRING stays as it was sent, with its escapes; decoding shows only in $_GET.
    EXPECT_EQ(o[QStringLiteral("query")].toString(), QStringLiteral("q=a%26b&r=a%2Bb&s=a+b&t=x%3Dy&u=%C3%A9"));
}

TEST_F(PHPServer, BodiesOfEveryMethodWithABody)
{
    for (const char *method : {"POST", "PUT", "PATCH", "DELETE"}) {
        // The method's name is part of the payload, so a body that belongs to another turn of the
        // loop would not match.
        const QByteArray body = QByteArray("payload of ") + method;
        const RawResponse r = httpRequest(port, method, "/info.php", {"Content-Type: application/octet-stream"}, body);
        ASSERT_EQ(r.status, 200) << method << r.raw.left(300).toStdString();
        const QJsonObject o = json(r);
        EXPECT_EQ(o[QStringLiteral("method")].toString(), QString::fromLatin1(method));
        EXPECT_EQ(o[QStringLiteral("input")].toString(), QString::fromLatin1(body)) << method;
    }
    // A GET never carries one.
    const RawResponse g = httpRequest(port, "GET", "/info.php", {}, "ignored body");
    EXPECT_EQ(json(g)[QStringLiteral("input")].toString(), QString());

    // A form larger than the HTTP library's own limit for form bodies.
    const QByteArray big(30000, 'z');
    // The field c comes after the 30000 bytes of big, so a form cut off at some limit loses it
    // even when a is still right. Its value %26 also shows that decoding works at the end of a
    // body of 30014 bytes.
    const RawResponse form = httpRequest(port, "POST", "/info.php", {"Content-Type: application/x-www-form-urlencoded"},
                                         "a=1&big=" + big + "&c=%26");
    const QJsonObject post = json(form)[QStringLiteral("post")].toObject();
    EXPECT_EQ(post[QStringLiteral("a")].toString(), QStringLiteral("1"));
    EXPECT_EQ(post[QStringLiteral("big")].toString().size(), big.size());
    EXPECT_EQ(post[QStringLiteral("c")].toString(), QStringLiteral("&"));
}

TEST_F(PHPServer, MultipartUploadReachesFiles)
{
    // The content goes back as base64 because json_encode fails on strings that are not valid
    // UTF-8, and this file is arbitrary bytes.
    ASSERT_TRUE(put(QStringLiteral("upload.php"), R"PHP(<?php
$f = $_FILES['up'];
echo json_encode(['name' => $f['name'], 'size' => $f['size'], 'error' => $f['error'], 'type' => $f['type'],
  'content' => base64_encode(file_get_contents($f['tmp_name'])), 'field' => $_POST['field'] ?? null]);
)PHP"));
    QByteArray content;
    // As 7 and 256 have no common factor, the pattern runs through all 256 byte values before it
    // repeats. The file thus holds zero bytes, CR and LF, which would expose text handling
    // anywhere on the way.
    for (int i = 0; i < 70000; ++i)
        content.append(static_cast<char>(i * 7 % 256));
    const QByteArray boundary = "----QuendleBoundary7MA4YWxk";
    // Each part begins with "--" and the boundary, and the last delimiter has "--" after it as
    // well. The CRLF in front of a delimiter belongs to the delimiter, not to the content, so the
    // reported size must be exactly 70000.
    const QByteArray body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"field\"\r\n\r\nvalue 1\r\n"
        + "--" + boundary + "\r\nContent-Disposition: form-data; name=\"up\"; filename=\"data.bin\"\r\n"
        + "Content-Type: application/octet-stream\r\n\r\n" + content + "\r\n--" + boundary + "--\r\n";
    const RawResponse r = httpRequest(port, "POST", "/upload.php", {"Content-Type: multipart/form-data; boundary=" + boundary}, body);
    ASSERT_EQ(r.status, 200) << r.raw.left(500).toStdString();
    const QJsonObject o = json(r);
    EXPECT_EQ(o[QStringLiteral("name")].toString(), QStringLiteral("data.bin"));
    // 0 is UPLOAD_ERR_OK; a refused or partial upload has another number here and no usable
    // tmp_name.
    EXPECT_EQ(o[QStringLiteral("error")].toInt(), 0);
    EXPECT_EQ(o[QStringLiteral("size")].toInt(), content.size());
    EXPECT_EQ(QByteArray::fromBase64(o[QStringLiteral("content")].toString().toLatin1()), content);
    EXPECT_EQ(o[QStringLiteral("field")].toString(), QStringLiteral("value 1"));
}

TEST_F(PHPServer, StatusContentTypeAndHeadersFromTheScript)
{
    // The script sets Content-Type twice, the second time with replace set to false, and claims a
    // length of 999. A server that copied these lines blindly would send two types and a length
    // that leaves the client waiting.
    ASSERT_TRUE(put(QStringLiteral("twice.php"), R"PHP(<?php
header('content-type: text/plain');
header('Content-Type: application/json', false);
header('X-Test: yes');
header('Content-Length: 999');
http_response_code(404);
echo '{"a":1}';
)PHP"));
    const RawResponse r = get("/twice.php");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.count("Content-Type"), 1) << r.raw.left(500).toStdString();
    const QByteArray type = r.header("Content-Type");
    // Either of the two types is accepted; what matters is that exactly one reaches the client.
    EXPECT_TRUE(type.startsWith("text/plain") || type == "application/json") << type.toStdString();
    EXPECT_EQ(r.header("X-Test"), QByteArray("yes"));
    // The length on the wire is the body's, whatever the script claimed.
    EXPECT_EQ(r.count("Content-Length"), 1);
    // The body {"a":1} is 7 bytes long.
    EXPECT_EQ(r.header("Content-Length"), QByteArray("7"));
    EXPECT_EQ(r.body, QByteArray("{\"a\":1}"));

    ASSERT_TRUE(put(QStringLiteral("plain.php"), "<?php echo 'hello';"));
    const RawResponse p = get("/plain.php");
    EXPECT_EQ(p.status, 200);
    // The script set no type, so PHP's default type and charset apply.
    EXPECT_EQ(p.header("Content-Type"), QByteArray("text/html; charset=UTF-8"));
    EXPECT_EQ(p.body, QByteArray("hello"));

    // HEAD must give the length a GET would have, 5 for "hello", while the body itself stays away.
    const RawResponse head = httpRequest(port, "HEAD", "/plain.php");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Length"), QByteArray("5"));
    EXPECT_TRUE(head.body.isEmpty());
}

TEST_F(PHPServer, PHPInCapitalsIsSentAsSource)
{
    // The extension is compared with its case, so .PHP does not count as a script. Had the file
    // been run, the body would be "executed" instead of the source.
    const QByteArray source = "<?php echo 'executed';";
    ASSERT_TRUE(put(QStringLiteral("Upper.PHP"), source));
    const RawResponse r = get("/Upper.PHP");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, source);
}

TEST_F(PHPServer, TheClientsCookieHeaderIsTheTruth)
{
    ASSERT_TRUE(put(QStringLiteral("set.php"), "<?php setcookie('sid', 'abc'); echo 'set';"));
    EXPECT_EQ(json(get("/info.php", {"Cookie: mine=1; other=2"}))[QStringLiteral("cookieHeader")].toString(),
              QStringLiteral("mine=1; other=2"));

    const RawResponse set = get("/set.php");
    ASSERT_EQ(set.status, 200);
    EXPECT_TRUE(set.header("Set-Cookie").startsWith("sid=abc")) << set.raw.left(400).toStdString();
    // Kept for the session panel, which "Clear session" empties.
    ASSERT_EQ(HTTPCookieStorage::shared().cookies().size(), 1);
    // The domain is the request's host without its port.
    EXPECT_EQ(HTTPCookieStorage::shared().cookies()[0].domain(), QStringLiteral("127.0.0.1"));

    // The store's cookies are never added to a request: one without cookies has none, one
    // with its own keeps them, the cookie cache's names included.
    const QJsonObject none = json(get("/info.php"));
    EXPECT_TRUE(none[QStringLiteral("cookieHeader")].isNull());
    EXPECT_TRUE(none[QStringLiteral("cookies")].toObject().isEmpty());
    const QJsonObject own = json(get("/info.php", {"Cookie: sid=9; b=2"}));
    EXPECT_EQ(own[QStringLiteral("cookieHeader")].toString(), QStringLiteral("sid=9; b=2"));
    EXPECT_EQ(own[QStringLiteral("cookies")].toObject()[QStringLiteral("sid")].toString(), QStringLiteral("9"));
    // set.php gave sid the value abc, and the request just made sent 9. The cache must hold 9
    // after that run, or later code would read a value the client no longer uses.
    EXPECT_EQ(KTPHPParser::sharedParser()->cookieDataCache().value(QStringLiteral("sid")), QStringLiteral("9"))
        << "within a run the request's value wins over the cached one";

    // Deleting a cookie from a script removes it from the store.
    ASSERT_TRUE(put(QStringLiteral("del.php"), "<?php setcookie('sid', '', time() - 3600); echo 'gone';"));
    EXPECT_EQ(get("/del.php").status, 200);
    EXPECT_TRUE(HTTPCookieStorage::shared().cookies().isEmpty());
}

TEST_F(PHPServer, AClientWithItsOwnSessionNeverSeesAnothersSession)
{
    // Only a request with ?login writes to the session. Any later visit without it shows what the
    // session already held, so "user" tells one session from another.
    ASSERT_TRUE(put(QStringLiteral("login.php"), R"PHP(<?php
session_start();
if (isset($_GET['login'])) $_SESSION['user'] = 'admin';
echo json_encode(['id' => session_id(), 'user' => $_SESSION['user'] ?? null, 'cookies' => array_keys($_COOKIE)]);
)PHP"));
    // The app's own browser logs in ...
    const RawResponse login = get("/login.php?login=1");
    ASSERT_EQ(login.status, 200) << login.raw.left(500).toStdString();
    const QString appSession = json(login)[QStringLiteral("id")].toString();
    ASSERT_FALSE(appSession.isEmpty());
    const QByteArray appCookie = "Cookie: PHPSESSID=" + appSession.toLatin1();
    EXPECT_EQ(json(get("/login.php", {appCookie}))[QStringLiteral("user")].toString(), QStringLiteral("admin"));
    // ... and its session file lies in the app's private folder.
    EXPECT_TRUE(QFileInfo::exists(documents() + QStringLiteral("/tmp/sess_") + appSession));

    // Another local client keeps the session it names, and one that names none gets a new one.
    const QJsonObject other = json(get("/login.php", {"Cookie: PHPSESSID=othersession123"}));
    EXPECT_EQ(other[QStringLiteral("id")].toString(), QStringLiteral("othersession123"));
    EXPECT_TRUE(other[QStringLiteral("user")].isNull());
    // This request sends no cookie although the store now holds the app's PHPSESSID. If the store
    // were added to requests, the client would land in the admin session.
    const QJsonObject fresh = json(get("/login.php"));
    EXPECT_NE(fresh[QStringLiteral("id")].toString(), appSession);
    EXPECT_TRUE(fresh[QStringLiteral("user")].isNull());
    EXPECT_TRUE(fresh[QStringLiteral("cookies")].toArray().isEmpty());
    // The app's session is untouched by them.
    EXPECT_EQ(json(get("/login.php", {appCookie}))[QStringLiteral("user")].toString(), QStringLiteral("admin"));
}

TEST_F(PHPServer, EveryHeaderLineReachesTheClientInOrder)
{
    // header() replaces a line of the same name unless its second argument is false, and
    // setcookie() always adds one. session_start() comes first, so its cookie must also be the
    // first Set-Cookie line. Code that kept headers in a map by name would lose all but one of
    // each group.
    ASSERT_TRUE(put(QStringLiteral("lines.php"), R"PHP(<?php
session_start();
setcookie('a', '1', ['path' => '/', 'httponly' => true, 'samesite' => 'Lax', 'expires' => time() + 3600]);
setcookie('b', '2');
header('Link: </a.css>; rel=preload; as=style', false);
header('Link: </b.js>; rel=preload; as=script', false);
header('WWW-Authenticate: Basic realm="one"', false);
header('WWW-Authenticate: Bearer', false);
header('X-Replaced: first');
header('X-Replaced: second');
header('X-Added: first');
header('X-Added: second', false);
echo 'ok';
)PHP"));
    const RawResponse r = get("/lines.php");
    ASSERT_EQ(r.status, 401) << r.raw.left(800).toStdString(); // PHP's own rule for WWW-Authenticate
    const QList<QByteArray> cookies = r.all("Set-Cookie");
    ASSERT_EQ(cookies.size(), 3) << r.raw.left(800).toStdString();
    EXPECT_TRUE(cookies[0].startsWith("PHPSESSID="));
    EXPECT_TRUE(cookies[1].startsWith("a=1; expires="));
    EXPECT_EQ(cookies[2], QByteArray("b=2"));
    EXPECT_EQ(r.all("Link"), (QList<QByteArray>{"</a.css>; rel=preload; as=style", "</b.js>; rel=preload; as=script"}));
    EXPECT_EQ(r.all("WWW-Authenticate"), (QList<QByteArray>{"Basic realm=\"one\"", "Bearer"}));
    EXPECT_EQ(r.all("X-Replaced"), QList<QByteArray>{"second"});
    // The first X-Added call has nothing to replace and the second asks to be added, so both stay,
    // in the order of the calls.
    EXPECT_EQ(r.all("X-Added"), (QList<QByteArray>{"first", "second"}));

    // The cookie cache holds the three cookies and none of their attributes.
    const QMap<QString, QString> cache = KTPHPParser::sharedParser()->cookieDataCache();
    // QMap returns its keys sorted, and capitals sort before small letters, hence PHPSESSID first.
    // Names such as path or expires in this list would mean that attributes had been taken for
    // cookies.
    EXPECT_EQ(QStringList(cache.keys()), (QStringList{QStringLiteral("PHPSESSID"), QStringLiteral("a"), QStringLiteral("b")}));

    // A thousand cookies arrive as a thousand lines.
    ASSERT_TRUE(put(QStringLiteral("many.php"), "<?php for ($i = 0; $i < 1000; ++$i) setcookie('c' . $i, (string) $i); echo 'many';"));
    const RawResponse many = get("/many.php");
    ASSERT_EQ(many.status, 200);
    ASSERT_EQ(many.count("Set-Cookie"), 1000);
    EXPECT_EQ(many.all("Set-Cookie")[999], QByteArray("c999=999"));
}

TEST_F(PHPServer, AScriptThatFailsBeforeAnyOutputAnswers500)
{
    // The status becomes 500 when a script fails while it has neither sent output nor chosen a
    // status. Output from a shutdown function after the failure keeps the 500, "partial" has
    // already sent the 200, and a 404 set by the script stays. exit(1) is a normal end despite its
    // code. The empty bodies also show that no error text leaks into the answer.
    struct Case {
        const char *name;
        const char *code;
        int status;
        QByteArray body;
    } cases[] = {
        {"fatal", "<?php undefined_function();", 500, ""},
        {"uncaught", "<?php throw new RuntimeException('boom');", 500, ""},
        {"parse", "<?php echo 'a' +;", 500, ""},
        {"memory", "<?php ini_set('memory_limit', '8M'); $a = str_repeat('x', 16 * 1024 * 1024);", 500, ""},
        {"error-page", "<?php register_shutdown_function(function () { echo 'sorry'; }); undefined_function();", 500, "sorry"},
        {"after-output", "<?php echo 'partial'; undefined_function();", 200, "partial"},
        {"exit", "<?php http_response_code(202); echo 'done'; exit(1);", 202, "done"},
        {"own-status", "<?php http_response_code(404); undefined_function();", 404, ""},
    };
    for (const Case &c : cases) {
        const QString file = QString::fromLatin1(c.name) + QStringLiteral(".php");
        ASSERT_TRUE(put(file, c.code));
        // The capture lives for one turn of the loop, so a line logged for an earlier script
        // cannot satisfy this check.
        Log::Capture log;
        const RawResponse r = get("/" + file.toLatin1());
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.body, c.body) << c.name;
        // Of these rows only "exit" ends without an error; the others must log the failure even
        // where the client sees 200 or 404.
        const bool failed = QByteArray(c.name) != "exit";
        EXPECT_EQ(log.contains(QStringLiteral("EXECUTE FAILER")), failed) << c.name;
    }
}

// PHP's own built-in server, serving the same workspace on a port of its own.
class PHPBuiltInServer {
public:
    // Starts the server and waits until it answers. A failure at any step returns early and leaves
    // m_ready false, so callers must check ready() before they use port().
    explicit PHPBuiltInServer(const QString &root)
    {
        // Listening on port 0 lets the system pick a free port. The probe must be closed before
        // php starts, because php has to bind the same port itself.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return;
        m_port = probe.serverPort();
        probe.close();
        m_process.setProgram(QStringLiteral("php8.2"));
        // -n makes PHP ignore php.ini files, so the comparison does not depend on the machine's
        // settings; -S gives the address and -t the document root.
        m_process.setArguments({QStringLiteral("-n"), QStringLiteral("-S"), QStringLiteral("127.0.0.1:%1").arg(m_port),
                                QStringLiteral("-t"), root});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return;
        // A started process is not yet a listening one, so the constructor polls until a request
        // gets an answer, for at most 10 seconds.
        m_ready = waitUntil([this] { return httpGet(m_port, "/").ok; }, std::chrono::seconds(10));
    }
    ~PHPBuiltInServer()
    {
        // Waiting after the kill lets the process end before QProcess is destroyed. If php never
        // started, both calls do nothing.
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool ready() const { return m_ready; }
    quint16 port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
    bool m_ready = false;
};

TEST_F(PHPServer, ServerVariablesAsPHPsOwnServerGivesThem)
{
    ASSERT_TRUE(put(QStringLiteral("server.php"), "<?php header('Content-Type: application/json'); echo json_encode($_SERVER);"));
    PHPBuiltInServer php(root);
    ASSERT_TRUE(php.ready()) << "php8.2 -S did not start";

    // Names both servers must agree on; the ports and the host differ by nature.
    const char *const same[] = {"REQUEST_METHOD", "REQUEST_URI", "QUERY_STRING", "SCRIPT_NAME", "PHP_SELF",
                                "SCRIPT_FILENAME", "DOCUMENT_ROOT", "SERVER_PROTOCOL", "SERVER_NAME", "REMOTE_ADDR",
                                "CONTENT_TYPE", "CONTENT_LENGTH", "HTTP_CONTENT_TYPE", "HTTP_CONTENT_LENGTH",
                                "PHP_AUTH_USER", "PHP_AUTH_PW", "PHP_AUTH_DIGEST", "HTTP_AUTHORIZATION", "HTTP_X_CUSTOM"};
    struct Case {
        const char *name;
        QByteArray head; // request line and fields, without Host
        QByteArray body;
    } cases[] = {
        {"post with basic auth", "POST /server.php?a=1&b=%26 HTTP/1.1\r\nAuthorization: Basic YWw6cHc6eA==\r\n"
                                 "Content-Type: application/x-www-form-urlencoded\r\nX-Custom: yes\r\n", "c=3"},
        {"HTTP/1.0 get with digest", "GET /server.php HTTP/1.0\r\nAuthorization: Digest username=\"x\"\r\n", ""},
        {"get without fields", "GET /server.php HTTP/1.1\r\n", ""},
    };
    for (const Case &c : cases) {
        const double before = QDateTime::currentMSecsSinceEpoch() / 1000.0;
        // Sends the same request to either server; only the port in Host differs, which is why the
        // rows leave Host out. Each head ends in CRLF so that fields can be appended, and the
        // extra CRLF before the body closes the head. A Content-Length is added only with a body,
        // so for the other rows CONTENT_LENGTH is tested as absent.
        auto ask = [&](quint16 p) {
            QByteArray request = c.head + "Host: 127.0.0.1:" + QByteArray::number(p) + "\r\nConnection: close\r\n";
            if (!c.body.isEmpty())
                request += "Content-Length: " + QByteArray::number(c.body.size()) + "\r\n";
            return json(rawRequest(p, request + "\r\n" + c.body));
        };
        const QJsonObject ours = ask(port);
        const QJsonObject theirs = ask(php.port());
        ASSERT_FALSE(ours.isEmpty()) << c.name;
        ASSERT_FALSE(theirs.isEmpty()) << c.name;
        for (const char *name : same) {
            const QLatin1StringView key(name);
            // Without a query the bridge registers QUERY_STRING empty, where PHP's server leaves it out.
            if (key == QLatin1String("QUERY_STRING") && !theirs.contains(key))
                EXPECT_EQ(ours.value(key).toString(QStringLiteral("absent")), QString()) << c.name;
            else
                EXPECT_EQ(ours.value(key).toVariant(), theirs.value(key).toVariant()) << c.name << ": " << name;
        }
        EXPECT_EQ(ours[QStringLiteral("SERVER_PORT")].toString(), QString::number(port)) << c.name;
        EXPECT_EQ(theirs[QStringLiteral("SERVER_PORT")].toString(), QString::number(php.port())) << c.name;
        const double requestTime = ours[QStringLiteral("REQUEST_TIME_FLOAT")].toDouble();
        // The time must lie between the start of this round, with a second of tolerance, and now.
        // REQUEST_TIME is the same moment cut to whole seconds, for example 1000.9 gives 1000.
        EXPECT_GE(requestTime, before - 1) << c.name;
        EXPECT_LE(requestTime, QDateTime::currentMSecsSinceEpoch() / 1000.0) << c.name;
        EXPECT_EQ(ours[QStringLiteral("REQUEST_TIME")].toInteger(), static_cast<qint64>(requestTime)) << c.name;
    }

}

TEST_F(PHPServer, ARedirectAnswersAPostByTheRequestsProtocol)
{
    // As Apache and FPM hand PHP the protocol: a Location after a POST is 303 over HTTP/1.1 and
    // 302 over HTTP/1.0 (PHP's built-in server answers 302 to both).
    ASSERT_TRUE(put(QStringLiteral("moved.php"), "<?php header('Location: /elsewhere');"));
    const QPair<QByteArray, int> cases[] = {{"POST / HTTP/1.1", 303}, {"POST / HTTP/1.0", 302}, {"GET / HTTP/1.1", 302}};
    for (const auto &[line, expected] : cases) {
        // Replacing " / " with its spaces changes only the target: "POST / HTTP/1.1" becomes "POST
        // /moved.php HTTP/1.1", and the slash in the version stays. Content-Length: 0 tells the
        // server that the POST has an empty body.
        const QByteArray request = QByteArray(line).replace(" / ", " /moved.php ") + "\r\nHost: 127.0.0.1:"
            + QByteArray::number(port) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        const RawResponse r = rawRequest(port, request);
        EXPECT_EQ(r.status, expected) << line.toStdString();
        EXPECT_EQ(r.header("Location"), QByteArray("/elsewhere"));
    }
}

TEST_F(PHPServer, RequestTimeIsWhenTheRequestCameNotWhenItsRunBegan)
{
    // The script prints two times: when PHP says the request came, and when the script itself
    // began.
    ASSERT_TRUE(put(QStringLiteral("slow.php"),
                    "<?php $start = microtime(true); usleep(600000); echo json_encode([$_SERVER['REQUEST_TIME_FLOAT'], $start]);"));
    auto first = std::async(std::launch::async, [this] { return get("/slow.php"); });
    // The second request may go out only once the first is running, or it could run first and have
    // nothing to wait for.
    ASSERT_TRUE(waitUntil([] { return KTPHPParser::sharedParser()->isExecuting(); }, std::chrono::seconds(5)));
    const RawResponse second = get("/slow.php"); // waits for the first run
    ASSERT_EQ(first.get().status, 200);
    const QJsonArray times = QJsonDocument::fromJson(second.body).array();
    ASSERT_EQ(times.size(), 2) << second.raw.left(300).toStdString();
    // The first run sleeps 0.6 s, so the second request waits for nearly that long. Asking for a
    // gap of just 0.3 s leaves room for the delay before the second request is sent. If the time
    // were taken at the start of the run, the gap would be close to 0.
    EXPECT_LT(times[0].toDouble(), times[1].toDouble() - 0.3) << "the request waited for the runtime before it ran";
}

TEST_F(PHPServer, MoreThanOneHostFieldIsABadRequest)
{
    ASSERT_TRUE(put(QStringLiteral("page.txt"), "static"));
    // One target is a script and the other a static file, so the rule has to hold before the two
    // ways of answering part.
    for (const QByteArray target : {"/info.php", "/page.txt"}) {
        const RawResponse r = rawRequest(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                                                   + "\r\nHost: evil.example\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(r.status, 400) << target.toStdString() << r.raw.left(300).toStdString();
        EXPECT_FALSE(r.body.contains("evil.example"));
    }
    EXPECT_EQ(get("/info.php").status, 200);
}

TEST_F(PHPServer, PHPRequestsRunOneAfterAnotherWhileStaticFilesAreAnswered)
{
    // Each run reports its start and end, which lets the test check for overlap by PHP's own clock
    // and not by when the answers arrived.
    ASSERT_TRUE(put(QStringLiteral("slow.php"),
                    "<?php $t0 = microtime(true); usleep(700000); echo json_encode([$t0, microtime(true)]);"));
    ASSERT_TRUE(put(QStringLiteral("static.txt"), "static"));
    QElapsedTimer clock;
    clock.start();
    auto slowA = std::async(std::launch::async, [this] { return get("/slow.php"); });
    auto slowB = std::async(std::launch::async, [this] { return get("/slow.php"); });
    // Gives both PHP requests time to reach the server, so that the static file is asked for while
    // one runs and the other waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const RawResponse s = get("/static.txt");
    const qint64 staticDone = clock.elapsed();
    const RawResponse a = slowA.get();
    const RawResponse b = slowB.get();
    const qint64 allDone = clock.elapsed();
    ASSERT_EQ(s.status, 200);
    ASSERT_EQ(a.status, 200) << a.raw.toStdString();
    ASSERT_EQ(b.status, 200) << b.raw.toStdString();
    EXPECT_EQ(s.body, QByteArray("static"));
    // The static answer came while PHP was still busy (the two runs need at least 1.4 s).
    EXPECT_LT(staticDone, 650);
    EXPECT_GE(allDone, 1400);
    const QJsonArray ra = QJsonDocument::fromJson(a.body).array();
    const QJsonArray rb = QJsonDocument::fromJson(b.body).array();
    // Which of the two requests runs first is not fixed, so the results are ordered by start time
    // before they are compared.
    const bool aFirst = ra[0].toDouble() < rb[0].toDouble();
    const QJsonArray &first = aFirst ? ra : rb;
    const QJsonArray &second = aFirst ? rb : ra;
    EXPECT_GE(second[0].toDouble(), first[1].toDouble()); // no overlap
}

TEST_F(PHPServer, ARunThatHoldsTheLibraryGets503NotItsResults)
{
    ASSERT_TRUE(put(QStringLiteral("script.php"), "<?php echo 'script output'; usleep(800000); echo ' end';"));
    ASSERT_TRUE(put(QStringLiteral("page.php"), "<?php echo 'page';"));
    const std::shared_ptr<KTPHPRuntime> runtime = KTPHPParser::sharedParser();
    // A run as script: the same object, without the request router's lock.
    const QString script = root + QStringLiteral("/script.php");
    // Without a request set, the runtime runs the file as a script. All three values must be set
    // before execute(), since they stay on the object from whatever it ran last.
    runtime->setUrlRequest(std::nullopt);
    runtime->setPhpFilePath(script);
    runtime->setRequestedURL(QUrl::fromLocalFile(script));
    auto run = std::async(std::launch::async, [runtime] { return runtime->execute(); });
    // The request below proves something only while the script holds the runtime; before that it
    // would simply be answered with 200.
    ASSERT_TRUE(waitUntil([&] { return runtime->isExecuting(); }, std::chrono::seconds(5)));
    const RawResponse during = get("/page.php");
    // Requests queue behind one another, but a run started outside the router is not part of that
    // queue, so the request is refused and must not carry the script's output.
    EXPECT_EQ(during.status, 503);
    EXPECT_FALSE(during.body.contains("script output"));
    // Waiting for the run to end comes before the next request, which would otherwise meet the
    // same 503.
    EXPECT_TRUE(run.get());
    const RawResponse after = get("/page.php");
    EXPECT_EQ(after.status, 200);
    EXPECT_EQ(after.body, QByteArray("page"));
}

TEST_F(PHPServer, ARequestRunningDuringASwitchEndsOnItsOwnObject)
{
    ASSERT_TRUE(put(QStringLiteral("slow.php"), "<?php usleep(500000); echo 'old';"));
    ASSERT_TRUE(put(QStringLiteral("page.php"), "<?php echo 'new';"));
    auto slow = std::async(std::launch::async, [this] { return get("/slow.php"); });
    // The slow request must be running before the switch; otherwise it would start on the new
    // object and the test would show nothing about the old one.
    ASSERT_TRUE(waitUntil([] { return KTPHPParser::sharedParser()->isExecuting(); }, std::chrono::seconds(5)));
    KTPHPParser::switchToPHPVersion(5);
    KTPHPParser::sharedParser()->configurePHPStorePath(root);
    const RawResponse next = get("/page.php"); // waits for the library, then runs on the new object
    const RawResponse old = slow.get();
    EXPECT_EQ(old.status, 200);
    EXPECT_EQ(old.body, QByteArray("old"));
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(next.body, QByteArray("new"));
}

TEST_F(PHPServer, DeepRecursionEndsAtTheMemoryLimitNotInACrash)
{
    // The first script recurses through array_map, an internal function, so each level also uses
    // the thread's native stack. The second stays within PHP code, whose frames lie in PHP's own
    // memory. In both cases memory_limit has to be reached before the native stack ends.
    struct Case {
        const char *name;
        const char *source;
    } cases[] = {
        {"through-internal.php", "<?php function f($x) { return array_map('f', [$x]); } f(1);"},
        {"plain.php", "<?php function g($n) { return g($n + 1) + 1; } g(0);"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(put(QString::fromLatin1(c.name), c.source));
        const RawResponse r = get(QByteArray("/") + c.name);
        EXPECT_TRUE(r.ok) << c.name << r.raw.left(300).toStdString();
        // The error list must be read before the next request, whose run replaces it. That request
        // then shows that the runtime still works after the failure.
        const QList<KTPHPErrorRecord> errors = KTPHPParser::sharedParser()->errors();
        ASSERT_EQ(errors.size(), 1) << c.name;
        EXPECT_TRUE(errors[0].errorMessage.contains(QStringLiteral("Allowed memory size"))) << errors[0].errorMessage.toStdString();
        EXPECT_EQ(json(get("/info.php"))[QStringLiteral("method")].toString(), QStringLiteral("GET")) << c.name;
    }
}

TEST_F(PHPServer, ARunawayScriptHoldsNoMoreThanItsWaitersAndStopEndsIt)
{
    ASSERT_TRUE(put(QStringLiteral("loop.php"), "<?php while (true) {}"));
    ASSERT_TRUE(put(QStringLiteral("page.php"), "<?php echo 'page';"));
    ASSERT_TRUE(put(QStringLiteral("static.txt"), "static"));
    // The test keeps the object that runs the loop, so that abort() below reaches that run.
    const std::shared_ptr<KTPHPRuntime> runtime = KTPHPParser::sharedParser();
    auto loop = std::async(std::launch::async, [this] { return get("/loop.php"); });
    ASSERT_TRUE(waitUntil([&] { return runtime->isExecuting(); }));

    // Clients that give up while waiting leave no waiter behind.
    std::vector<int> gone;
    // Fills the whole queue with clients that hang up. If they still counted as waiting, the real
    // clients below would get 503 instead of their page.
    for (int i = 0; i < KTPHPRunner::kMaxWaiting; ++i) {
        gone.push_back(openConnection(port));
        ASSERT_TRUE(sendAll(gone.back(), "GET /page.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int fd : gone)
        ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // Up to the limit wait; the rest are told at once, and static files are still served.
    std::vector<std::future<RawResponse>> waiting;
    for (int i = 0; i < KTPHPRunner::kMaxWaiting; ++i)
        waiting.push_back(std::async(std::launch::async, [this] { return get("/page.php"); }));
    // The queue has to be full before the extra requests go out, or one of them would take a free
    // place and wait behind the endless loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto t0 = std::chrono::steady_clock::now();
    // With kMaxWaiting requests in the queue, each of these four is one too many. The two-second
    // limit below covers them and the static file together, so none of them can have waited for
    // the loop.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(get("/page.php").status, 503);
    EXPECT_EQ(get("/static.txt").body, QByteArray("static"));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));

    // The waiters get their turn once the loop ends, so the abort must come before their results
    // are collected, or get() would block.
    runtime->abort();
    // Answered through the normal path (its error list is the runtime tests' business: the
    // waiters' runs replace it at once).
    EXPECT_TRUE(loop.get().ok);
    for (auto &w : waiting) {
        const RawResponse r = w.get();
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, QByteArray("page"));
    }
    EXPECT_EQ(get("/page.php").body, QByteArray("page"));
}

TEST_F(PHPServer, ABodyLargerThanPostMaxSizeIsRefusedBeforeItIsRead)
{
    // The limit comes from the php.ini beside the script and is 1024 bytes, so 5000 bytes are too
    // many and the 900 further down are not.
    ASSERT_TRUE(put(QStringLiteral("small/php.ini"), "post_max_size = 1K\n"));
    ASSERT_TRUE(put(QStringLiteral("small/in.php"), "<?php echo strlen(file_get_contents('php://input'));"));
    const QByteArray big(5000, 'b');
    {
        Log::Capture log;
        const RawResponse r = httpRequest(port, "POST", "/small/in.php", {"Content-Type: application/octet-stream"}, big);
        EXPECT_EQ(r.status, 413) << r.raw.left(300).toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("exceeds post_max_size")));
    }
    // A client that waits for "100 Continue" never has to send it.
    const int fd = openConnection(port);
    // The head announces 5000000000 bytes, more than 32 bits can hold, and none of them is sent. A
    // 413 can therefore come only from the announced length, and a length cut to 32 bits would be
    // judged wrongly.
    ASSERT_TRUE(sendAll(fd, "POST /small/in.php HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\nContent-Length: 5000000000\r\n\r\n"));
    const RawResponse r = parsed(RawResponse{false, 0, {}, {}, readUntilClosed(fd, 10000)});
    ::close(fd);
    EXPECT_EQ(r.status, 413);
    // Within the limit, chunked or not, the body reaches php://input whole.
    EXPECT_EQ(httpRequest(port, "POST", "/small/in.php", {"Content-Type: application/octet-stream"}, QByteArray(900, 'x')).body,
              QByteArray("900"));
    // The chunks of 3 and 2 bytes must arrive joined as "abcde", so the script counts 5; their
    // size lines are not part of the body.
    EXPECT_EQ(rawRequest(port, "POST /small/in.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n").body,
              QByteArray("5"));
    // A chunked body announces no total length, so the limit has to be applied to the chunks: 7d0
    // is hexadecimal for 2000, above 1024.
    EXPECT_EQ(rawRequest(port, "POST /small/in.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                "Transfer-Encoding: chunked\r\n\r\n7d0\r\n" + QByteArray(2000, 'c') + "\r\n0\r\n\r\n").status,
              413);

    // Under the default limit (8 MB) a large body is streamed into PHP in pieces.
    QByteArray upload(3 * 1024 * 1024, '\0');
    // The pattern repeats after 251 bytes, a prime, so pieces of 4096 or 65536 bytes begin at
    // different points of it. A piece that is lost, doubled or swapped then changes the MD5 sum.
    for (int i = 0; i < upload.size(); ++i)
        upload[i] = static_cast<char>(i * 31 % 251);
    ASSERT_TRUE(put(QStringLiteral("md5.php"), "<?php $in = file_get_contents('php://input'); echo strlen($in), ' ', md5($in);"));
    const RawResponse sum = httpRequest(port, "POST", "/md5.php", {"Content-Type: application/octet-stream"}, upload);
    EXPECT_EQ(sum.body, QByteArray::number(upload.size()) + ' ' + QCryptographicHash::hash(upload, QCryptographicHash::Md5).toHex());
}

TEST_F(PHPServer, ACrashOnThePHPThreadIsLoggedWithItsScript)
{
    // On a thread with a small stack the recursion runs out of stack before memory_limit.
    ASSERT_TRUE(put(QStringLiteral("crash.php"), "<?php function f($x) { return array_map('f', [$x]); } f(1);"));
    const QString script = root + QStringLiteral("/crash.php");
    // In this style the child process starts the test program afresh and runs this test up to the
    // death statement, instead of going on from a fork. That matters here because the process has
    // several threads, and a fork copies only the calling one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child, so the crash and the changed runtime do not touch this process.
    // The 8 MB stack is small enough for the recursion through array_map to overflow it, which
    // raises signal 11. The pattern is matched against the child's standard error and must name
    // the script.
    EXPECT_DEATH(
        {
            const std::shared_ptr<KTPHPRuntime> runtime = KTPHPParser::sharedParser();
            runtime->setUrlRequest(std::nullopt);
            runtime->setPhpFilePath(script);
            runtime->setRequestedURL(QUrl::fromLocalFile(script));
            PHPRunThread small(8 * 1024 * 1024);
            small.execute(*runtime);
        },
        "WQX ERROR: PHPRunThread: PHP crashed \\(signal 11\\) while running .*/crash\\.php");
}

// ---- Runtime selection -------------------------------------------------------------------

TEST(RuntimeSelection, IndicesOfRuntimesNotBuiltSelectTheNewestBuilt)
{
    const auto &builds = availableRuntimeBuilds();
    ASSERT_FALSE(builds.empty());
    // The table below expects 8.2 as the fallback, which holds only while 8.2 is the last entry in
    // the list of builds.
    ASSERT_EQ(builds.back().tag, 820);
    // Indices 0 to 2 all stand for PHP 7.3, then 3, 4 and 5 for 8.0, 8.1 and 8.2. An index whose
    // version is not built still gives a runtime, the newest one, and the log line names the
    // version that was asked for.
    struct Case {
        qint64 index;
        const char *line;
    } cases[] = {
        {0, "Switching to 8.2 (PHP 7.3 is not part of this build)"},
        {1, "Switching to 8.2 (PHP 7.3 is not part of this build)"},
        {2, "Switching to 8.2 (PHP 7.3 is not part of this build)"},
        {3, "Switching to 8.2 (PHP 8.0 is not part of this build)"},
        {4, "Switching to 8.2 (PHP 8.1 is not part of this build)"},
        {5, "Switching to 8.2"},
    };
    for (const Case &c : cases) {
        Log::Capture log;
        KTPHPParser::switchToPHPVersion(c.index);
        const auto runtime = KTPHPParser::sharedParser();
        ASSERT_NE(runtime, nullptr) << c.index;
        EXPECT_EQ(runtime->className(), QStringLiteral("KTPHP820Parser"));
        // The whole list is compared, so a second line logged by the switch would fail as well.
        EXPECT_EQ(log.lines(), QStringList{QString::fromLatin1(c.line)}) << c.index;
    }
}

TEST(RuntimeSelection, EverySwitchMakesANewObject)
{
    Log::Capture log;
    KTPHPParser::switchToPHPVersion(5);
    // Holding the first object keeps it alive, so the second cannot be given the same address and
    // the comparison means something.
    const auto first = KTPHPParser::sharedParser();
    KTPHPParser::switchToPHPVersion(5);
    const auto second = KTPHPParser::sharedParser();
    EXPECT_NE(first, second);
    EXPECT_EQ(log.count(QStringLiteral("Switching to 8.2")), 2);
}

TEST(RuntimeSelection, AnIndexOutsideTheTableLeavesNoRuntime)
{
    for (qint64 index : {6, -1, 1000}) {
        // Starting from a valid runtime shows that the bad index itself clears it. The capture is
        // created after this call so that its "Switching to" line is not counted.
        KTPHPParser::switchToPHPVersion(5);
        Log::Capture log;
        KTPHPParser::switchToPHPVersion(index);
        // The order matters: the bad switch logs nothing, and the error appears when
        // sharedParser() is called next. No runtime is left after this test, so later ones must
        // switch first.
        EXPECT_TRUE(log.lines().isEmpty()) << index;
        EXPECT_EQ(KTPHPParser::sharedParser(), nullptr);
        EXPECT_EQ(log.lines(), QStringList{QStringLiteral(
            "WQX ERROR: KTPHPParser: PANIC: KTPHPParser needs to be switched to a specific runtime before sharedParser can be used!")});
    }
}

TEST(RuntimeSelection, TheIndexTableOverOtherBuilds)
{
    // A list with two builds shows how the table behaves when an older version is present too. The
    // last field stays null because the test only chooses an entry and never creates a runtime
    // from it.
    const std::vector<KTPHPRuntimeBuild> builds = {
        {810, "8.1", "KTPHP810Parser", nullptr},
        {820, "8.2", "KTPHP820Parser", nullptr},
    };
    struct Case {
        qint64 index;
        int tag;
        const char *line;
    } cases[] = {
        {0, 820, "Switching to 8.2 (PHP 7.3 is not part of this build)"},
        {3, 820, "Switching to 8.2 (PHP 8.0 is not part of this build)"},
        {4, 810, "Switching to 8.1"},
        {5, 820, "Switching to 8.2"},
    };
    for (const Case &c : cases) {
        QString line;
        const KTPHPRuntimeBuild *b = KTPHPParser::runtimeBuildForIndex(c.index, builds, &line);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->tag, c.tag) << c.index;
        EXPECT_EQ(line, QString::fromLatin1(c.line)) << c.index;
    }
    // No entry is returned for an index outside the table, nor for a valid index when the list is
    // empty. These calls also pass null for the line.
    EXPECT_EQ(KTPHPParser::runtimeBuildForIndex(6, builds, nullptr), nullptr);
    EXPECT_EQ(KTPHPParser::runtimeBuildForIndex(-1, builds, nullptr), nullptr);
    EXPECT_EQ(KTPHPParser::runtimeBuildForIndex(5, {}, nullptr), nullptr);
}

} // namespace

TEST_F(PHPServer, EachPageSeesThePhpIniBesideItAsItIsThen)
{
    // Between two pages PHP's next module is started ahead; what it read must still hold.
    ASSERT_TRUE(put(QStringLiteral("a/show.php"), "<?php echo ini_get('precision');"));
    ASSERT_TRUE(put(QStringLiteral("b/show.php"), "<?php echo ini_get('precision');"));
    ASSERT_TRUE(put(QStringLiteral("a/php.ini"), "precision=11\n"));
    // The page is asked for twice because the second run may use the module started ahead after
    // the first, which must have read the same php.ini.
    EXPECT_EQ(get("/a/show.php").body, QByteArray("11"));
    EXPECT_EQ(get("/a/show.php").body, QByteArray("11"));
    QFile ini(root + QStringLiteral("/a/php.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadWrite | QIODevice::Truncate));
    ASSERT_EQ(ini.write("precision=12\n"), 13);
    ASSERT_TRUE(ini.flush());
    // Old and new contents are both 13 bytes long, so the size cannot reveal the change. Moving
    // the time 5 seconds ahead makes it visible even where file times are coarse. The flush has to
    // come first, because a later write would set the time again.
    ASSERT_TRUE(ini.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    ini.close();
    EXPECT_EQ(get("/a/show.php").body, QByteArray("12"));
    // Folder b has no php.ini, so PHP's default precision of 14 must return and nothing may remain
    // from folder a. Going back to a then has to give 12 again.
    EXPECT_EQ(get("/b/show.php").body, QByteArray("14"));
    EXPECT_EQ(get("/a/show.php").body, QByteArray("12"));
}
