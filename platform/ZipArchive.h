#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// Zip archives, written and read entry by entry with minizip. Neither direction follows a
// symbolic link or replaces an existing item. Entry names are paths with "/" between
// components, written in UTF-8 with the format's UTF-8 flag; entry dates are local time in the
// format's two-second steps.
namespace ZipArchive {

// An archive file claimed for writing. create() makes the file and fails when any item (even a
// dangling link) is at the path, so two requests for one archive can't both write it. Until
// finish() succeeds, the destructor removes the file: a failed or abandoned archive leaves
// nothing behind. One thread at a time.
class NewArchive {
public:
    // *taken (when given) tells a refusal because the name is taken from other failures.
    static std::unique_ptr<NewArchive> create(const QString &path, QString *error, bool *taken = nullptr);
    ~NewArchive();
    NewArchive(const NewArchive &) = delete;
    NewArchive &operator=(const NewArchive &) = delete;

    QString path() const { return m_path; }

    // Adds everything below folder, hidden items included, named relative to folder: each
    // regular file (read in pieces, deflated) and each empty folder (a folder entry "name/").
    // Symbolic links and special files are left out and listed in *skipped ("name (reason)").
    // A file that cannot be read or an entry that cannot be written fails the whole archive.
    bool addFolderContents(const QString &folder, QStringList *skipped, QString *error);
    // Writes the central directory and closes the file; afterwards the archive stays.
    bool finish(QString *error);

private:
    struct State;
    explicit NewArchive(std::unique_ptr<State> state, const QString &path);
    std::unique_ptr<State> m_state;
    QString m_path;
};

// Unpacks every entry of the archive into folder, which must exist, creating sub-folders as
// entries need them. Never writes outside folder and never replaces: an entry whose name is
// absolute or has a ".." component ("\" counts as "/"), a symbolic link or other special
// entry, an encrypted entry, and an entry whose name is already taken are not written and are
// listed in *skipped ("name (reason)"). Names without the UTF-8 flag are read as UTF-8 when
// they are valid UTF-8, else as code page 437. Files get the entry's date. An archive that
// cannot be opened, or an entry that cannot be read or fails its checksum, stops the work:
// false with the reason; the failed file is removed, the files written before it stay.
// *entries (when given) counts the archive's entries.
bool extractAll(const QString &archivePath, const QString &folder, QStringList *skipped, QString *error,
                int *entries = nullptr);

} // namespace ZipArchive
