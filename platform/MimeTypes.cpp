/*
 * Maps file-name extensions to MIME types, asking the system database once per extension and
 * remembering the answer in a mutex-guarded cache, with fixed fallbacks on top.
 */
#include "platform/MimeTypes.h"

#include <QHash>
#include <QMimeDatabase>

#include <mutex>

QString MimeTypes::preferredMimeTypeForExtension(const QString &extension)
{
    if (extension.isEmpty())
        return QString();
    // Every static file answer asks; the database lookup is far dearer than the cache.
    static std::mutex mutex;
    static QHash<QString, QString> cache;
    {
        std::lock_guard lock(mutex);
        const auto it = cache.constFind(extension);
        if (it != cache.constEnd())
            return *it;
    }
    // Runs unlocked so that a slow lookup doesn't hold up other threads; two may look up the same
    // extension, and the second insert just overwrites the first.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    const QString name = type.isValid() && !type.isDefault() ? type.name() : QString();
    std::lock_guard lock(mutex);
    if (cache.size() > 4096)
        cache.clear();
    // Empty answers are cached too, which spares unknown extensions a repeated lookup.
    cache.insert(extension, name);
    return name;
}

QString MimeTypes::mimeTypeForExtension(const QString &extension)
{
    const QString preferred = preferredMimeTypeForExtension(extension);
    if (!preferred.isEmpty())
        return preferred;
    if (extension == QLatin1String("css"))
        return QStringLiteral("text/css; charset=utf-8");
    if (extension == QLatin1String("js"))
        return QStringLiteral("application/javascript; charset=utf-8");
    return QStringLiteral("text/html; charset=utf-8");
}
