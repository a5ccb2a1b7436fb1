#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// A raw HTTP/1.1 client for tests: sends the bytes given and reads the answer until the
// server closes the connection, so a test sees exactly what went on the wire.
struct RawResponse {
    bool ok = false; // a status line arrived
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers; // in wire order, duplicates kept
    QByteArray body;
    QByteArray raw;

    int count(const QByteArray &name) const;       // fields of that name, any case
    QByteArray header(const QByteArray &name) const; // the first of that name, or empty
    QList<QByteArray> all(const QByteArray &name) const; // every value of that name, in order
};

// Fills status, headers and body from raw.
RawResponse parsed(RawResponse r);

// Sends request exactly as given.
RawResponse rawRequest(quint16 port, const QByteArray &request, int timeoutMs = 20000);

// "<method> <target> HTTP/1.1" with Host 127.0.0.1:<port> (unless extra names a Host),
// Connection: close, the extra lines ("Name: value") and the body with its Content-Length.
RawResponse httpRequest(quint16 port, const QByteArray &method, const QByteArray &target,
                        const QList<QByteArray> &extraHeaderLines = {}, const QByteArray &body = QByteArray(),
                        bool sendLength = true);
inline RawResponse httpGet(quint16 port, const QByteArray &target, const QList<QByteArray> &extra = {})
{
    return httpRequest(port, "GET", target, extra);
}

// A connected socket to 127.0.0.1:port, or -1.
int openConnection(quint16 port);
// Sends all of bytes; false when the connection refused them.
bool sendAll(int fd, const QByteArray &bytes);
// What arrives until the server closes the connection or timeoutMs pass; closed tells which.
QByteArray readUntilClosed(int fd, int timeoutMs, bool *closed = nullptr);
// The responses, in order, that raw holds (framed by their Content-Length).
QList<RawResponse> parseResponses(const QByteArray &raw);
