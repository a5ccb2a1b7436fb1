// "Show in Folder" over a private session bus: the desktop's file manager call with the item's
// address, and the folder opened instead when no file manager answers.
#include "platform/DocumentInteraction.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

// Stands in for the desktop's file manager on the private bus.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Filled by the incoming D-Bus call. While it is empty no call has arrived, which is the
    // condition the test waits on.
    QStringList shown;
    QString startupId;
public slots:
    // QtDBus finds this slot by its name and argument types, a string list and a string, so
    // renaming it or changing a parameter would make the call fail as an unknown method.
    void ShowItems(const QStringList &uris, const QString &startup)
    {
        shown = uris;
        startupId = startup;
    }
};

class OpenedUrls : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // Called by name through QDesktopServices::setUrlHandler, so it has to stay a slot called
    // "open" that takes one QUrl.
    void open(const QUrl &url) { urls.append(url); }
};

namespace {

// One bus for the whole binary: the session bus connection is made once per process.
class PrivateBus : public ::testing::Environment {
public:
    // On failure this returns with the address still empty, and the fixture reads that as the sign
    // to skip.
    void SetUp() override
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        // With --nofork the daemon stays the direct child, so kill() in TearDown reaches it.
        // --print-address=1 writes the address to standard output, where readLine() picks it up.
        process.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!process.waitForStarted() || !process.waitForReadyRead(5000))
            return;
        address = QString::fromUtf8(process.readLine()).trimmed();
        // Has to happen before the first QDBusConnection::sessionBus() call in the process,
        // because Qt reads the variable when it makes that connection and keeps the connection
        // afterwards.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }
    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("qt_default_session_bus"));
        process.kill();
        process.waitForFinished();
    }
    QProcess process;
    QString address;
};
PrivateBus *gBus = nullptr;
// GoogleTest takes ownership of the environment and deletes it, so gBus is a plain observer and
// must not be deleted here.
[[maybe_unused]] const ::testing::Environment *const kBus = ::testing::AddGlobalTestEnvironment(gBus = new PrivateBus);

class ShowInFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The address is tested first: with no private daemon the || stops there, and the user's
        // real session bus is not contacted.
        if (gBus->address.isEmpty() || !QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "needs dbus-daemon";
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
        ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("site/index.php")), "<?php"));
    }
    // The handler points at the opened member, so it has to be removed before the fixture is
    // destroyed.
    void TearDown() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    QTemporaryDir dir;
    OpenedUrls opened;
};

} // namespace

TEST_F(ShowInFolder, AsksTheFileManagerToShowTheItem)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    FakeFileManager manager;
    // The object goes up before the service name, so a caller that sees the name already finds the
    // object behind it.
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    const QString item = dir.filePath(QStringLiteral("site/index.php"));
    DocumentInteraction::showInFolder(item);
    ASSERT_TRUE(waitUntil([&] { return !manager.shown.isEmpty(); }));
    EXPECT_EQ(manager.shown, QStringList{QUrl::fromLocalFile(item).toString()});
    EXPECT_TRUE(manager.startupId.isEmpty());
    // Lets a pending folder opening run before the list is checked to be empty.
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened.urls.isEmpty());

    // Leaves the bus without a file manager again, which the fallback test depends on.
    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
}

TEST_F(ShowInFolder, OpensTheFolderWhenNoFileManagerAnswers)
{
    DocumentInteraction::showInFolder(dir.filePath(QStringLiteral("site/index.php")));
    ASSERT_TRUE(waitUntil([&] { return !opened.urls.isEmpty(); }));
    // What gets opened is the parent, "site", and not index.php itself.
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(dir.filePath(QStringLiteral("site")))});
}

TEST(OpenWithDefaultApplication, HandsTheFilesAddressToTheDesktop)
{
    OpenedUrls opened;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    EXPECT_TRUE(DocumentInteraction::openWithDefaultApplication(QStringLiteral("/w/a b.php")));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/w/a b.php"))});
}

#include "DocumentInteractionTest.moc"
