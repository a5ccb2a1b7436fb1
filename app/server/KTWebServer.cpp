#include "app/server/KTWebServer.h"

#include "app/server/KTPHPParser.h"
#include "app/server/KTPHPRunner.h"
#include "app/common/KTServerAddress.h"
#include "app/workspace/core/KTWorkspaceRoot.h"
#include "platform/FilePath.h"
#include "platform/HTTPCookieStorage.h"
#include "platform/Log.h"
#include "platform/MimeTypes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>
#include <utility>

namespace {
const QString kClass = QStringLiteral("KTWebServer");
// Where the cookies that scripts set are kept.
const QUrl kCookieURL(KTServerAddress::base());

HttpServer::Response fileNotFound(const QString &what)
{
    Log::error(kClass, QStringLiteral("File resource could not be opened: %1").arg(Log::escaped(what)));
    return HttpServer::Response::error(404, QStringLiteral("File not found"));
}

using FilePath::isInside;

// ---- Static files --------------------------------------------------------------------------

HttpServer::Response rangeNotSatisfiable(quint64 size)
{
    return HttpServer::Response::data(QByteArrayLiteral("Requested range not satisfiable\n"),
                                      QStringLiteral("text/plain; charset=utf-8"), 416,
                                      {{QStringLiteral("Content-Range"), QStringLiteral("bytes */%1").arg(size)}});
}

struct ByteRange {
    enum Kind { Whole, Partial, Unsatisfiable } kind = Whole;
    quint64 first = 0;
    quint64 last = 0;
};

std::optional<quint64> decimal(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const quint64 value = text.toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

// A value that is not "<unit>=<a>-<b>" (one "=", one "-") is ignored and the whole file sent,
// so a list of ranges falls back to the whole file. The unit is not examined. Inside that
// shape: "a-" runs to the end, "-n" is the last n bytes, a last position past the end is
// clamped; positions that are not numbers, a first after the last or past the end cannot be
// satisfied.
ByteRange parseRange(const QString &value, quint64 size)
{
    const QStringList parts = value.split(QLatin1Char('='));
    if (parts.size() != 2)
        return {};
    const QStringList positions = parts[1].split(QLatin1Char('-'));
    if (positions.size() != 2)
        return {};
    const QString a = positions[0].trimmed();
    const QString b = positions[1].trimmed();
    ByteRange unsatisfiable{ByteRange::Unsatisfiable};
    if (a.isEmpty()) {
        const auto count = decimal(b);
        if (!count || *count == 0 || size == 0)
            return unsatisfiable;
        return {ByteRange::Partial, *count >= size ? 0 : size - *count, size - 1};
    }
    const auto first = decimal(a);
    if (!first || *first >= size)
        return unsatisfiable;
    quint64 last = size - 1;
    if (!b.isEmpty()) {
        const auto given = decimal(b);
        if (!given || *given < *first)
            return unsatisfiable;
        last = std::min(*given, size - 1);
    }
    return {ByteRange::Partial, *first, last};
}

struct Fd {
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

QString openedPath(int fd)
{
    char buffer[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof(buffer));
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof(buffer)))
        return QString();
    return QFile::decodeName(QByteArray(buffer, n));
}

// As web servers do: ".htaccess", ".htpasswd" and the SQLite files kept as ".ht.sqlite" are
// the site's own, never its pages.
bool isSitesOwn(const QString &path) { return FilePath::lastComponent(path).startsWith(QLatin1String(".ht")); }

// The path with every link resolved, or empty when nothing is there. Three calls whatever the
// depth, where realpath() reads each component.
QString realPathOf(const QString &path)
{
    Fd item{::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC)};
    return item.fd < 0 ? QString() : openedPath(item.fd);
}

HttpServer::Response staticFileResponse(const QString &type, const QString &path, const HttpServer::Request &request,
                                       const QString &realRoot)
{
    // Non-blocking so a named pipe in the workspace cannot hold the thread; only regular
    // files are sent.
    Fd file{::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    struct stat st;
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return fileNotFound(path);
    // What was opened must lie in the workspace, whatever links led there, and be no file of
    // the site's own under another name.
    const QString opened = openedPath(file.fd);
    if (!isInside(opened, realRoot) || isSitesOwn(opened))
        return fileNotFound(path);
    // A file is only ever read here: changing or removing one is no request a page may make.
    if (type != QLatin1String("GET") && type != QLatin1String("POST")) {
        return HttpServer::Response::data(QByteArrayLiteral("Method Not Allowed\n"), QStringLiteral("text/plain; charset=utf-8"),
                                          405, {{QStringLiteral("Allow"), QStringLiteral("GET, HEAD, POST")}});
    }

    const QString mimeType = MimeTypes::mimeTypeForExtension(QFileInfo(path).suffix());
    const quint64 size = static_cast<quint64>(st.st_size);
    quint64 first = 0;
    quint64 length = size;
    int status = 200;
    if (const auto rangeField = URLRequest::valueForHTTPHeaderField(request.headerFields, QStringLiteral("Range"))) {
        const ByteRange range = parseRange(*rangeField, size);
        if (range.kind == ByteRange::Unsatisfiable)
            return rangeNotSatisfiable(size);
        if (range.kind == ByteRange::Partial) {
            status = 206;
            first = range.first;
            length = range.last - range.first + 1;
        }
    }

    // Sent from the open file in pieces: what is checked above is what is sent.
    auto body = std::make_shared<HttpServer::FileBody>(std::exchange(file.fd, -1), first, length);
    URLRequest::HeaderFields fields;
    if (status == 206) {
        fields = {
            {QStringLiteral("Content-Range"), QStringLiteral("bytes %1-%2/%3").arg(first).arg(first + length - 1).arg(size)},
            {QStringLiteral("Content-Length"), QString::number(length)},
            {QStringLiteral("Accept-Ranges"), QStringLiteral("bytes")},
            {QStringLiteral("Content-transfer-encoding"), QStringLiteral("binary")},
        };
    }
    return HttpServer::Response::file(std::move(body), mimeType, status, std::move(fields));
}

// ---- PHP -----------------------------------------------------------------------------------

QString describe(const KTPHPHeaderLines &headers)
{
    QStringList entries;
    for (const auto &[name, value] : headers)
        entries.append(QStringLiteral("    \"%1\" = \"%2\";").arg(name, value));
    return entries.isEmpty() ? QStringLiteral("{\n}") : QStringLiteral("{\n%1\n}").arg(entries.join(QLatin1Char('\n')));
}

bool carriesBody(const QString &type)
{
    return type == QLatin1String("POST") || type == QLatin1String("PUT") || type == QLatin1String("PATCH")
        || type == QLatin1String("DELETE");
}

HttpServer::Response busy()
{
    return HttpServer::Response::error(503, QStringLiteral("PHP is busy with another run; try again when it has finished"));
}

HttpServer::Response phpResponse(const QString &type, const HttpServer::Request &request, const QUrl &mapped,
                                 const QString &path)
{
    // Before the wait for PHP, so REQUEST_TIME tells when the request came.
    const QDateTime receivedAt = QDateTime::currentDateTimeUtc();
    const std::shared_ptr<KTPHPRuntime> runtime = KTPHPParser::sharedParser();
    if (!runtime)
        return HttpServer::Response::error(503, QStringLiteral("No PHP runtime is active"));
    // A script PHP cannot read would leave the last run's status behind; answer as for a
    // static file that cannot be opened.
    if (::access(QFile::encodeName(path).constData(), R_OK) != 0)
        return fileNotFound(path);

    // Held from building the request to storing the cookies, so what is answered belongs to
    // this run. Waiting for it is bounded: a run that does not end must not gather a thread
    // for every later request. A failure thrown by execute leaves it on the way out.
    KTPHPRunner runner(runtime);
    switch (runner.lock(request.clientGone)) {
    case KTPHPRunner::Entry::Entered:
        break;
    case KTPHPRunner::Entry::Full:
        Log::error(kClass, QStringLiteral("Too many requests wait for PHP; refused: %1").arg(Log::escaped(path)));
        return busy();
    case KTPHPRunner::Entry::Abandoned:
    case KTPHPRunner::Entry::TimedOut:
        return busy(); // nobody is waiting for the answer any more
    }

    // Repeated fields join into one, as the runtime's record holds one value per name; one
    // pass, whatever the count.
    URLRequest::HeaderFields merged;
    merged.reserve(request.headerFields.size());
    QHash<QString, qsizetype> slot;
    for (const auto &[name, value] : request.headerFields) {
        const QString key = name.toLower();
        const auto it = slot.constFind(key);
        if (it == slot.constEnd()) {
            slot.insert(key, merged.size());
            merged.append({name, value});
        } else {
            const QString separator = key == QLatin1String("cookie") ? QStringLiteral("; ") : QStringLiteral(", ");
            merged[*it].second += separator + value;
        }
    }
    URLRequest record(request.url);
    record.setAllHTTPHeaderFields(std::move(merged));
    // The Cookie field stays the client's own: the store's cookies are never added to it, so
    // no local process is handed the session of another.
    record.setHTTPMethod(type);
    record.setHTTPVersion(request.protocol);
    record.setReceivedAt(receivedAt);
    if (carriesBody(type)) {
        if (request.bodyStream)
            record.setHTTPBodyStream(request.bodyStream); // PHP reads it as it needs it
        else
            record.setHTTPBody(QByteArray());
    }

    bool ran = false;
    try {
        ran = runner.run(path, mapped, record);
    } catch (const KTPHPNamedFailure &failure) {
        if (failure.name() != QLatin1String(KTPHPNamedFailure::kBodyTooLarge))
            throw;
        Log::error(kClass, QStringLiteral("%1: %2").arg(failure.reason(), Log::escaped(path)));
        return HttpServer::Response::error(413, failure.reason());
    }
    if (!ran) {
        if (!runtime->phpStorePath())
            return HttpServer::Response::error(503, QStringLiteral("PHP has no workspace folder yet"));
        if (!QFileInfo::exists(path))
            return fileNotFound(path);
        return busy(); // a run as script holds the library
    }

    const KTPHPHeaderLines &headers = runner.responseHeader();
    const std::optional<QByteArray> &output = runner.resultData();
    const quint64 status = runner.httpStatus();
    // A run started by someone who does not take this lock would be writing these results.
    if (runner.otherRunWasExecuting())
        return busy();
    if (status < 100 || status > 999) {
        Log::error(kClass, QStringLiteral("PHP ended without a response: %1").arg(path));
        return HttpServer::Response::error(500, QStringLiteral("The script could not be run"));
    }

    QString contentType;
    bool haveContentType = false;
    URLRequest::HeaderFields extra;
    // Every line goes out as PHP sent it, repeats kept; of the content types the last wins.
    for (const auto &[name, value] : headers) {
        if (name.toLower() == QLatin1String("content-type")) {
            contentType = value;
            haveContentType = true;
        } else {
            extra.append({name, value});
        }
    }
    if (!haveContentType)
        Log::error(kClass, QStringLiteral("No content type found in: %1").arg(describe(headers)));

    HttpServer::Response response = HttpServer::Response::data(output.value_or(QByteArray()), contentType,
                                                               static_cast<int>(status), std::move(extra));
    for (const QNetworkCookie &cookie : HTTPCookieStorage::cookiesWithResponseHeaderFields(headers, kCookieURL))
        HTTPCookieStorage::shared().setCookie(cookie);
    return response;
}
} // namespace

HttpServer::Handler serverRequestHandler(const QString &method)
{
    return [method](const HttpServer::Request &request) { return KTWebServer::handleRequestWithType(method, request); };
}

QUrl KTWebServer::transformedURL(const QUrl &url)
{
    return transformedURLInRoot(url, KTWorkspaceRoot::phpStorePath());
}

QUrl KTWebServer::transformedURLInRoot(const QUrl &url, const QString &root)
{
    auto unsupported = [&] {
        Log::error(kClass, QStringLiteral("ENCOUNTERED UNSUPPORTED URL THAT CANNOT BE TRANSFORMED: %1").arg(Log::escaped(url.toString())));
        return url;
    };
    if (url.isLocalFile() || url.scheme() == QLatin1String("file"))
        return unsupported();
    const QString host = url.host();
    if (host != QLatin1String("127.0.0.1") && host != QLatin1String("localhost"))
        return unsupported();
    const QString path = url.path(QUrl::FullyDecoded);
    if (path.contains(QChar(0)))
        return unsupported(); // no file name holds a NUL

    QString full = root;
    if (!path.isEmpty())
        full += (path.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + path;
    full = QDir::cleanPath(full);
    if (QFileInfo(full).isDir())
        full += QStringLiteral("/index.php");

    QUrl mapped = QUrl::fromLocalFile(full);
    // The query goes along as the client encoded it, so PHP decodes it once: an escaped "&",
    // "=" or "+" stays part of its value.
    if (url.hasQuery())
        mapped.setQuery(url.query(QUrl::FullyEncoded), QUrl::TolerantMode);
    return mapped;
}

HttpServer::Response KTWebServer::handleRequestWithType(const QString &type, const HttpServer::Request &request)
{
    // Which of two hosts a request meant cannot be told; PHP would see both in HTTP_HOST.
    const auto hosts = std::count_if(request.headerFields.cbegin(), request.headerFields.cend(), [](const auto &field) {
        return field.first.compare(QLatin1String("Host"), Qt::CaseInsensitive) == 0;
    });
    if (hosts > 1)
        return HttpServer::Response::error(400, QStringLiteral("Bad Request: more than one Host field"));

    const QString root = QDir::cleanPath(KTWorkspaceRoot::phpStorePath());
    const QUrl mapped = transformedURLInRoot(request.url, root);
    if (!mapped.isLocalFile())
        return fileNotFound(mapped.toString());
    const QString path = mapped.toLocalFile();
    // cleanPath has resolved "." and ".."; what climbs out of the root is not served, nor what
    // a link inside the root leads to outside it. A missing item is a 404 on either way.
    if (!isInside(path, root))
        return fileNotFound(path);
    if (isSitesOwn(path))
        return fileNotFound(path);
    const QString realRoot = realPathOf(root);
    if (QFileInfo(path).suffix() == QLatin1String("php")) {
        const QString real = realPathOf(path);
        if (!isInside(real, realRoot) || isSitesOwn(real))
            return fileNotFound(path);
        return phpResponse(type, request, mapped, path);
    }
    return staticFileResponse(type, path, request, realRoot); // checks what it opened
}
