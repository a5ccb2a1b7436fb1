#pragma once

#include <QList>
#include <QString>

class QWidget;

// The ready-made PHP packages that ship as archives in the bundle's "php_packages" and unpack
// into one folder in the workspace root.
namespace KTPackageInstaller {

struct Package {
    QString displayName;    // as the settings screen names it
    QString itemName;       // the folder it unpacks into; its presence blocks an install
    QString archiveName;    // "<archiveName>.zip" in "php_packages"
    QString presentTitle;   // the refusal while the item exists
    QString presentMessage;
    bool generatesPassword; // the installer makes the package's own login password
};

// WordPress, phpMyAdmin, phpLiteAdmin and Composer, in the settings screen's order.
const QList<Package> &packages();

// The bundle's archive of package (the path where it belongs, also when it is missing).
QString archivePath(const Package &package);

// The file in the installed folder that holds a generated password.
inline constexpr char kPasswordFileName[] = "phpliteadmin.password.php";

enum class Outcome { Installed, AlreadyPresent, ArchiveUnreadable, ExtractionFailed };

// Unpacks the archive into a new hidden folder in workspaceRoot, checks that it holds exactly
// the package's folder, makes the password file when the package wants one (mode 0600, never
// replacing one that came with the archive) and renames the folder into place without
// replacing anything. Refuses when an item of the package's name exists, before or at the
// rename. On any failure the hidden folder is removed again, so the workspace is as before.
// *password gets the generated password; *error says why it failed.
Outcome installPackage(const Package &package, const QString &archive, const QString &workspaceRoot, QString *password,
                       QString *error);

// True while an install of package started by installPackageAndShowAlerts runs.
bool isInstalling(const Package &package);

// Main thread. Covers the window of feedback (else the file browser's) with the busy overlay,
// installs on the background queue and returns at once; back on the main queue it dismisses
// the overlay, logs a failure, shows over feedback (else the browser) the success alert (with
// the generated password, shown this once) or one that says the install failed, returns the
// browser to the workspace root and announces the change. A second install of the same
// package while one runs is refused with an alert and nothing else.
void installPackageAndShowAlerts(const Package &package, const QString &archive, QWidget *feedback);

} // namespace KTPackageInstaller
