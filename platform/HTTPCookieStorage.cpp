/*
 * Keeps cookies in one list behind a mutex and turns Set-Cookie fields into cookies.
 * cookiesWithResponseHeaderFields() only parses; its caller has to pass the results to setCookie()
 * to store them. A cookie that expires while held stays in the list until it is replaced or
 * deleted, and cookies() leaves it out of the copy it returns.
 */
#include "platform/HTTPCookieStorage.h"

#include <QDateTime>
#include <QHostAddress>

namespace {
bool isExpired(const QNetworkCookie &cookie, const QDateTime &now)
{
    // A session cookie has no expiry date to compare, so that is asked first.
    return !cookie.isSessionCookie() && cookie.expirationDate() <= now;
}

// RFC 6265 domain matching; an IP address matches only itself.
bool domainMatches(const QString &cookieDomain, const QString &host)
{
    QString domain = cookieDomain.toLower();
    if (domain.startsWith(QLatin1Char('.')))
        domain.remove(0, 1);
    const QString h = host.toLower();
    if (h == domain)
        return true;
    // Without this, a numeric host would match a domain made of its last numbers.
    if (!QHostAddress(h).isNull())
        return false;
    // The added dot keeps "notexample.com" from matching "example.com".
    return !domain.isEmpty() && h.endsWith(QLatin1Char('.') + domain);
}
} // namespace

HTTPCookieStorage &HTTPCookieStorage::shared()
{
    static HTTPCookieStorage storage;
    return storage;
}

QList<QNetworkCookie> HTTPCookieStorage::cookies() const
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::lock_guard lock(m_mutex);
    QList<QNetworkCookie> live;
    live.reserve(m_cookies.size());
    for (const auto &c : m_cookies) {
        if (!isExpired(c, now))
            live.append(c);
    }
    return live;
}

void HTTPCookieStorage::setCookie(const QNetworkCookie &cookie)
{
    std::lock_guard lock(m_mutex);
    // Removed first, so a replaced cookie moves to the end of the list.
    m_cookies.removeIf([&](const QNetworkCookie &c) { return c.hasSameIdentifier(cookie); });
    if (!isExpired(cookie, QDateTime::currentDateTimeUtc()))
        m_cookies.append(cookie);
}

void HTTPCookieStorage::deleteCookie(const QNetworkCookie &cookie)
{
    std::lock_guard lock(m_mutex);
    m_cookies.removeIf([&](const QNetworkCookie &c) { return c.hasSameIdentifier(cookie); });
}

void HTTPCookieStorage::deleteAllCookies()
{
    std::lock_guard lock(m_mutex);
    m_cookies.clear();
}

QList<QNetworkCookie> HTTPCookieStorage::cookiesWithResponseHeaderFields(const URLRequest::HeaderFields &fields, const QUrl &url)
{
    QList<QNetworkCookie> out;
    for (const auto &[name, value] : fields) {
        if (name.compare(QLatin1String("Set-Cookie"), Qt::CaseInsensitive) != 0)
            continue;
        for (QNetworkCookie c : QNetworkCookie::parseCookies(value.toUtf8())) {
            // Asked before normalize(), which fills an empty domain from url; only a domain the
            // server named itself has to be matched.
            const bool hadDomain = !c.domain().isEmpty();
            c.normalize(url);
            if (hadDomain && !domainMatches(c.domain(), url.host()))
                continue;
            out.append(c);
        }
    }
    return out;
}
