/*
 * Creates, renames, duplicates, deletes and moves items on disk, and works out names and starting
 * contents for new ones. The naming helpers compute from the path and listing they are given and
 * touch no disk; creating and renaming then use system calls that fail on an existing name, so a
 * stale listing ends in an error, not in a lost file. Rename and delete first compare the path
 * with the workspace root. Move tries a plain rename and turns to copy and remove only between
 * file systems.
 */
#include "app/workspace/operations/KTFileOperations.h"

#include "app/workspace/core/KTFileListing.h"
#include "app/workspace/core/KTFileWriting.h"
#include "platform/FileDescriptor.h"
#include "platform/FilePath.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

QString errnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// An empty parent is read as "/", so paths are expected to be absolute.
QString folderOf(const QString &path)
{
    const QString folder = FilePath::deletingLastComponent(path);
    return folder.isEmpty() ? QStringLiteral("/") : folder;
}

QString lastComponent(const QString &path) { return FilePath::lastComponent(path); }

QString inFolder(const QString &folder, const QString &name) { return FilePath::appendingComponent(folder, name); }

// Runs before a name is joined to a folder, so that a name with several components cannot put the
// item somewhere else.
bool checkName(const QString &name, QString *error)
{
    if (FilePath::isSingleComponent(name))
        return true;
    setError(error, name.isEmpty() ? QStringLiteral("The name is empty")
                                   : QStringLiteral("\u201C%1\u201D is not a name of one item").arg(name));
    return false;
}

QString withExtension(const QString &base, const QString &extension)
{
    return extension.isEmpty() ? base : base + QLatin1Char('.') + extension;
}

// rename(2) replaces a file or an empty folder at the target without a word; this fails.
bool renameNoReplace(const QString &from, const QString &to, int *errorNumber)
{
    // The kernel tests the target and renames in one step, leaving no gap in which another program
    // could take the name.
    if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD, QFile::encodeName(to).constData(),
                    RENAME_NOREPLACE) == 0)
        return true;
    *errorNumber = errno;
    return false;
}

// The page is held in parts so that the PHP template can insert its lines between the script tag
// and the closing body tag.
const char kHtmlHead[] =
    "<!doctype html>\n"
    "\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "  <meta charset=\"utf-8\">\n"
    "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "\n"
    "  <title>New HTML5 file</title>\n"
    "  <meta name=\"description\" content=\"A simple new HTML5 file for new projects.\">\n"
    "  <meta name=\"author\" content=\"Your name\">\n"
    "\n"
    "  <link rel=\"icon\" href=\"/favicon.ico\">\n"
    "  <link rel=\"icon\" href=\"/favicon.svg\" type=\"image/svg+xml\">\n"
    "  <link rel=\"apple-touch-icon\" href=\"/apple-touch-icon.png\">\n"
    "\n"
    "  <link rel=\"stylesheet\" href=\"css/styles.css?v=1.0\">\n"
    "\n"
    "</head>\n"
    "\n"
    "<body>\n"
    "  <!-- your content here... -->\n"
    "  <script src=\"js/scripts.js\"></script>\n";
const char kPhpLines[] =
    "<?\n"
    "echo \"hello world\";\n"
    "?>\n";
const char kHtmlTail[] =
    "</body>\n"
    "</html>";
const char kCss[] =
    "html,body {\n"
    "\tmargin: 0px 0px 0px 0px;\n"
    "\tpadding: 0px 0px 0px 0px;\n"
    "\tbackground: #ffffff;\n"
    "\tfont-family: Helvetica, Arial, sans-serif;\n"
    "\tfont-weight: 100;\n"
    "}";

} // namespace

namespace KTFileOperations {

QString nonDuplicateName(const QString &name, const QString &extension, const QStringList &taken)
{
    // With "a.txt" and "a 1.txt" taken, the result is "a 2.txt". The loop ends because the list is
    // finite.
    QString candidate = withExtension(name, extension);
    for (qint64 n = 1; taken.contains(candidate); ++n)
        candidate = withExtension(name + QLatin1Char(' ') + QString::number(n), extension);
    return candidate;
}

QByteArray newFileTemplate(const QString &name)
{
    const QString ext = KTFileListing::extensionOf(name);
    // The first part is made a QByteArray because two plain character arrays cannot be joined with
    // +.
    if (ext == QLatin1String("html") || ext == QLatin1String("htm"))
        return QByteArray(kHtmlHead) + kHtmlTail;
    if (ext == QLatin1String("php"))
        return QByteArray(kHtmlHead) + kPhpLines + kHtmlTail;
    if (ext == QLatin1String("css"))
        return QByteArray(kCss);
    return QByteArray();
}

QString duplicatePath(const QString &path, const QStringList &taken)
{
    // "notes.txt" becomes "notes copy.txt", and duplicating that gives "notes copy 1.txt" when the
    // listing holds it. A base ending in a number gets the suffix again: "notes copy 1.txt" leads
    // to "notes copy 1 copy.txt".
    FilePath::ExtensionSplit parts = FilePath::splitExtension(lastComponent(path));
    if (!parts.base.endsWith(QLatin1String(" copy")))
        parts.base += QLatin1String(" copy");
    return inFolder(folderOf(path), nonDuplicateName(parts.base, parts.extension, taken));
}

bool isWorkspaceRoot(const QString &path, const QString &workspaceRoot)
{
    // Compares text after tidying: "/w/a/.." equals "/w", but links are not resolved, so both
    // paths must be spelled through the same folders.
    return QDir::cleanPath(path) == QDir::cleanPath(workspaceRoot);
}

bool movesIntoItself(const QString &source, const QString &destinationFolder)
{
    // Tests the path the item would get. "/w/a" into "/w" gives "/w/a", the item itself; into
    // "/w/a/b" it gives "/w/a/b/a", inside it. "/w/b" into "/w/bc" gives "/w/bc/b", which is
    // outside.
    return FilePath::isInside(QDir::cleanPath(inFolder(destinationFolder, lastComponent(source))),
                              QDir::cleanPath(source));
}

bool createFolder(const QString &folder, const QString &name, QString *error)
{
    if (!checkName(name, error))
        return false;
    // Makes one level only, so the parent must exist. The process's umask narrows the mode.
    if (::mkdir(QFile::encodeName(inFolder(folder, name)).constData(), 0777) != 0) {
        setError(error, errnoText(errno));
        return false;
    }
    return true;
}

bool createFile(const QString &folder, const QString &name, const QByteArray &contents, QString *error,
                bool *nameTaken)
{
    // Cleared first, so a refused name or any other failure is not mistaken for a taken one.
    if (nameTaken)
        *nameTaken = false;
    if (!checkName(name, error))
        return false;
    const QByteArray path = QFile::encodeName(inFolder(folder, name));
    // O_EXCL makes the test for an existing item and the creation one step, and does not follow a
    // link in the last component.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (nameTaken)
            *nameTaken = errno == EEXIST;
        setError(error, errnoText(errno));
        return false;
    }
    bool ok = FileDescriptor::writeAll(fd, contents.constData(), static_cast<size_t>(contents.size()));
    // Saved at once, because the close and unlink below may change errno.
    int e = ok ? 0 : errno;
    // Some file systems report a failed write only on close. An earlier write error is kept, since
    // it is the cause.
    if (::close(fd) != 0 && ok) {
        ok = false;
        e = errno;
    }
    // Reached only after O_EXCL made a new file, so the unlink is aimed at this call's own partial
    // file and not at an older item.
    if (!ok) {
        ::unlink(path.constData());
        setError(error, errnoText(e));
    }
    return ok;
}

bool renameItem(const QString &path, const QString &newName, const QString &workspaceRoot, QString *error)
{
    if (isWorkspaceRoot(path, workspaceRoot)) {
        setError(error, QStringLiteral("The workspace folder itself cannot be renamed"));
        return false;
    }
    if (!checkName(newName, error))
        return false;
    // Without this shortcut the rename would find the item's own name taken and fail with EEXIST.
    if (newName == lastComponent(path))
        return true;
    int e = 0;
    if (!renameNoReplace(path, inFolder(folderOf(path), newName), &e)) {
        setError(error, errnoText(e));
        return false;
    }
    return true;
}

bool duplicateItem(const QString &source, const QString &target, QString *error)
{
    return KTFileWriting::copyItemNoReplace(source, target, error);
}

bool deleteItem(const QString &path, const QString &workspaceRoot, QString *error)
{
    // Has to come before the removal, which takes a folder's whole contents.
    if (isWorkspaceRoot(path, workspaceRoot)) {
        setError(error, QStringLiteral("The workspace folder itself cannot be deleted"));
        return false;
    }
    return KTFileWriting::removeItem(path, error);
}

bool moveItem(const QString &source, const QString &destinationFolder, QString *error)
{
    const QString target = inFolder(destinationFolder, lastComponent(source));
    // Comes first so the user gets this message and not the bare system error a rename would give.
    if (movesIntoItself(source, destinationFolder)) {
        setError(error, QStringLiteral("An item cannot be moved onto itself or into itself"));
        return false;
    }
    int e = 0;
    if (renameNoReplace(source, target, &e))
        return true;
    // Only EXDEV leads on to copying; a taken name or a missing permission is reported as it is.
    if (e != EXDEV) {
        setError(error, errnoText(e));
        return false;
    }
    // Another file system: the original goes only once its copy is whole.
    QString why;
    // The copy does its own no-replace check, so a name taken since the rename attempt still makes
    // it fail.
    if (!KTFileWriting::copyItemNoReplace(source, target, &why)) {
        setError(error, QStringLiteral("Copying to the other file system failed, the original is unchanged: %1").arg(why));
        return false;
    }
    // A failure here answers false although the target is complete. Both the copy and what is left
    // of the original then exist, and a retry would find the name taken.
    if (!KTFileWriting::removeItem(source, &why)) {
        setError(error, QStringLiteral("Copied, but the original could not be removed completely: %1").arg(why));
        return false;
    }
    return true;
}

} // namespace KTFileOperations
