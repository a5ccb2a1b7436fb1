/*
 * Turns the text that passes between PHP and the app into plain values and back. On the way in,
 * the request's fields and URLs become the cookie bytes and the ordered server variables of a run;
 * on the way out, header lines, Set-Cookie texts and logged messages are parsed into small
 * records. The functions keep no state between calls: the cookie cache and the current time come
 * from the caller. Input that can't be parsed yields an empty value, a marker or a default instead
 * of an exception.
 */
#include "KTPHPBridgeLogic.h"

#include "platform/FilePath.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkCookie>

#include <limits>

namespace ktphp {

namespace {

// Narrower than QString::trimmed(), which would also strip line ends and other white space.
QString trimSpacesAndTabs(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(begin, end - begin);
}

// One "name=value" part of a cookie text. Everything after the first "=" is the value, so a
// value that itself holds "=" (base64, say) survives; a part without "=" has no value.
struct CookiePart {
    QString name;
    QString value;
};

std::optional<CookiePart> splitCookiePart(const QString &part)
{
    const qsizetype eq = part.indexOf(u'=');
    CookiePart p;
    p.name = (eq < 0 ? part : part.left(eq)).trimmed();
    if (p.name.isEmpty())
        return std::nullopt; // an empty part (a trailing ";") or one without a name
    // The marker keeps "a" apart from "a=", whose value is the empty string.
    p.value = eq < 0 ? noValueMarker() : part.mid(eq + 1).trimmed();
    return p;
}

// The whole text must be a number: "60" gives 60, while "60s" gives nothing. Signs are accepted,
// so a negative Max-Age gets through.
std::optional<qint64> wholeInteger(const QString &text)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

std::optional<QDateTime> cookieDate(const QString &text)
{
    // Qt's cookie parser knows the date forms that servers write into Expires.
    const QList<QNetworkCookie> parsed =
        QNetworkCookie::parseCookies(QByteArrayLiteral("x=y; expires=") + text.toUtf8());
    // The date is read by way of a made-up cookie. A session cookie here means that Qt found no
    // usable date, which counts as no Expires at all.
    if (parsed.size() != 1 || parsed.first().isSessionCookie())
        return std::nullopt;
    return parsed.first().expirationDate();
}

} // namespace

std::uint64_t leadingNumber(const QString &text)
{
    std::uint64_t value = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            break;
        const std::uint64_t digit = static_cast<std::uint64_t>(c.unicode() - u'0');
        // The test runs before the multiplication, so the value stops at the maximum instead of
        // wrapping. With 1844674407370955161 read so far, a further 5 gives exactly the 64-bit
        // maximum; a further 6 exceeds the limit of 1844674407370955160 and is clamped. Once
        // clamped, more digits leave it there.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return value;
}

// A name sent twice ends with its last value. Cached names that the header doesn't mention stay.
void takeRequestCookies(const QString &cookieHeader, CookieCache &cache)
{
    for (const QString &part : cookieHeader.split(u';')) {
        const std::optional<CookiePart> p = splitCookiePart(part);
        if (p)
            cache.insert(p->name, p->value);
    }
}

void takeSetCookie(const QString &text, CookieCache &cache, const QDateTime &now)
{
    const QStringList parts = text.split(u';');
    QString cookieName;
    std::optional<qint64> maxAge;
    std::optional<QDateTime> expires;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const std::optional<CookiePart> p = splitCookiePart(parts[i]);
        if (!p)
            continue;
        // Position decides, not the name: a first part called "expires" is still the cookie. When
        // the first part has no name, nothing is stored or removed.
        if (i == 0) {
            cookieName = p->name;
            cache.insert(p->name, p->value);
        } else if (p->name.compare(u"max-age", Qt::CaseInsensitive) == 0) {
            maxAge = wholeInteger(p->value);
        } else if (p->name.compare(u"expires", Qt::CaseInsensitive) == 0) {
            expires = cookieDate(p->value);
        }
    }
    // Max-Age wins over Expires; either way an expired cookie is a deletion.
    const bool expired = maxAge ? *maxAge <= 0 : (expires && expires->isValid() && *expires < now);
    // The pair was stored above before its attributes were known, so removal drops both the new
    // value and any older one. "a=1; Max-Age=0" thus deletes a, while "a=1; Max-Age=60" keeps it
    // even with an Expires in the past.
    if (expired && !cookieName.isEmpty())
        cache.remove(cookieName);
}

QByteArray cookiesForRun(const std::optional<URLRequest> &request)
{
    if (!request)
        return QByteArray();
    return request->valueForHTTPHeaderField(QStringLiteral("Cookie")).value_or(QString()).toUtf8();
}

HeaderLine parseHeaderLine(const QString &text)
{
    HeaderLine h;
    static const QString kSetCookie = QStringLiteral("Set-Cookie: ");
    // There is no return here: the line goes on to the colon branch, so "Set-Cookie: a=b" is also
    // reported as an ordinary header with name and value.
    if (text.startsWith(kSetCookie)) {
        h.setCookie = true;
        h.cookieText = text.mid(kSetCookie.size());
    }
    const qsizetype colon = text.indexOf(u':');
    if (colon >= 0) {
        h.kind = HeaderLine::Header;
        h.name = trimSpacesAndTabs(text.left(colon));
        h.value = trimSpacesAndTabs(text.mid(colon + 1));
        return h;
    }
    if (text.startsWith(u"HTTP")) {
        const QStringList pieces = text.split(u' ');
        if (pieces.size() < 2) {
            h.kind = HeaderLine::UnparsableStatus;
        } else {
            h.kind = HeaderLine::Status;
            // "HTTP/1.1 404 Not Found" gives 404. A second piece without leading digits reads as 0
            // and becomes 200.
            h.status = leadingNumber(pieces[1]);
            if (h.status == 0)
                h.status = 200;
        }
        return h;
    }
    h.kind = HeaderLine::Ignored;
    return h;
}

KTPHPErrorRecord makeErrorRecord(const QString &message, const QString &storePath,
                                 const QString &realForm)
{
    KTPHPErrorRecord r;
    const QString last = message.section(u' ', -1);
    const std::uint64_t line = leadingNumber(last);
    // leadingNumber() can return more than a signed 64-bit field holds, so the value is capped
    // before the cast.
    r.lineNumber = line > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())
                       ? std::numeric_limits<qint64>::max()
                       : static_cast<qint64>(line);
    if (!realForm.isEmpty()) {
        // PHP ends a message with "in <file> on line <n>"; an earlier path in the text (an
        // include's target, the "file:line" of an exception) is not the file of that line.
        const qsizetype at = message.lastIndexOf(realForm);
        if (at >= 0) {
            const qsizetype on = message.indexOf(QStringLiteral(" on"), at, Qt::CaseInsensitive);
            if (on >= 0) {
                // The length is kept at zero or above because mid() takes a negative length as "up
                // to the end".
                const qsizetype rest = at + realForm.size();
                // PHP names the file by its real path; the app knows it by the store path.
                r.filePath = storePath + message.mid(rest, std::max<qsizetype>(0, on - rest));
            }
        }
        r.errorMessage = QString(message).remove(realForm);
    } else {
        r.errorMessage = message;
    }
    return r;
}

// canonicalFilePath() is empty for a path that doesn't exist; the fallback then only tidies the
// text and resolves no links.
QString realFormOf(const QString &storePath)
{
    const QString canonical = QFileInfo(storePath).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(storePath) : canonical;
}

// Trailing slashes don't count: "/a/b/" gives "b". "/" gives itself and an empty path stays empty.
QString lastPathComponent(const QString &path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    if (p == u"/")
        return p;
    const qsizetype slash = p.lastIndexOf(u'/');
    return slash < 0 ? p : p.mid(slash + 1);
}

// "/a/b/" gives "/a", "/a" gives "/", and a bare "b.php" gives an empty string.
QString deletingLastPathComponent(const QString &path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(u'/');
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    return p.left(slash);
}

// With store path "/w", "/w/a/b.php" becomes "/a/b.php". The leading slash comes from the script
// path, so the store path must not end in one.
QString scriptWebPath(const QString &scriptPath, const QString &storePath)
{
    if (FilePath::isInside(scriptPath, storePath))
        return scriptPath.mid(storePath.size());
    // Not inside the workspace: the web sees the script by its whole path.
    return scriptPath;
}

// A URL ending in a bare "?" has an empty query, not an absent one, so requestURI() keeps its "?".
std::optional<QString> queryOf(const std::optional<QUrl> &requestedURL)
{
    if (!requestedURL || !requestedURL->hasQuery())
        return std::nullopt;
    return requestedURL->query(QUrl::FullyEncoded);
}

QString requestURI(const QUrl &requestURL, const QString &webPath,
                   const std::optional<QString> &query)
{
    QString path = requestURL.path(QUrl::FullyDecoded);
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    static const QString kIndex = QStringLiteral("index.php");
    // "/shop" answered by "/shop/index.php" becomes "/shop/", while a URL that names index.php
    // itself is left alone. The last test keeps the root from becoming "//".
    if (lastPathComponent(path) != kIndex && lastPathComponent(webPath) == kIndex
        && !path.endsWith(u'/'))
        path += u'/';
    if (query) {
        path += u'?';
        path += *query;
    }
    return path;
}

// The query comes from requestedURL, but host, port and path come from the request's own URL. The
// result is a list because names may repeat: assigned in order, a later entry replaces an earlier
// one, so the local defaults come first.
QList<QPair<QString, QString>> serverVariables(const QString &storePath,
                                               const QString &scriptPath,
                                               const std::optional<QUrl> &requestedURL,
                                               const std::optional<URLRequest> &request)
{
    const QString local = QStringLiteral("127.0.0.1");
    const QString webPath = scriptWebPath(scriptPath, storePath);
    const std::optional<QString> query = queryOf(requestedURL);
    QList<QPair<QString, QString>> vars = {
        {QStringLiteral("REMOTE_ADDR"), local},
        {QStringLiteral("SERVER_ADDR"), local},
        {QStringLiteral("SERVER_PROTOCOL"), request ? request->httpVersion() : QStringLiteral("HTTP/1.1")},
        {QStringLiteral("SERVER_SOFTWARE"), QStringLiteral("Quendle IDE Runtime")},
        {QStringLiteral("DOCUMENT_ROOT"), storePath},
        {QStringLiteral("PHP_SELF"), webPath},
        {QStringLiteral("SCRIPT_NAME"), webPath},
        {QStringLiteral("SCRIPT_FILENAME"), scriptPath},
        {QStringLiteral("QUERY_STRING"), query.value_or(QString())},
        {QStringLiteral("HTTP_ACCEPT_CHARSET"), QStringLiteral("utf-8")},
        {QStringLiteral("HTTP_HOST"), local},
        {QStringLiteral("SERVER_NAME"), local},
    };
    if (request) {
        const QString host = request->url().host();
        vars.append({QStringLiteral("SERVER_NAME"), host});
        // The port the client addressed, or HTTP's default when its Host field names none.
        vars.append({QStringLiteral("SERVER_PORT"), QString::number(request->url().port(80))});
        vars.append({QStringLiteral("REQUEST_METHOD"), request->httpMethod()});
        vars.append({QStringLiteral("HTTP_HOST"), host});
        vars.append({QStringLiteral("REQUEST_URI"), requestURI(request->url(), webPath, query)});
        vars.append({QStringLiteral("HTTP_HOST"), host});
        // CGI names these two without the HTTP_ prefix; scripts and frameworks read them so.
        for (const char *name : {"Content-Type", "Content-Length"}) {
            if (const auto value = request->valueForHTTPHeaderField(QLatin1String(name)))
                vars.append({QString::fromLatin1(name).toUpper().replace(u'-', u'_'), *value});
        }
        // "X-Test-Id" becomes HTTP_X_TEST_ID. These entries go last, so a Host field among them
        // follows the HTTP_HOST entries built from the URL.
        for (const auto &field : request->allHTTPHeaderFields())
            vars.append({QStringLiteral("HTTP_") + field.first.toUpper().replace(u'-', u'_'),
                         field.second});
    }
    return vars;
}

} // namespace ktphp
