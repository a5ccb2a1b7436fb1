#include "app/server/KTPHPParser.h"
#include "platform/HTTPCookieStorage.h"
#include "platform/Log.h"
#include "tests/server/ServerFixture.h"

#include "KTPHPRuntimes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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
  'custom' => $_SERVER['HTTP_X_CUSTOM'] ?? null,
  'get' => $_GET, 'post' => $_POST,
  'input' => file_get_contents('php://input'),
  'file' => __FILE__,
]);
)PHP";

QJsonObject json(const RawResponse &r) { return QJsonDocument::fromJson(r.body).object(); }

class PHPServer : public ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        // As the app does: PHP's temporary files (uploads, sessions) in the Documents folder's
        // "tmp", inside what open_basedir allows.
        qputenv("TMPDIR", QFile::encodeName(documents() + QStringLiteral("/tmp")));
        KTPHPParser::switchToPHPVersion(5);
        ASSERT_NE(KTPHPParser::sharedParser(), nullptr);
        KTPHPParser::sharedParser()->configurePHPStorePath(root);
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
        ASSERT_EQ(r.status, 200) << c.target << r.raw.left(500).toStdString();
        EXPECT_EQ(r.header("Content-Type"), QByteArray("application/json"));
        const QJsonObject o = json(r);
        EXPECT_EQ(o[QStringLiteral("uri")].toString(), QString::fromLatin1(c.uri)) << c.target;
        EXPECT_EQ(o[QStringLiteral("method")].toString(), QStringLiteral("GET"));
        EXPECT_EQ(o[QStringLiteral("file")].toString(), root + QString::fromLatin1(c.file)) << c.target;
    }
    EXPECT_EQ(json(get("/info.php"))[QStringLiteral("host")].toString(), QString::fromLatin1(hostPort));
    EXPECT_EQ(json(get("/info.php", {"X-Custom: hello"}))[QStringLiteral("custom")].toString(), QStringLiteral("hello"));
}

TEST_F(PHPServer, EscapedCharactersStayInsideTheirQueryValue)
{
    const QJsonObject o = json(get("/info.php?q=a%26b&r=a%2Bb&s=a+b&t=x%3Dy&u=%C3%A9"));
    const QJsonObject g = o[QStringLiteral("get")].toObject();
    EXPECT_EQ(g[QStringLiteral("q")].toString(), QStringLiteral("a&b"));
    EXPECT_EQ(g[QStringLiteral("r")].toString(), QStringLiteral("a+b"));
    EXPECT_EQ(g[QStringLiteral("s")].toString(), QStringLiteral("a b"));
    EXPECT_EQ(g[QStringLiteral("t")].toString(), QStringLiteral("x=y"));
    EXPECT_EQ(g[QStringLiteral("u")].toString(), QStringLiteral("\u00e9"));
    EXPECT_EQ(g.size(), 5);
    EXPECT_EQ(o[QStringLiteral("query")].toString(), QStringLiteral("q=a%26b&r=a%2Bb&s=a+b&t=x%3Dy&u=%C3%A9"));
}

TEST_F(PHPServer, BodiesOfEveryMethodWithABody)
{
    for (const char *method : {"POST", "PUT", "PATCH", "DELETE"}) {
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
    const RawResponse form = httpRequest(port, "POST", "/info.php", {"Content-Type: application/x-www-form-urlencoded"},
                                         "a=1&big=" + big + "&c=%26");
    const QJsonObject post = json(form)[QStringLiteral("post")].toObject();
    EXPECT_EQ(post[QStringLiteral("a")].toString(), QStringLiteral("1"));
    EXPECT_EQ(post[QStringLiteral("big")].toString().size(), big.size());
    EXPECT_EQ(post[QStringLiteral("c")].toString(), QStringLiteral("&"));
}

TEST_F(PHPServer, MultipartUploadReachesFiles)
{
    ASSERT_TRUE(put(QStringLiteral("upload.php"), R"PHP(<?php
$f = $_FILES['up'];
echo json_encode(['name' => $f['name'], 'size' => $f['size'], 'error' => $f['error'], 'type' => $f['type'],
  'content' => base64_encode(file_get_contents($f['tmp_name'])), 'field' => $_POST['field'] ?? null]);
)PHP"));
    QByteArray content;
    for (int i = 0; i < 70000; ++i)
        content.append(static_cast<char>(i * 7 % 256));
    const QByteArray boundary = "----QuendleBoundary7MA4YWxk";
    const QByteArray body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"field\"\r\n\r\nvalue 1\r\n"
        + "--" + boundary + "\r\nContent-Disposition: form-data; name=\"up\"; filename=\"data.bin\"\r\n"
        + "Content-Type: application/octet-stream\r\n\r\n" + content + "\r\n--" + boundary + "--\r\n";
    const RawResponse r = httpRequest(port, "POST", "/upload.php", {"Content-Type: multipart/form-data; boundary=" + boundary}, body);
    ASSERT_EQ(r.status, 200) << r.raw.left(500).toStdString();
    const QJsonObject o = json(r);
    EXPECT_EQ(o[QStringLiteral("name")].toString(), QStringLiteral("data.bin"));
    EXPECT_EQ(o[QStringLiteral("error")].toInt(), 0);
    EXPECT_EQ(o[QStringLiteral("size")].toInt(), content.size());
    EXPECT_EQ(QByteArray::fromBase64(o[QStringLiteral("content")].toString().toLatin1()), content);
    EXPECT_EQ(o[QStringLiteral("field")].toString(), QStringLiteral("value 1"));
}

TEST_F(PHPServer, StatusContentTypeAndHeadersFromTheScript)
{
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
    EXPECT_TRUE(type.startsWith("text/plain") || type == "application/json") << type.toStdString();
    EXPECT_EQ(r.header("X-Test"), QByteArray("yes"));
    // The length on the wire is the body's, whatever the script claimed.
    EXPECT_EQ(r.count("Content-Length"), 1);
    EXPECT_EQ(r.header("Content-Length"), QByteArray("7"));
    EXPECT_EQ(r.body, QByteArray("{\"a\":1}"));

    ASSERT_TRUE(put(QStringLiteral("plain.php"), "<?php echo 'hello';"));
    const RawResponse p = get("/plain.php");
    EXPECT_EQ(p.status, 200);
    EXPECT_EQ(p.header("Content-Type"), QByteArray("text/html; charset=UTF-8"));
    EXPECT_EQ(p.body, QByteArray("hello"));

    const RawResponse head = httpRequest(port, "HEAD", "/plain.php");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Length"), QByteArray("5"));
    EXPECT_TRUE(head.body.isEmpty());
}

TEST_F(PHPServer, PHPInCapitalsIsSentAsSource)
{
    const QByteArray source = "<?php echo 'executed';";
    ASSERT_TRUE(put(QStringLiteral("Upper.PHP"), source));
    const RawResponse r = get("/Upper.PHP");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, source);
}

TEST_F(PHPServer, CookiesRoundTripThroughTheSystemStore)
{
    ASSERT_TRUE(put(QStringLiteral("set.php"), "<?php setcookie('sid', 'abc'); echo 'set';"));
    // An empty store: the browser's Cookie header reaches the script unchanged.
    EXPECT_EQ(json(get("/info.php", {"Cookie: mine=1; other=2"}))[QStringLiteral("cookieHeader")].toString(),
              QStringLiteral("mine=1; other=2"));

    const RawResponse set = get("/set.php");
    ASSERT_EQ(set.status, 200);
    EXPECT_TRUE(set.header("Set-Cookie").startsWith("sid=abc")) << set.raw.left(400).toStdString();
    ASSERT_EQ(HTTPCookieStorage::shared().cookies().size(), 1);
    EXPECT_EQ(HTTPCookieStorage::shared().cookies()[0].domain(), QStringLiteral("127.0.0.1"));

    // The next request sees it without the browser sending anything, and the store's cookies
    // replace whatever the browser sends.
    EXPECT_EQ(json(get("/info.php"))[QStringLiteral("cookieHeader")].toString(), QStringLiteral("sid=abc"));
    HTTPCookieStorage::shared().deleteAllCookies();
    QNetworkCookie sid("sid", "1");
    sid.setDomain(QStringLiteral("127.0.0.1"));
    sid.setPath(QStringLiteral("/"));
    HTTPCookieStorage::shared().setCookie(sid);
    EXPECT_EQ(json(get("/info.php", {"Cookie: sid=9; b=2"}))[QStringLiteral("cookieHeader")].toString(), QStringLiteral("sid=1"));

    // Deleting a cookie from a script removes it from the store.
    ASSERT_TRUE(put(QStringLiteral("del.php"), "<?php setcookie('sid', '', time() - 3600); echo 'gone';"));
    EXPECT_EQ(get("/del.php").status, 200);
    EXPECT_TRUE(HTTPCookieStorage::shared().cookies().isEmpty());
}

TEST_F(PHPServer, PHPRequestsRunOneAfterAnotherWhileStaticFilesAreAnswered)
{
    ASSERT_TRUE(put(QStringLiteral("slow.php"),
                    "<?php $t0 = microtime(true); usleep(700000); echo json_encode([$t0, microtime(true)]);"));
    ASSERT_TRUE(put(QStringLiteral("static.txt"), "static"));
    QElapsedTimer clock;
    clock.start();
    auto slowA = std::async(std::launch::async, [this] { return get("/slow.php"); });
    auto slowB = std::async(std::launch::async, [this] { return get("/slow.php"); });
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
    runtime->setUrlRequest(std::nullopt);
    runtime->setPhpFilePath(script);
    runtime->setRequestedURL(QUrl::fromLocalFile(script));
    auto run = std::async(std::launch::async, [runtime] { return runtime->execute(); });
    ASSERT_TRUE(waitUntil([&] { return runtime->isExecuting(); }, std::chrono::seconds(5)));
    const RawResponse during = get("/page.php");
    EXPECT_EQ(during.status, 503);
    EXPECT_FALSE(during.body.contains("script output"));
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

// ---- Runtime selection -------------------------------------------------------------------

TEST(RuntimeSelection, IndicesOfRuntimesNotBuiltSelectTheNewestBuilt)
{
    const auto &builds = availableRuntimeBuilds();
    ASSERT_FALSE(builds.empty());
    ASSERT_EQ(builds.back().tag, 820);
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
        EXPECT_EQ(log.lines(), QStringList{QString::fromLatin1(c.line)}) << c.index;
    }
}

TEST(RuntimeSelection, EverySwitchMakesANewObject)
{
    Log::Capture log;
    KTPHPParser::switchToPHPVersion(5);
    const auto first = KTPHPParser::sharedParser();
    KTPHPParser::switchToPHPVersion(5);
    const auto second = KTPHPParser::sharedParser();
    EXPECT_NE(first, second);
    EXPECT_EQ(log.count(QStringLiteral("Switching to 8.2")), 2);
}

TEST(RuntimeSelection, AnIndexOutsideTheTableLeavesNoRuntime)
{
    for (qint64 index : {6, -1, 1000}) {
        KTPHPParser::switchToPHPVersion(5);
        Log::Capture log;
        KTPHPParser::switchToPHPVersion(index);
        EXPECT_TRUE(log.lines().isEmpty()) << index;
        EXPECT_EQ(KTPHPParser::sharedParser(), nullptr);
        EXPECT_EQ(log.lines(), QStringList{QStringLiteral(
            "WQX ERROR: KTPHPParser: PANIC: KTPHPParser needs to be switched to a specific runtime before sharedParser can be used!")});
    }
}

TEST(RuntimeSelection, TheIndexTableOverOtherBuilds)
{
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
    EXPECT_EQ(get("/a/show.php").body, QByteArray("11"));
    EXPECT_EQ(get("/a/show.php").body, QByteArray("11"));
    QFile ini(root + QStringLiteral("/a/php.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadWrite | QIODevice::Truncate));
    ASSERT_EQ(ini.write("precision=12\n"), 13);
    ASSERT_TRUE(ini.flush());
    ASSERT_TRUE(ini.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    ini.close();
    EXPECT_EQ(get("/a/show.php").body, QByteArray("12"));
    EXPECT_EQ(get("/b/show.php").body, QByteArray("14"));
    EXPECT_EQ(get("/a/show.php").body, QByteArray("12"));
}
