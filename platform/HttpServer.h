#pragma once

#include "platform/URLRequest.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

// The local HTTP/1.1 server: listens on a loopback address only, calls one default handler per
// method on its own threads, and sends exactly the response a handler returns (status, body,
// content type, header fields). Range requests, compression and body decoding are left to the
// handlers: the server never rewrites a body.
//
// It holds up against clients that misbehave: a request's head must arrive within a total
// deadline whatever its pace; an idle keep-alive connection is closed after a short while;
// connections waiting for their next request cost no thread, and at the connection cap the one
// that has waited longest makes room (or, when all are busy, the new one is refused at once);
// pipelined requests are answered in order; a body is read only as the handler reads it, and
// what it leaves unread is discarded (or the connection closed), so it never becomes a request.
class HttpServer {
public:
    struct Request {
        QString method;
        QUrl url; // absolute http URL with the host:port the client addressed, path and query
        URLRequest::HeaderFields headerFields; // as received
        // The body as it arrives, for POST, PUT, PATCH and DELETE: read it (or not) on the
        // handler's thread before answering. Empty for a request without a body; a GET or
        // HEAD body is never handed on. read() answers -1 when the client stops sending.
        std::shared_ptr<InputStream> bodyStream;
        qint64 contentLength = 0; // -1: chunked, not known until read
        // True once the client has closed the connection (asked while the handler waits).
        std::function<bool()> clientGone;
        QString protocol = QStringLiteral("HTTP/1.1"); // the request line's version
    };

    // A piece of an open file, sent without reading it into memory. Owns the descriptor.
    struct FileBody {
        int fd = -1;
        quint64 offset = 0;
        quint64 length = 0;
        FileBody(int fd, quint64 offset, quint64 length) : fd(fd), offset(offset), length(length) {}
        ~FileBody();
        FileBody(const FileBody &) = delete;
        FileBody &operator=(const FileBody &) = delete;
    };

    struct Response {
        int status = 200;
        QByteArray body;
        std::shared_ptr<const FileBody> bodyFile; // sent instead of body when set
        QString contentType; // empty = none
        URLRequest::HeaderFields headerFields; // one line each; lines of one name keep their order
        bool isError = false;
        QString errorMessage;

        static Response data(QByteArray body, QString contentType, int status,
                             URLRequest::HeaderFields extra = {});
        static Response file(std::shared_ptr<const FileBody> file, QString contentType, int status,
                             URLRequest::HeaderFields extra = {});
        static Response error(int status, QString message);
    };

    using Handler = std::function<Response(const Request &)>;

    struct Options {
        QString bindAddress = QStringLiteral("127.0.0.1");
        quint16 port = 8080; // 0 picks a free port
        QString serverName;  // sent as "Server" unless a response names its own
        int maxConnections = 1024; // open at once
        std::chrono::milliseconds headerTimeout{10000}; // a request's head, from its first byte
        std::chrono::milliseconds idleTimeout{5000};    // a keep-alive connection without a request
        // A write, or a body read, that makes no progress for this long ends the connection.
        std::chrono::milliseconds ioTimeout{30000};
        int maxHeaderFields = 100; // more: 431
        int maxHeadBytes = 64 * 1024; // request line and header fields; more: 414 or 431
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
    // Closes every connection; returns once the handlers under way have returned.
    void stop();
    bool isRunning() const;
    quint16 port() const; // the bound port

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
