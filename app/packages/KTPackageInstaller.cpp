/*
 * Installs a zip archive as one folder in the workspace, so that the folder shows up complete or
 * not at all. installPackageAndShowAlerts runs on the main thread: it marks the package as
 * running, covers a window and hands installPackage to the background queue, then comes back to
 * the main queue to report the outcome. installPackage does the file work in a hidden staging
 * folder and ends with a single rename. The set of running packages has no lock, so it must be
 * read and changed on the main thread only.
 */
#include "app/packages/KTPackageInstaller.h"

#include "app/workspace/core/KTWorkspaceRoot.h"
#include "app/workspace/ui/KTFileTableViewController.h"
#include "platform/Alert.h"
#include "platform/Bundle.h"
#include "platform/BusyOverlay.h"
#include "platform/Dispatch.h"
#include "platform/FileDescriptor.h"
#include "platform/FilePath.h"
#include "platform/Log.h"
#include "platform/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace KTPackageInstaller {

namespace {

// The log lines name the screen that offers the installers.
const QString kClassName = QStringLiteral("KTSettingsViewController");
constexpr int kPasswordLength = 16;

QString errnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

// Callers may pass a null error when they don't want the reason.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// lstat doesn't follow links, so a dangling link with the package's name also counts as an
// existing item.
bool itemExists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Sixteen characters of 96 random bits, from an alphabet that needs no quoting in PHP.
QString generatePassword()
{
    // Three 32-bit words are 12 bytes, and base64 turns every 3 bytes into 4 characters. That
    // gives exactly 16, with no "=" padding, and left() cuts nothing off.
    quint32 words[3];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray bytes(reinterpret_cast<const char *>(words), sizeof words);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding).left(kPasswordLength));
}

bool writePasswordFile(const QString &folder, const QString &password, QString *error)
{
    const QString path = FilePath::appendingComponent(folder, QLatin1String(kPasswordFileName));
    // O_EXCL makes the open fail when the name is already taken, even by a link. Passing the mode
    // here means the file is never open to other users, not even before the password is written.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        setError(error, QStringLiteral("cannot create %1: %2").arg(QLatin1String(kPasswordFileName), errnoText(errno)));
        return false;
    }
    // A PHP file, so a request for it prints nothing.
    const QByteArray text = "<?php\n$password = '" + password.toLatin1() + "';\n";
    bool ok = FileDescriptor::writeAll(fd, text.constData(), static_cast<std::size_t>(text.size()));
    // close stands first in the expression so that the descriptor is released even after a failed
    // write. Its own result counts too, because some file systems report a write error only at
    // close.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        setError(error, QStringLiteral("cannot write %1").arg(QLatin1String(kPasswordFileName)));
        ::unlink(QFile::encodeName(path).constData());
    }
    return ok;
}

// Holds the itemName of each install in progress. installPackageAndShowAlerts inserts the name
// before it dispatches the work and removes it back on the main queue.
QSet<QString> &running()
{
    static QSet<QString> items;
    return items;
}

// Tries feedback, then its parent, then the file browser, and stops at the first one that has an
// overlay. The result is null when none has; otherwise it is the window, in a QPointer because
// that window may be destroyed before the install ends.
QPointer<QWidget> presentOverlay(QWidget *feedback)
{
    QWidget *candidates[] = {feedback, feedback ? feedback->parentWidget() : nullptr,
                             KTFileTableViewController::sharedController()};
    for (QWidget *w : candidates) {
        if (BusyOverlay *overlay = BusyOverlay::of(w)) {
            overlay->presentBusyOverlay(QStringLiteral("Installing Package..."));
            return w->window();
        }
    }
    return nullptr;
}

} // namespace

const QList<Package> &packages()
{
    // The second field must equal the single top folder inside the archive, while the third only
    // names the zip. For WordPress, "wordpress650.zip" has to unpack to "wordpress", or
    // installPackage refuses it.
    static const QList<Package> list = {
        {QStringLiteral("WordPress"), QStringLiteral("wordpress"), QStringLiteral("wordpress650"),
         QStringLiteral("WordPress already installed!"),
         QStringLiteral("Please rename, move or delete WordPress before re-installing."), false},
        {QStringLiteral("phpMyAdmin"), QStringLiteral("phpMyAdmin-4.9.7"), QStringLiteral("phpMyAdmin-4.9.7"),
         QStringLiteral("PhpMyAdmin already installed!"),
         QStringLiteral("Please rename, move or delete phpMyAdmin before re-installing."), false},
        {QStringLiteral("phpLiteAdmin"), QStringLiteral("phpliteadmin199_dev"), QStringLiteral("phpliteadmin199_dev"),
         QStringLiteral("PhpLiteAdmin already installed!"),
         QStringLiteral("Please rename, move or delete phpLiteAdmin before re-installing."), true},
        {QStringLiteral("Composer"), QStringLiteral("composer"), QStringLiteral("composer2"),
         QStringLiteral("Composer already installed!"),
         QStringLiteral("Please rename, move or delete composer before re-installing."), false},
    };
    return list;
}

QString archivePath(const Package &package)
{
    return FilePath::appendingComponent(Bundle::resourcesDirectory(),
                                        QStringLiteral("php_packages/%1.zip").arg(package.archiveName));
}

// Touches no widgets, so it can run off the main thread. Both output pointers may be null.
// *password is written only on success, and is then empty for a package that generates none.
Outcome installPackage(const Package &package, const QString &archive, const QString &workspaceRoot, QString *password,
                       QString *error)
{
    const QString target = FilePath::appendingComponent(workspaceRoot, package.itemName);
    // This early check saves unpacking for nothing. An item that appears later, during the
    // unpacking, is caught by the rename.
    if (itemExists(target)) {
        setError(error, QStringLiteral("%1 already exists in the workspace").arg(package.itemName));
        return Outcome::AlreadyPresent;
    }
    // A sibling of the target, so the final rename stays on one file system.
    QByteArray staging = QFile::encodeName(
        FilePath::appendingComponent(workspaceRoot, QStringLiteral(".%1.installing-XXXXXX").arg(package.itemName)));
    // mkdtemp replaces the six X characters in the buffer itself, so staging holds the real name
    // only after this call.
    if (!::mkdtemp(staging.data())) {
        setError(error, QStringLiteral("cannot create a folder in the workspace: %1").arg(errnoText(errno)));
        return Outcome::ExtractionFailed;
    }
    const QString stagingPath = QFile::decodeName(staging);
    // Failures from here on return through this helper, which clears the staging folder first. The
    // returns above it have no folder to clear.
    const auto fail = [&](Outcome outcome, const QString &why) {
        QDir(stagingPath).removeRecursively();
        setError(error, why);
        return outcome;
    };

    QStringList skipped;
    QString why;
    int entries = 0;
    // The entry count tells the two failures apart: with 0 entries the archive itself counts as
    // unreadable, with 1 or more the unpacking broke off.
    if (!ZipArchive::extractAll(archive, stagingPath, &skipped, &why, &entries))
        return fail(entries == 0 ? Outcome::ArchiveUnreadable : Outcome::ExtractionFailed, why);
    // A package with pieces left out would be broken.
    if (!skipped.isEmpty())
        return fail(Outcome::ExtractionFailed, QStringLiteral("entries not unpacked: %1").arg(skipped.join(QStringLiteral(", "))));
    // Hidden and system entries are listed as well, so a stray dot file or a dangling link beside
    // the package's folder makes the check below fail.
    const QStringList top = QDir(stagingPath).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const QString unpacked = FilePath::appendingComponent(stagingPath, package.itemName);
    struct stat st;
    // lstat keeps a link of the right name from passing as the folder.
    if (top != QStringList{package.itemName} || ::lstat(QFile::encodeName(unpacked).constData(), &st) != 0 ||
        !S_ISDIR(st.st_mode))
        return fail(Outcome::ExtractionFailed, QStringLiteral("the archive does not hold just the folder %1").arg(package.itemName));

    QString generated;
    // The password file is written while the folder is still in staging, so the package never
    // appears in the workspace without it.
    if (package.generatesPassword) {
        generated = generatePassword();
        if (!writePasswordFile(unpacked, generated, &why))
            return fail(Outcome::ExtractionFailed, why);
    }
    // A plain rename would silently replace an empty folder at the target. With RENAME_NOREPLACE
    // the kernel checks and moves in one step and answers EEXIST instead.
    if (::renameat2(AT_FDCWD, QFile::encodeName(unpacked).constData(), AT_FDCWD, QFile::encodeName(target).constData(),
                    RENAME_NOREPLACE) != 0) {
        // Saved at once, since later calls can overwrite errno.
        const int e = errno;
        if (e == EEXIST)
            return fail(Outcome::AlreadyPresent, QStringLiteral("%1 already exists in the workspace").arg(package.itemName));
        return fail(Outcome::ExtractionFailed, QStringLiteral("cannot move the package into place: %1").arg(errnoText(e)));
    }
    ::rmdir(staging.constData());
    if (password)
        *password = generated;
    return Outcome::Installed;
}

bool isInstalling(const Package &package) { return running().contains(package.itemName); }

void installPackageAndShowAlerts(const Package &package, const QString &archive, QWidget *feedback)
{
    if (isInstalling(package)) {
        Alert::showMessage(feedback, QStringLiteral("Installation in progress"),
                           QStringLiteral("%1 is being installed. Please wait until it has finished.").arg(package.displayName));
        return;
    }
    // Marked before the work is queued, so a second request made right away is already refused.
    running().insert(package.itemName);
    const QPointer<QWidget> overlay = presentOverlay(feedback);
    // feedback may be destroyed while the install runs; the QPointer then turns null and the
    // alerts go to the file browser.
    const QPointer<QWidget> feedbackRef(feedback);
    Dispatch::global([package, archive, overlay, feedbackRef] {
        QString password;
        QString error;
        const Outcome outcome = installPackage(package, archive, KTWorkspaceRoot::phpStorePath(), &password, &error);
        Dispatch::main([package, archive, overlay, feedbackRef, outcome, password, error] {
            // Runs for every outcome. A name left in the set would block this package until the
            // app restarts.
            running().remove(package.itemName);
            if (BusyOverlay *o = BusyOverlay::of(overlay))
                o->dismissBusyOverlay();
            QWidget *parent = feedbackRef ? feedbackRef.data() : KTFileTableViewController::sharedController();
            switch (outcome) {
            case Outcome::Installed: {
                QString message = QStringLiteral("The package has now been installed inside the workspace.");
                if (!password.isEmpty())
                    message += QStringLiteral("\n\nThe %1 password is: %2\nIt is shown only now; it is kept in %3/%4.")
                                   .arg(package.displayName, password, package.itemName, QLatin1String(kPasswordFileName));
                Alert::showMessage(parent, QStringLiteral("Installation successful!"), message);
                break;
            }
            case Outcome::AlreadyPresent:
                Alert::showMessage(parent, package.presentTitle, package.presentMessage);
                break;
            case Outcome::ArchiveUnreadable:
            case Outcome::ExtractionFailed:
                // Both failures show the same alert, with the reason in error; only the log line
                // tells them apart.
                Log::error(kClassName, outcome == Outcome::ArchiveUnreadable
                                           ? QStringLiteral("Package install zip open failed: %1").arg(archive)
                                           : QStringLiteral("Package install unzip failed: %1").arg(archive));
                Alert::showMessage(parent, QStringLiteral("Installation failed!"),
                                   QStringLiteral("%1 could not be installed: %2. Nothing was left in the workspace.")
                                       .arg(package.displayName, error));
                break;
            }
            // This and the change notice follow failed and refused installs too, not just
            // successful ones.
            if (KTFileTableViewController *browser = KTFileTableViewController::sharedController())
                browser->openFileAtPath(QStringLiteral("doesnotexist.php"));
            KTWorkspaceRoot::notifyFilesHaveChanged();
        });
    });
}

} // namespace KTPackageInstaller
