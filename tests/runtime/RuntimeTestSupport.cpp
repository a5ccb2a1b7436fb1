/*
 * Gives the runtime tests their shared setup and the ways to start a script. SetUp() makes a
 * temporary home, a store folder and a runtime object; put() fills the folder, and run() or
 * runPathOnly() loads the request fields into that object and executes it. get() is run() with a
 * request built by makeRequest(). Results are read back from the same object, which lasts for the
 * whole test.
 */
#include "RuntimeTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

#include <cstdlib>
#include <new>

std::atomic<bool> gFailNextReadBuffer{false};

// Replaces the global nothrow array allocation (a replaceable function, taken by the runtime
// library too), so that a test can make the body's read buffer unavailable.
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    // The size is tested first, so allocations of other sizes leave the flag set. exchange()
    // clears it in the same step, so one setting fails one allocation even with several threads.
    if (size == 4096 && gFailNextReadBuffer.exchange(false))
        return nullptr;
    // malloc(0) may return null, which a nothrow caller would take for a failure, so zero bytes
    // become one.
    return std::malloc(size ? size : 1);
}

QString bridgeLine(const QString &message)
{
    return QStringLiteral("*** ERROR: %1: %2").arg(QStringLiteral(KTPHP_TEST_CLASS_NAME), message);
}

URLRequest makeRequest(const QString &method, const QString &url, const URLRequest::HeaderFields &fields)
{
    URLRequest r{QUrl(url)};
    r.setHTTPMethod(method);
    for (const auto &f : fields)
        r.setValueForHTTPHeaderField(f.second, f.first);
    return r;
}

void RuntimeTest::SetUp()
{
    home = std::make_unique<TempHome>();
    dir = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(dir->isValid());
    // canonicalFilePath() is empty for a path that does not exist, so it resolves the folder
    // already made and the new name is appended afterwards.
    m_root = QFileInfo(dir->path()).canonicalFilePath() + QStringLiteral("/filestore");
    ASSERT_TRUE(QDir().mkpath(m_root));
    rt = TestParser::init();
    rt->configurePHPStorePath(m_root);
}

QString RuntimeTest::put(const QString &relativePath, const QByteArray &bytes)
{
    const QString path = m_root + QLatin1Char('/') + relativePath;
    EXPECT_TRUE(writeFile(path, bytes)) << path.toStdString();
    return path;
}

bool RuntimeTest::run(const QString &scriptPath, const std::optional<URLRequest> &request,
                      const std::optional<QString> &query)
{
    QUrl file = QUrl::fromLocalFile(scriptPath);
    if (query)
        file.setQuery(*query);
    rt->setUrlRequest(request);
    rt->setPhpFilePath(scriptPath);
    rt->setRequestedURL(file);
    return rt->execute();
}

bool RuntimeTest::get(const QString &scriptPath, const std::optional<QString> &query)
{
    // The script must lie under m_root, whose length is cut off: with root /tmp/x/filestore,
    // /tmp/x/filestore/slow/steps.php becomes /slow/steps.php.
    QString url = QStringLiteral("http://127.0.0.1:8080") + scriptPath.mid(m_root.size());
    if (query)
        url += QLatin1Char('?') + *query;
    return run(scriptPath, makeRequest(QStringLiteral("GET"), url, {{QStringLiteral("Host"), QStringLiteral("127.0.0.1:8080")}}), query);
}

bool RuntimeTest::runPathOnly(const QString &scriptPath)
{
    rt->setUrlRequest(std::nullopt);
    rt->setRequestedURL(std::nullopt);
    rt->setPhpFilePath(scriptPath);
    return rt->execute();
}

QJsonObject RuntimeTest::outputJson() const
{
    QJsonParseError err{};
    // On a parse error the expectation records the failure but does not stop, and the caller gets
    // an empty object.
    const QJsonDocument doc = QJsonDocument::fromJson(output(), &err);
    EXPECT_EQ(err.error, QJsonParseError::NoError) << output().toStdString();
    return doc.object();
}
