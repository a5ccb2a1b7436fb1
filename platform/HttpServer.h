#pragma once

#include "platform/URLRequest.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

// The local HTTP server: listens on a loopback address only, calls one default handler per
// method on its own threads, and sends exactly the response a handler returns (status, body,
// content type, header fields). Range requests, compression and body decoding are left to the
// handlers: the server never rewrites a body.
class HttpServer {
public:
    struct Request {
        QString method;
        QUrl url; // absolute http URL with the host:port the client addressed, path and query
        URLRequest::HeaderFields headerFields; // as received
        QByteArray body;
        QString protocol = QStringLiteral("HTTP/1.1"); // the request line's version
    };

    struct Response {
        int status = 200;
        QByteArray body;
        QString contentType; // empty = none
        URLRequest::HeaderFields headerFields; // one line each; lines of one name keep their order
        bool isError = false;
        QString errorMessage;

        static Response data(QByteArray body, QString contentType, int status,
                             URLRequest::HeaderFields extra = {});
        static Response error(int status, QString message);
    };

    using Handler = std::function<Response(const Request &)>;

    struct Options {
        QString bindAddress = QStringLiteral("127.0.0.1");
        quint16 port = 8080; // 0 picks a free port
        QString serverName;  // sent as "Server" unless a response names its own
        int maxThreads = 256; // connections served at once; the rest wait for a thread
    };

    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // "GET", "POST", "PATCH", "PUT", "DELETE". GET also answers HEAD (without the body).
    // Install handlers before start().
    void addDefaultHandler(const QString &method, Handler handler);

    // False with a human reason when the port is taken, the bind is refused or the address
    // is not a loopback address.
    bool start(const Options &options, QString *errorText = nullptr);
    void stop();
    bool isRunning() const;
    quint16 port() const; // the bound port

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
