#include "platform/HttpServer.h"

#include "platform/Log.h"

#include <httplib.h>

#include <QHostAddress>
#include <QMap>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

// cpp-httplib does more than we want on its own: it applies Range to every response, answers
// Range values it cannot parse with 416 before any handler runs, compresses text bodies when
// the client accepts gzip, decodes compressed request bodies, parses multipart and
// urlencoded bodies (refusing urlencoded ones above 8 KB), and sets SO_REUSEPORT so a second
// process could share our port. The request object it hands us is its own non-const local, so
// the routing hook below takes the headers that trigger this behaviour out of its sight,
// stashed under names no client can send (they begin with ':'), and the conversion puts them
// back for our handlers. The wire tests of this class pin that behaviour down.

namespace {

const std::string kRoutedKey = ":routed";
const std::string kAddedLengthKey = ":added-content-length";
const char *const kHiddenHeaders[] = {"Content-Type", "Content-Encoding", "Accept-Encoding"};
// Headers cpp-httplib appends to every request itself; a client's own come before them.
const char *const kPseudoHeaders[] = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"};
// Framing is the server's business: it derives them from the body it actually sends.
const char *const kFramingHeaders[] = {"Content-Type", "Content-Length", "Transfer-Encoding",
                                       "Connection", "Keep-Alive"};

httplib::Request &mutableRequest(const httplib::Request &req)
{
    return const_cast<httplib::Request &>(req);
}

// Connection tasks keep their thread for as long as the connection lives (keep-alive), so a
// fixed pool would let a few PHP runs or idle browser connections starve everything else.
// Ours because Debian's cpp-httplib 0.11.4 has only the fixed ThreadPool.
// This pool starts a thread whenever no idle one is waiting, up to a limit, and lets extra
// threads go after a minute without work.
class ElasticThreadPool final : public httplib::TaskQueue {
public:
    explicit ElasticThreadPool(size_t maxThreads) : m_max(std::max<size_t>(1, maxThreads)) {}
    ~ElasticThreadPool() override { shutdown(); }

    void enqueue(std::function<void()> fn) override
    {
        std::unique_lock lock(m_mutex);
        m_jobs.push_back(std::move(fn));
        if (m_jobs.size() > m_idle && m_threads < m_max) {
            ++m_threads;
            std::thread([this] { run(); }).detach();
        } else {
            m_wake.notify_one();
        }
    }

    void shutdown() override
    {
        std::unique_lock lock(m_mutex);
        m_stopping = true;
        m_wake.notify_all();
        m_done.wait(lock, [this] { return m_threads == 0; });
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            while (m_jobs.empty() && !m_stopping) {
                ++m_idle;
                const bool woken = m_wake.wait_for(lock, std::chrono::seconds(60),
                                                   [this] { return !m_jobs.empty() || m_stopping; });
                --m_idle;
                if (!woken && m_threads > kThreadsKept)
                    return leave();
            }
            if (m_jobs.empty())
                return leave(); // stopping, and every queued connection has been served
            auto job = std::move(m_jobs.front());
            m_jobs.pop_front();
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
    std::condition_variable m_wake, m_done;
    std::deque<std::function<void()>> m_jobs;
    size_t m_threads = 0;
    size_t m_idle = 0;
    bool m_stopping = false;
};

int millisecondsOf(time_t sec, time_t usec)
{
    return static_cast<int>(sec * 1000 + usec / 1000);
}

// One connection's socket as cpp-httplib's request parser reads it. Its parser takes a byte
// at a time, so reads go through a buffer, and the buffer lives as long as the connection.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(socket_t fd, int readTimeoutMs, int writeTimeoutMs, int wakeFd)
        : m_fd(fd), m_readTimeoutMs(readTimeoutMs), m_writeTimeoutMs(writeTimeoutMs), m_wakeFd(wakeFd) {}

    bool is_readable() const override { return m_begin < m_end || waitFor(POLLIN, m_readTimeoutMs); }
    bool is_writable() const override { return waitFor(POLLOUT, m_writeTimeoutMs); }

    ssize_t read(char *ptr, size_t size) override
    {
        if (m_begin == m_end) {
            if (!waitFor(POLLIN, m_readTimeoutMs))
                return -1;
            ssize_t n;
            do
                n = ::recv(m_fd, m_buffer, sizeof m_buffer, 0);
            while (n < 0 && errno == EINTR);
            if (n <= 0)
                return n;
            m_begin = 0;
            m_end = static_cast<size_t>(n);
        }
        const size_t n = std::min(size, m_end - m_begin);
        std::memcpy(ptr, m_buffer + m_begin, n);
        m_begin += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        if (!waitFor(POLLOUT, m_writeTimeoutMs))
            return -1;
        ssize_t n;
        do
            n = ::send(m_fd, ptr, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override { addressOf(&getpeername, ip, port); }
    void get_local_ip_and_port(std::string &ip, int &port) const override { addressOf(&getsockname, ip, port); }
    socket_t socket() const override { return m_fd; }

    // Between requests: true as soon as the next one begins (or the client closes, which the
    // parser then sees), false when the server stops or the connection stayed idle.
    // cpp-httplib's own wait polls 10 ms and then sleeps 1 ms, so a request that came during
    // the sleep waited for it.
    bool waitForRequest(int timeoutMs) const
    {
        if (m_begin < m_end)
            return true;
        pollfd p[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        int r;
        do
            r = ::poll(p, 2, timeoutMs);
        while (r < 0 && errno == EINTR);
        return r > 0 && !(p[1].revents & POLLIN) && p[0].revents != 0;
    }

private:
    bool waitFor(short events, int timeoutMs) const
    {
        pollfd p{m_fd, events, 0};
        int r;
        do
            r = ::poll(&p, 1, timeoutMs);
        while (r < 0 && errno == EINTR);
        return r > 0 && (p.revents & (events | POLLHUP)) && !(p.revents & POLLNVAL);
    }

    void addressOf(int (*query)(int, sockaddr *, socklen_t *), std::string &ip, int &port) const
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        ip.clear();
        port = 0;
        if (query(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        char text[INET6_ADDRSTRLEN] = {};
        if (address.ss_family == AF_INET) {
            const auto *a = reinterpret_cast<const sockaddr_in *>(&address);
            inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
            port = ntohs(a->sin_port);
        } else if (address.ss_family == AF_INET6) {
            const auto *a = reinterpret_cast<const sockaddr_in6 *>(&address);
            inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
            port = ntohs(a->sin6_port);
        }
        ip = text;
    }

    const socket_t m_fd;
    const int m_readTimeoutMs;
    const int m_writeTimeoutMs;
    const int m_wakeFd;
    char m_buffer[4096];
    size_t m_begin = 0;
    size_t m_end = 0;
};

class Server final : public httplib::Server {
public:
    Server() : m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Server() override
    {
        if (m_wakeFd >= 0)
            ::close(m_wakeFd);
    }

    socket_t listeningSocket() const { return svr_sock_; }

    // Ends every connection's wait between requests at once.
    void wakeIdleConnections()
    {
        const std::uint64_t one = 1;
        if (m_wakeFd >= 0 && ::write(m_wakeFd, &one, sizeof one) < 0) {
            // Already signalled (the counter is full): the waits end anyway.
        }
    }

private:
    // cpp-httplib's own loop, with a wait between requests that wakes on the socket.
    bool process_and_close_socket(socket_t sock) override
    {
        bool ok = false;
        {
            ConnectionStream stream(sock, millisecondsOf(read_timeout_sec_, read_timeout_usec_),
                                    millisecondsOf(write_timeout_sec_, write_timeout_usec_), m_wakeFd);
            for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
                if (!stream.waitForRequest(static_cast<int>(keep_alive_timeout_sec_ * 1000)))
                    break;
                bool closed = false;
                ok = process_request(stream, left == 1, closed, nullptr);
                if (!ok || closed)
                    break;
            }
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return ok;
    }

    const int m_wakeFd;
};

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool hasValidPercentEscapes(const std::string &s)
{
    for (size_t i = 0; i < s.size(); ++i) {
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
QByteArray escapeRawBytes(const std::string &s)
{
    QByteArray out;
    out.reserve(static_cast<qsizetype>(s.size()));
    static const char hex[] = "0123456789ABCDEF";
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

bool isValidHostHeader(const std::string &host)
{
    if (host.empty())
        return false;
    for (unsigned char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '.' || c == '-' || c == ':' || c == '[' || c == ']' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

bool isOneOf(const QString &name, const char *const *names, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (name.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

template <size_t N>
bool isOneOf(const QString &name, const char *const (&names)[N])
{
    return isOneOf(name, names, N);
}

// Takes what would make cpp-httplib alter the request or the response out of its sight.
void prepareRequest(const httplib::Request &constReq)
{
    httplib::Request &req = mutableRequest(constReq);
    req.ranges.clear();
    // Routing goes by one fixed pattern: the handlers read the target, never the decoded path
    // (a regex over a long or odd path is slow, and '.' misses decoded line breaks).
    req.path = "/";
    for (const char *name : kHiddenHeaders) {
        auto range = req.headers.equal_range(name);
        std::vector<std::pair<std::string, std::string>> stashed;
        for (auto it = range.first; it != range.second; ++it)
            stashed.emplace_back(":" + it->first, it->second);
        req.headers.erase(range.first, range.second);
        for (auto &kv : stashed)
            req.headers.emplace(std::move(kv));
    }
    // A request without Content-Length or chunked framing has no body; without this cpp-httplib
    // would wait for the connection to close.
    const bool expectsBody = req.method == "POST" || req.method == "PUT" || req.method == "PATCH"
        || req.method == "DELETE";
    if (expectsBody && !req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
        req.headers.emplace("Content-Length", "0");
        req.headers.emplace(kAddedLengthKey, "1");
    }
}

// Debian's cpp-httplib 0.11.4 has no public status_message(), so the phrases are ours.
const char *reasonPhrase(int status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return status >= 500 ? "Server Error" : "Client Error";
    }
}

QByteArray errorPage(int status, const QString &message)
{
    const QString escaped = message.toHtmlEscaped();
    return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1 %2</title>"
                          "</head><body><h1>%2</h1></body></html>\n")
        .arg(status)
        .arg(escaped)
        .toUtf8();
}

} // namespace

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

HttpServer::Response HttpServer::Response::error(int status, QString message)
{
    Response r;
    r.status = status;
    r.isError = true;
    r.errorMessage = std::move(message);
    return r;
}

struct HttpServer::Impl {
    QMap<QString, Handler> handlers;
    std::unique_ptr<Server> server;
    std::thread listener;
    std::atomic<bool> running{false};
    std::atomic<quint16> boundPort{0};
    QString serverName;

    bool toRequest(const httplib::Request &req, Request &out, QString *why) const;
    void apply(const Response &from, httplib::Response &res) const;
    void dispatch(const httplib::Request &req, httplib::Response &res) const;
    void answerPlain(httplib::Response &res, int status, const QString &text) const;
    QString allowedMethods() const;
};

bool HttpServer::Impl::toRequest(const httplib::Request &req, Request &out, QString *why) const
{
    out.method = QString::fromStdString(req.method);

    QMap<QString, qsizetype> pseudoLeft; // lower-case name -> occurrences still to come
    for (const char *name : kPseudoHeaders)
        pseudoLeft[QString::fromLatin1(name).toLower()] = static_cast<qsizetype>(req.get_header_value_count(name));
    const bool addedLength = req.has_header(kAddedLengthKey);
    out.headerFields.clear();
    for (const auto &[key, value] : req.headers) {
        QString name = QString::fromStdString(key);
        if (name.startsWith(QLatin1Char(':'))) {
            if (key == kRoutedKey || key == kAddedLengthKey)
                continue;
            name.remove(0, 1); // a header hidden from cpp-httplib
        } else if (isOneOf(name, kPseudoHeaders)) {
            if (--pseudoLeft[name.toLower()] == 0)
                continue; // the last one is cpp-httplib's own
        } else if (addedLength && name.compare(QLatin1String("Content-Length"), Qt::CaseInsensitive) == 0) {
            continue;
        }
        out.headerFields.append({name, QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()))});
    }

    const std::string &target = req.target;
    if (!hasValidPercentEscapes(target)) {
        *why = QStringLiteral("The URL holds an invalid percent-escape.");
        return false;
    }
    QByteArray text;
    if (!target.empty() && target[0] == '/') {
        std::string host = req.get_header_value("Host");
        if (host.empty())
            host = "127.0.0.1:" + std::to_string(boundPort.load());
        if (!isValidHostHeader(host)) {
            *why = QStringLiteral("The Host header is not a host name.");
            return false;
        }
        text = "http://" + QByteArray::fromStdString(host) + escapeRawBytes(target);
    } else if (target.rfind("http://", 0) == 0) {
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
    out.body = QByteArray(req.body.data(), static_cast<qsizetype>(req.body.size()));
    out.protocol = QString::fromStdString(req.version);
    return true;
}

void HttpServer::Impl::apply(const Response &from, httplib::Response &res) const
{
    int status = from.status;
    if (status < 100 || status > 999) {
        Log::error(QStringLiteral("HttpServer"), QStringLiteral("Handler answered with the invalid status %1; sending 500").arg(status));
        status = 500;
    }
    res.status = status;
    res.headers.clear();
    if (from.isError) {
        const QByteArray page = errorPage(status, from.errorMessage);
        res.set_content(page.constData(), static_cast<size_t>(page.size()), "text/html; charset=utf-8");
    } else {
        if (!from.body.isEmpty()) {
            // Sent straight from the handler's bytes: a large file is not copied once more.
            const QByteArray body = from.body;
            res.set_content_provider(static_cast<size_t>(body.size()), from.contentType.toStdString(),
                                     [body](size_t offset, size_t length, httplib::DataSink &sink) {
                                         return sink.write(body.constData() + offset, length);
                                     });
            if (from.contentType.isEmpty())
                res.headers.erase("Content-Type");
        } else if (!from.contentType.isEmpty()) {
            res.set_header("Content-Type", from.contentType.toStdString());
        }
        for (const auto &[name, value] : from.headerFields) {
            if (isOneOf(name, kFramingHeaders))
                continue;
            res.set_header(name.toStdString(), value.toStdString()); // drops values with CR or LF
        }
    }
    if (!serverName.isEmpty() && !res.has_header("Server"))
        res.set_header("Server", serverName.toStdString());
}

void HttpServer::Impl::answerPlain(httplib::Response &res, int status, const QString &text) const
{
    res.status = status;
    res.headers.clear();
    const QByteArray body = text.toUtf8() + '\n';
    res.set_content(body.constData(), static_cast<size_t>(body.size()), "text/plain; charset=utf-8");
    if (!serverName.isEmpty())
        res.set_header("Server", serverName.toStdString());
}

QString HttpServer::Impl::allowedMethods() const
{
    QStringList names = handlers.keys();
    if (handlers.contains(QStringLiteral("GET")))
        names.append(QStringLiteral("HEAD"));
    names.sort();
    return names.join(QStringLiteral(", "));
}

void HttpServer::Impl::dispatch(const httplib::Request &req, httplib::Response &res) const
{
    const QString method = QString::fromStdString(req.method);
    const auto handler = handlers.constFind(method == QLatin1String("HEAD") ? QStringLiteral("GET") : method);
    if (handler == handlers.constEnd()) {
        answerPlain(res, 405, QStringLiteral("Method Not Allowed"));
        res.set_header("Allow", allowedMethods().toStdString());
        return;
    }
    Request request;
    QString why;
    if (!toRequest(req, request, &why)) {
        answerPlain(res, 400, QStringLiteral("Bad Request: ") + why);
        return;
    }
    Response response;
    try {
        response = (*handler)(request);
    } catch (const std::exception &e) {
        QString what = QString::fromUtf8(e.what());
        what.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        Log::error(QStringLiteral("HttpServer"), QStringLiteral("%1 %2 failed: %3").arg(method, request.url.path(), what));
        response = Response::error(500, QStringLiteral("Internal Server Error"));
    } catch (...) {
        Log::error(QStringLiteral("HttpServer"), QStringLiteral("%1 %2 failed").arg(method, request.url.path()));
        response = Response::error(500, QStringLiteral("Internal Server Error"));
    }
    apply(response, res);
}

HttpServer::HttpServer() : d(std::make_unique<Impl>()) {}

HttpServer::~HttpServer() { stop(); }

void HttpServer::addDefaultHandler(const QString &method, Handler handler)
{
    d->handlers.insert(method.toUpper(), std::move(handler));
}

bool HttpServer::start(const Options &options, QString *errorText)
{
    auto fail = [&](const QString &why) {
        if (errorText)
            *errorText = why;
        return false;
    };
    if (d->running)
        return fail(QStringLiteral("The server is already running."));
    const QHostAddress address(options.bindAddress);
    if (address.isNull() || !address.isLoopback())
        return fail(QStringLiteral("Refusing to listen on %1: only a loopback address is allowed.").arg(options.bindAddress));

    d->serverName = options.serverName;
    d->server = std::make_unique<Server>();
    Server &s = *d->server;
    const size_t maxThreads = static_cast<size_t>(std::max(1, options.maxThreads));
    s.new_task_queue = [maxThreads] { return new ElasticThreadPool(maxThreads); };
    // SO_REUSEADDR only: cpp-httplib's default SO_REUSEPORT would let a second process bind
    // the same port and silently share its connections.
    s.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    s.set_tcp_nodelay(true);
    s.set_keep_alive_max_count(100);
    s.set_keep_alive_timeout(5);
    s.set_write_timeout(60, 0);

    Impl *impl = d.get();
    s.set_pre_routing_handler([impl](const httplib::Request &req, httplib::Response &res) {
        mutableRequest(req).headers.emplace(kRoutedKey, "1");
        prepareRequest(req);
        const QString method = QString::fromStdString(req.method);
        if (!impl->handlers.contains(method == QLatin1String("HEAD") ? QStringLiteral("GET") : method)) {
            impl->answerPlain(res, 405, QStringLiteral("Method Not Allowed"));
            res.set_header("Allow", impl->allowedMethods().toStdString());
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    const httplib::Server::Handler route = [impl](const httplib::Request &req, httplib::Response &res) {
        impl->dispatch(req, res);
    };
    s.Get("/", route);
    s.Post("/", route);
    s.Put("/", route);
    s.Patch("/", route);
    s.Delete("/", route);
    s.set_error_handler(httplib::Server::HandlerWithResponse(
        [impl](const httplib::Request &req, httplib::Response &res) {
            if (req.has_header(kRoutedKey))
                return httplib::Server::HandlerResponse::Unhandled; // a handler's own answer
            // cpp-httplib refused the request before routing. A Range value it cannot parse
            // is no reason to refuse a GET: the handler decides what such a Range means.
            const bool plainGet = req.method == "GET" || req.method == "HEAD";
            if (res.status == 416 && plainGet) {
                mutableRequest(req).headers.emplace(kRoutedKey, "1");
                prepareRequest(req);
                impl->dispatch(req, res);
                return httplib::Server::HandlerResponse::Handled;
            }
            impl->answerPlain(res, res.status, QString::fromLatin1(reasonPhrase(res.status)));
            return httplib::Server::HandlerResponse::Handled;
        }));
    s.set_exception_handler([impl](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        Log::error(QStringLiteral("HttpServer"), QStringLiteral("A request failed inside the server"));
        impl->answerPlain(res, 500, QStringLiteral("Internal Server Error"));
    });

    const std::string host = options.bindAddress.toStdString();
    errno = 0;
    bool bound;
    if (options.port == 0) {
        const int p = s.bind_to_any_port(host);
        bound = p > 0;
        if (bound)
            d->boundPort = static_cast<quint16>(p);
    } else {
        bound = s.bind_to_port(host, options.port);
        if (bound)
            d->boundPort = options.port;
    }
    if (!bound) {
        const int err = errno;
        d->server.reset();
        if (err == EADDRINUSE)
            return fail(QStringLiteral("Port %1 on %2 is already in use by another program.").arg(options.port).arg(options.bindAddress));
        if (err == EACCES)
            return fail(QStringLiteral("Not allowed to listen on %1 port %2.").arg(options.bindAddress).arg(options.port));
        return fail(QStringLiteral("Cannot listen on %1 port %2: %3").arg(options.bindAddress).arg(options.port)
                        .arg(err ? QString::fromLocal8Bit(std::strerror(err)) : QStringLiteral("unknown error")));
    }
    // cpp-httplib listens with a backlog of 5; a browser or a load test opens more at once.
    ::listen(s.listeningSocket(), SOMAXCONN);
    d->running = true;
    Server *server = d->server.get();
    d->listener = std::thread([server] { server->listen_after_bind(); });
    // cpp-httplib's stop() does nothing until its accept loop has begun.
    for (int i = 0; i < 5000 && !server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void HttpServer::stop()
{
    if (!d->server)
        return;
    d->server->wakeIdleConnections();
    d->server->stop();
    if (d->listener.joinable())
        d->listener.join();
    d->server.reset();
    d->running = false;
    d->boundPort = 0;
}

bool HttpServer::isRunning() const { return d->running; }

quint16 HttpServer::port() const { return d->boundPort; }
