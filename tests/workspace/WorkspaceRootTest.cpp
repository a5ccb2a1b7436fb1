/*
 * Exercises phpStorePath, resetTmpPath and the change notifications of the file browser, and
 * checks what they leave on disk. The tests that touch files start with a TempHome and let a first
 * phpStorePath call build filestore, tmp and openssl.pem in its app data folder. phpStorePath
 * answers with the shared browser's custom root if one is set and with filestore otherwise, and
 * the same call looks after tmp and the certificate copy. Two tests poll one path from a second
 * thread while the main thread renews it, so that even a short gap is counted.
 */
#include "app/workspace/core/DocumentsFolder.h"
#include "app/workspace/ui/KTFileTableViewController.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>

#include <atomic>
#include <thread>

namespace {

// Read anew at each call, as the reference that the copy in the app data folder is compared with.
QByteArray bundleCert() { return readFile(Bundle::resourcePath(QStringLiteral("openssl/cert.pem"))); }

TEST(WorkspaceRoot, FirstCallPreparesTheDocumentsFolder)
{
    TempHome home;
    // Stops the test unless the Documents folder is the one in the temporary home; the paths below
    // are built on that.
    ASSERT_EQ(documentsFolderPath(), home.appData());
    // With no browser alive there is no custom root to ask for, so the default filestore has to be
    // the answer.
    ASSERT_EQ(KTFileTableViewController::sharedController(), nullptr);
    const QString root = KTFileTableViewController::phpStorePath();
    EXPECT_EQ(root, home.appData() + QStringLiteral("/filestore"));
    EXPECT_TRUE(QFileInfo(root).isDir());
    const QString tmp = home.appData() + QStringLiteral("/tmp");
    ASSERT_TRUE(QFileInfo(tmp).isDir());
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(tmp).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u); // PHP's session files live there
    // Two empty arrays compare equal, so an unreadable resource has to end the test here and not
    // pass as a good copy.
    ASSERT_FALSE(bundleCert().isEmpty());
    EXPECT_EQ(readFile(home.appData() + QStringLiteral("/openssl.pem")), bundleCert());
}

TEST(WorkspaceRoot, RefreshesTheCertificateBundleOnlyWhenItsSizeDiffers)
{
    TempHome home;
    KTFileTableViewController::phpStorePath();
    const QString pem = home.appData() + QStringLiteral("/openssl.pem");
    const QByteArray cert = bundleCert();

    // Five bytes against the full bundle: the sizes differ, so the next call must write the copy
    // again.
    ASSERT_TRUE(writeFile(pem, "short"));
    KTFileTableViewController::phpStorePath();
    EXPECT_EQ(readFile(pem), cert);

    // Changing a byte detaches this array from cert, which keeps the real content. The length
    // stays equal, so the altered file must survive the call: only the size is compared, not the
    // bytes.
    QByteArray sameSize = cert;
    sameSize[0] = 'X';
    ASSERT_TRUE(writeFile(pem, sameSize));
    KTFileTableViewController::phpStorePath();
    EXPECT_EQ(readFile(pem), sameSize);

    // A missing copy counts as different too and is made again.
    QFile::remove(pem);
    KTFileTableViewController::phpStorePath();
    EXPECT_EQ(readFile(pem), cert);
    // No temporary copies are left behind.
    EXPECT_EQ(QDir(home.appData()).entryList(QStringList{QStringLiteral("openssl.pem*")}, QDir::Files | QDir::Hidden).size(), 1);
}

TEST(WorkspaceRoot, APHPRunNeverFindsTheBundleMissingWhileItIsRefreshed)
{
    TempHome home;
    KTFileTableViewController::phpStorePath();
    const QByteArray pem = QFile::encodeName(home.appData() + QStringLiteral("/openssl.pem"));
    // The reader accepts two sizes: this one and 5, the length of "stale". Another size means that
    // it saw a half-written file.
    const qint64 full = bundleCert().size();
    std::atomic<bool> done{false};
    std::atomic<int> missing{0}, partial{0};
    // Polls without a pause and counts what it sees; the checks wait until the thread has been
    // joined.
    std::thread reader([&] {
        while (!done) {
            struct stat st;
            if (::stat(pem.constData(), &st) != 0)
                ++missing;
            else if (st.st_size != full && st.st_size != 5)
                ++partial;
        }
    });
    const QString staleCopy = home.home() + QStringLiteral("/stale");
    for (int i = 0; i < 300; ++i) {
        // Made stale in one step, so that the reader sees only what phpStorePath does.
        ASSERT_TRUE(writeFile(staleCopy, "stale"));
        // rename puts the stale file over the old one in a single step, so the name exists
        // throughout. Writing to pem directly would show the reader short files that the test
        // itself had made.
        ASSERT_EQ(::rename(QFile::encodeName(staleCopy).constData(), pem.constData()), 0);
        KTFileTableViewController::phpStorePath();
    }
    // The reader loops until this is set, so it has to come before join.
    done = true;
    reader.join();
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(partial, 0);
}

TEST(WorkspaceRoot, TheExternalRootOfTheSharedFileBrowser)
{
    TempHome home;
    const QString external = home.home() + QStringLiteral("/projects/site");
    {
        // The inner block limits the browser's life: it is the shared controller from construction
        // on, and its end is checked after the block.
        KTFileTableViewController browser;
        ASSERT_EQ(KTFileTableViewController::sharedController(), &browser);
        EXPECT_EQ(KTFileTableViewController::phpStorePath(), home.appData() + QStringLiteral("/filestore"));
        browser.setCustomPHPStorePath(external);
        EXPECT_EQ(browser.customPHPStorePath(), external);
        // A deleted external folder is made again, with the folders above it.
        EXPECT_EQ(KTFileTableViewController::phpStorePath(), external);
        EXPECT_TRUE(QFileInfo(external).isDir());
        // Removes the parent as well, so the next call has two levels to make again. That call
        // comes from another thread, which must get the same custom root.
        ASSERT_TRUE(QDir(home.home() + QStringLiteral("/projects")).removeRecursively());
        std::thread other([&] { EXPECT_EQ(KTFileTableViewController::phpStorePath(), external); });
        other.join();
        EXPECT_TRUE(QFileInfo(external).isDir());
        // The Documents folder's own upkeep goes on for an external root.
        EXPECT_TRUE(QFileInfo(home.appData() + QStringLiteral("/tmp")).isDir());
        EXPECT_TRUE(QFileInfo(home.appData() + QStringLiteral("/openssl.pem")).isFile());
    }
    // The destroyed browser is no longer the shared one, and its custom root goes with it: the
    // answer is filestore again.
    EXPECT_EQ(KTFileTableViewController::sharedController(), nullptr);
    EXPECT_EQ(KTFileTableViewController::phpStorePath(), home.appData() + QStringLiteral("/filestore"));
}

TEST(WorkspaceRoot, ARootThatCannotBeMadeIsLoggedAndAnsweredAnyway)
{
    TempHome home;
    // A regular file cannot hold a folder, so making blocker/site has to fail.
    ASSERT_TRUE(writeFile(home.home() + QStringLiteral("/blocker"), "a file, not a folder"));
    const QString impossible = home.home() + QStringLiteral("/blocker/site");
    KTFileTableViewController browser;
    browser.setCustomPHPStorePath(impossible);
    // Capturing starts after the setup, so the count below covers the phpStorePath call alone. One
    // failed call must log exactly one such line.
    Log::Capture log;
    EXPECT_EQ(KTFileTableViewController::phpStorePath(), impossible);
    EXPECT_EQ(log.count(QStringLiteral("WQX ERROR: KTFileTableViewController: Cannot create filestore: ")), 1)
        << log.lines().join(QLatin1Char('\n')).toStdString();
}

TEST(WorkspaceRoot, ResetTmpPathEmptiesTmp)
{
    TempHome home;
    KTFileTableViewController::phpStorePath();
    const QString tmp = home.appData() + QStringLiteral("/tmp");
    ASSERT_TRUE(writeFile(tmp + QStringLiteral("/sess_1"), "data"));
    // A nested file shows that the reset clears whole folder trees, not just the files directly in
    // tmp.
    ASSERT_TRUE(writeFile(tmp + QStringLiteral("/deep/er/file"), "data"));
    KTFileTableViewController::resetTmpPath();
    EXPECT_TRUE(QFileInfo(tmp).isDir());
    // Hidden and System are named because isEmpty skips such entries by default and would call a
    // folder with a leftover dot file empty.
    EXPECT_TRUE(QDir(tmp).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

// Leaving the editor resets tmp just as the page it runs starts a session there.
TEST(WorkspaceRoot, APHPRunNeverFindsTmpMissingWhileItIsReset)
{
    TempHome home;
    KTFileTableViewController::phpStorePath();
    const QString tmp = home.appData() + QStringLiteral("/tmp");
    const QByteArray tmpPath = QFile::encodeName(tmp);
    std::atomic<bool> done{false};
    std::atomic<int> missing{0};
    std::thread reader([&] {
        while (!done) {
            struct stat st;
            // A plain file under the name counts as missing too, since PHP needs a folder there.
            if (::stat(tmpPath.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
                ++missing;
        }
    });
    for (int i = 0; i < 200; ++i) {
        // Each round puts in a file with a new name, so every reset has something to clear.
        ASSERT_TRUE(writeFile(tmp + QStringLiteral("/sess_%1").arg(i), "data"));
        KTFileTableViewController::resetTmpPath();
    }
    done = true;
    reader.join();
    EXPECT_EQ(missing, 0);
    struct stat st;
    ASSERT_EQ(::stat(tmpPath.constData(), &st), 0);
    // The access rights must still be owner only after 200 resets, just as after the first
    // phpStorePath call.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Nothing is left beside it.
    EXPECT_EQ(QDir(home.appData()).entryList(QStringList{QStringLiteral("tmp*")}, QDir::AllEntries | QDir::Hidden).size(), 1);
}

TEST(WorkspaceRoot, ChangeNotifications)
{
    QList<QVariant> received;
    QObject context;
    NotificationCenter::defaultCenter().addObserver(QStringLiteral("KTFilesHaveChanged"), &context,
                                                    [&](const QVariant &object) { received.append(object); });
    // The plain notice carries no object, so the observer gets an invalid QVariant; the selecting
    // one carries the name of the item.
    KTFileTableViewController::notifyFilesHaveChanged();
    KTFileTableViewController::notifyFilesHaveChangedSelecting(QStringLiteral("new.php"));
    ASSERT_EQ(received.size(), 2); // delivered before post returns
    EXPECT_FALSE(received[0].isValid());
    EXPECT_EQ(received[1].toString(), QStringLiteral("new.php"));
}

} // namespace
