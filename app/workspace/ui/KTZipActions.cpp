/*
 * Creates a zip from a folder or unpacks one while the window stays responsive. The caller's
 * thread first takes the target name, by creating the archive or the folder, and a failure there
 * ends the request with a dialog. The slow part runs in a closure on Dispatch::global, which
 * collects the outcome, the skipped items and an error text and passes copies to Dispatch::main.
 * There the overlay comes down, the log is written, the change is announced and alerts appear.
 * Widgets travel through both closures as QPointer, because they can be destroyed while the work
 * runs.
 */
#include "app/workspace/ui/KTZipActions.h"

#include "app/workspace/core/KTWorkspaceRoot.h"
#include "app/workspace/ui/KTFileTableViewController.h"
#include "platform/Alert.h"
#include "platform/BusyOverlay.h"
#include "platform/Dispatch.h"
#include "platform/FilePath.h"
#include "platform/Log.h"
#include "platform/ZipArchive.h"

#include <QFile>
#include <QPointer>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace KTZipActions {

namespace {

const QString kClassName = QStringLiteral("KTFileTableViewController");
constexpr int kListedEntries = 10;

QString nameOf(const QString &path) { return FilePath::lastComponent(path); }

// The widget that asked may be gone when the work ends. Its QPointer is null by then, and the
// alert goes over the browser instead.
QWidget *feedbackOrBrowser(const QPointer<QWidget> &feedback)
{
    return feedback ? feedback.data() : KTFileTableViewController::sharedController();
}

// The window that shows `anchor` (else the browser's), when it keeps a busy overlay.
QPointer<QWidget> presentOverlay(QWidget *anchor, const QString &message)
{
    // The anchor is tried first, so the browser's overlay is used only when the anchor yields
    // none. The window is returned rather than the widget, so the overlay can still be dismissed
    // after the anchor itself has been destroyed.
    for (QWidget *w : {anchor, static_cast<QWidget *>(KTFileTableViewController::sharedController())}) {
        if (BusyOverlay *overlay = BusyOverlay::of(w)) {
            overlay->presentBusyOverlay(message);
            return w->window();
        }
    }
    return nullptr;
}

void dismissOverlay(const QPointer<QWidget> &window)
{
    if (BusyOverlay *overlay = BusyOverlay::of(window))
        overlay->dismissBusyOverlay();
}

// A dialog with a single button, whose label the caller picks: zipping uses "Cancel", unzipping
// "OK".
void showRefusal(QWidget *parent, const QString &title, const QString &message, const QString &action)
{
    auto *alert = new Alert(title, message, parent);
    alert->addButton(action, Alert::ButtonStyle::Cancel);
    alert->show();
}

// Keeps a long list from filling the alert: 13 items give ten lines and then "and 3 more", while
// exactly ten are listed in full.
QString listed(const QStringList &items)
{
    QStringList shown = items.mid(0, kListedEntries);
    if (items.size() > kListedEntries)
        shown.append(QStringLiteral("and %1 more").arg(items.size() - kListedEntries));
    return shown.join(QLatin1Char('\n'));
}

} // namespace

QString archivePathForFolder(const QString &folder)
{
    // With its trailing slash kept, '/w/site/' would give '/w/site/.zip', a file inside the folder
    // being zipped. The size check leaves a lone '/' as it is.
    QString f = folder;
    while (f.size() > 1 && f.endsWith(QLatin1Char('/')))
        f.chop(1);
    return f + QStringLiteral(".zip");
}

QString targetFolderForArchive(const QString &archive)
{
    return FilePath::splitExtension(archive).base;
}

void zipFolder(const QString &folder, QWidget *feedback)
{
    const QString archivePath = archivePathForFolder(folder);
    QString error;
    // Tells a name already in use, which gets the refusal and no log line, from every other
    // failure to create the archive, which is logged with its reason.
    bool taken = false;
    std::shared_ptr<ZipArchive::NewArchive> archive = ZipArchive::NewArchive::create(archivePath, &error, &taken);
    if (!archive) {
        if (taken) {
            showRefusal(feedback, QString(),
                        QStringLiteral("Could not zip this folder because a zip archive with the same name already exists!"),
                        QStringLiteral("Cancel"));
            return;
        }
        Log::error(kClassName, QStringLiteral("Zip of %1 failed: %2").arg(folder, error));
        Alert::showMessage(feedback, QStringLiteral("Zip failed"),
                           QStringLiteral("Could not create %1: %2").arg(nameOf(archivePath), error));
        return;
    }

    // Raised before the work is queued, so the dismissal in the last step can't run ahead of it.
    const QPointer<QWidget> overlay = presentOverlay(feedback, QStringLiteral("Creating Zip..."));
    const QPointer<QWidget> feedbackRef(feedback);
    // The captured shared_ptr keeps the archive alive after this function returns; mutable is what
    // lets the closure reset it.
    Dispatch::global([archive, folder, overlay, feedbackRef]() mutable {
        QStringList skipped;
        QString error;
        // finish runs only when all the contents went in, so a failed addition leaves the archive
        // unfinished and error holding the reason.
        const bool ok = archive->addFolderContents(folder, &skipped, &error) && archive->finish(&error);
        const QString archivePath = archive->path();
        archive.reset(); // an unfinished archive goes now, before the list is read again
        Dispatch::main([ok, error, skipped, folder, archivePath, overlay, feedbackRef] {
            // Comes first and on both outcomes, so a failure alert is not shown behind a busy
            // overlay.
            dismissOverlay(overlay);
            for (const QString &item : skipped)
                Log::write(QStringLiteral("%1: Zip of %2 left out %3").arg(kClassName, folder, item));
            if (!ok)
                Log::error(kClassName, QStringLiteral("Zip of %1 failed: %2").arg(folder, error));
            // Sent after a failure too: a listing read during the work may still show the archive
            // that has since been removed.
            KTWorkspaceRoot::notifyFilesHaveChanged();
            if (!ok) {
                Alert::showMessage(feedbackOrBrowser(feedbackRef), QStringLiteral("Zip failed"),
                                   QStringLiteral("Could not zip the folder %1: %2. No archive was created.")
                                       .arg(nameOf(folder), error));
            }
        });
    });
}

void unzipFileAtPath(const QString &archive, QWidget *feedback)
{
    const QString target = targetFolderForArchive(archive);
    // mkdir and rmdir need the name in the file system's encoding. The closure below captures
    // these bytes, so the pointer it passes to rmdir stays valid on the other thread.
    const QByteArray targetPath = QFile::encodeName(target);
    // Made here, so a second request for the same archive finds the name taken.
    if (::mkdir(targetPath.constData(), 0777) != 0) {
        // Copied at once, because the calls that build the messages may overwrite errno.
        const int e = errno;
        if (e == EEXIST) {
            showRefusal(feedback, QStringLiteral("Unzip failed"),
                        QStringLiteral("Unzip failed because a folder with the same name already exists in the workspace. "
                                       "Delete, move or rename the folder and try again."),
                        QStringLiteral("OK"));
            return;
        }
        const QString reason = QString::fromLocal8Bit(std::strerror(e));
        Log::error(kClassName, QStringLiteral("Unzip of %1 failed: %2").arg(archive, reason));
        Alert::showMessage(feedback, QStringLiteral("Unzip failed"),
                           QStringLiteral("Could not create the folder %1: %2").arg(nameOf(target), reason));
        return;
    }

    const QPointer<QWidget> overlay = presentOverlay(feedback, QStringLiteral("Unpacking Zip..."));
    const QPointer<QWidget> feedbackRef(feedback);
    Dispatch::global([archive, target, targetPath, overlay, feedbackRef] {
        QStringList skipped;
        QString error;
        // Failure and skipped entries are reported separately, so a run can succeed and still have
        // left some entries out.
        const bool ok = ZipArchive::extractAll(archive, target, &skipped, &error);
        // Nothing unpacked: no folder left behind (rmdir leaves a folder with content alone).
        ::rmdir(targetPath.constData());
        Dispatch::main([ok, error, skipped, archive, overlay, feedbackRef] {
            dismissOverlay(overlay);
            if (!ok)
                Log::error(kClassName, QStringLiteral("Unzip of %1 failed: %2").arg(archive, error));
            for (const QString &item : skipped)
                Log::error(kClassName, QStringLiteral("Unzip of %1 left out %2").arg(archive, item));
            KTWorkspaceRoot::notifyFilesHaveChanged();
            // Put together from two independent parts. A failure alone gives one sentence, skipped
            // entries alone give just their list, and both together are set apart by a blank line.
            QString message;
            if (!ok)
                message = QStringLiteral("%1 could not be unpacked: %2.").arg(nameOf(archive), error);
            if (!skipped.isEmpty()) {
                if (!message.isEmpty())
                    message += QStringLiteral("\n\n");
                message += QStringLiteral("These entries were not unpacked:\n") + listed(skipped);
            }
            // A complete success shows no dialog. Skipped entries without a failure get the milder
            // title.
            if (!message.isEmpty())
                Alert::showMessage(feedbackOrBrowser(feedbackRef),
                                   ok ? QStringLiteral("Unzip incomplete") : QStringLiteral("Unzip failed"), message);
        });
    });
}

} // namespace KTZipActions
