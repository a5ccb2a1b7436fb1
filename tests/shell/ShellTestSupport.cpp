/*
 * Fetches pages over HTTP and runs the built Quendle program as a child process, so that tests can
 * look at it from outside. A QuendleProcess gets its whole setup in the constructor, with an
 * environment that points into the given TempHome; start() then launches it, and stop(), also
 * called by the destructor, ends it. httpGet() turns Qt's asynchronous reply into a plain value by
 * waiting on the event loop.
 */
#include "tests/shell/ShellTestSupport.h"

#include "tests/support/TestSupport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcessEnvironment>

HttpAnswer httpGet(const QString &url, int timeoutMs)
{
    QNetworkAccessManager nam;
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = nam.get(request);
    // The extra second lets the request's own timeout act first: with 10000 ms, this wait lasts up
    // to 11000. A refused connection also counts as finished, and its missing status attribute
    // converts to 0.
    waitUntil([&] { return reply->isFinished(); }, std::chrono::milliseconds(timeoutMs + 1000));
    HttpAnswer answer;
    if (reply->isFinished()) {
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
        answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    }
    reply->deleteLater();
    return answer;
}

QuendleProcess::QuendleProcess(const TempHome &home) : m_process(std::make_unique<QProcess>())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("TMPDIR"));
    env.insert(QStringLiteral("HOME"), home.home());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.dataHome());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.configHome());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.home() + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.home() + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_process->setProcessEnvironment(env);
    m_process->setProgram(QStringLiteral(QUENDLE_BUILD_DIR "/bin/Quendle"));
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    // Standard output is thrown away; standard error stays on its pipe for errorOutput().
    m_process->setStandardOutputFile(QProcess::nullDevice());
}

QuendleProcess::~QuendleProcess() { stop(); }

bool QuendleProcess::start(const QStringList &arguments)
{
    m_process->setArguments(arguments);
    m_process->start();
    return m_process->waitForStarted(10000);
}

int QuendleProcess::waitForExit(int timeoutMs)
{
    // waitForFinished() also returns false for a process that has already ended, so the state is
    // checked first.
    if (m_process->state() != QProcess::NotRunning && !m_process->waitForFinished(timeoutMs))
        return -1;
    // A crash gives -1 as well, since its exit code means nothing.
    return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
}

bool QuendleProcess::isRunning() const { return m_process->state() == QProcess::Running; }

QString QuendleProcess::errorOutput()
{
    // Each read returns just the new bytes. Decoding the whole buffer keeps a character split
    // between two reads intact.
    m_stderr += m_process->readAllStandardError();
    return QString::fromUtf8(m_stderr);
}

void QuendleProcess::stop()
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    m_process->terminate();
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}
