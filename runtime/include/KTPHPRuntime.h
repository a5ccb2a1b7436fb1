#pragma once

// The one interface through which the app reaches a PHP runtime object. Every runtime library
// (one per PHP version) implements it with its own bridge class; the state behind it belongs
// to the library, not to the object.

#include "platform/URLRequest.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>

// The runtime libraries hide everything but their interface; these types cross the boundary.
#define KTPHP_EXPORT __attribute__((visibility("default")))

// The header lines of a response as PHP sent them, in order: name and value per line, repeated
// names kept (several Set-Cookie, Link, WWW-Authenticate lines).
using KTPHPHeaderLines = QList<QPair<QString, QString>>;

// One message that PHP logged during a run.
struct KTPHPErrorRecord {
    QString errorMessage; // the message with the workspace root's real path removed
    qint64 lineNumber = 0; // last space-separated piece as a number; 0 when it is none
    QString filePath;      // absolute path of the workspace file the message names, or ""
    bool operator==(const KTPHPErrorRecord &) const = default;
};

// A request body that could not be read, or that is longer than the run's post_max_size,
// ends a run with this failure.
class KTPHP_EXPORT KTPHPNamedFailure : public std::runtime_error {
public:
    // The name of the failure for a body longer than post_max_size; nothing of it was read.
    static constexpr const char *kBodyTooLarge = "WQRequestBodyTooLarge";

    KTPHPNamedFailure(QString name, QString reason)
        : std::runtime_error((name + QStringLiteral(": ") + reason).toStdString()),
          m_name(std::move(name)), m_reason(std::move(reason)) {}
    const QString &name() const { return m_name; }
    const QString &reason() const { return m_reason; }

private:
    QString m_name;
    QString m_reason;
};

class KTPHP_EXPORT KTPHPRuntime {
public:
    virtual ~KTPHPRuntime() = default;

    virtual void resetCookieCache() = 0;
    virtual void clearErrors() = 0;
    virtual QMap<QString, QString> cookieDataCache() const = 0;
    virtual std::optional<QByteArray> resultData() const = 0;
    virtual std::uint64_t httpStatus() const = 0;
    virtual std::optional<QString> phpStorePath() const = 0;
    virtual void configurePHPStorePath(const QString &path) = 0;
    // One run of the script (see the bridge). May throw KTPHPNamedFailure.
    virtual bool execute() = 0;
    // For the thread that runs PHP, so a page's answer waits for neither PHP's start-up nor
    // its shutdown, while every run still gets a freshly started module. A runtime without a
    // module of its own keeps these defaults.
    // - execute(), leaving the module's shutdown to finishRun(), for after the answer has gone;
    virtual bool executeAnsweringFirst() { return execute(); }
    // - the module shutdown that a run left behind (nothing when none is pending);
    virtual void finishRun() {}
    // - starts the next run's module in the last run's script folder and parks it. A run uses
    //   it only when nothing its start-up read has changed since; otherwise it is discarded.
    virtual void prestart() {}
    // Ends the run under way, from any thread, as PHP's time limit would: the script stops
    // with "Maximum execution time ... exceeded" in the error list and the run ends normally.
    // Does nothing when no run is under way.
    virtual void abort() = 0;
    virtual KTPHPHeaderLines responseHeader() const = 0;
    virtual QList<KTPHPErrorRecord> errors() const = 0;
    virtual QString phpFilePath() const = 0;
    virtual void setPhpFilePath(const std::optional<QString> &path) = 0;
    virtual std::optional<URLRequest> urlRequest() const = 0;
    virtual void setUrlRequest(const std::optional<URLRequest> &request) = 0;
    virtual std::optional<QUrl> requestedURL() const = 0;
    virtual void setRequestedURL(const std::optional<QUrl> &url) = 0;
    virtual bool isExecuting() const = 0;
    virtual void setIsExecuting(bool executing) = 0;

    // The bridge class's name ("KTPHP820Parser"), as its log lines use it.
    virtual QString className() const = 0;
    // The PHP version this runtime carries, e.g. "8.2".
    virtual QString phpVersion() const = 0;

    // The runtime object's lock of the request router: one recursive lock per runtime library,
    // so two objects of one library never run at once. Users that set request fields, run and
    // read results as one unit hold it around all three. Never the bridge's own state lock.
    virtual std::recursive_mutex &objectLock() = 0;
};
