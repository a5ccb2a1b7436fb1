#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Addresses of workspace files on the local server. Every path segment is percent-encoded on
// its own, so a file named "a#b.php", "what?.php" or "100%.php" names itself and not a
// fragment, a query or an escape.
namespace KTPreviewURL {

// "/folder/my page.php" for root + "/folder/my page.php"; "/" for the root itself; nothing
// when the path does not lie inside the root (compared segment by segment).
std::optional<QString> relativePath(const QString &absolutePath, const QString &root);

// base ("http://127.0.0.1:8080") followed by the encoded segments of relativePath.
QUrl urlForRelativePath(const QString &base, const QString &relativePath);

// Both steps; nothing when the file lies outside the root.
std::optional<QUrl> urlForFile(const QString &base, const QString &absolutePath, const QString &root);

// The form the URL field shows: every escape kept as it is.
QString displayString(const QUrl &url);

} // namespace KTPreviewURL
