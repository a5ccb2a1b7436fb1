// The bridge's text handling on its own: header lines, cookies, error records, paths.

#include "KTPHPBridgeLogic.h"

#include <gtest/gtest.h>

#include <ostream>

// GoogleTest picks this overload up through QString's own namespace, so it has to stay global.
// With it, a failed comparison shows readable text.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

using namespace ktphp;

namespace {

// A fixed clock for the cookie tests, so that results don't depend on the day they run: a date in
// 2015 has passed and one in 2099 has not.
const QDateTime kNow = QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC);

} // namespace

// One header line and what the parser should make of it. Name and value count only for the kind
// Header, status only for Status; the other rows fill them with null or 0.
struct HeaderCase {
    const char *line;
    HeaderLine::Kind kind;
    const char *name;
    const char *value;
    std::uint64_t status;
};

class HeaderLineTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderLineTest, Parses)
{
    const HeaderCase &c = GetParam();
    const HeaderLine h = parseHeaderLine(QString::fromUtf8(c.line));
    EXPECT_EQ(h.kind, c.kind);
    // The kind decides which fields are compared, since a row leaves the rest as fillers that say
    // nothing about the parser's result.
    if (c.kind == HeaderLine::Header) {
        EXPECT_EQ(h.name, QString::fromUtf8(c.name));
        EXPECT_EQ(h.value, QString::fromUtf8(c.value));
    }
    if (c.kind == HeaderLine::Status) {
        EXPECT_EQ(h.status, c.status);
    }
}

// Spaces and tabs around a value are dropped, so "X-T:\tb\t " gives "b", while a header with
// nothing after the colon keeps an empty value. A status line whose code is no number, or is 0,
// falls back to 200; a bare "HTTP" has no code to fall back from and is its own kind. A word
// without a colon is ignored.
INSTANTIATE_TEST_SUITE_P(Lines, HeaderLineTest, ::testing::Values(
    HeaderCase{"Content-type: text/html; charset=UTF-8", HeaderLine::Header, "Content-type", "text/html; charset=UTF-8", 0},
    HeaderCase{"X-A:   b", HeaderLine::Header, "X-A", "b", 0},
    HeaderCase{"X-T:\tb\t ", HeaderLine::Header, "X-T", "b", 0},
    HeaderCase{"X-Empty:", HeaderLine::Header, "X-Empty", "", 0},
    HeaderCase{"HTTP/1.1 404 Not Found", HeaderLine::Status, nullptr, nullptr, 404},
    HeaderCase{"HTTP/1.0 302 X", HeaderLine::Status, nullptr, nullptr, 302},
    HeaderCase{"HTTP/1.1 abc", HeaderLine::Status, nullptr, nullptr, 200},
    HeaderCase{"HTTP/1.1 0", HeaderLine::Status, nullptr, nullptr, 200},
    HeaderCase{"HTTP", HeaderLine::UnparsableStatus, nullptr, nullptr, 0},
    HeaderCase{"Expires", HeaderLine::Ignored, nullptr, nullptr, 0}));

// A Set-Cookie line is reported twice over: as an ordinary header with its full value, and as
// cookie text for takeSetCookie to work on. The cookie part depends on the exact spelling of the
// name, so the lower-case form doesn't set the flag.
TEST(HeaderLine, SetCookieIsAHeaderAndACookie)
{
    const HeaderLine h = parseHeaderLine(QStringLiteral("Set-Cookie: a=1; path=/; HttpOnly"));
    EXPECT_EQ(h.kind, HeaderLine::Header);
    EXPECT_TRUE(h.setCookie);
    EXPECT_EQ(h.cookieText, QStringLiteral("a=1; path=/; HttpOnly"));
    EXPECT_EQ(h.value, QStringLiteral("a=1; path=/; HttpOnly"));
    EXPECT_FALSE(parseHeaderLine(QStringLiteral("set-cookie: a=1")).setCookie) << "exactly as PHP spells it";
}

TEST(Cookies, OnlyTheFirstPairOfASetCookieIsACookie)
{
    // One cache is carried through all the calls below. Four lines go in but three entries remain,
    // because the second "a" replaces the first.
    CookieCache cache;
    // Path, domain and the other attributes must not turn up as cookies of their own. The positive
    // Max-Age keeps the cookie alive.
    takeSetCookie(QStringLiteral("a=1; path=/; expires=Thu, 01-Jan-2099 00:00:00 GMT; Max-Age=60; domain=127.0.0.1; "
                                 "secure; HttpOnly; SameSite=Lax"), cache, kNow);
    EXPECT_EQ(cache, (CookieCache{{QStringLiteral("a"), QStringLiteral("1")}}));
    takeSetCookie(QStringLiteral("a=2"), cache, kNow);
    EXPECT_EQ(cache.value(QStringLiteral("a")), QStringLiteral("2")) << "overwrites";
    // The pair is split at its first equals sign only, so the value keeps its trailing "==", and
    // the empty pieces after it add nothing.
    takeSetCookie(QStringLiteral("tok=abc==; ;"), cache, kNow);
    EXPECT_EQ(cache.value(QStringLiteral("tok")), QStringLiteral("abc=="));
    // A name without an equals sign is stored with the marker as its value.
    takeSetCookie(QStringLiteral("flag"), cache, kNow);
    EXPECT_EQ(cache.value(QStringLiteral("flag")), noValueMarker());
    EXPECT_EQ(cache.size(), 3);
}

// A Set-Cookie text for the name "a", and whether "a" should be gone from the cache afterwards.
struct ExpiryCase {
    const char *header;
    bool removed;
};

class CookieExpiryTest : public ::testing::TestWithParam<ExpiryCase> {};

TEST_P(CookieExpiryTest, ExpiredCookieRemovesItsName)
{
    // The cache starts with an older "a", so a removal has to delete what was there and not merely
    // skip storing the new value. The second entry shows that other names are left alone.
    CookieCache cache{{QStringLiteral("a"), QStringLiteral("old")}, {QStringLiteral("other"), QStringLiteral("1")}};
    takeSetCookie(QString::fromUtf8(GetParam().header), cache, kNow);
    EXPECT_EQ(!cache.contains(QStringLiteral("a")), GetParam().removed) << GetParam().header;
    EXPECT_TRUE(cache.contains(QStringLiteral("other")));
}

// A Max-Age of zero or less expires the cookie at once. When both attributes are present Max-Age
// decides: 60 seconds keeps the cookie although its Expires date lies in 2015. An attribute that
// can't be read, such as "soon" or "not a date", counts as absent, and the attribute names match
// in any case.
INSTANTIATE_TEST_SUITE_P(Attributes, CookieExpiryTest, ::testing::Values(
    ExpiryCase{"a=deleted; expires=Thu, 01 Jan 1970 00:00:01 GMT; Max-Age=0", true},
    ExpiryCase{"a=x; Max-Age=0", true},
    ExpiryCase{"a=x; max-age=-5", true},
    ExpiryCase{"a=x; Max-Age=60", false},
    ExpiryCase{"a=x; Expires=Wed, 21 Oct 2015 07:28:00 GMT", true},
    ExpiryCase{"a=x; expires=Thu, 01-Jan-2099 00:00:00 GMT", false},
    ExpiryCase{"a=x; Max-Age=60; Expires=Wed, 21 Oct 2015 07:28:00 GMT", false},
    ExpiryCase{"a=x; Expires=not a date", false},
    ExpiryCase{"a=x; Max-Age=soon", false},
    ExpiryCase{"a=x", false}));

TEST(Cookies, TheRequestsValueWinsOverTheCachedOne)
{
    CookieCache cache;
    takeRequestCookies(QStringLiteral("a=1; b"), cache);
    EXPECT_EQ(cache, (CookieCache{{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), noValueMarker()}}));

    CookieCache cached{{QStringLiteral("a"), QStringLiteral("7")}, {QStringLiteral("kept"), QStringLiteral("k")}};
    // White space around a pair, line breaks included, is trimmed and empty pieces are skipped.
    // The cached "a" goes from 7 to 1, and "kept" survives because the request doesn't mention it.
    takeRequestCookies(QStringLiteral(" a=1 ;\n t=abc== ; ; "), cached);
    EXPECT_EQ(cached, (CookieCache{{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("kept"), QStringLiteral("k")},
                                   {QStringLiteral("t"), QStringLiteral("abc==")}}));
}

TEST(Cookies, PHPIsHandedTheRequestsOwnField)
{
    // A request without the field and no request at all both give an empty array. The field is set
    // under a lower-case name and is still found, and its text comes back whole, not split into
    // pairs.
    URLRequest r{QUrl(QStringLiteral("http://127.0.0.1:8080/x.php"))};
    EXPECT_EQ(cookiesForRun(r), QByteArray());
    r.setValueForHTTPHeaderField(QStringLiteral("PHPSESSID=mine; a=9"), QStringLiteral("cookie"));
    EXPECT_EQ(cookiesForRun(r), QByteArray("PHPSESSID=mine; a=9"));
    EXPECT_EQ(cookiesForRun(std::nullopt), QByteArray());
}

TEST(ErrorRecord, PathsLinesAndPrefix)
{
    // Two paths to the same workspace: PHP's messages carry the real one, while the record's file
    // path is given under the store path. Both are passed in so that one can be exchanged for the
    // other.
    const QString store = QStringLiteral("/home/u/.local/share/Quendle/filestore");
    const QString real = QStringLiteral("/data/u/Quendle/filestore");
    KTPHPErrorRecord r = makeErrorRecord(
        QStringLiteral("PHP Warning:  Undefined variable $x in ") + real + QStringLiteral("/shop/a.php on line 7"), store, real);
    // The workspace prefix is cut from the message, which leaves the path as seen from the
    // workspace root.
    EXPECT_EQ(r.errorMessage, QStringLiteral("PHP Warning:  Undefined variable $x in /shop/a.php on line 7"));
    EXPECT_EQ(r.lineNumber, 7);
    EXPECT_EQ(r.filePath, store + QStringLiteral("/shop/a.php"));

    // The first " on" ends the path, in any case, even inside a folder name.
    r = makeErrorRecord(QStringLiteral("PHP Notice:  x in ") + real + QStringLiteral("/my One/b.php on line 12"), store, real);
    // Here " One" matches " on", so the path stops at "/my". The line number is found separately
    // and is still 12.
    EXPECT_EQ(r.filePath, store + QStringLiteral("/my"));
    EXPECT_EQ(r.lineNumber, 12);

    // Of several workspace paths, the one before the closing " on line" is the failing file.
    r = makeErrorRecord(QStringLiteral("PHP Fatal error:  Uncaught Error: Call to undefined function f() in ") + real
                            + QStringLiteral("/a.php:3\nStack trace:\n#0 {main}\n  thrown in ") + real + QStringLiteral("/a.php on line 3"),
                        store, real);
    EXPECT_EQ(r.filePath, store + QStringLiteral("/a.php"));
    EXPECT_EQ(r.lineNumber, 3);
    r = makeErrorRecord(QStringLiteral("PHP Warning:  include(") + real + QStringLiteral("/gone.php): Failed to open stream: No such file or directory in ")
                            + real + QStringLiteral("/b.php on line 2"),
                        store, real);
    // The missing include is named first, yet the record points at b.php, the file that was
    // running.
    EXPECT_EQ(r.filePath, store + QStringLiteral("/b.php"));
    EXPECT_EQ(r.errorMessage, QStringLiteral("PHP Warning:  include(/gone.php): Failed to open stream: No such file or directory in /b.php on line 2"));

    // Text with neither a path nor a line passes through unchanged, with 0 and an empty path
    // standing for "unknown".
    r = makeErrorRecord(QStringLiteral("something went wrong"), store, real);
    EXPECT_EQ(r.errorMessage, QStringLiteral("something went wrong"));
    EXPECT_EQ(r.lineNumber, 0);
    EXPECT_EQ(r.filePath, QString());

    // The number ends at the first character that is no digit, so "3x" reads as 3. It is kept even
    // when the path is not.
    r = makeErrorRecord(QStringLiteral("in /elsewhere/c.php on line 3x"), store, real);
    EXPECT_EQ(r.filePath, QString()) << "a file outside the workspace";
    EXPECT_EQ(r.lineNumber, 3);

    r = makeErrorRecord(QStringLiteral("copy ") + real + QStringLiteral("/a to ") + real + QStringLiteral("/b"), store, real);
    EXPECT_EQ(r.errorMessage, QStringLiteral("copy /a to /b")) << "every occurrence is shortened";
}

// A trailing slash doesn't count as an empty last component, and the root is its own last
// component. A bare file name has no folder, which gives an empty string rather than "/" or ".".
TEST(Paths, Components)
{
    EXPECT_EQ(lastPathComponent(QStringLiteral("/a/b.php")), QStringLiteral("b.php"));
    EXPECT_EQ(lastPathComponent(QStringLiteral("/a/b/")), QStringLiteral("b"));
    EXPECT_EQ(lastPathComponent(QStringLiteral("/")), QStringLiteral("/"));
    EXPECT_EQ(lastPathComponent(QString()), QString());
    EXPECT_EQ(deletingLastPathComponent(QStringLiteral("/a/b.php")), QStringLiteral("/a"));
    EXPECT_EQ(deletingLastPathComponent(QStringLiteral("/b.php")), QStringLiteral("/"));
    EXPECT_EQ(deletingLastPathComponent(QStringLiteral("b.php")), QString());
    // The workspace prefix has to end at a folder boundary. "/W2/a.php" also begins with "/W", but
    // comes back whole.
    EXPECT_EQ(scriptWebPath(QStringLiteral("/W/shop/index.php"), QStringLiteral("/W")), QStringLiteral("/shop/index.php"));
    EXPECT_EQ(scriptWebPath(QStringLiteral("/W2/a.php"), QStringLiteral("/W")), QStringLiteral("/W2/a.php"))
        << "a neighbour folder is not inside the workspace";
}

TEST(RequestURI, WithoutAQueryOnTheRequestedURL)
{
    // The folder was asked for and its index.php runs, so the result is the folder with a slash
    // added. The "id=3" in the first argument is not used; the query is the third argument.
    EXPECT_EQ(requestURI(QUrl(QStringLiteral("http://h/shop?id=3")), QStringLiteral("/shop/index.php"), std::nullopt),
              QStringLiteral("/shop/")) << "the query comes from the requested URL alone";
    // A missing query and an empty one differ: std::nullopt adds nothing, an empty string adds the
    // bare question mark.
    EXPECT_EQ(requestURI(QUrl(QStringLiteral("http://h/a.php")), QStringLiteral("/a.php"), QString()),
              QStringLiteral("/a.php?")) << "an empty query is still a query";
    // A URL with no path at all gives an empty result, not the script's path.
    EXPECT_EQ(requestURI(QUrl(QStringLiteral("http://h")), QStringLiteral("/a.php"), std::nullopt), QString());
}

TEST(ServerVariables, RequestHeadersComeLastAndReplace)
{
    URLRequest r{QUrl(QStringLiteral("http://127.0.0.1:8080/x.php"))};
    r.setValueForHTTPHeaderField(QStringLiteral("127.0.0.1:8080"), QStringLiteral("Host"));
    r.setValueForHTTPHeaderField(QStringLiteral("iso-8859-1"), QStringLiteral("Accept-Charset"));
    const auto vars = serverVariables(QStringLiteral("/W"), QStringLiteral("/W/x.php"), std::nullopt, r);
    QMap<QString, QString> last;
    // The list may name a variable more than once. Inserting in order keeps the last value, the
    // way later registrations replace earlier ones.
    for (const auto &v : vars)
        last.insert(v.first, v.second);
    // HTTP_HOST is the header's text with its port, SERVER_NAME only the host.
    EXPECT_EQ(last.value(QStringLiteral("HTTP_HOST")), QStringLiteral("127.0.0.1:8080"));
    EXPECT_EQ(last.value(QStringLiteral("SERVER_NAME")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(last.value(QStringLiteral("HTTP_ACCEPT_CHARSET")), QStringLiteral("iso-8859-1"));
    EXPECT_EQ(vars.first().first, QStringLiteral("REMOTE_ADDR"));
    // A header's name is put in capitals, its hyphens become underscores and HTTP_ goes in front,
    // so Accept-Charset ends the list under this name.
    EXPECT_EQ(vars.last().first, QStringLiteral("HTTP_ACCEPT_CHARSET"));
}

TEST(ServerVariables, PortProtocolAndTheCGINamesOfTheBody)
{
    // The second URL names no port and still has to give 80. Content-Type is expected under its
    // CGI name as well as under the HTTP_ one.
    struct Case {
        const char *url;
        const char *version;
        QList<QPair<QString, QString>> fields;
        QMap<QString, QString> expected; // "" stands for "not registered"
    } cases[] = {
        {"http://127.0.0.1:8080/x.php", "HTTP/1.1",
         {{QStringLiteral("Content-Type"), QStringLiteral("text/plain")}, {QStringLiteral("content-length"), QStringLiteral("3")}},
         {{QStringLiteral("SERVER_PORT"), QStringLiteral("8080")}, {QStringLiteral("SERVER_PROTOCOL"), QStringLiteral("HTTP/1.1")},
          {QStringLiteral("CONTENT_TYPE"), QStringLiteral("text/plain")}, {QStringLiteral("CONTENT_LENGTH"), QStringLiteral("3")},
          {QStringLiteral("HTTP_CONTENT_TYPE"), QStringLiteral("text/plain")}}},
        {"http://localhost/x.php", "HTTP/1.0", {},
         {{QStringLiteral("SERVER_PORT"), QStringLiteral("80")}, {QStringLiteral("SERVER_PROTOCOL"), QStringLiteral("HTTP/1.0")},
          {QStringLiteral("CONTENT_TYPE"), QString()}, {QStringLiteral("CONTENT_LENGTH"), QString()}}},
    };
    for (const Case &c : cases) {
        URLRequest r{QUrl(QString::fromLatin1(c.url))};
        r.setHTTPVersion(QString::fromLatin1(c.version));
        // The pairs hold the name first, but the setter takes the value first.
        for (const auto &f : c.fields)
            r.setValueForHTTPHeaderField(f.second, f.first);
        QMap<QString, QString> last;
        for (const auto &v : serverVariables(QStringLiteral("/W"), QStringLiteral("/W/x.php"), std::nullopt, r))
            last.insert(v.first, v.second);
        for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it) {
            // Looking up an unknown key also gives an empty string, so absence has to be checked
            // with contains().
            if (it.value().isEmpty())
                EXPECT_FALSE(last.contains(it.key())) << c.url << " " << it.key().toStdString();
            else
                EXPECT_EQ(last.value(it.key()), it.value()) << c.url << " " << it.key().toStdString();
        }
    }
    // Without a request (run as script) the protocol is HTTP/1.1 and no port is named.
    QMap<QString, QString> plain;
    for (const auto &v : serverVariables(QStringLiteral("/W"), QStringLiteral("/W/x.php"), std::nullopt, std::nullopt))
        plain.insert(v.first, v.second);
    EXPECT_EQ(plain.value(QStringLiteral("SERVER_PROTOCOL")), QStringLiteral("HTTP/1.1"));
    EXPECT_FALSE(plain.contains(QStringLiteral("SERVER_PORT")));
}
