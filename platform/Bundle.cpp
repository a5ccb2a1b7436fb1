#include "platform/Bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
QString executableDirectory()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    return QFileInfo(exe.symLinkTarget()).absolutePath();
}
} // namespace

QString Bundle::resourcesDirectory()
{
    // The executable does not move while it runs; phpStorePath asks on every call.
    static const QString directory = QDir::cleanPath(executableDirectory() + QStringLiteral("/../share/quendle"));
    return directory;
}

QString Bundle::resourcePath(const QString &relativePath)
{
    const QString path = QDir::cleanPath(resourcesDirectory() + QLatin1Char('/') + relativePath);
    return QFileInfo::exists(path) ? path : QString();
}
