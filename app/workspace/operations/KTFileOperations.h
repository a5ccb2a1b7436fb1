#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the file browser does to items of the workspace: new items, rename, duplicate, delete
// and move. No widgets: the panel's controls, its row menu, its keys and the tests all call
// these, and the panel only asks the user and shows the outcome. Every operation that puts an
// item under a name uses a primitive that fails when the name is taken, so nothing existing
// is ever replaced. Failures answer false and say why in *error.
namespace KTFileOperations {

// The first name not in `taken` (exact, case-sensitive): "name.extension", else "name 1.
// extension", "name 2.extension" and so on, the first free number winning. An empty extension
// adds no dot.
QString nonDuplicateName(const QString &name, const QString &extension, const QStringList &taken);

// The contents a new file starts with, chosen by the lower-cased extension of its name: the
// HTML page for "html" and "htm", the PHP page for "php", the style sheet for "css"; empty for
// anything else.
QByteArray newFileTemplate(const QString &name);

// Where Duplicate copies the item at path: "<base> copy.<ext>" in its folder, numbered when
// that is in `taken` (the folder's listing); a base that already ends in " copy" gets no
// second one.
QString duplicatePath(const QString &path, const QStringList &taken);

// True when path names the workspace root itself; such an item is never renamed or deleted.
bool isWorkspaceRoot(const QString &path, const QString &workspaceRoot);

// True when moving source into destinationFolder would put it onto itself (the folder it is
// in already) or inside itself; a sibling whose name begins alike ("b" into "bc") is neither.
bool movesIntoItself(const QString &source, const QString &destinationFolder);

// Makes the folder folder/name. Refuses a name that isn't one path component and fails when
// the name is taken.
bool createFolder(const QString &folder, const QString &name, QString *error);

// Makes folder/name a new file holding contents. Refuses a name that isn't one path component;
// an existing item of that name (also a dangling link) is never opened, and *nameTaken says
// so. A write that fails removes the new file again.
bool createFile(const QString &folder, const QString &name, const QByteArray &contents, QString *error,
                bool *nameTaken = nullptr);

// Gives the item at path the name newName in its folder. Refuses the workspace root, a name
// that isn't one path component and a name that is taken. The unchanged name succeeds and
// touches nothing.
bool renameItem(const QString &path, const QString &newName, const QString &workspaceRoot, QString *error);

// Copies the item at source to target: a folder with everything in it, links as links. Fails
// when target exists; a failed copy leaves nothing behind.
bool duplicateItem(const QString &source, const QString &target, QString *error);

// Removes the item at path, a folder with everything in it, never following a symbolic link:
// a link is removed, not what it points to. Refuses the workspace root.
bool deleteItem(const QString &path, const QString &workspaceRoot, QString *error);

// Moves the item at source into destinationFolder under its own name. Refuses a destination
// that is the item's own folder or lies inside the item, and never replaces an existing item.
// Across file systems the item is copied and the original removed only once the copy is
// complete; a copy that fails is removed and the original stays as it was.
bool moveItem(const QString &source, const QString &destinationFolder, QString *error);

} // namespace KTFileOperations
