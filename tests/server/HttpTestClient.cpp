/*
 * Talks HTTP over a plain loopback socket and splits the answer without correcting it.
 * httpRequest() composes the request text, rawRequest() sends it, reads until the connection
 * closes or time runs out, and parsed() turns the bytes into fields. For several answers on one
 * connection, openConnection(), sendAll() and readUntilClosed() are used directly, and
 * parseResponses() cuts the bytes up and hands each piece to parsed(). Whoever calls
 * openConnection() must close the descriptor. A failed exchange shows as ok staying false.
 */
#include "tests/server/HttpTestClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>

int RawResponse::count(const QByteArray &name) const
{
    int n = 0;
    for (const auto &h : headers)
        n += h.first.compare(name, Qt::CaseInsensitive) == 0;
    return n;
}

// A missing field and one with an empty value look the same here; count() tells them apart.
QByteArray RawResponse::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

QList<QByteArray> RawResponse::all(const QByteArray &name) const
{
    QList<QByteArray> values;
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            values.append(h.second);
    }
    return values;
}

int openConnection(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const QByteArray &bytes)
{
    for (qsizetype sent = 0; sent < bytes.size();) {
        // send() may take fewer bytes than offered, hence the loop. MSG_NOSIGNAL turns a write to
        // a closed connection into an error return; otherwise SIGPIPE would end the test process.
        const ssize_t n = ::send(fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

QByteArray readUntilClosed(int fd, int timeoutMs, bool *closed)
{
    QByteArray raw;
    if (closed)
        *closed = false;
    // The deadline is fixed once, so a server that trickles bytes cannot extend it: with 20000 ms
    // allowed and data after 5000, the next poll waits at most 15000.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is an orderly close and a negative value an error such as a reset; both are
        // reported as closed, unlike a timeout.
        if (n <= 0) {
            if (closed)
                *closed = true;
            break;
        }
        raw.append(buffer, n);
    }
    return raw;
}

QList<RawResponse> parseResponses(const QByteArray &raw)
{
    QList<RawResponse> out;
    qsizetype pos = 0;
    while (pos < raw.size()) {
        const qsizetype headEnd = raw.indexOf("\r\n\r\n", pos);
        if (headEnd < 0)
            break;
        // Stays 0 when there is no Content-Length, so such a response ends at its blank line.
        qint64 length = 0;
        for (const QByteArray &line : raw.mid(pos, headEnd - pos).split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        // The 4 skips the blank line. A body cut short is kept as far as it goes: with 120 bytes
        // held, headEnd 60 and length 100, the end is 120, not 164.
        const qsizetype end = std::min<qsizetype>(raw.size(), headEnd + 4 + length);
        QByteArray one = raw.mid(pos, end - pos);
        RawResponse r;
        r.raw = one;
        out.append(parsed(std::move(r)));
        pos = end;
    }
    return out;
}

RawResponse rawRequest(quint16 port, const QByteArray &request, int timeoutMs)
{
    RawResponse r;
    const int fd = openConnection(port);
    if (fd < 0)
        return r;
    // The result is not checked, since a server may answer and close before taking the whole
    // request; that answer is still read.
    sendAll(fd, request);
    r.raw = readUntilClosed(fd, timeoutMs);
    ::close(fd);
    return parsed(std::move(r));
}

RawResponse parsed(RawResponse r)
{

    const qsizetype headEnd = r.raw.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return r;
    const QList<QByteArray> lines = r.raw.left(headEnd).split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    // The reason phrase may be absent: "HTTP/1.1 200" is enough. Otherwise the record goes back
    // with ok false and raw intact.
    if (statusLine.size() < 2 || !statusLine[0].startsWith("HTTP/"))
        return r;
    r.status = statusLine[1].toInt();
    r.ok = true;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            r.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // Everything after the head, whatever Content-Length says, so surplus bytes stay visible to a
    // test.
    r.body = r.raw.mid(headEnd + 4);
    return r;
}

RawResponse httpRequest(quint16 port, const QByteArray &method, const QByteArray &target,
                        const QList<QByteArray> &extraHeaderLines, const QByteArray &body, bool sendLength)
{
    QByteArray request = method + ' ' + target + " HTTP/1.1\r\n";
    bool hasHost = false;
    for (const QByteArray &line : extraHeaderLines)
        hasHost = hasHost || line.toLower().startsWith("host:");
    if (!hasHost)
        request += "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    // Makes the server end the connection after its answer, which is what readUntilClosed() waits
    // for; on a connection kept open it would last until the timeout.
    request += "Connection: close\r\n";
    for (const QByteArray &line : extraHeaderLines)
        request += line + "\r\n";
    // An empty GET carries no length, while an empty POST sends 0. With sendLength false the field
    // is left out even when a body follows.
    if (sendLength && (!body.isEmpty() || method != "GET"))
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    request += "\r\n" + body;
    return rawRequest(port, request);
}
