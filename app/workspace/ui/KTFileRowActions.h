#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>

// What a row of the file list offers in its menu: the leading actions, then the trailing ones,
// each with its title and colour.
namespace KTFileRowActions {

enum class Action { Rename, Share, RunAsScript, Delete, Zip, Unzip, Duplicate };

// Rename, Share and, for a file, Run as script. A link or an unreadable item counts as a file.
QList<Action> leadingActions(const QString &path);
// Delete, then Zip for a folder or unZip for a file ending in ".zip" (any case), then Duplicate.
QList<Action> trailingActions(const QString &path);

QString title(Action action);
QColor colour(Action action);
// A swatch of the action's colour; Share's carries its arrow.
QIcon icon(Action action);

} // namespace KTFileRowActions
