// What a script sees of its request: $_SERVER, REQUEST_URI, $_GET/$_POST/$_COOKIE,
// php://input, a body stream, and cookies in both directions.

#include "RuntimeTestSupport.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QFileInfo>

namespace {

// Dumping $_SERVER as JSON lets a test tell a key that was never registered (contains() is false)
// from one registered with an empty value, since toString() gives an empty string for both.
const char kDumpServer[] = "<?php echo json_encode($_SERVER);";

// A body stream that records how it is read; read number `failAt` (from 0) answers `failCount`.
class RecordingStream : public InputStream {
public:
    // With the default failAt of -1 no read fails: read() compares it with an index that is at
    // least 0. The failing answer can be chosen so that a test can look for that number in the
    // failure's text.
    explicit RecordingStream(QByteArray data, int failAt = -1, qint64 failCount = -1)
        : m_data(std::move(data)), m_failAt(failAt), m_failCount(failCount) {}
    void open() override { ++opened; }
    bool hasBytesAvailable() override { return m_pos < m_data.size(); }
    qint64 read(char *buffer, qint64 maxLength) override
    {
        // Logged before the failure check, so a failing read is counted too and the list's last
        // index is the number of the current read. With failAt 1 the first read delivers bytes and
        // the second returns m_failCount, leaving the buffer and m_pos untouched.
        requested.append(maxLength);
        if (requested.size() - 1 == m_failAt)
            return m_failCount;
        // The last piece may be short: 10000 bytes asked for 4096 at a time give 4096, 4096 and
        // 1808. After that m_pos equals the size, hasBytesAvailable() turns false, and a further
        // read would copy nothing and return 0.
        const qint64 n = std::min<qint64>(maxLength, m_data.size() - m_pos);
        std::memcpy(buffer, m_data.constData() + m_pos, static_cast<size_t>(n));
        m_pos += n;
        return n;
    }
    void close() override { ++closed; }

    // Sizes the caller asked for, not the bytes it got. Public like the two counters, so that a
    // test holding the stream can check them after the run.
    QList<qint64> requested;
    int opened = 0;
    int closed = 0;

private:
    QByteArray m_data;
    qint64 m_pos = 0;
    int m_failAt;
    qint64 m_failCount;
};

} // namespace

TEST_F(RuntimeTest, ServerVariablesOfARouterRequest)
{
    const QString script = put(QStringLiteral("shop/index.php"), kDumpServer);
    // The URL names the folder while the script run is its index.php, so the test shows which
    // variables follow the script (PHP_SELF, SCRIPT_NAME) and which follow the URL (REQUEST_URI).
    // The query is handed to run() separately from the URL, so both places must carry the same
    // text.
    URLRequest request = makeRequest(QStringLiteral("GET"), QStringLiteral("http://127.0.0.1:8080/shop?id=3"),
                                     {{QStringLiteral("Host"), QStringLiteral("127.0.0.1:8080")},
                                      {QStringLiteral("Accept"), QStringLiteral("text/html")},
                                      {QStringLiteral("X-Forwarded-For"), QStringLiteral("10.0.0.1")},
                                      {QStringLiteral("x-a"), QStringLiteral("low")}});
    ASSERT_TRUE(run(script, request, QStringLiteral("id=3")));
    const QJsonObject s = outputJson();
    // Header fields become HTTP_ plus the name in capitals with "-" turned into "_", whatever case
    // they came in: "x-a" gives HTTP_X_A. HTTP_ACCEPT_CHARSET is expected although the request
    // sends no such field, and X-Forwarded-For leaves REMOTE_ADDR at 127.0.0.1. REQUEST_URI gains
    // the folder's slash: "/shop?id=3" becomes "/shop/?id=3".
    const QList<QPair<const char *, QString>> expected = {
        {"REMOTE_ADDR", QStringLiteral("127.0.0.1")},
        {"SERVER_ADDR", QStringLiteral("127.0.0.1")},
        {"SERVER_PROTOCOL", QStringLiteral("HTTP/1.1")},
        {"SERVER_SOFTWARE", QStringLiteral("Quendle IDE Runtime")},
        {"DOCUMENT_ROOT", root()},
        {"PHP_SELF", QStringLiteral("/shop/index.php")},
        {"SCRIPT_NAME", QStringLiteral("/shop/index.php")},
        {"SCRIPT_FILENAME", script},
        {"QUERY_STRING", QStringLiteral("id=3")},
        {"SERVER_NAME", QStringLiteral("127.0.0.1")},
        {"REQUEST_METHOD", QStringLiteral("GET")},
        {"REQUEST_URI", QStringLiteral("/shop/?id=3")},
        {"HTTP_HOST", QStringLiteral("127.0.0.1:8080")},
        {"HTTP_ACCEPT", QStringLiteral("text/html")},
        {"HTTP_ACCEPT_CHARSET", QStringLiteral("utf-8")},
        {"HTTP_X_FORWARDED_FOR", QStringLiteral("10.0.0.1")},
        {"HTTP_X_A", QStringLiteral("low")},
        {"SERVER_PORT", QStringLiteral("8080")},
        {"HOME", home->home()}, // the environment comes first
    };
    for (const auto &[name, value] : expected)
        EXPECT_EQ(s[QLatin1StringView(name)].toString(), value) << name;
    // A GET without a body names none; no user without an Authorization field.
    for (const char *absent : {"CONTENT_TYPE", "CONTENT_LENGTH", "PATH_INFO", "HTTPS", "GATEWAY_INTERFACE",
                               "PHP_AUTH_USER", "PHP_AUTH_PW", "AUTH_TYPE"})
        EXPECT_FALSE(s.contains(QLatin1StringView(absent))) << absent;
    // Only its presence is checked, because the value changes with each run.
    EXPECT_TRUE(s.contains(QStringLiteral("REQUEST_TIME")));
}

TEST_F(RuntimeTest, UserAndPasswordAsPHPDerivesThemFromAuthorization)
{
    const QString script = put(QStringLiteral("auth.php"), kDumpServer);
    // One Authorization field and the four entries it should lead to. An empty string means
    // registered but empty, as for a user name followed by ":" and nothing else, while nullptr
    // means the key must be missing. The scheme is matched in any case, yet AUTH_TYPE reads
    // "Basic" even for "basic".
    struct Case {
        const char *authorization;
        const char *user, *password, *digest, *type; // nullptr: not registered
    } cases[] = {
        {"Basic YWw6cHc6eA==", "al", "pw:x", nullptr, "Basic"}, // "al:pw:x": the first ":" splits
        {"basic YWw6", "al", "", nullptr, "Basic"},
        {"Basic bm9jb2xvbg==", nullptr, nullptr, nullptr, nullptr}, // "nocolon"
        {"Digest username=\"x\"", nullptr, nullptr, "username=\"x\"", "Digest"},
        {"Bearer abc", nullptr, nullptr, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(run(script, makeRequest(QStringLiteral("GET"), QStringLiteral("http://127.0.0.1:8080/auth.php"),
                                            {{QStringLiteral("Authorization"), QString::fromLatin1(c.authorization)}})));
        const QJsonObject s = outputJson();
        const QPair<const char *, const char *> entries[] = {
            {"PHP_AUTH_USER", c.user}, {"PHP_AUTH_PW", c.password}, {"PHP_AUTH_DIGEST", c.digest}, {"AUTH_TYPE", c.type}};
        for (const auto &[name, value] : entries) {
            if (value)
                EXPECT_EQ(s[QLatin1StringView(name)].toString(), QString::fromLatin1(value)) << c.authorization << " " << name;
            else
                EXPECT_FALSE(s.contains(QLatin1StringView(name))) << c.authorization << " " << name;
        }
        // The raw field reaches the script in every case, including those from which no user or
        // type is derived.
        EXPECT_EQ(s[u"HTTP_AUTHORIZATION"].toString(), QString::fromLatin1(c.authorization));
    }
}

TEST_F(RuntimeTest, ServerVariablesWithoutARequestAndForRunAsScript)
{
    const QString script = put(QStringLiteral("tools/a.php"), kDumpServer);
    // Only a path is given here, so nothing describes a request: the method and URI stay
    // unregistered, while host, name and query still get default values.
    ASSERT_TRUE(runPathOnly(script));
    QJsonObject s = outputJson();
    EXPECT_FALSE(s.contains(QStringLiteral("REQUEST_METHOD")));
    EXPECT_FALSE(s.contains(QStringLiteral("REQUEST_URI")));
    EXPECT_EQ(s[u"SERVER_NAME"].toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s[u"HTTP_HOST"].toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s[u"QUERY_STRING"].toString(), QString()) << "registered, empty";
    // Needed beside the comparison above, which a missing key would pass as well because
    // toString() then gives an empty string too.
    EXPECT_TRUE(s.contains(QStringLiteral("QUERY_STRING")));
    EXPECT_EQ(s[u"PHP_SELF"].toString(), QStringLiteral("/tools/a.php"));

    // Run as script: a GET for http://127.0.0.1/<web path> without header fields.
    ASSERT_TRUE(run(script, makeRequest(QStringLiteral("GET"), QStringLiteral("http://127.0.0.1/tools/a.php"))));
    s = outputJson();
    // No Host field was sent, so the host name comes from somewhere else than the header fields.
    // The URL has no port, and none is shown.
    EXPECT_EQ(s[u"HTTP_HOST"].toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s[u"SERVER_NAME"].toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s[u"REQUEST_URI"].toString(), QStringLiteral("/tools/a.php"));
    EXPECT_EQ(s[u"REQUEST_METHOD"].toString(), QStringLiteral("GET"));
}

// One URL with the script that answers it and the REQUEST_URI the script should see. A null query
// means that no query is handed to run() at all, which is kept apart from an empty one.
struct RequestURICase {
    const char *url;
    const char *query;
    const char *script;
    const char *expected;
};

// RuntimeTest brings the runtime and the file helpers, WithParamInterface brings GetParam(), so
// each case runs as a separate test with its own fixture.
class RequestURITest : public RuntimeTest, public ::testing::WithParamInterface<RequestURICase> {};

TEST_P(RequestURITest, FollowsTheFolderAndQueryRules)
{
    const RequestURICase &c = GetParam();
    const QString script = put(QString::fromUtf8(c.script), "<?php echo $_SERVER['REQUEST_URI'];");
    const std::optional<QString> query = c.query ? std::optional<QString>(QString::fromUtf8(c.query)) : std::nullopt;
    ASSERT_TRUE(run(script, makeRequest(QStringLiteral("GET"), QString::fromUtf8(c.url)), query));
    EXPECT_EQ(QString::fromUtf8(output()), QString::fromUtf8(c.expected));
}

// A URL that stops at a folder ends in a slash whether or not it was typed: "/shop" and "/shop/"
// both give "/shop/", and a URL without a path gives "/". One that names the script keeps its
// path, with the query appended. Percent escapes arrive decoded, so "/my%20dir/a.php" is seen as
// "/my dir/a.php".
INSTANTIATE_TEST_SUITE_P(Paths, RequestURITest, ::testing::Values(
    RequestURICase{"http://127.0.0.1:8080", nullptr, "index.php", "/"},
    RequestURICase{"http://127.0.0.1:8080/", nullptr, "index.php", "/"},
    RequestURICase{"http://127.0.0.1:8080/shop", nullptr, "shop/index.php", "/shop/"},
    RequestURICase{"http://127.0.0.1:8080/shop/", nullptr, "shop/index.php", "/shop/"},
    RequestURICase{"http://127.0.0.1:8080/shop/index.php", nullptr, "shop/index.php", "/shop/index.php"},
    RequestURICase{"http://127.0.0.1:8080/a.php?x=1", "x=1", "a.php", "/a.php?x=1"},
    RequestURICase{"http://127.0.0.1:8080/my%20dir/a.php", nullptr, "my dir/a.php", "/my dir/a.php"}));

TEST_F(RuntimeTest, FormPostQueryCookiesAndInput)
{
    const QString script = put(QStringLiteral("form.php"),
                               "<?php echo json_encode(['get' => $_GET, 'post' => $_POST, 'cookie' => $_COOKIE, "
                               "'input' => file_get_contents('php://input'), 'again' => file_get_contents('php://input'), "
                               "'method' => $_SERVER['REQUEST_METHOD'], 'type' => $_SERVER['HTTP_CONTENT_TYPE'] ?? null]);");
    // The field name is written in small letters on purpose: the form is parsed only if the
    // content type is found regardless of case. The cookie "d" has no "=" and should read as an
    // empty value.
    URLRequest post = makeRequest(QStringLiteral("POST"), QStringLiteral("http://127.0.0.1:8080/form.php?q=5"),
                                  {{QStringLiteral("content-type"), QStringLiteral("application/x-www-form-urlencoded")},
                                   {QStringLiteral("Cookie"), QStringLiteral("c=3; d")}});
    post.setHTTPBody(QByteArrayLiteral("a=1&b=two+words&c%5B%5D=x"));
    ASSERT_TRUE(run(script, post, QStringLiteral("q=5")));
    const QJsonObject o = outputJson();
    EXPECT_EQ(o[u"get"].toObject()[u"q"].toString(), QStringLiteral("5"));
    EXPECT_EQ(o[u"post"].toObject()[u"a"].toString(), QStringLiteral("1"));
    EXPECT_EQ(o[u"post"].toObject()[u"b"].toString(), QStringLiteral("two words"));
    EXPECT_EQ(o[u"post"].toObject()[u"c"].toArray().at(0).toString(), QStringLiteral("x"));
    EXPECT_EQ(o[u"cookie"].toObject()[u"c"].toString(), QStringLiteral("3"));
    EXPECT_EQ(o[u"cookie"].toObject()[u"d"].toString(), QString());
    EXPECT_EQ(o[u"input"].toString(), QStringLiteral("a=1&b=two+words&c%5B%5D=x"));
    EXPECT_EQ(o[u"again"].toString(), o[u"input"].toString());
    EXPECT_EQ(o[u"method"].toString(), QStringLiteral("POST"));
    EXPECT_EQ(o[u"type"].toString(), QStringLiteral("application/x-www-form-urlencoded"));

    // A PUT's body reaches php://input only; empty body bytes and a GET give an empty input.
    URLRequest put = makeRequest(QStringLiteral("PUT"), QStringLiteral("http://127.0.0.1:8080/form.php"),
                                 {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}});
    // From its declaration on, this local hides the fixture's put() helper, so any script file the
    // test needs has to be written before it.
    put.setHTTPBody(QByteArrayLiteral("{\"k\":1}"));
    ASSERT_TRUE(run(script, put));
    EXPECT_EQ(outputJson()[u"input"].toString(), QStringLiteral("{\"k\":1}"));
    // PHP encodes an empty array as [], not {}, hence toArray() here and toObject() for the filled
    // form above.
    EXPECT_TRUE(outputJson()[u"post"].toArray().isEmpty());

    URLRequest empty = makeRequest(QStringLiteral("POST"), QStringLiteral("http://127.0.0.1:8080/form.php"));
    // An empty but non-null array: a body was set and has no bytes, which differs from a request
    // whose body was never set.
    empty.setHTTPBody(QByteArray(""));
    ASSERT_TRUE(run(script, empty));
    EXPECT_EQ(outputJson()[u"input"].toString(), QString());
    ASSERT_TRUE(get(script));
    EXPECT_EQ(outputJson()[u"input"].toString(), QString());
}

TEST_F(RuntimeTest, BodyStreamIsReadIn4096BytePieces)
{
    // Letters repeat every 26 bytes, and 4096 is no multiple of 26, so the pieces start with
    // different letters: "a", "o" and "c". A piece that is lost, repeated or out of order
    // therefore changes the MD5 sum.
    QByteArray body(10000, '\0');
    for (int i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('a' + i % 26);
    // Shared, so the test can still read the stream's counters once the run has ended.
    auto stream = std::make_shared<RecordingStream>(body);
    URLRequest post = makeRequest(QStringLiteral("POST"), QStringLiteral("http://127.0.0.1:8080/up.php"),
                                  {{QStringLiteral("Content-Type"), QStringLiteral("application/octet-stream")}});
    post.setHTTPBodyStream(stream);
    const QString script = put(QStringLiteral("up.php"), "<?php $in = file_get_contents('php://input'); echo strlen($in), ' ', md5($in);");
    ASSERT_TRUE(run(script, post));
    EXPECT_EQ(QString::fromUtf8(output()),
              QStringLiteral("10000 ") + QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex()));
    // Each read asks for the full 4096 bytes even though only 1808 are left for the third. There
    // is no fourth read, because the stream then reports no more bytes.
    EXPECT_EQ(stream->requested, (QList<qint64>{4096, 4096, 4096}));
    EXPECT_EQ(stream->opened, 1);
    EXPECT_EQ(stream->closed, 1);
}

TEST_F(RuntimeTest, BodyStreamFailuresAreNamed)
{
    const QString script = put(QStringLiteral("up.php"), "<?php echo 'ran';");
    // Of 9000 bytes the first read delivers 4096 and the second answers -5, so the error comes
    // with part of the body already taken and 4904 bytes outstanding.
    auto failing = std::make_shared<RecordingStream>(QByteArray(9000, 'x'), 1, -5);
    URLRequest post = makeRequest(QStringLiteral("POST"), QStringLiteral("http://127.0.0.1:8080/up.php"));
    post.setHTTPBodyStream(failing);
    try {
        run(script, post);
        // Reached only when nothing was thrown. Without it a run that swallowed the error would
        // pass, as the checks on name and reason sit in the handler.
        ADD_FAILURE() << "a stream read error must end the run with a named failure";
    } catch (const KTPHPNamedFailure &f) {
        EXPECT_EQ(f.name(), QStringLiteral("WQStreamReadError"));
        EXPECT_EQ(f.reason(), QStringLiteral("An error occurred while reading HTTPBodyStream (-5)"));
    }
    EXPECT_EQ(failing->requested.size(), 2) << "reading stops at the error";
    // The stream must be closed on the way out of a failure too, and exactly once; the same holds
    // below when no buffer could be had.
    EXPECT_EQ(failing->closed, 1);
    EXPECT_FALSE(rt->isExecuting());
    EXPECT_FALSE(rt->resultData().has_value()) << "the script did not run";

    auto stream = std::make_shared<RecordingStream>(QByteArray(100, 'x'));
    post.setHTTPBodyStream(stream);
    rt->setUrlRequest(post);
    // Makes the next request for a read buffer fail. The flag is cleared when that request comes,
    // which is how the check further down knows that the buffer code was reached.
    gFailNextReadBuffer = true;
    try {
        rt->execute();
        ADD_FAILURE() << "a missing read buffer must end the run with a named failure";
    } catch (const KTPHPNamedFailure &f) {
        EXPECT_EQ(f.name(), QStringLiteral("WQMallocFailure"));
        EXPECT_EQ(f.reason(), QStringLiteral("Could not allocate 4096 bytes to read HTTPBodyStream"));
    }
    EXPECT_FALSE(gFailNextReadBuffer) << "the read buffer was asked for";
    // The buffer is obtained before the first read, so without one nothing is taken from the
    // stream.
    EXPECT_TRUE(stream->requested.isEmpty());
    EXPECT_EQ(stream->closed, 1);
    EXPECT_FALSE(rt->isExecuting());

    // PHP was shut down in order: the next run works.
    ASSERT_TRUE(get(script));
    EXPECT_EQ(output(), QByteArray("ran"));
}

TEST_F(RuntimeTest, CookiesBothWays)
{
    // The empty step changes nothing and only shows $_COOKIE. "set" sends one cookie through
    // setcookie() and one as a raw header, where false adds the line instead of replacing the
    // first. "delete" tries a past date through setcookie(), Max-Age=0, a past Expires, and a
    // positive Max-Age against a past Expires.
    const QString script = put(QStringLiteral("cookies.php"), R"(<?php
switch ($_GET['step'] ?? '') {
case 'set':
    setcookie('s', 'v1', ['path' => '/']);
    header('Set-Cookie: raw=x==; path=/; HttpOnly', false);
    break;
case 'delete':
    setcookie('a', '', time() - 3600);
    header('Set-Cookie: b=; Max-Age=0', false);
    header('Set-Cookie: t=x; expires=Wed, 21 Oct 2015 07:28:00 GMT', false);
    header('Set-Cookie: keep=1; Max-Age=100; expires=Wed, 21 Oct 2015 07:28:00 GMT', false);
    break;
}
echo json_encode($_COOKIE);
)");
    // The step in the URL does not reach $_GET by itself here; each call hands run() the same text
    // again as the query.
    auto request = [&](const QString &cookie, const QString &step) {
        return makeRequest(QStringLiteral("GET"), QStringLiteral("http://127.0.0.1:8080/cookies.php?step=") + step,
                           {{QStringLiteral("Cookie"), cookie}});
    };
    ASSERT_TRUE(run(script, request(QStringLiteral("a=7"), QString()), QStringLiteral("step=")));
    // The script set no cookie in this step, so the value can only have come from the request: the
    // cache takes in cookies sent as well as cookies received.
    EXPECT_EQ(rt->cookieDataCache().value(QStringLiteral("a")), QStringLiteral("7"));

    // The request's value wins over the cached one; a value holding "=" stays whole; a
    // trailing ";" adds nothing.
    ASSERT_TRUE(run(script, request(QStringLiteral("a=1; b; t=abc==;"), QStringLiteral("set")), QStringLiteral("step=set")));
    const QJsonObject seen = outputJson();
    EXPECT_EQ(seen[u"a"].toString(), QStringLiteral("1"));
    EXPECT_EQ(seen[u"b"].toString(), QString());
    EXPECT_EQ(seen[u"t"].toString(), QStringLiteral("abc=="));
    QMap<QString, QString> cache = rt->cookieDataCache();
    EXPECT_EQ(cache.value(QStringLiteral("a")), QStringLiteral("1"));
    EXPECT_FALSE(cache.contains(QString()));
    // A cookie without "=" is an empty string to the script but is stored in the cache under this
    // visible text.
    EXPECT_EQ(cache.value(QStringLiteral("b")), QStringLiteral("(no value)"));
    EXPECT_EQ(cache.value(QStringLiteral("t")), QStringLiteral("abc=="));
    EXPECT_EQ(cache.value(QStringLiteral("s")), QStringLiteral("v1"));
    // The split is at the first "=" only, so "raw=x==" keeps "x==". What follows the first ";" is
    // attributes and must not turn up as cookies.
    EXPECT_EQ(cache.value(QStringLiteral("raw")), QStringLiteral("x=="));
    for (const char *attribute : {"path", "HttpOnly", "expires", "Max-Age"})
        EXPECT_FALSE(cache.contains(QLatin1StringView(attribute))) << attribute;
    // Header lines are name and value pairs in sending order, and Set-Cookie may occur more than
    // once, so they are gathered in a list rather than looked up by name.
    QStringList setCookies;
    for (const auto &[name, value] : rt->responseHeader()) {
        if (name == u"Set-Cookie")
            setCookies << value;
    }
    EXPECT_EQ(setCookies, (QStringList{QStringLiteral("s=v1; path=/"), QStringLiteral("raw=x==; path=/; HttpOnly")}));

    // A request without cookies sees none, whatever the cache holds.
    ASSERT_TRUE(run(script, makeRequest(QStringLiteral("GET"), QStringLiteral("http://127.0.0.1:8080/cookies.php")), QString()));
    // An empty $_COOKIE encodes as [], though the cache still holds the cookies of the earlier
    // steps.
    EXPECT_EQ(output(), QByteArray("[]"));

    // An expired cookie is a deletion.
    ASSERT_TRUE(run(script, request(QString(), QStringLiteral("delete")), QStringLiteral("step=delete")));
    // This request carried no cookies, so the three missing names were removed by the response
    // alone. "s" was not mentioned in it and has to survive.
    cache = rt->cookieDataCache();
    for (const char *gone : {"a", "b", "t"})
        EXPECT_FALSE(cache.contains(QLatin1StringView(gone))) << gone;
    EXPECT_EQ(cache.value(QStringLiteral("keep")), QStringLiteral("1")) << "Max-Age wins over Expires";
    EXPECT_EQ(cache.value(QStringLiteral("s")), QStringLiteral("v1"));

    rt->resetCookieCache();
    EXPECT_TRUE(rt->cookieDataCache().isEmpty());
}
