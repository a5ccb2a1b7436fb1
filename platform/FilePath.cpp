/*
 * Cuts and joins path strings at '/' by index; "..", links and doubled slashes are not resolved.
 */
#include "platform/FilePath.h"

namespace FilePath {

bool isInside(const QString &path, const QString &root)
{
    // startsWith() makes path at least n long and the size test catches equality, so path[n] is
    // read only when it exists.
    const qsizetype n = root.size();
    return n > 0 && path.startsWith(root)
        && (path.size() == n || root.endsWith(QLatin1Char('/')) || path[n] == QLatin1Char('/'));
}

QStringList components(const QString &path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QString lastComponent(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString deletingLastComponent(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

QString appendingComponent(const QString &dir, const QString &name)
{
    if (dir.endsWith(QLatin1Char('/')))
        return dir + name;
    return dir + QLatin1Char('/') + name;
}

bool isSingleComponent(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

ExtensionSplit splitExtension(const QString &path)
{
    // 0 when there is no slash. In "/w.d/name" the name starts at 5 and the dot is at 2, so
    // nothing is split; "a.tar.gz" splits at 5 into "a.tar" and "gz".
    const qsizetype nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot <= nameStart || dot == path.size() - 1)
        return {path, QString()};
    return {path.left(dot), path.mid(dot + 1)};
}

} // namespace FilePath
