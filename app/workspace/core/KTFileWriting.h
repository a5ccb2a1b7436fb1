#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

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

// Which version of a file is on disk, without reading it: the file itself (device and inode,
// links followed), its size and its modification and change times. Two reads that give the
// same identity saw the same bytes, unless a program wrote the same number of bytes within
// the file system's clock tick and put the times back.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const FileIdentity &) const = default;
};
// nullopt when nothing (or no regular file) is at path.
std::optional<FileIdentity> identityOf(const QString &path);

// Copies the item at source (a folder with everything in it, a file or a link) to target.
// Symbolic links are copied as links, never followed. Never replaces anything: fails when
// target exists, also when it appears meanwhile. On failure answers false, says why in *error
// and removes what the copy had made, so no half copy stays; an item it found at target is
// left alone.
bool copyItemNoReplace(const QString &source, const QString &target, QString *error = nullptr);

// Removes the item at path, a folder with everything in it. Never follows a symbolic link: a
// link is removed itself, whatever it points to, also inside the folder. On failure answers
// false and says why in *error; what was removed before the failure stays removed.
bool removeItem(const QString &path, QString *error = nullptr);

} // namespace KTFileWriting
