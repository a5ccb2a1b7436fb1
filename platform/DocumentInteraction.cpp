/*
 * Passes a local file to the desktop, through QDesktopServices or a D-Bus call. showInFolder()
 * falls back to opening the containing folder both when there is no session bus and when the call
 * comes back as an error.
 */
#include "platform/DocumentInteraction.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace {
void openFolderOf(const QString &path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}
} // namespace

namespace DocumentInteraction {

bool openWithDefaultApplication(const QString &path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void showInFolder(const QString &path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolderOf(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Asynchronous: a file manager that has to start first must not stall the window.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    // The lambda keeps its own copy of path, since showInFolder() has returned by then. No answer
    // within 5000 ms counts as an error too.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [path](QDBusPendingCallWatcher *w) {
        if (w->isError())
            openFolderOf(path);
        // The watcher has no parent and must delete itself, but not while its own signal is still
        // being delivered.
        w->deleteLater();
    });
}

} // namespace DocumentInteraction
