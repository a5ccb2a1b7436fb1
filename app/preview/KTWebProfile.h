#pragma once

#include <QList>
#include <QNetworkCookie>

class QWebEngineProfile;

// The one browser profile of the app's web screens: named and persistent, kept in the app's
// data folder, so cookies, local storage and the cache outlive a preview screen and the app.
class KTWebProfile {
public:
    // Created on the first call (after the application object exists) and kept until the
    // application ends.
    static QWebEngineProfile *shared();

    // The profile's cookies as last reported by its store.
    static QList<QNetworkCookie> cookies();

    // Deletes the profile's cookies of the local server's hosts (127.0.0.1 and localhost).
    // Answers how many were asked to go.
    static int deleteLocalServerCookies();

    // Where the profile keeps its data.
    static QString storagePath();
};
