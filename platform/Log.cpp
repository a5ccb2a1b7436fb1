/*
 * Sends log output to standard error and mirrors it into every live Capture. One mutex guards the
 * stream, the list of captures and the lines they hold, so output from several threads doesn't mix
 * and captures see it in the order written.
 */
#include "platform/Log.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {
std::mutex &logMutex()
{
    // Built on first use, so logging works even from another file's static initialisers.
    static std::mutex m;
    return m;
}
std::vector<Log::Capture *> &captures()
{
    static std::vector<Log::Capture *> c;
    return c;
}
} // namespace

void Log::write(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::lock_guard lock(logMutex());
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
    // record takes no lock of its own: the mutex is already held here and isn't recursive.
    for (Capture *c : captures())
        c->record(line);
}

QString Log::escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Doubling the backslash keeps a typed \x0a, which becomes \\x0a, distinct from a real
        // line feed, which becomes \x0a.
        if (u == u'\\') {
            out += QLatin1String("\\\\");
        } else if (u < 0x20 || (u >= 0x7f && u < 0xa0) || u == 0x2028 || u == 0x2029) {
            out += u > 0xff ? QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'))
                            : QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

void Log::error(const QString &className, const QString &message)
{
    // Both values go in with one arg call, so a %2 inside className is not replaced.
    write(QStringLiteral("WQX ERROR: %1: %2").arg(className, message));
}

void Log::writeRaw(const QByteArray &bytes)
{
    std::lock_guard lock(logMutex());
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
    // The whole chunk becomes one recorded entry, whatever line ends it holds.
    for (Capture *c : captures())
        c->record(QString::fromUtf8(bytes));
}

Log::Capture::Capture()
{
    std::lock_guard lock(logMutex());
    captures().push_back(this);
}

Log::Capture::~Capture()
{
    std::lock_guard lock(logMutex());
    auto &c = captures();
    c.erase(std::remove(c.begin(), c.end(), this), c.end());
}

void Log::Capture::record(const QString &line) { m_lines.append(line); }

QStringList Log::Capture::lines() const
{
    std::lock_guard lock(logMutex());
    return m_lines;
}

bool Log::Capture::contains(const QString &text) const { return count(text) > 0; }

int Log::Capture::count(const QString &text) const
{
    std::lock_guard lock(logMutex());
    return static_cast<int>(std::count_if(m_lines.begin(), m_lines.end(),
                                          [&](const QString &l) { return l.contains(text); }));
}

void Log::Capture::clear()
{
    std::lock_guard lock(logMutex());
    m_lines.clear();
}
