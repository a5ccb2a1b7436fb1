/*
 * Keeps one web engine profile and a list that mirrors its cookies. The first call of shared()
 * builds the profile and connects its signals: the cookie store's reports then keep g_cookies up
 * to date, and a download is passed to the screen that owns its page. cookies() and
 * deleteLocalServerCookies() work from that list, so they know only what the store has reported so
 * far.
 */
#include "app/preview/KTWebProfile.h"

#include "app/preview/KTWebDelegateViewController.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

namespace {
QWebEngineProfile *g_profile = nullptr;
QList<QNetworkCookie> g_cookies; // main thread only

bool sameCookie(const QNetworkCookie &a, const QNetworkCookie &b)
{
    return a.hasSameIdentifier(b);
}

bool isLocalServerHost(QString domain)
{
    // A cookie's domain may start with a dot: ".localhost" is compared as "localhost", while
    // "app.localhost" does not match.
    if (domain.startsWith(QLatin1Char('.')))
        domain.remove(0, 1);
    return domain == QLatin1String("127.0.0.1") || domain.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}
} // namespace

QString KTWebProfile::storagePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/WebData");
}

QWebEngineProfile *KTWebProfile::shared()
{
    if (g_profile)
        return g_profile;
    g_profile = new QWebEngineProfile(QStringLiteral("Preview"));
    g_profile->setPersistentStoragePath(storagePath());
    g_profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    // Gone before the web engine itself shuts down with the application (post routines run
    // last registered first; the engine registers its own when the first profile is made).
    qAddPostRoutine([] {
        delete g_profile;
        g_profile = nullptr;
        g_cookies.clear();
    });

    // Connected before loadAllCookies(), so that no cookie it reports is missed.
    QWebEngineCookieStore *store = g_profile->cookieStore();
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, g_profile, [](const QNetworkCookie &c) {
        // The entry with the same name, domain and path goes first, so a cookie reported again
        // replaces its old value.
        g_cookies.removeIf([&](const QNetworkCookie &k) { return sameCookie(k, c); });
        g_cookies.append(c);
    });
    QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, g_profile, [](const QNetworkCookie &c) {
        g_cookies.removeIf([&](const QNetworkCookie &k) { return sameCookie(k, c); });
    });
    store->loadAllCookies(); // reports the cookies kept from earlier runs

    // A download belongs to the screen whose page started it.
    QObject::connect(g_profile, &QWebEngineProfile::downloadRequested, g_profile, [](QWebEngineDownloadRequest *download) {
        if (KTWebDelegateViewController *screen = KTWebDelegateViewController::screenOfPage(download->page()))
            screen->downloadRequested(download);
    });
    return g_profile;
}

QList<QNetworkCookie> KTWebProfile::cookies()
{
    return g_cookies;
}

int KTWebProfile::deleteLocalServerCookies()
{
    QWebEngineCookieStore *store = shared()->cookieStore();
    int count = 0;
    for (const QNetworkCookie &c : std::as_const(g_cookies))
        if (isLocalServerHost(c.domain())) {
            // The list is not edited here: an entry leaves it when the store reports the removal.
            store->deleteCookie(c);
            ++count;
        }
    return count;
}
