#pragma once

// A workspace root in a fresh temporary HOME and a new runtime object of the library under
// test, with helpers that set a request up as the request router does.

#include KTPHP_TEST_HEADER

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTemporaryDir>

#include <atomic>
#include <memory>

#include <ostream>

using TestParser = KTPHP_TEST_CLASS;

// Readable failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray &b, std::ostream *os) { *os << '"' << b.toStdString() << '"'; }

// The bridge's own log line for this build: "*** ERROR: <class>: <message>".
QString bridgeLine(const QString &message);

// An HTTP request record as the router builds it.
URLRequest makeRequest(const QString &method, const QString &url,
                       const URLRequest::HeaderFields &fields = {});

// While set, the next 4096-byte nothrow allocation fails (the body stream's read buffer).
extern std::atomic<bool> gFailNextReadBuffer;

class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override;

    QString root() const { return m_root; }
    // Writes root/relativePath and answers its absolute path.
    QString put(const QString &relativePath, const QByteArray &bytes);
    // The three request fields, as the router sets them, then execute().
    bool run(const QString &scriptPath, const std::optional<URLRequest> &request,
             const std::optional<QString> &query = std::nullopt);
    // GET http://127.0.0.1:8080/<web path of the script>[?query] with a Host field.
    bool get(const QString &scriptPath, const std::optional<QString> &query = std::nullopt);
    // Only a script path, as run as script from the editor may do.
    bool runPathOnly(const QString &scriptPath);

    QByteArray output() const { return rt->resultData().value_or(QByteArrayLiteral("<absent>")); }
    QJsonObject outputJson() const;

    std::unique_ptr<TempHome> home;
    std::unique_ptr<QTemporaryDir> dir;
    std::shared_ptr<KTPHPRuntime> rt;

private:
    QString m_root;
};
