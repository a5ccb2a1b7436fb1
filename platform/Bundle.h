#pragma once

#include <QString>

// The app's bundled resources: installed data files in <exe dir>/../share/quendle, so that a
// build tree runs in place.
class Bundle {
public:
    // The folder that holds the resources.
    static QString resourcesDirectory();
    // Absolute path of the resource ("openssl/cert.pem"), or an empty string when the bundle
    // does not carry it.
    static QString resourcePath(const QString &relativePath);
};
