/*
 * Gives tests a private home folder, a wait that keeps the event loop running, and whole-file
 * reads and writes. TempHome saves five environment variables, points them into a temporary
 * directory and puts them back in its destructor, before the member that holds the directory is
 * destroyed. The environment belongs to the whole process, so homes that overlap must end in the
 * reverse order of their creation.
 */
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {
void setOrUnset(const char *name, const QByteArray &value)
{
    // Null means the variable was not set at all; an empty value that was set is put back as
    // empty.
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}
} // namespace

TempHome::TempHome()
    : m_oldHome(qgetenv("HOME")), m_oldData(qgetenv("XDG_DATA_HOME")),
      m_oldConfig(qgetenv("XDG_CONFIG_HOME")), m_oldCache(qgetenv("XDG_CACHE_HOME")),
      m_oldRuntime(qgetenv("XDG_RUNTIME_DIR"))
{
    if (!qEnvironmentVariableIsSet("HOME"))
        m_oldHome = QByteArray();
    if (!qEnvironmentVariableIsSet("XDG_DATA_HOME"))
        m_oldData = QByteArray();
    if (!qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
        m_oldConfig = QByteArray();
    if (!qEnvironmentVariableIsSet("XDG_CACHE_HOME"))
        m_oldCache = QByteArray();
    if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        m_oldRuntime = QByteArray();
    const QString h = m_dir.path();
    QDir(h).mkpath(QStringLiteral(".local/share"));
    QDir(h).mkpath(QStringLiteral(".config"));
    QDir(h).mkpath(QStringLiteral(".cache"));
    QDir(h).mkpath(QStringLiteral("runtime"));
    // The XDG rules want the runtime folder open to its owner alone, and Qt warns about other
    // permissions.
    QFile::setPermissions(h + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", h.toUtf8());
    qputenv("XDG_DATA_HOME", (h + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (h + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (h + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", (h + QStringLiteral("/runtime")).toUtf8());
}

TempHome::~TempHome()
{
    setOrUnset("HOME", m_oldHome);
    setOrUnset("XDG_DATA_HOME", m_oldData);
    setOrUnset("XDG_CONFIG_HOME", m_oldConfig);
    setOrUnset("XDG_CACHE_HOME", m_oldCache);
    setOrUnset("XDG_RUNTIME_DIR", m_oldRuntime);
}

QString TempHome::dataHome() const { return m_dir.path() + QStringLiteral("/.local/share"); }
QString TempHome::configHome() const { return m_dir.path() + QStringLiteral("/.config"); }
QString TempHome::appData() const { return dataHome() + QStringLiteral("/Quendle"); }

bool waitUntil(const std::function<bool()> &pred, std::chrono::milliseconds timeout)
{
    // With an application object the wait handles events, so queued work can make pred() true.
    // Without one it polls every 5 ms.
    if (QCoreApplication::instance())
        return QTest::qWaitFor(pred, static_cast<int>(timeout.count()));
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        // One last try after the deadline, as pred() may have come true during the last sleep.
        if (std::chrono::steady_clock::now() > end)
            return pred();
        QTest::qSleep(5);
    }
    return true;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A file that can't be opened compares equal to an empty one; a caller that must tell them
    // apart has to check that it exists.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}
