#pragma once

#include <QString>

// The one rule for splitting an item's name into base and extension, and for telling whether a
// typed name names exactly one item. Row colours, templates and duplicate names all use it.
namespace KTItemName {

struct Parts {
    QString base;
    QString extension; // as written, without the dot; empty when the name has none
};

// The extension is what follows the last dot, unless that dot is one of the leading dots of a
// hidden name or the last character: ".htaccess" -> {".htaccess", ""}, "archive.tar.gz" ->
// {"archive.tar", "gz"}, "name." -> {"name.", ""}. joined(split(n)) == n for every name.
Parts split(const QString &name);

// base + "." + extension, or base alone when the extension is empty.
QString joined(const QString &base, const QString &extension);

// Lower-cased extension of the last path component: the key of the text kinds and templates.
QString lowerExtension(const QString &pathOrName);

// True for a name that stays one path component: not empty, not "." or "..", no "/" and no NUL.
bool isSingleComponent(const QString &name);

} // namespace KTItemName
