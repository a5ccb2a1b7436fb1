#pragma once

#include "platform/URLRequest.h"

#include <QList>
#include <QNetworkCookie>
#include <QString>
#include <QUrl>

#include <mutex>

// The process-wide HTTP cookie store. A cookie is known by its name, domain and path; setting
// one replaces the cookie of the same three, and setting an expired one removes it. Safe to
// use from any thread.
class HTTPCookieStorage {
public:
    static HTTPCookieStorage &shared();

    // Every cookie held that has not expired, whatever its domain or path, in the order set.
    QList<QNetworkCookie> cookies() const;
    void setCookie(const QNetworkCookie &cookie);
    void deleteCookie(const QNetworkCookie &cookie);
    void deleteAllCookies();

    // The cookies of every "Set-Cookie" field (any case; one cookie per line of a value),
    // completed with url's host and path and without those whose domain does not match url.
    static QList<QNetworkCookie> cookiesWithResponseHeaderFields(const URLRequest::HeaderFields &fields, const QUrl &url);

private:
    HTTPCookieStorage() = default;
    mutable std::mutex m_mutex;
    QList<QNetworkCookie> m_cookies;
};
