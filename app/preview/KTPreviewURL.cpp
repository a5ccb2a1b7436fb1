/*
 * Builds an address in two steps, first the path relative to the root, then that path added to the
 * base segment by segment; urlForFile chains both and passes on the empty result for a path
 * outside the root.
 */
#include "app/preview/KTPreviewURL.h"

#include "platform/FilePath.h"

#include <QDir>

namespace KTPreviewURL {

std::optional<QString> relativePath(const QString &absolutePath, const QString &root)
{
    if (absolutePath.isEmpty() || root.isEmpty())
        return std::nullopt;
    const QString path = QDir::cleanPath(absolutePath);
    const QString base = QDir::cleanPath(root);
    if (path == base)
        return QStringLiteral("/");
    if (!FilePath::isInside(path, base))
        return std::nullopt;
    // Keeps the slash in front: with root "/ws", "/ws/a.php" gives "/a.php". A root of "/" ends in
    // that slash itself, so one character less is cut.
    return path.mid(base.endsWith(QLatin1Char('/')) ? base.size() - 1 : base.size());
}

QUrl urlForRelativePath(const QString &base, const QString &relativePath)
{
    // pchar of RFC 3986 minus what would change the meaning of the address.
    static const QByteArray keep = QByteArrayLiteral("!$&'()*+,;=:@");
    QByteArray encoded = base.toUtf8();
    if (encoded.endsWith('/'))
        encoded.chop(1);
    const QStringList segments = relativePath.split(QLatin1Char('/'));
    for (qsizetype i = 1; i < segments.size(); ++i) // segments[0] is before the leading "/"
        encoded += '/' + QUrl::toPercentEncoding(segments[i], keep);
    // Without a slash there is one segment and the loop adds nothing; "/" splits into two and gets
    // its slash there.
    if (segments.size() <= 1)
        encoded += '/';
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

std::optional<QUrl> urlForFile(const QString &base, const QString &absolutePath, const QString &root)
{
    const std::optional<QString> relative = relativePath(absolutePath, root);
    if (!relative)
        return std::nullopt;
    return urlForRelativePath(base, *relative);
}

QString displayString(const QUrl &url)
{
    return QString::fromUtf8(url.toEncoded(QUrl::FullyEncoded));
}

} // namespace KTPreviewURL
