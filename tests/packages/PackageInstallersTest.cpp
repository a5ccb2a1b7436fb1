// The package installers used as a person would: the app started in this process (fresh HOME,
// offscreen), the settings screen's install rows clicked, the bundle's real archives unpacked,
// then each package driven over loopback HTTP through the app's server and real PHP.
#include "app/editor/KTSourceTextView.h"
#include "app/editor/KTSourceViewController.h"
#include "app/packages/KTPackageInstaller.h"
#include "app/preview/KTScriptViewController.h"
#include "app/settings/KTSettingsViewController.h"
#include "app/shell/KTAppDelegate.h"
#include "app/shell/KTLoadingView.h"
#include "app/shell/KTLoadingViewWindow.h"
#include "app/workspace/ui/KTFileTableViewController.h"
#include "platform/Alert.h"
#include "platform/Log.h"
#include "platform/NavigationController.h"
#include "platform/UserDefaults.h"
#include "tests/server/HttpTestClient.h"
#include "tests/support/RunningApp.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using KTPackageInstaller::Package;

namespace {

// Browser sends its requests to this port, so the app's server must be listening on it before a
// test makes its first request.
constexpr quint16 kPort = 8080;

// Registered while statics are initialised, before any test runs; googletest owns the environment
// and deletes it, so nothing here may. The app is shared by all the tests, and what one leaves in
// the workspace is still there for the next, which is why the tests that install there first
// remove the item they are about to install.
const auto *gEnvironment = ::testing::AddGlobalTestEnvironment(new ProgramWide<RunningApp>);
RunningApp *app() { return ProgramWide<RunningApp>::instance(); }

NavigationController *navigation() { return app()->delegate->navigationController(); }
QString workspace() { return KTFileTableViewController::phpStorePath(); }
KTLoadingView *overlay() { return app()->delegate->window()->loadingView(); }
const Package &package(int i) { return KTPackageInstaller::packages().at(i); }
// Used as indexes into both packages() and the settings screen's installButtons(), so the order
// here has to match the order of both lists.
enum { WordPress, PhpMyAdmin, PhpLiteAdmin, Composer };

// Reuses a settings screen that is already open, so install() can be called several times in one
// test without opening a second one.
KTSettingsViewController *openSettings()
{
    if (KTSettingsViewController *open = app()->delegate->settingsViewController())
        return open;
    return app()->openSettings();
}

// A timeout shows as null, because value(0) on an empty list gives a default pointer; callers
// check for that. An alert that is already up is returned at once, so an earlier one has to be
// dismissed before waiting for the next.
Alert *waitForAlert(std::chrono::milliseconds timeout = 60s)
{
    waitUntil([] { return !Alert::visibleAlerts().isEmpty(); }, timeout);
    return Alert::visibleAlerts().value(0);
}

// Clicks the package's install row and answers the alert that ends it; its title and message.
QPair<QString, QString> install(int index)
{
    KTSettingsViewController *settings = openSettings();
    // A helper that returns a value cannot use ASSERT macros, so failure comes back as a pair of
    // empty strings, which then fails the caller's comparison with the expected title.
    if (!settings)
        return {};
    QTest::mouseClick(settings->installButtons().at(index), Qt::LeftButton);
    Alert *alert = waitForAlert();
    if (!alert)
        return {};
    // Title and message are copied before OK is clicked, so nothing reads the alert once it has
    // been dismissed.
    const QPair<QString, QString> shown{alert->title(), alert->message()};
    alert->clickButton(QStringLiteral("OK"));
    return shown;
}

// Finds what an unfinished unpacking would leave behind. The pattern wants a leading dot and
// "installing" later in the name, as in ".composer.installing-1"; such names are hidden on Unix,
// so QDir::Hidden is needed for them to be listed at all.
QStringList stagingLeftovers()
{
    return QDir(workspace()).entryList({QStringLiteral(".*installing*")}, QDir::AllEntries | QDir::Hidden);
}

// Takes a file or a whole folder. A name that does not exist falls through to QFile::remove, whose
// failure is ignored, so tests can call this without checking first.
void removeItem(const QString &name)
{
    const QString path = workspace() + QLatin1Char('/') + name;
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// What a browser keeps between requests: the cookies, sent back with every request.
struct Browser {
    // Keyed by cookie name, so a newer value replaces the older one. Path, domain and expiry are
    // not kept, and each stored cookie goes out with every later request.
    QMap<QByteArray, QByteArray> cookies;
    // Sends one request with the stored cookies, then stores those the answer sets. A redirect is
    // returned as it came, so a test can check its Location and decide whether to follow it.
    RawResponse request(const QByteArray &method, const QByteArray &target, const QByteArray &form = QByteArray())
    {
        QList<QByteArray> lines;
        if (!cookies.isEmpty()) {
            QList<QByteArray> pairs;
            for (auto it = cookies.cbegin(); it != cookies.cend(); ++it)
                pairs << it.key() + '=' + it.value();
            lines << "Cookie: " + pairs.join("; ");
        }
        // PHP fills $_POST from a body of this type; without the header the posted fields would
        // not reach the page.
        if (!form.isEmpty())
            lines << "Content-Type: application/x-www-form-urlencoded";
        const RawResponse r = httpRequest(kPort, method, target, lines, form);
        // Keeps only what stands before the first semicolon and splits it at the first equals
        // sign: "sid=ab=; path=/" is stored as sid with the value "ab=". A pair without an equals
        // sign (-1) or with an empty name (0) is skipped.
        for (const QByteArray &c : r.all("Set-Cookie")) {
            const QByteArray pair = c.split(';').value(0);
            const qsizetype eq = pair.indexOf('=');
            if (eq > 0)
                cookies[pair.left(eq).trimmed()] = pair.mid(eq + 1);
        }
        return r;
    }
    RawResponse get(const QByteArray &target) { return request("GET", target); }
    RawResponse post(const QByteArray &target, const QByteArray &form) { return request("POST", target, form); }
};

// Escapes characters that would otherwise split or change a form field, such as "&", "=" and "+".
// "Local Site" becomes "Local%20Site" and the "@" of a mail address becomes "%40".
QByteArray formValue(const QString &value) { return QUrl::toPercentEncoding(value); }

class Installers : public ::testing::Test {
protected:
    // Runs even when an ASSERT has ended the test early, so an alert left open is not taken by the
    // next test's waitForAlert() for its own.
    void TearDown() override
    {
        app()->dismissAlertsAndSettings();
    }
};

} // namespace

TEST_F(Installers, EachPackageUnpacksBehindTheOverlayIntoOneFolderOfItsName)
{
    for (int i : {WordPress, PhpMyAdmin, PhpLiteAdmin, Composer}) {
        SCOPED_TRACE(package(i).itemName.toStdString());
        removeItem(package(i).itemName);
        // Moves the file browser away from the root first; otherwise the check below for an empty
        // subPath would pass even if the install never reset it.
        KTFileTableViewController::sharedController()->setSubPath(QStringLiteral("elsewhere"));
        KTSettingsViewController *settings = openSettings();
        ASSERT_NE(settings, nullptr);
        QTest::mouseClick(settings->installButtons().at(i), Qt::LeftButton);
        // Checked straight after the click with no waiting, so the overlay has to be up by the
        // time the click has been handled.
        EXPECT_TRUE(overlay()->isPresented());
        EXPECT_EQ(overlay()->loadingLabel()->text(), QStringLiteral("Installing Package..."));
        Alert *alert = waitForAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), QStringLiteral("Installation successful!"));
        // Only the beginning is compared, because a package that generates a password adds it to
        // the message.
        EXPECT_TRUE(alert->message().startsWith(QStringLiteral("The package has now been installed inside the workspace.")));
        EXPECT_TRUE(QFileInfo(workspace() + QLatin1Char('/') + package(i).itemName).isDir());
        EXPECT_TRUE(stagingLeftovers().isEmpty()) << stagingLeftovers().join(QLatin1Char(' ')).toStdString();
        // The browser is back at the root, where the new folder is listed.
        EXPECT_EQ(KTFileTableViewController::sharedController()->subPath(), QString());
        // The overlay may still be going away when the alert appears, so its end is waited for
        // rather than checked at once.
        EXPECT_TRUE(waitUntil([] { return !overlay()->isPresented(); }));

        const QString passwordFile = workspace() + QLatin1Char('/') + package(i).itemName + QStringLiteral("/phpliteadmin.password.php");
        if (package(i).generatesPassword) {
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("The phpLiteAdmin password is: (\\S+)")).match(alert->message());
            ASSERT_TRUE(m.hasMatch()) << alert->message().toStdString();
            EXPECT_EQ(m.captured(1).size(), 16);
            // The quotes are part of the search, so the file must hold exactly the password shown
            // as a whole PHP string, not just a longer text containing it.
            EXPECT_TRUE(readFile(passwordFile).contains("'" + m.captured(1).toLatin1() + "'"));
            struct stat st;
            ASSERT_EQ(::stat(QFile::encodeName(passwordFile).constData(), &st), 0);
            // The mask drops the file type bits, so a regular file with mode 0100600 compares as
            // 0600: readable and writable by its owner alone.
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        } else {
            EXPECT_FALSE(alert->message().contains(QStringLiteral("password")));
            EXPECT_FALSE(QFile::exists(passwordFile));
        }
        alert->clickButton(QStringLiteral("OK"));
    }
}

TEST_F(Installers, AnItemOfThePackagesNameRefusesTheInstallUntilItIsRenamed)
{
    removeItem(QStringLiteral("composer"));
    // QFile::rename does not overwrite an existing target, so a composer-old from an earlier run
    // would make the rename below fail.
    removeItem(QStringLiteral("composer-old"));
    // A plain file rather than a folder, to show that whatever has the package's name blocks the
    // install, and that its content survives the refusal.
    ASSERT_TRUE(writeFile(workspace() + QStringLiteral("/composer"), "a plain file"));
    Log::Capture log;
    EXPECT_EQ(install(Composer), qMakePair(QStringLiteral("Composer already installed!"),
                                           QStringLiteral("Please rename, move or delete composer before re-installing.")));
    EXPECT_EQ(readFile(workspace() + QStringLiteral("/composer")), QByteArray("a plain file"));
    EXPECT_FALSE(overlay()->isPresented());

    // Renamed out of the way, the same package installs again beside it.
    ASSERT_TRUE(QFile::rename(workspace() + QStringLiteral("/composer"), workspace() + QStringLiteral("/composer-old")));
    EXPECT_EQ(install(Composer).first, QStringLiteral("Installation successful!"));
    EXPECT_EQ(install(Composer), qMakePair(QStringLiteral("Composer already installed!"),
                                           QStringLiteral("Please rename, move or delete composer before re-installing.")));
    EXPECT_EQ(readFile(workspace() + QStringLiteral("/composer-old")), QByteArray("a plain file"));
    // The capture has been open since before the first refusal, so this covers both refusals and
    // the install between them: being turned away is not logged as an error.
    EXPECT_FALSE(log.contains(QStringLiteral("WQX ERROR")));

    removeItem(QStringLiteral("wordpress"));
    EXPECT_EQ(install(WordPress).first, QStringLiteral("Installation successful!"));
    // The message spells the package "WordPress" although its folder is "wordpress", while
    // Composer's message uses the lower-case folder name. The expected texts are therefore written
    // out.
    EXPECT_EQ(install(WordPress), qMakePair(QStringLiteral("WordPress already installed!"),
                                            QStringLiteral("Please rename, move or delete WordPress before re-installing.")));
}

TEST_F(Installers, ASecondClickWhileOneRunsIsRefused)
{
    removeItem(QStringLiteral("wordpress"));
    KTSettingsViewController *settings = openSettings();
    ASSERT_NE(settings, nullptr);
    QPushButton *button = settings->installButtons().at(WordPress);
    QTest::mouseClick(button, Qt::LeftButton);
    // QTest delivers the click directly to the button, so the overlay shown by the first click
    // does not catch it, and the refusal has to come from the install code.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(Alert::visibleAlerts().size(), 1);
    Alert *refusal = Alert::visibleAlerts().at(0);
    EXPECT_EQ(refusal->title(), QStringLiteral("Installation in progress"));
    EXPECT_EQ(refusal->message(), QStringLiteral("WordPress is being installed. Please wait until it has finished."));
    // Must be dismissed before the next wait, or waitForAlert() would return this refusal again
    // instead of the end of the running install.
    refusal->clickButton(QStringLiteral("OK"));
    Alert *done = waitForAlert();
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->title(), QStringLiteral("Installation successful!"));
    done->clickButton(QStringLiteral("OK"));
    EXPECT_FALSE(KTPackageInstaller::isInstalling(package(WordPress)));
}

// The check repeated on the worker: an item that appears between the click and the work.
TEST_F(Installers, AnItemThatAppearsMeanwhileIsNeverReplaced)
{
    QTemporaryDir scratch;
    const QString root = QDir(scratch.path()).filePath(QStringLiteral("root"));
    ASSERT_TRUE(QDir().mkpath(root));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/composer/mine.txt"), "mine"));
    QString error;
    // Calls the installer directly with a folder of its own, passing over the check made on the
    // click, so that only the installer's own check can give AlreadyPresent.
    EXPECT_EQ(KTPackageInstaller::installPackage(package(Composer), KTPackageInstaller::archivePath(package(Composer)), root,
                                                 nullptr, &error),
              KTPackageInstaller::Outcome::AlreadyPresent);
    EXPECT_EQ(QDir(root + QStringLiteral("/composer")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QStringLiteral("mine.txt")});
    // Hidden entries are included so that a staging folder left in the root would show up beside
    // composer.
    EXPECT_EQ(QDir(root).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList{QStringLiteral("composer")});
}

TEST_F(Installers, AMissingOrDamagedArchiveSaysTheInstallFailedAndLeavesNothing)
{
    QTemporaryDir scratch;
    const QByteArray whole = readFile(KTPackageInstaller::archivePath(package(Composer)));
    // Guards the damage done below: the altered range ends at byte 60000, and a ZIP's directory
    // lies at the end of the file, so an archive this large keeps its directory readable.
    ASSERT_GT(whole.size(), 100000);
    const QString damaged = scratch.path() + QStringLiteral("/damaged.zip");
    QByteArray bytes = whole;
    // XOR with a non-zero value changes every byte it touches, so none of the 58000 bytes keeps
    // its old value by chance.
    for (qsizetype i = 2000; i < 60000; ++i) // the first entries' data, the directory intact
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
    ASSERT_TRUE(writeFile(damaged, bytes));
    const QString truncated = scratch.path() + QStringLiteral("/truncated.zip");
    // Half the file has lost the directory at its end, so opening it fails already, while the
    // damaged copy opens and fails only when unzipped. The log lines expected below tell the two
    // apart.
    ASSERT_TRUE(writeFile(truncated, whole.left(whole.size() / 2)));
    const QString notThere = scratch.path() + QStringLiteral("/missing.zip");

    const struct {
        QString archive;
        QString logLine;
    } cases[] = {
        {damaged, QStringLiteral("WQX ERROR: KTSettingsViewController: Package install unzip failed: ") + damaged},
        {truncated, QStringLiteral("WQX ERROR: KTSettingsViewController: Package install zip open failed: ") + truncated},
        {notThere, QStringLiteral("WQX ERROR: KTSettingsViewController: Package install zip open failed: ") + notThere},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.archive.toStdString());
        removeItem(QStringLiteral("composer"));
        KTSettingsViewController *settings = openSettings();
        ASSERT_NE(settings, nullptr);
        Log::Capture log;
        // Called directly instead of through a click, because this is where a test can pass an
        // archive path of its own.
        settings->installPackageAndShowAlerts(package(Composer), c.archive);
        Alert *alert = waitForAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), QStringLiteral("Installation failed!"));
        EXPECT_TRUE(alert->message().startsWith(QStringLiteral("Composer could not be installed: "))) << alert->message().toStdString();
        EXPECT_TRUE(log.contains(c.logLine)) << log.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(QFileInfo::exists(workspace() + QStringLiteral("/composer")));
        EXPECT_TRUE(stagingLeftovers().isEmpty());
        alert->clickButton(QStringLiteral("OK"));
        // The next round starts another install in the same window, so this one's overlay has to
        // be gone first.
        EXPECT_TRUE(waitUntil([] { return !overlay()->isPresented(); }));
    }
    // Nothing blocks the install afterwards.
    EXPECT_EQ(install(Composer).first, QStringLiteral("Installation successful!"));
}

TEST_F(Installers, WordPressInstallsOnSQLiteAndShowsItsFirstPost)
{
    removeItem(QStringLiteral("wordpress"));
    ASSERT_EQ(install(WordPress).first, QStringLiteral("Installation successful!"));
    Browser browser;
    const RawResponse setup = browser.get("/wordpress/wp-admin/install.php");
    ASSERT_EQ(setup.status, 200) << setup.body.left(2000).constData();
    // The installer requests its own site meanwhile and waits for it: one PHP run at a time.
    const RawResponse installed = browser.request("POST", "/wordpress/wp-admin/install.php?step=2",
        "weblog_title=" + formValue(QStringLiteral("Local Site")) + "&user_name=editor&admin_password="
            + formValue(QStringLiteral("Long-enough-pass-1")) + "&admin_password2=" + formValue(QStringLiteral("Long-enough-pass-1"))
            + "&admin_email=" + formValue(QStringLiteral("editor@example.com")) + "&blog_public=0&language=&Submit=Install");
    EXPECT_EQ(installed.status, 200);
    EXPECT_TRUE(installed.body.contains("Success!")) << installed.body.left(3000).constData();
    const RawResponse front = browser.get("/wordpress/");
    EXPECT_EQ(front.status, 200);
    // The default post is read from the database, so seeing it shows that the setup really wrote
    // its SQLite file and that a later request can read it.
    EXPECT_TRUE(front.body.contains("Hello world!")) << front.body.left(3000).constData();
    // Its database is a file in the site, never one of its pages.
    EXPECT_TRUE(QFileInfo(workspace() + QStringLiteral("/wordpress/wp-content/database/.ht.sqlite")).isFile());
    EXPECT_EQ(browser.get("/wordpress/wp-content/database/.ht.sqlite").status, 404);
    // The keys and salts made on first use print nothing.
    const RawResponse secrets = browser.get("/wordpress/wp-secrets.php");
    EXPECT_TRUE(secrets.body.trimmed().isEmpty()) << secrets.body.constData();
}

TEST_F(Installers, PhpLiteAdminRefusesAdminAndLogsInWithTheShownPassword)
{
    removeItem(QStringLiteral("phpliteadmin199_dev"));
    const QPair<QString, QString> shown = install(PhpLiteAdmin);
    ASSERT_EQ(shown.first, QStringLiteral("Installation successful!"));
    const QString password =
        QRegularExpression(QStringLiteral("The phpLiteAdmin password is: (\\S+)")).match(shown.second).captured(1);
    // captured(1) is empty when the pattern does not match, so this also catches a message without
    // a password.
    ASSERT_EQ(password.size(), 16);

    Browser browser;
    const QByteArray page = "/phpliteadmin199_dev/phpliteadmin.php";
    EXPECT_EQ(browser.get("/phpliteadmin199_dev/").header("Location"), QByteArray("phpliteadmin.php"));
    const QRegularExpression tokenPattern(QStringLiteral("name=\"token\" value=\"([0-9a-f]+)\""));
    // Reads the hidden token field from a page; it is empty when the page has none. Each post
    // below sends the token of the page fetched just before it.
    const auto token = [&](const RawResponse &r) {
        return tokenPattern.match(QString::fromUtf8(r.body)).captured(1).toLatin1();
    };
    RawResponse login = browser.get(page);
    ASSERT_EQ(login.status, 200);
    ASSERT_FALSE(token(login).isEmpty()) << login.body.left(2000).constData();
    EXPECT_EQ(browser.get("/phpliteadmin199_dev/phpliteadmin.password.php").body.trimmed(), QByteArray());

    const RawResponse refused = browser.post(page, "login=true&password=admin&token=" + token(login));
    EXPECT_EQ(refused.status, 302);
    EXPECT_TRUE(refused.header("Location").contains("failed=1")) << refused.header("Location").constData();
    // Location may be relative, so it is resolved against the page's full URL and then cut back to
    // path and query, the form Browser takes: "?failed=1" becomes
    // "/phpliteadmin199_dev/phpliteadmin.php?failed=1".
    login = browser.get(QUrl(QString::fromLatin1("http://127.0.0.1" + page)).resolved(QUrl(QString::fromLatin1(refused.header("Location"))))
                            .toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).toLatin1());
    EXPECT_TRUE(login.body.contains("Incorrect password.")) << login.body.left(2000).constData();

    // Uses the token from the page that reported the wrong password, in the same cookie session,
    // so a failed attempt must not prevent a correct one.
    const RawResponse granted = browser.post(page, "login=true&password=" + formValue(password) + "&token=" + token(login));
    EXPECT_EQ(granted.status, 302);
    EXPECT_FALSE(granted.header("Location").contains("failed")) << granted.header("Location").constData();
    const RawResponse home = browser.get(page);
    ASSERT_TRUE(home.body.contains("Create New Database")) << home.body.left(2000).constData();
    const RawResponse created = browser.post(page, "new_dbname=shop.sqlite&token=" + token(home));
    // Either a page or a redirect counts as success here; the file checked next is the real proof
    // that the database was made.
    EXPECT_LT(created.status, 400);
    EXPECT_TRUE(QFileInfo(workspace() + QStringLiteral("/phpliteadmin199_dev/databases/shop.sqlite")).isFile());
}

TEST_F(Installers, PhpMyAdminShowsItsLoginPage)
{
    removeItem(QStringLiteral("phpMyAdmin-4.9.7"));
    ASSERT_EQ(install(PhpMyAdmin).first, QStringLiteral("Installation successful!"));
    Browser browser;
    const RawResponse login = browser.get("/phpMyAdmin-4.9.7/");
    EXPECT_EQ(login.status, 200);
    // The names of the login form's two fields; finding them shows that the page was rendered, and
    // no login is attempted.
    EXPECT_TRUE(login.body.contains("pma_username")) << login.body.left(3000).constData();
    EXPECT_TRUE(login.body.contains("pma_password"));
    EXPECT_TRUE(browser.get("/phpMyAdmin-4.9.7/blowfish_secret.inc.php").body.trimmed().isEmpty());
}

TEST_F(Installers, ComposerRunsThroughRunAsScript)
{
    removeItem(QStringLiteral("composer"));
    ASSERT_EQ(install(Composer).first, QStringLiteral("Installation successful!"));
    const QString runner = workspace() + QStringLiteral("/composer/run-composer.php");
    ASSERT_TRUE(QFileInfo(runner).isFile());
    ASSERT_TRUE(navigation()->performSegue(QStringLiteral("RunAsScript"), QVariant(runner), false));
    // The cast gives null when the segue did not bring up a script screen, and the assertion below
    // stops the test before the pointer is used.
    auto *screen = qobject_cast<KTScriptViewController *>(navigation()->topScreen());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->hasFinished(); }, 120s));
    const QString output = screen->sourceTextView()->text();
    EXPECT_TRUE(output.contains(QStringLiteral("Composer version 2.5.5"))) << output.toStdString();
    // TearDown is not relied on to remove the script screen, so the test returns to the root
    // itself and waits for the transition to end, leaving the shared app ready for whichever test
    // runs next.
    navigation()->popToRootScreen(false);
    waitUntil([] { return !navigation()->isTransitioning(); });
}
