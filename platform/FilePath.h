#pragma once

#include <QString>
#include <QStringList>

// Path names as plain text, with '/' as the separator: the one copy of the rules that the
// server, the bridge, the preview and the workspace share. Nothing here touches the disk.
namespace FilePath {

// True when path is root or lies below it, compared whole component by component ("/w2" is
// not inside "/w"); a root with a trailing slash works as well. Never for an empty root.
bool isInside(const QString &path, const QString &root);

// The non-empty components of path ("/a//b/" gives "a", "b").
QStringList components(const QString &path);

// What follows the last '/', or the whole path when it has none.
QString lastComponent(const QString &path);
// Everything before the last '/'; empty when there is none.
QString deletingLastComponent(const QString &path);
// dir + "/" + name, without doubling a trailing slash.
QString appendingComponent(const QString &dir, const QString &name);

// The last component split at its last dot. A dot that starts the name (".htaccess") or ends
// it ("name.") splits nothing: the extension is empty and the base is the whole name. The
// extension keeps its case; the base keeps the folders in front of it.
// True for a name that stays one path component: not empty, not "." or "..", no '/' and no
// NUL. A name typed by the user must pass this before it is put after a folder's path.
bool isSingleComponent(const QString &name);

struct ExtensionSplit {
    QString base;
    QString extension;
};
ExtensionSplit splitExtension(const QString &path);

} // namespace FilePath
