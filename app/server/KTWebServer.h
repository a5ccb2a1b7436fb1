#pragma once

#include "platform/HttpServer.h"

#include <QString>
#include <QUrl>

// The default handler installed in the HTTP server for one method ("GET", "POST", "PATCH",
// "PUT", "DELETE"): it answers through KTWebServer with that method name.
HttpServer::Handler serverRequestHandler(const QString &method);

// Request routing: maps loopback URLs onto the workspace root, runs ".php" files through the
// active runtime and answers every other file from disk.
class KTWebServer {
public:
    KTWebServer() = delete;

    // Synchronous; for PHP it returns after the whole run.
    static HttpServer::Response handleRequestWithType(const QString &type, const HttpServer::Request &request);
    // The file URL inside the workspace root that an http URL on 127.0.0.1 or localhost
    // addresses (a folder gives its "index.php"; the query goes along as received), or the URL
    // itself when it cannot be mapped.
    static QUrl transformedURL(const QUrl &url);
    // The same mapping onto a given workspace root.
    static QUrl transformedURLInRoot(const QUrl &url, const QString &root);
};
