/*
 * Serves HTTP/1.x on a loopback socket with one reactor thread and a pool of workers. The reactor
 * accepts connections and collects bytes until a head is complete, then hands the connection to a
 * worker, where serve() parses the head and serveOne() runs the handler and sends the answer. The
 * sets of waiting, busy and returned connections are guarded by Impl::mutex; whichever thread
 * holds a connection uses its buffer without a lock. start() fills in the state before it launches
 * the reactor; stop() ends the reactor first and the workers after it.
 */
#include "platform/HttpServer.h"

#include "platform/Log.h"

#include <QHostAddress>
#include <QMap>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

// The connection handling is our own rather than cpp-httplib's: that library gives every
// connection a thread for its whole life (so slow or idle clients use up the pool), has no
// deadline for a request's head, drops pipelined requests, reads a GET's body as the next
// request and takes "Content-Length: abc" for 0. Here one thread watches every connection
// that waits for its next request; a connection gets a worker thread only once a whole
// request head has arrived, and gives it back when its answer is sent.

namespace {

using Clock = std::chrono::steady_clock;

// Unread body the server reads away itself so the connection can serve its next request;
// beyond it the connection is closed instead.
constexpr qint64 kDrainLimit = 1024 * 1024;
// How long a worker waits for a connection's next request before handing it back.
constexpr std::chrono::milliseconds kKeepWorker{20};
// A body must keep up a pace of this many bytes a second once its first ioTimeout is over.
constexpr qint64 kMinBodyRate = 64 * 1024;

// renderHead() settles these itself from the answer it sends, so a handler's own fields of these
// names are dropped. A second or wrong length would make the client misread where the answer ends.
const char *const kFramingHeaders[] = {"Content-Type", "Content-Length", "Transfer-Encoding",
                                       "Connection", "Keep-Alive"};

bool isOneOf(const QString &name, const char *const *names, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (name.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool equalsNoCase(const QByteArray &a, const char *b)
{
    return a.compare(QByteArray(b), Qt::CaseInsensitive) == 0;
}

// strchr() also finds the terminating NUL, so this is true for a zero byte; isToken() rules that
// byte out before it asks.
bool isTokenChar(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// True for a non-empty run of the characters HTTP allows in method and field names. A space is not
// among them, so "Host : x" is refused in parseHead(), which tests the part before the colon.
bool isToken(const QByteArray &s)
{
    if (s.isEmpty())
        return false;
    for (unsigned char c : s) {
        if (!c || !isTokenChar(c))
            return false;
    }
    return true;
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// QUrl's tolerant mode would rewrite a broken escape rather than refuse it, so toRequest() asks
// here first. In "/%2" the percent sign is at 1, and 1 + 2 reaches the size of 3, so the result is
// false before a digit is read.
bool hasValidPercentEscapes(const QByteArray &s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] != '%')
            continue;
        if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2]))
            return false;
        i += 2;
    }
    return true;
}

// Bytes that may not stand in a URL as they are (controls, spaces, non-ASCII) become escapes,
// so that QUrl sees exactly the bytes the client sent.
QByteArray escapeRawBytes(const QByteArray &s)
{
    QByteArray out;
    out.reserve(s.size());
    static const char hex[] = "0123456789ABCDEF";
    // The percent sign is not in the list, so escapes that the client sent pass unchanged. The
    // byte 0xC3 becomes "%C3" and '|' becomes "%7C"; c has to be unsigned for the range test and
    // the shift to work on bytes from 0x80 up.
    for (unsigned char c : s) {
        if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^'
            || c == '`' || c == '{' || c == '|' || c == '}') {
            out.append('%');
            out.append(hex[c >> 4]);
            out.append(hex[c & 0xf]);
        } else {
            out.append(static_cast<char>(c));
        }
    }
    return out;
}

bool isValidHostHeader(const QByteArray &host)
{
    if (host.isEmpty())
        return false;
    for (unsigned char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '.' || c == '-' || c == ':' || c == '[' || c == ']' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

// A status that is not listed gets a general phrase for its class: 299 gives "OK" and 418 gives
// "Client Error".
const char *reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default:
        if (status < 200)
            return "Informational";
        if (status < 300)
            return "OK";
        if (status < 400)
            return "Redirection";
        return status >= 500 ? "Server Error" : "Client Error";
    }
}

QByteArray errorPage(int status, const QString &message)
{
    // Escaped because the message goes into markup. It is also filled in last, after the status,
    // so a "%1" inside it is not taken for a placeholder.
    const QString escaped = message.toHtmlEscaped();
    return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1 %2</title>"
                          "</head><body><h1>%2</h1></body></html>\n")
        .arg(status)
        .arg(escaped)
        .toUtf8();
}

// For these statuses HTTP has no body, so sendResponse() sends the head alone even when the
// handler supplied one.
bool sendsNoBody(int status) { return status < 200 || status == 204 || status == 304; }

// Sends all of data on a non-blocking socket, waiting up to timeout each time it is full.
bool sendFully(int fd, const char *data, size_t length, std::chrono::milliseconds timeout)
{
    while (length > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an ordinary error; otherwise
        // SIGPIPE would by default end the process.
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            length -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // timeout bounds each wait, not the whole transfer: a client that keeps taking some bytes
        // is served to the end. After a false return an unknown part has been sent, so the
        // connection cannot be used for another answer.
        pollfd p{fd, POLLOUT, 0};
        if (n < 0 && errno == EAGAIN && ::poll(&p, 1, static_cast<int>(timeout.count())) > 0)
            continue;
        return false;
    }
    return true;
}

// Thread start-up is cheap next to what a request costs, but idle threads are kept a while so
// that a burst does not start one per request.
class ElasticThreadPool {
public:
    explicit ElasticThreadPool(size_t maxThreads) : m_max(std::max<size_t>(1, maxThreads)) {}
    ~ElasticThreadPool() { shutdown(); }

    // False when every thread is busy and none may be added.
    bool enqueue(std::function<void()> fn)
    {
        std::unique_lock lock(m_mutex);
        // Each queued job is already owed to an idle thread. With 2 idle and 1 queued, the new job
        // is taken; with 2 idle and 2 queued, it needs a new thread, which is refused once
        // m_threads has reached m_max.
        if (m_jobs.size() >= m_idle && m_threads >= m_max)
            return false;
        m_jobs.push_back(std::move(fn));
        // The new job is counted by now, so more jobs than idle threads means that one of them has
        // no taker. The thread started for it is detached; m_threads, raised here under the lock,
        // is what shutdown() waits on instead of a join.
        if (m_jobs.size() > m_idle) {
            ++m_threads;
            std::thread([this] { run(); }).detach();
        } else {
            m_wake.notify_one();
        }
        return true;
    }

    // Returns once the last thread has left. Jobs still queued are run first, because run() leaves
    // only when the queue is empty. A job that called this would wait for itself forever.
    void shutdown()
    {
        std::unique_lock lock(m_mutex);
        m_stopping = true;
        m_wake.notify_all();
        m_done.wait(lock, [this] { return m_threads == 0; });
    }

private:
    // The loop of one worker thread. It holds the lock except while it waits and while a job runs,
    // so the counters match what the threads are doing. A job must not throw: nothing here
    // catches, and an exception that leaves a thread ends the process.
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            while (m_jobs.empty() && !m_stopping) {
                ++m_idle;
                const bool woken = m_wake.wait_for(lock, std::chrono::seconds(60),
                                                   [this] { return !m_jobs.empty() || m_stopping; });
                --m_idle;
                // woken is false only when 60 seconds have passed with neither a job nor a stop.
                // Threads above kThreadsKept then end; when four or fewer are left they go round
                // and wait again.
                if (!woken && m_threads > kThreadsKept)
                    return leave();
            }
            if (m_jobs.empty())
                return leave(); // stopping, and every queued job has run
            auto job = std::move(m_jobs.front());
            m_jobs.pop_front();
            // A handler may take long, and holding the lock meanwhile would block enqueue() and
            // the other workers.
            lock.unlock();
            job();
            lock.lock();
        }
    }

    // Called with m_mutex held; nothing of the pool is touched after the caller's unlock.
    void leave()
    {
        --m_threads;
        if (m_threads == 0)
            m_done.notify_all();
    }

    static constexpr size_t kThreadsKept = 4;
    const size_t m_max;
    std::mutex m_mutex;
    // m_wake is for idle workers, m_done for shutdown().
    std::condition_variable m_wake, m_done;
    std::deque<std::function<void()>> m_jobs;
    size_t m_threads = 0;
    // Threads inside wait_for(). One that has been notified stays counted until it has the lock
    // again, which is why enqueue() compares this with the queue's length and not with zero.
    size_t m_idle = 0;
    bool m_stopping = false;
};

// One accepted socket. Its fields need no lock, as either the reactor or one worker has it at a
// time. No destructor closes fd: whoever drops a Connection has to close it and, while the server
// runs, lower Impl::open as well.
struct Connection {
    int fd = -1;
    QByteArray buffer; // received, not yet used
    Clock::time_point waitingSince; // for the next request's head
    Clock::time_point firstByte;    // of the head being received
    bool broken = false;            // no further request may be read from it
};

// A parsed request head.
struct Head {
    QByteArray method, target;
    bool http10 = false;
    QList<QPair<QByteArray, QByteArray>> fields;
    int errorStatus = 0; // the answer when the head is refused
    QString errorText;
};

} // namespace

// The object owns fd. Answers share it through a shared_ptr, so the file stays open until the last
// copy of the answer is gone.
HttpServer::FileBody::~FileBody()
{
    if (fd >= 0)
        ::close(fd);
}

HttpServer::Response HttpServer::Response::data(QByteArray body, QString contentType, int status,
                                                URLRequest::HeaderFields extra)
{
    Response r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    r.headerFields = std::move(extra);
    return r;
}

HttpServer::Response HttpServer::Response::file(std::shared_ptr<const FileBody> file, QString contentType, int status,
                                                URLRequest::HeaderFields extra)
{
    Response r;
    r.status = status;
    r.bodyFile = std::move(file);
    r.contentType = std::move(contentType);
    r.headerFields = std::move(extra);
    return r;
}

// Carries only a status and a message; sendResponse() builds the HTML page from them when the
// answer is sent.
HttpServer::Response HttpServer::Response::error(int status, QString message)
{
    Response r;
    r.status = status;
    r.isError = true;
    r.errorMessage = std::move(message);
    return r;
}

// The state behind HttpServer. handlers, options and the two descriptors are set before the
// reactor starts and then read by several threads without a lock, so they must not change while
// the server runs.
struct HttpServer::Impl {
    QMap<QString, Handler> handlers;
    Options options;
    int listenFd = -1;
    // An eventfd that the reactor polls next to its sockets, so that other threads can interrupt
    // its wait.
    int wakeFd = -1;
    std::thread reactor;
    std::unique_ptr<ElasticThreadPool> workers;
    std::atomic<bool> running{false};
    std::atomic<bool> stopping{false};
    std::atomic<quint16> boundPort{0};

    std::mutex mutex; // guards everything below
    std::list<std::shared_ptr<Connection>> waiting; // the reactor's, for their next head
    std::vector<std::shared_ptr<Connection>> returned; // from workers, for the reactor
    // Raw pointers, kept so that stop() can shut down the sockets of requests under way.
    std::set<Connection *> busy;                       // with a worker
    // Connections waiting, returned and busy together; acceptAll() holds it to
    // options.maxConnections.
    int open = 0;

    void reactorLoop();
    void acceptAll();
    void wake();
    void closeConnection(const std::shared_ptr<Connection> &c);
    void serve(std::shared_ptr<Connection> c);
    bool serveOne(Connection &c, Head &head);
    void giveBack(std::shared_ptr<Connection> c);

    bool toRequest(const Head &head, Request &out, QString *why) const;
    QString allowedMethods() const;
    QByteArray renderHead(const Response &r, qint64 length, bool close) const;
    bool sendAll(Connection &c, const char *data, size_t length) const;
    bool sendFile(Connection &c, const FileBody &file) const;
    bool sendResponse(Connection &c, const Response &r, bool head, bool close) const;
    bool sendPlain(Connection &c, int status, const QString &text, bool close,
                   const URLRequest::HeaderFields &extra = {}) const;
    void lingerAndClose(int fd) const;
};

// ---- Parsing -------------------------------------------------------------------------------

namespace {

// The end of the head (just past its empty line) in buffer, or -1 when it has not arrived.
qsizetype headEnd(const QByteArray &buffer)
{
    qsizetype from = 0;
    // Empty lines before a request are allowed.
    while (from < buffer.size() && (buffer[from] == '\r' || buffer[from] == '\n'))
        ++from;
    // Each line feed is tried as the end of the last field line; the empty line after it may be
    // "\n" or "\r\n". In "GET / HTTP/1.1\r\n\r\n" the line feed at 15 is followed by "\r\n", so
    // the result is 18, the whole length.
    for (qsizetype i = buffer.indexOf('\n', from); i >= 0; i = buffer.indexOf('\n', i + 1)) {
        if (i + 1 < buffer.size() && buffer[i + 1] == '\n')
            return i + 2;
        if (i + 2 < buffer.size() && buffer[i + 1] == '\r' && buffer[i + 2] == '\n')
            return i + 3;
    }
    return -1;
}

// Splits a complete head into request line and fields. A refusal is reported in errorStatus and
// errorText; serve() then answers with them and closes, since the end of a request whose fields
// were not understood is unknown.
Head parseHead(const QByteArray &bytes, int maxFields)
{
    Head h;
    auto refuse = [&h](int status, const char *why) {
        h.errorStatus = status;
        h.errorText = QString::fromLatin1(why);
        return h;
    };
    QList<QByteArray> lines;
    qsizetype pos = 0;
    while (pos < bytes.size() && (bytes[pos] == '\r' || bytes[pos] == '\n'))
        ++pos;
    while (pos < bytes.size()) {
        qsizetype nl = bytes.indexOf('\n', pos);
        if (nl < 0)
            nl = bytes.size();
        qsizetype end = nl;
        // A line may end in "\r\n" or a bare "\n", as in headEnd(). The two functions have to
        // agree, or they would see the head end at different places.
        if (end > pos && bytes[end - 1] == '\r')
            --end;
        const QByteArray line = bytes.mid(pos, end - pos);
        pos = nl + 1;
        if (line.isEmpty())
            break;
        lines.append(line);
    }
    if (lines.isEmpty())
        return refuse(400, "The request line is missing.");

    // Exactly one space may stand between the parts: a doubled one gives four parts, one of them
    // empty, and is refused.
    const QList<QByteArray> parts = lines[0].split(' ');
    if (parts.size() != 3 || !isToken(parts[0]) || parts[1].isEmpty())
        return refuse(400, "The request line is not valid.");
    h.method = parts[0];
    h.target = parts[1];
    if (parts[2] == "HTTP/1.0")
        h.http10 = true;
    else if (parts[2] != "HTTP/1.1")
        return refuse(parts[2].startsWith("HTTP/") ? 505 : 400, "Only HTTP/1.0 and HTTP/1.1 are spoken here.");
    // Bytes from 0x80 up pass here; escapeRawBytes() turns them into escapes later.
    for (unsigned char c : h.target) {
        if (c < 0x21 || c == 0x7f)
            return refuse(400, "The request target holds a control character.");
    }

    if (lines.size() - 1 > maxFields)
        return refuse(431, "Too many header fields.");
    h.fields.reserve(lines.size() - 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        // Empty lines were not collected, so line[0] exists. A leading blank marks a continuation
        // of the field before, a form that HTTP has given up.
        if (line[0] == ' ' || line[0] == '\t')
            return refuse(400, "Folded header lines are not accepted.");
        const qsizetype colon = line.indexOf(':');
        // 0 means an empty name, -1 that there is no colon at all.
        if (colon <= 0 || !isToken(line.left(colon)))
            return refuse(400, "A header field is not valid.");
        const QByteArray value = line.mid(colon + 1).trimmed();
        for (unsigned char c : value) {
            if ((c < 0x20 && c != '\t') || c == 0x7f)
                return refuse(400, "A header field holds a control character.");
        }
        h.fields.append({line.left(colon), value});
    }
    return h;
}

} // namespace

// ---- The request body as the handler reads it ---------------------------------------------

namespace {

// Gives a handler the request body as plain bytes, first what came in together with the head and
// then the socket's, with chunk framing removed. It stops at the body's end, so a following
// request stays in the connection's buffer. It refers to the connection, which must outlive it
// unless detach() was called before.
class BodyStream final : public InputStream {
public:
    BodyStream(Connection &c, qint64 length, bool chunked, bool expectContinue, const HttpServer::Options &o)
        : m_c(c), m_left(length), m_chunked(chunked), m_expectContinue(expectContinue), m_options(o),
          m_start(Clock::now())
    {
    }

    void open() override {}
    void close() override {}
    bool hasBytesAvailable() override { return !m_failed && !m_detached && !finished(); }
    // After its request: whoever still holds the stream reads nothing of the connection.
    void detach() { m_detached = true; }
    // For a body of known length the sum of left and read stays the same, so the answer does not
    // change during reading.
    qint64 expectedLength() const override { return m_chunked ? -1 : m_left + m_read; }

    // Returns the number of bytes copied, 0 at the end of the body and -1 after a failure, which
    // is final. A call may give fewer than maxLength bytes: it takes what is buffered, or what one
    // fill() brings, and goes no further than the current chunk.
    qint64 read(char *buffer, qint64 maxLength) override
    {
        if (m_failed || m_detached)
            return -1;
        if (finished() || maxLength <= 0)
            return 0;
        // The client is asked for the body only when it is first read. A handler that answers
        // without reading leaves the flag set, which tells serveOne() that the body was never
        // asked for.
        if (m_expectContinue) {
            m_expectContinue = false;
            static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            if (!sendRaw(kContinue, sizeof kContinue - 1))
                return fail();
        }
        // In a chunked body m_left counts the current chunk only, so 0 means that a size line is
        // due. nextChunk() returns false both at the end and on a failure; m_failed tells them
        // apart.
        if (m_chunked && m_left == 0 && !nextChunk())
            return m_failed ? -1 : 0;
        if (m_c.buffer.isEmpty() && !fill())
            return fail();
        // All three are above 0 here, so n is at least 1 and a result of 0 keeps its meaning of
        // end of body.
        const qint64 n = std::min<qint64>({maxLength, m_left, m_c.buffer.size()});
        std::memcpy(buffer, m_c.buffer.constData(), static_cast<size_t>(n));
        m_c.buffer.remove(0, n);
        m_left -= n;
        m_read += n;
        // In "5\r\nhello\r\n" m_left reaches 0 after "hello"; its line end is taken at once, so
        // that the next read finds a size line. If something else stands there, the call fails
        // although its bytes are already in the caller's buffer.
        if (m_chunked && m_left == 0) { // the line end after a chunk's data
            const std::optional<QByteArray> end = readLine();
            if (!end)
                return fail();
            if (!end->isEmpty())
                return malformed();
        }
        return n;
    }

    bool finished() const { return m_chunked ? m_chunksDone : m_left == 0; }
    bool malformedBody() const { return m_malformed; }
    bool sentContinueOrNeededNone() const { return !m_expectContinue; }

    // Reads what is left, up to limit bytes, so that the connection can go on.
    bool drain(qint64 limit)
    {
        char scrap[16384];
        while (!finished()) {
            // The limit includes what the handler has read. A known length is judged before
            // anything more is read: with a limit of 1048576, a body of 1048577 bytes fails in the
            // first round. A chunked body is judged by what has come so far and may pass the limit
            // by one read.
            if (m_read > limit || (!m_chunked && m_left + m_read > limit))
                return false;
            if (read(scrap, sizeof scrap) < 0)
                return false;
        }
        return true;
    }

private:
    // Marks the connection along with the stream, because after a failed read nobody knows where
    // the next request begins.
    qint64 fail()
    {
        m_failed = true;
        m_c.broken = true;
        return -1;
    }
    qint64 malformed()
    {
        m_malformed = true;
        return fail();
    }

    bool sendRaw(const char *data, size_t length) { return sendFully(m_c.fd, data, length, m_options.ioTimeout); }

    // More bytes into the connection's buffer, within the body's deadlines.
    bool fill()
    {
        for (;;) {
            char chunk[65536];
            // The socket is non-blocking and is tried before the clock is looked at, so bytes that
            // have already arrived are taken even after the deadline.
            const ssize_t n = ::recv(m_c.fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                m_c.buffer.append(chunk, n);
                return true;
            }
            if (n == 0)
                return false;
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN)
                return false;
            // The deadline moves with the bytes handed on: after 1 MiB it lies 1048576 * 1000 /
            // 65536 = 16000 ms later than at the start. Each single wait is held to ioTimeout as
            // well, so a fast beginning does not buy a long silence.
            const auto paceDeadline = m_start + m_options.ioTimeout
                + std::chrono::milliseconds(m_read * 1000 / kMinBodyRate);
            const auto now = Clock::now();
            const auto wait = std::min(paceDeadline - now, Clock::duration(m_options.ioTimeout));
            if (wait <= Clock::duration::zero())
                return false;
            pollfd p{m_c.fd, POLLIN, 0};
            // The cast cuts off fractions; the added millisecond keeps a remainder below 1 ms from
            // becoming a poll() that returns at once.
            const int waitMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()) + 1;
            if (::poll(&p, 1, waitMs) <= 0)
                return false;
        }
    }

    std::optional<QByteArray> readLine()
    {
        for (;;) {
            const qsizetype nl = m_c.buffer.indexOf('\n');
            if (nl >= 0) {
                QByteArray line = m_c.buffer.left(nl);
                m_c.buffer.remove(0, nl + 1);
                if (line.endsWith('\r'))
                    line.chop(1);
                return line;
            }
            // Gives up once more than 4096 bytes hold no line feed, so that a size or trailer line
            // cannot make the buffer grow without end.
            if (m_c.buffer.size() > 4096 || !fill())
                return std::nullopt;
        }
    }

    // Reads the next size line into m_left. True when the chunk has data; false either at the end,
    // with m_chunksDone set, or on a failure, with m_failed set.
    bool nextChunk()
    {
        const std::optional<QByteArray> sizeLine = readLine();
        if (!sizeLine)
            return fail(), false;
        QByteArray size = *sizeLine;
        if (const qsizetype semi = size.indexOf(';'); semi >= 0)
            size.truncate(semi); // chunk extensions mean nothing to us
        size = size.trimmed();
        // 15 hex digits are 60 bits and fit in a qint64; 16 could overflow it. The characters are
        // tested one by one because toLongLong() would also accept a sign.
        bool ok = !size.isEmpty() && size.size() <= 15;
        for (char ch : size)
            ok = ok && isHex(ch);
        if (!ok)
            return malformed(), false;
        m_left = size.toLongLong(nullptr, 16);
        if (m_left > 0)
            return true;
        // The last chunk: trailer fields until an empty line, all ignored.
        for (int fields = 0;; ++fields) {
            // At most 101 lines are taken, the closing empty one included.
            const std::optional<QByteArray> line = readLine();
            if (!line)
                return fail(), false;
            if (fields > 100)
                return malformed(), false;
            if (line->isEmpty())
                break;
        }
        m_chunksDone = true;
        return false;
    }

    Connection &m_c;
    // Still to come: of the whole body, or of the current chunk when chunked.
    qint64 m_left;
    qint64 m_read = 0;
    bool m_chunked;
    bool m_chunksDone = false;
    bool m_expectContinue;
    bool m_failed = false;
    bool m_malformed = false; // the client's framing, not its pace or its going away
    bool m_detached = false;
    const HttpServer::Options &m_options;
    const Clock::time_point m_start;
};

} // namespace

// ---- Requests ------------------------------------------------------------------------------

bool HttpServer::Impl::toRequest(const Head &head, Request &out, QString *why) const
{
    out.method = QString::fromLatin1(head.method);
    out.protocol = head.http10 ? QStringLiteral("HTTP/1.0") : QStringLiteral("HTTP/1.1");
    out.headerFields.clear();
    out.headerFields.reserve(head.fields.size());
    QByteArray host;
    bool haveHost = false;
    for (const auto &[name, value] : head.fields) {
        if (!haveHost && equalsNoCase(name, "Host")) {
            host = value;
            haveHost = true;
        }
        out.headerFields.append({QString::fromLatin1(name), QString::fromUtf8(value)});
    }

    const QByteArray &target = head.target;
    if (!hasValidPercentEscapes(target)) {
        *why = QStringLiteral("The URL holds an invalid percent-escape.");
        return false;
    }
    QByteArray text;
    if (target.startsWith('/')) {
        if (!haveHost || host.isEmpty())
            host = "127.0.0.1:" + QByteArray::number(boundPort.load());
        if (!isValidHostHeader(host)) {
            *why = QStringLiteral("The Host header is not a host name.");
            return false;
        }
        text = "http://" + host + escapeRawBytes(target);
    } else if (target.startsWith("http://")) {
        // An absolute target names its host itself, so the Host field is not used.
        text = escapeRawBytes(target);
    } else {
        *why = QStringLiteral("The request target is not a path.");
        return false;
    }
    out.url = QUrl::fromEncoded(text, QUrl::TolerantMode);
    if (!out.url.isValid() || out.url.host().isEmpty()) {
        *why = QStringLiteral("The URL is not valid.");
        return false;
    }
    return true;
}

QString HttpServer::Impl::allowedMethods() const
{
    // HEAD is added because serveOne() answers it with GET's handler: handlers for GET and POST
    // give "GET, HEAD, POST".
    QStringList names = handlers.keys();
    if (handlers.contains(QStringLiteral("GET")))
        names.append(QStringLiteral("HEAD"));
    names.sort();
    return names.join(QStringLiteral(", "));
}

// ---- Responses -----------------------------------------------------------------------------

QByteArray HttpServer::Impl::renderHead(const Response &r, qint64 length, bool close) const
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reasonPhrase(r.status) + "\r\n";
    bool haveServer = false;
    auto field = [&out](const QByteArray &name, const QByteArray &value) {
        out += name + ": " + value + "\r\n";
    };
    for (const auto &[name, value] : r.headerFields) {
        if (isOneOf(name, kFramingHeaders, std::size(kFramingHeaders)))
            continue;
        const QByteArray n = name.toLatin1();
        const QByteArray v = value.toUtf8();
        // A field that would break the framing of the answer is left out.
        if (!isToken(n) || v.contains('\r') || v.contains('\n') || v.contains('\0'))
            continue;
        haveServer = haveServer || equalsNoCase(n, "Server");
        field(n, v);
    }
    if (!haveServer && !options.serverName.isEmpty())
        field("Server", options.serverName.toUtf8());
    const QByteArray type = r.contentType.toUtf8();
    if (!type.isEmpty() && !type.contains('\r') && !type.contains('\n'))
        field("Content-Type", type);
    // A 1xx or 204 answer may not carry a length. For HEAD the field gives the length of the body
    // that GET would send, since sendResponse() works it out before it leaves the body away.
    if (r.status >= 200 && r.status != 204)
        field("Content-Length", QByteArray::number(length));
    if (close)
        field("Connection", "close");
    out += "\r\n";
    return out;
}

bool HttpServer::Impl::sendAll(Connection &c, const char *data, size_t length) const
{
    return sendFully(c.fd, data, length, options.ioTimeout);
}

bool HttpServer::Impl::sendFile(Connection &c, const FileBody &file) const
{
    off_t offset = static_cast<off_t>(file.offset);
    quint64 left = file.length;
    while (left > 0) {
        // sendfile() moves offset forward itself and leaves the descriptor's own position alone,
        // so several answers can share one FileBody.
        const ssize_t n = ::sendfile(c.fd, file.fd, &offset, static_cast<size_t>(std::min<quint64>(left, 1 << 20)));
        if (n > 0) {
            left -= static_cast<quint64>(n);
            continue;
        }
        if (n == 0)
            return false; // the file became shorter: the promised length cannot be kept
        if (errno == EINTR)
            continue;
        pollfd p{c.fd, POLLOUT, 0};
        if (errno == EAGAIN && ::poll(&p, 1, static_cast<int>(options.ioTimeout.count())) > 0)
            continue;
        return false;
    }
    return true;
}

bool HttpServer::Impl::sendResponse(Connection &c, const Response &from, bool head, bool close) const
{
    // A copy, because an invalid status or an error is rewritten below.
    Response r = from;
    if (r.status < 100 || r.status > 999) {
        Log::error(QStringLiteral("HttpServer"), QStringLiteral("Handler answered with the invalid status %1; sending 500").arg(r.status));
        r = Response::error(500, QStringLiteral("Internal Server Error"));
    }
    // From here on an error is an ordinary HTML answer. A file has to go, because it would be sent
    // in place of the page.
    if (r.isError) {
        r.body = errorPage(r.status, r.errorMessage);
        r.contentType = QStringLiteral("text/html; charset=utf-8");
        r.headerFields.clear();
        r.bodyFile.reset();
    }
    const bool noBody = sendsNoBody(r.status);
    const qint64 length = noBody ? 0 : r.bodyFile ? static_cast<qint64>(r.bodyFile->length) : r.body.size();
    const QByteArray top = renderHead(r, length, close);
    if (head || noBody || length == 0)
        return sendAll(c, top.constData(), static_cast<size_t>(top.size()));
    if (r.bodyFile) {
        return sendAll(c, top.constData(), static_cast<size_t>(top.size())) && sendFile(c, *r.bodyFile);
    }
    // One write for a small answer, two for a large one (its bytes are not copied again).
    if (r.body.size() <= 16384)
        return sendAll(c, (top + r.body).constData(), static_cast<size_t>(top.size() + r.body.size()));
    return sendAll(c, top.constData(), static_cast<size_t>(top.size()))
        && sendAll(c, r.body.constData(), static_cast<size_t>(r.body.size()));
}

bool HttpServer::Impl::sendPlain(Connection &c, int status, const QString &text, bool close,
                                 const URLRequest::HeaderFields &extra) const
{
    return sendResponse(c, Response::data(text.toUtf8() + '\n', QStringLiteral("text/plain; charset=utf-8"), status, extra),
                        false, close);
}

// Closing with unread bytes would reset the connection and could destroy the answer before
// the client reads it: stop sending, read away what still comes for a moment, then close.
void HttpServer::Impl::lingerAndClose(int fd) const
{
    ::shutdown(fd, SHUT_WR);
    // Bounded twice, by 2 seconds in all and by 16 MiB, so that a client that keeps sending cannot
    // hold the thread. A recv() of 0 means that the client has closed its side too, and ends the
    // loop early.
    const auto end = Clock::now() + std::chrono::seconds(2);
    qint64 total = 0;
    char scrap[65536];
    while (total < 16 * kDrainLimit) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        const ssize_t n = ::recv(fd, scrap, sizeof scrap, 0);
        if (n <= 0 && !(n < 0 && errno == EINTR))
            break;
        total += std::max<ssize_t>(n, 0);
    }
    ::close(fd);
}

// ---- Serving a connection ------------------------------------------------------------------

// One request whose head is complete in c.buffer. False when the connection must close.
bool HttpServer::Impl::serveOne(Connection &c, Head &head)
{
    // HTTP/1.0 closes unless the client asks for keep-alive; HTTP/1.1 stays open unless it asks
    // for close.
    bool close = head.http10;
    qint64 length = 0;
    bool chunked = false;
    bool expectContinue = false;
    int lengthFields = 0;
    int refuse = 0;
    QString why;
    for (const auto &[name, value] : head.fields) {
        if (equalsNoCase(name, "Connection")) {
            for (const QByteArray &option : value.split(',')) {
                if (equalsNoCase(option.trimmed(), "close"))
                    close = true;
                else if (equalsNoCase(option.trimmed(), "keep-alive") && head.http10)
                    close = false;
            }
        } else if (equalsNoCase(name, "Content-Length")) {
            // 18 decimal digits stay below the largest qint64, so toLongLong() cannot overflow. A
            // sign, a list such as "5, 5" and a second field are refused, since the end of the
            // body must have one reading only.
            bool ok = !value.isEmpty() && value.size() <= 18;
            for (char ch : value)
                ok = ok && ch >= '0' && ch <= '9';
            if (++lengthFields > 1 || !ok) {
                refuse = 400;
                why = QStringLiteral("The request's Content-Length is not one decimal number.");
            } else {
                length = value.toLongLong();
            }
        } else if (equalsNoCase(name, "Transfer-Encoding")) {
            // Another coding, such as "gzip, chunked", cannot be undone here. chunked is set even
            // then, so that the check after the loop still notices a length beside it.
            if (!equalsNoCase(value, "chunked") || chunked) {
                refuse = refuse ? refuse : 501;
                why = QStringLiteral("Only the chunked transfer coding is understood.");
            }
            chunked = true;
        } else if (equalsNoCase(name, "Expect")) {
            if (equalsNoCase(value, "100-continue")) {
                expectContinue = true;
            } else {
                refuse = refuse ? refuse : 417;
                why = QStringLiteral("Expectation Failed");
            }
        }
    }
    // With both present the body could be framed by either, and two programs that choose
    // differently would see different requests. HTTP/1.0 has no chunked coding at all.
    if (chunked && (lengthFields > 0 || head.http10)) {
        refuse = 400;
        why = QStringLiteral("A request cannot carry both a length and a transfer coding.");
    }
    if (refuse) {
        // The body's framing is unknown: nothing after this head can be trusted.
        sendPlain(c, refuse, QString::fromLatin1(reasonPhrase(refuse)) + QStringLiteral(": ") + why, true);
        return false;
    }

    // "Content-Length: 0" counts as no body, and an Expect field beside it then asks for nothing.
    const bool hasBody = chunked || length > 0;
    // Shared, because the handler receives it in request.bodyStream and may keep it longer than
    // the request lasts.
    const auto stream = std::make_shared<BodyStream>(c, chunked ? 0 : length, chunked, expectContinue && hasBody, options);
    BodyStream &body = *stream;
    // Runs on every way out of the function. A stream that the handler has kept then fails its
    // reads, instead of taking bytes of the next request or reaching for a Connection that is
    // gone.
    struct Detach {
        BodyStream &body;
        ~Detach() { body.detach(); }
    } detach{body};
    const QString method = QString::fromLatin1(head.method);
    const bool isHead = method == QLatin1String("HEAD");
    // Compared as sent, while handlers are stored in upper case: a request with the method "get"
    // finds none and is answered with 405.
    const auto handler = handlers.constFind(isHead ? QStringLiteral("GET") : method);

    Response response;
    bool answered = false;
    if (handler == handlers.constEnd()) {
        // Made with data() and not error(), because sendResponse() drops the header fields of an
        // error and Allow would be lost.
        response = Response::data("Method Not Allowed\n", QStringLiteral("text/plain; charset=utf-8"), 405,
                                  {{QStringLiteral("Allow"), allowedMethods()}});
        answered = true;
    }
    Request request;
    if (!answered && !toRequest(head, request, &why)) {
        response = Response::data((QStringLiteral("Bad Request: ") + why).toUtf8() + '\n',
                                  QStringLiteral("text/plain; charset=utf-8"), 400);
        answered = true;
    }
    if (!answered) {
        const bool takesBody = method == QLatin1String("POST") || method == QLatin1String("PUT")
            || method == QLatin1String("PATCH") || method == QLatin1String("DELETE");
        // For other methods the handler is not told of a body; it stays unread and is dealt with
        // after the handler like any other unread body.
        if (takesBody && hasBody) {
            request.bodyStream = stream;
            request.contentLength = chunked ? -1 : length;
        }
        const int fd = c.fd;
        // Looks at one byte without waiting and without taking it, so body bytes and a following
        // request stay in place. 0 means that the client has closed its side; unread bytes hide a
        // close that comes after them. The descriptor belongs to this connection only while it is
        // open, so the function must not be called after the request.
        request.clientGone = [fd] {
            char byte;
            const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            return n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
        };
        // An exception that left the worker's job would end the process, so each one becomes an
        // answer of 500.
        try {
            response = (*handler)(request);
        } catch (const std::exception &e) {
            Log::error(QStringLiteral("HttpServer"), QStringLiteral("%1 %2 failed: %3")
                                                        .arg(method, Log::escaped(request.url.path()), Log::escaped(QString::fromUtf8(e.what()))));
            response = Response::error(500, QStringLiteral("Internal Server Error"));
        } catch (...) {
            Log::error(QStringLiteral("HttpServer"), QStringLiteral("%1 %2 failed").arg(method, Log::escaped(request.url.path())));
            response = Response::error(500, QStringLiteral("Internal Server Error"));
        }
    }

    // A malformed chunk reaches the handler only as a failed read, so whatever it answered is
    // replaced by the real cause.
    if (body.malformedBody())
        response = Response::data("Bad Request: the chunked body is malformed.\n", QStringLiteral("text/plain; charset=utf-8"), 400);
    // A client waiting for "100 Continue" that never came has not sent its body; anything
    // else unread is read away when it is small, or ends the connection.
    if (hasBody && !body.finished() && (!body.sentContinueOrNeededNone() || c.broken || length > kDrainLimit)) {
        // Settled before the answer goes out, because its head has to announce the close. An
        // unread body of 3000000 bytes is above the limit of 1048576 and ends the connection; one
        // of 1000 bytes is drained after the answer.
        close = true;
        c.broken = true; // closed with care: bytes may still be arriving
    }
    if (!sendResponse(c, response, isHead, close))
        return false;
    if (close)
        return false;
    // Done after the answer, so that the client does not wait for it while its body is read away.
    if (hasBody && !body.finished() && !body.drain(kDrainLimit))
        return false;
    return !c.broken;
}

// Works through the requests of one connection on a worker thread, one after the other. On return
// the connection has been either given back to the reactor or closed, and the caller must not use
// it again.
void HttpServer::Impl::serve(std::shared_ptr<Connection> c)
{
    for (;;) {
        qsizetype end = headEnd(c->buffer);
        // A client in the middle of a page load sends its next request at once: waiting a
        // moment for it here saves the trip through the reactor. A slower one goes back.
        const auto until = Clock::now() + kKeepWorker;
        // Ends with end still below 0 when the client is slow or the buffer passes maxHeadBytes.
        // Both cases go back to the reactor, which hands an oversized buffer to a job that refuses
        // it.
        while (end < 0 && c->buffer.size() <= options.maxHeadBytes) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            pollfd p{c->fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
                break;
            char chunk[16384];
            const ssize_t n = ::recv(c->fd, chunk, sizeof chunk, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                // Emptied so that closeConnection() closes at once and does not linger for a
                // client that has gone.
                c->buffer.clear();
                closeConnection(c);
                return;
            }
            if (n > 0)
                c->buffer.append(chunk, n);
            end = headEnd(c->buffer);
        }
        if (end < 0) {
            giveBack(std::move(c));
            return;
        }
        Head head = parseHead(c->buffer.left(end), options.maxHeaderFields);
        if (end > options.maxHeadBytes) {
            // The first line feed tells which part is too long. With a limit of 8192, a first line
            // feed at 9000 gives 414 and one at 100 gives 431. Either replaces an error that
            // parseHead() found.
            const bool lineTooLong = c->buffer.indexOf('\n') > options.maxHeadBytes;
            head.errorStatus = lineTooLong ? 414 : 431;
            head.errorText = lineTooLong ? QStringLiteral("The request line is too long.") : QStringLiteral("The request head is too large.");
        }
        // What stays is the start of the body, or a next request that was sent without waiting for
        // this answer.
        c->buffer.remove(0, end);
        if (head.errorStatus) {
            sendPlain(*c, head.errorStatus, QString::fromLatin1(reasonPhrase(head.errorStatus)) + QStringLiteral(": ") + head.errorText, true);
            break;
        }
        // Once stop() is under way, no further request is begun.
        if (!serveOne(*c, head) || stopping)
            break;
        c->waitingSince = Clock::now();
        c->firstByte = c->buffer.isEmpty() ? Clock::time_point() : c->waitingSince;
    }
    closeConnection(c);
}

void HttpServer::Impl::giveBack(std::shared_ptr<Connection> c)
{
    // Both clocks start afresh, since the time spent on the last answer must not count as the
    // client's silence.
    c->waitingSince = Clock::now();
    c->firstByte = c->buffer.isEmpty() ? Clock::time_point() : c->waitingSince;
    {
        // Leaving busy and entering returned is one step under the lock, so stop() finds the
        // connection in one of the two.
        std::lock_guard lock(mutex);
        busy.erase(c.get());
        returned.push_back(std::move(c));
    }
    // The poll() under way does not cover this socket; without the wake it could go unwatched for
    // up to 200 ms.
    wake();
}

void HttpServer::Impl::closeConnection(const std::shared_ptr<Connection> &c)
{
    {
        // Taken out of busy before the descriptor is closed: the kernel may give a closed number
        // to a new socket, and stop() would then shut down the wrong one.
        std::lock_guard lock(mutex);
        busy.erase(c.get());
        --open;
    }
    // Done without the lock, because lingering may last 2 seconds.
    if (!c->buffer.isEmpty() || c->broken)
        lingerAndClose(c->fd);
    else
        ::close(c->fd);
    c->fd = -1;
}

void HttpServer::Impl::wake()
{
    // An eventfd adds up what is written, so several wakes are taken by one read.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
}

// ---- The reactor ---------------------------------------------------------------------------

void HttpServer::Impl::acceptAll()
{
    for (;;) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE) {
                // Out of descriptors: the waiting connection that has waited longest gives one back.
                std::lock_guard lock(mutex);
                if (waiting.empty())
                    return;
                ::close(waiting.front()->fd);
                waiting.pop_front();
                --open;
                continue;
            }
            return; // EAGAIN: all taken
        }
        // Without this, the last small packet of an answer could be held back until the client has
        // acknowledged the one before.
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        std::unique_lock lock(mutex);
        // At the limit a newcomer displaces the connection that has waited longest, and is turned
        // away only when none is waiting. open falls by one for the displaced connection and rises
        // again below.
        if (open >= options.maxConnections) {
            // Handed back by a worker but not yet watched: they wait for a request as well.
            for (auto &r : returned)
                waiting.push_back(std::move(r));
            returned.clear();
            if (waiting.empty()) {
                lock.unlock();
                // Every connection is being answered: refuse at once rather than queue.
                static const char kBusy[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                            "Content-Length: 20\r\nConnection: close\r\nRetry-After: 1\r\n\r\n"
                                            "Too many connections";
                // The length in the text has to match its body, "Too many connections" with 20
                // bytes; sizeof also counts the closing NUL, which is not sent. There is one
                // attempt only, since the reactor must not wait for a client.
                [[maybe_unused]] const ssize_t n = ::send(fd, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                ::close(fd);
                continue;
            }
            // The one that has waited longest for its next request makes room.
            auto oldest = std::min_element(waiting.begin(), waiting.end(), [](const auto &a, const auto &b) {
                return a->waitingSince < b->waitingSince;
            });
            ::close((*oldest)->fd);
            waiting.erase(oldest);
            --open;
        }
        auto c = std::make_shared<Connection>();
        c->fd = fd;
        c->waitingSince = Clock::now();
        waiting.push_back(std::move(c));
        ++open;
    }
}

// One round copies the waiting connections into a poll set, reads what has come, sorts the
// connections by what is due and then updates the shared lists. It polls and reads without the
// lock, which works because workers add only to returned and do not touch waiting.
void HttpServer::Impl::reactorLoop()
{
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<Connection>> polled;
    while (!stopping) {
        {
            std::lock_guard lock(mutex);
            for (auto &c : returned)
                waiting.push_back(std::move(c));
            returned.clear();
            fds.clear();
            polled.clear();
            // The order matters: slot 0 is the wake descriptor, slot 1 the listening socket, and
            // polled[i] stands at i + 2.
            fds.push_back({wakeFd, POLLIN, 0});
            fds.push_back({listenFd, POLLIN, 0});
            for (const auto &c : waiting) {
                fds.push_back({c->fd, POLLIN, 0});
                polled.push_back(c);
            }
        }
        ::poll(fds.data(), fds.size(), 200);
        if (stopping)
            break;
        if (fds[0].revents & POLLIN) {
            uint64_t count;
            // Sets the counter back to 0; otherwise each poll() would return at once.
            [[maybe_unused]] const ssize_t n = ::read(wakeFd, &count, sizeof count);
        }

        // poll() waits 200 ms at most, so timeouts are noticed on silent connections too.
        const auto now = Clock::now();
        // ready goes to the workers, expired is closed without a word, and timedOut, whose clients
        // had begun a head, is told 408 first.
        std::vector<std::shared_ptr<Connection>> ready, expired, timedOut;
        for (size_t i = 0; i < polled.size(); ++i) {
            const auto &c = polled[i];
            const short ev = fds[i + 2].revents;
            bool closed = false;
            if (ev & (POLLIN | POLLHUP | POLLERR)) {
                char chunk[16384];
                for (;;) {
                    const ssize_t n = ::recv(c->fd, chunk, sizeof chunk, 0);
                    if (n > 0) {
                        // Only the first byte of a head starts its clock. Later ones do not move
                        // it, so a client that sends a byte now and then still runs into
                        // headerTimeout.
                        if (c->buffer.isEmpty())
                            c->firstByte = now;
                        c->buffer.append(chunk, n);
                        // Enough to decide: either the head is complete within these bytes or it
                        // is too large. The rest stays in the socket.
                        if (c->buffer.size() > options.maxHeadBytes)
                            break;
                        continue;
                    }
                    if (n == 0 || (errno != EAGAIN && errno != EINTR))
                        closed = true;
                    if (n < 0 && errno == EINTR)
                        continue;
                    break;
                }
            }
            if (closed) {
                expired.push_back(c);
            } else if (headEnd(c->buffer) >= 0 || c->buffer.size() > options.maxHeadBytes) {
                ready.push_back(c);
            } else if (c->buffer.isEmpty() ? now - c->waitingSince > options.idleTimeout
                                           : now - c->firstByte > options.headerTimeout) {
                (c->buffer.isEmpty() ? expired : timedOut).push_back(c);
            }
        }

        {
            // ready connections enter busy before their jobs are queued, because a worker may be
            // done with one, and take it out again, before this thread goes on.
            std::lock_guard lock(mutex);
            auto drop = [this](const std::shared_ptr<Connection> &c) {
                waiting.remove(c);
            };
            for (const auto &c : expired)
                drop(c);
            for (const auto &c : timedOut)
                drop(c);
            for (const auto &c : ready) {
                drop(c);
                busy.insert(c.get());
            }
            // ready connections stay counted until closeConnection() lowers open for them.
            open -= static_cast<int>(expired.size() + timedOut.size());
        }
        for (const auto &c : expired)
            ::close(c->fd);
        for (const auto &c : timedOut) {
            // Told why, once, without waiting for the client to read it.
            static const char kTimeout[] = "HTTP/1.1 408 Request Timeout\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                           "Content-Length: 16\r\nConnection: close\r\n\r\nRequest Timeout\n";
            // The 16 in the text is the length of "Request Timeout" and its line feed, and has to
            // change with them.
            [[maybe_unused]] const ssize_t n = ::send(c->fd, kTimeout, sizeof kTimeout - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(c->fd);
        }
        for (auto &c : ready) {
            // The job's shared_ptr keeps the Connection alive after it has left waiting, as busy
            // holds only a raw pointer.
            auto job = [this, c] {
                if (c->buffer.size() > options.maxHeadBytes && headEnd(c->buffer) < 0) {
                    // No line feed at all means that the request line alone is over the limit,
                    // hence 414; otherwise it is the fields, and 431.
                    const bool lineDone = c->buffer.indexOf('\n') >= 0;
                    const int status = lineDone ? 431 : 414;
                    sendPlain(*c, status, QString::fromLatin1(reasonPhrase(status)), true);
                    // The bytes are of no more use, but the client may still be sending the rest
                    // of its head, so broken makes closeConnection() linger.
                    c->buffer.clear();
                    c->broken = true;
                    closeConnection(c);
                    return;
                }
                serve(c);
            };
            if (!workers->enqueue(job)) {
                static const char kBusy[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                [[maybe_unused]] const ssize_t n = ::send(c->fd, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                closeConnection(c);
            }
        }
        // Last in the round, because acceptAll() may close a waiting connection and get the same
        // descriptor number for a new one; the events of this poll() have to be dealt with before
        // that.
        if (fds[1].revents & POLLIN)
            acceptAll();
    }
}

// ---- The server ----------------------------------------------------------------------------

HttpServer::HttpServer() : d(std::make_unique<Impl>()) {}

HttpServer::~HttpServer() { stop(); }

void HttpServer::addDefaultHandler(const QString &method, Handler handler)
{
    // To be called before start(), since workers read handlers without a lock. A second handler
    // for a method replaces the first.
    d->handlers.insert(method.toUpper(), std::move(handler));
}

// Opens the socket in the caller's thread, so that a failure can be reported directly. A failure
// leaves no descriptor open and d unchanged, and start() may be tried again.
bool HttpServer::start(const Options &options, QString *errorText)
{
    auto fail = [&](const QString &why) {
        if (errorText)
            *errorText = why;
        return false;
    };
    if (d->running)
        return fail(QStringLiteral("The server is already running."));
    // QHostAddress looks up no names, so "localhost" gives a null address and is refused as well.
    const QHostAddress address(options.bindAddress);
    if (address.isNull() || !address.isLoopback())
        return fail(QStringLiteral("Refusing to listen on %1: only a loopback address is allowed.").arg(options.bindAddress));

    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(QStringLiteral("Cannot create a socket: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    // SO_REUSEADDR only: SO_REUSEPORT would let a second process bind the same port and
    // silently share its connections.
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_storage storage{};
    socklen_t length;
    if (v6) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(options.port);
        const Q_IPV6ADDR ip = address.toIPv6Address();
        std::memcpy(&a->sin6_addr, &ip, sizeof ip);
        length = sizeof *a;
    } else {
        auto *a = reinterpret_cast<sockaddr_in *>(&storage);
        a->sin_family = AF_INET;
        a->sin_port = htons(options.port);
        a->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof *a;
    }
    if (::bind(fd, reinterpret_cast<sockaddr *>(&storage), length) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        // Kept because close() may change errno.
        const int err = errno;
        ::close(fd);
        if (err == EADDRINUSE)
            return fail(QStringLiteral("Port %1 on %2 is already in use by another program.").arg(options.port).arg(options.bindAddress));
        if (err == EACCES)
            return fail(QStringLiteral("Not allowed to listen on %1 port %2.").arg(options.bindAddress).arg(options.port));
        return fail(QStringLiteral("Cannot listen on %1 port %2: %3").arg(options.bindAddress).arg(options.port)
                        .arg(QString::fromLocal8Bit(std::strerror(err))));
    }
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&storage), &length);
    // Asked of the kernel, because with options.port 0 it picks the port itself; port() then
    // returns the real number.
    d->boundPort = ntohs(v6 ? reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_port
                            : reinterpret_cast<sockaddr_in *>(&storage)->sin_port);

    d->options = options;
    // With 0, acceptAll() would find the server full before its first client.
    d->options.maxConnections = std::max(1, options.maxConnections);
    d->listenFd = fd;
    d->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    d->workers = std::make_unique<ElasticThreadPool>(static_cast<size_t>(d->options.maxConnections));
    // Still set from an earlier stop(); the new reactor would end at once.
    d->stopping = false;
    d->open = 0;
    d->running = true;
    Impl *impl = d.get();
    // Started last, so that the thread finds everything above already written.
    d->reactor = std::thread([impl] { impl->reactorLoop(); });
    return true;
}

// Follows the path of a connection: first the reactor, so that none is accepted or handed over any
// more, then the workers, then the descriptors both have used. It waits for running handlers to
// return, so a handler must not call it.
void HttpServer::stop()
{
    if (!d->running)
        return;
    // Set before the wake, so that the reactor sees it when it comes out of poll().
    d->stopping = true;
    d->wake();
    if (d->reactor.joinable())
        d->reactor.join();
    {
        // Workers are still running and may add to returned, hence the lock.
        std::lock_guard lock(d->mutex);
        for (const auto &c : d->waiting)
            ::close(c->fd);
        for (const auto &c : d->returned)
            ::close(c->fd);
        d->waiting.clear();
        d->returned.clear();
        // Connections being answered end as soon as their handler returns.
        for (Connection *c : d->busy)
            ::shutdown(c->fd, SHUT_RDWR);
    }
    d->workers.reset(); // waits for the handlers under way
    {
        // A worker may have given a connection back after the first sweep; no thread is left to
        // pick it up.
        std::lock_guard lock(d->mutex);
        for (const auto &c : d->returned)
            ::close(c->fd);
        d->returned.clear();
    }
    ::close(d->listenFd);
    ::close(d->wakeFd);
    // The descriptors are closed only after the workers have ended, because giveBack() writes to
    // wakeFd.
    d->listenFd = d->wakeFd = -1;
    d->running = false;
    d->boundPort = 0;
}

bool HttpServer::isRunning() const { return d->running; }

// 0 while the server is not running.
quint16 HttpServer::port() const { return d->boundPort; }
