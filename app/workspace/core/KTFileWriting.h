#pragma once

#include <QByteArray>
#include <QString>

// Writing user files so that nothing is ever left half-written or silently replaced.
namespace KTFileWriting {

// Replaces the content of the existing file at path with bytes. The new content goes to a
// temporary file beside the real one, which then takes its place in one rename: a crash at
// any moment leaves the old content or the new one. A symbolic link is followed to the file
// it names (the link stays a link); the file keeps its permission bits. Refuses a path where
// no file exists (it is not re-created). On failure answers false and says why in *error.
bool replaceFileContents(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// The file a path names once every symbolic link on its last component is followed; empty
// when a link leads nowhere (dangling, or a loop).
QString resolvedFilePath(const QString &path);

// Copies the item at source (a folder with everything in it, a file or a link) to target.
// Never replaces anything: fails at once when target exists. On failure answers false and
// says why in *error; what was copied before the failure stays.
bool copyItemNoReplace(const QString &source, const QString &target, QString *error = nullptr);

} // namespace KTFileWriting
