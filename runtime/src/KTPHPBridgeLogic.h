#pragma once

// The bridge's text handling, free of PHP: cookie parsing, header lines, error records,
// the request URI and the server variables. The bridge and its tests share it.

#include "KTPHPRuntime.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace ktphp {

using CookieCache = QMap<QString, QString>;

// The value of a cookie name that came without "=".
inline const QString &noValueMarker()
{
    static const QString marker = QStringLiteral("(no value)");
    return marker;
}

// Integer value of the leading digits of text; 0 when it does not begin with a digit.
std::uint64_t leadingNumber(const QString &text);

// The request's Cookie header into the cache: what the client sent for a name replaces what
// the cache held, since the client's cookies are the truth for its request.
void takeRequestCookies(const QString &cookieHeader, CookieCache &cache);

// The text behind "Set-Cookie: " into the cache. Only the first name=value pair is a cookie;
// the attributes after it (path, expires, ...) are not. A cookie that is already expired
// (Max-Age <= 0, or Expires before `now`) removes its name.
void takeSetCookie(const QString &text, CookieCache &cache, const QDateTime &now);

// What PHP's read_cookies hands over for a run: the request's own Cookie field exactly as the
// client sent it, or nothing. Never the cache, which holds the cookies of every client (it is
// what the session panel shows), so one client never sees another's.
QByteArray cookiesForRun(const std::optional<URLRequest> &request);

// One header line as PHP sends it.
struct HeaderLine {
    enum Kind { Header, Status, UnparsableStatus, Ignored } kind = Ignored;
    QString name;  // Header
    QString value; // Header
    std::uint64_t status = 0; // Status
    bool setCookie = false;   // Header; `cookieText` holds what follows "Set-Cookie: "
    QString cookieText;
};
HeaderLine parseHeaderLine(const QString &text);

// A message PHP logged. `realForm` is the store path as PHP reports it (its canonical path).
KTPHPErrorRecord makeErrorRecord(const QString &message, const QString &storePath,
                                 const QString &realForm);

// The store path in the form PHP reports paths: canonical when it exists.
QString realFormOf(const QString &storePath);

// Path helpers with the platform's path semantics: "/a/b.php" -> "b.php" and "/a".
QString lastPathComponent(const QString &path);
QString deletingLastPathComponent(const QString &path);

// The script's path as the web sees it: what follows the store path.
QString scriptWebPath(const QString &scriptPath, const QString &storePath);

// The query of the requested URL as the URL holds it; absent without one.
std::optional<QString> queryOf(const std::optional<QUrl> &requestedURL);

// REQUEST_URI: the request URL's decoded path, a "/" for a folder answered by its index.php,
// then the query.
QString requestURI(const QUrl &requestURL, const QString &webPath,
                   const std::optional<QString> &query);

// $_SERVER entries in registration order (PHP imports the environment before them).
QList<QPair<QString, QString>> serverVariables(const QString &storePath,
                                               const QString &scriptPath,
                                               const std::optional<QUrl> &requestedURL,
                                               const std::optional<URLRequest> &request);

} // namespace ktphp
