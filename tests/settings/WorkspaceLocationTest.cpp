// The workspace location row and the runtime list used as a person would: the app started in
// this process (fresh HOME, offscreen) and started again over the same HOME, the real server on
// 127.0.0.1:8080 and real PHP.
#include "KTPHPRuntimes.h"
#include "app/editor/KTSourceViewController.h"
#include "app/server/KTPHPParser.h"
#include "app/settings/KTSettingsRuntimeViewController.h"
#include "app/settings/KTSettingsViewController.h"
#include "app/shell/KTAppDelegate.h"
#include "app/workspace/ui/KTFileTableViewController.h"
#include "platform/Alert.h"
#include "platform/Log.h"
#include "platform/NavigationController.h"
#include "platform/UserDefaults.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/RunningApp.h"
#include "tests/support/TestSupport.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// The record of the picked folder. Removing it makes the next launch start on the internal
// workspace, while the running app stays where it is.
const QString kBookmark = QStringLiteral("overrideWorkspaceURLData");
const QString kStarred = QStringLiteral("starred");
// The stored number is the row in the runtime list plus 2: row 0, PHP 7.3, is 2 and row 3, PHP
// 8.2, is 5.
const QString kRuntimeIndex = QStringLiteral("selectedWQPHPVersion");
// Logged during a launch when the recorded folder can no longer be resolved; the tests look for
// its absence as well as its presence.
const QString kStaleLine = QStringLiteral("WQX ERROR: KTSettingsViewController: Retrieving security scoped bookmark failed!");

// The app, with what each launch logs.
struct App : RunningApp {
    std::unique_ptr<Log::Capture> log;
    // The launch is put off until this constructor because a virtual call made in the base
    // constructor would not reach the beforeLaunch override here, and no capture would exist for
    // the first launch.
    App() : RunningApp(Deferred{}) { launch(); }
    // A new capture per launch, so that a line found in it was logged since that launch began and
    // not by an earlier one.
    void beforeLaunch() override { log = std::make_unique<Log::Capture>(); }
};
const auto *gEnvironment = ::testing::AddGlobalTestEnvironment(new ProgramWide<App>);
App *app() { return ProgramWide<App>::instance(); }

UserDefaults &defaults() { return UserDefaults::standard(); }
KTFileTableViewController *browser() { return KTFileTableViewController::sharedController(); }
// Resolves links, so paths reached by different routes compare equal. It gives an empty string for
// a path that does not exist.
QString canonical(const QString &path) { return QFileInfo(path).canonicalFilePath(); }
QString internalRoot() { return app()->home.appData() + QStringLiteral("/filestore"); }

KTSettingsViewController *openSettings() { return app()->openSettings(); }

// Looks for one title because other alerts may be open at the same time. Gives null when none
// turns up in time, and the last match should there be several.
Alert *waitForAlert(const QString &title)
{
    Alert *found = nullptr;
    waitUntil([&] {
        for (Alert *a : Alert::visibleAlerts())
            if (a->title() == title)
                found = a;
        return found != nullptr;
    });
    return found;
}

// Change…, then the dialog's action.
void chooseInChangeDialog(KTSettingsViewController *s, const QString &action)
{
    QTest::mouseClick(s->workspaceLocationButton(), Qt::LeftButton);
    Alert *alert = waitForAlert(QStringLiteral("Change Workspace Location"));
    // In a helper an ASSERT leaves only the helper, not the test that called it; the failure is
    // recorded and the test goes on to its next line.
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), QStringLiteral("Select another folder as your workspace folder, or reset to the Quendle internal workspace."));
    EXPECT_EQ(alert->buttonTitles(),
              QStringList({QStringLiteral("Browse..."), QStringLiteral("Use Quendle Internal"), QStringLiteral("Cancel")}));
    ASSERT_TRUE(alert->clickButton(action));
}

// Browse..., then the folder chosen in the picker.
void pickFolder(KTSettingsViewController *s, const QString &folder)
{
    chooseInChangeDialog(s, QStringLiteral("Browse..."));
    // The picker appears some time after the button is clicked, so it has to exist and be visible
    // before anything is typed.
    ASSERT_TRUE(waitUntil([&] { return s->folderPicker() && s->folderPicker()->isVisible(); }));
    QFileDialog *picker = s->folderPicker();
    // The folder typed into the name field, then the dialog's Choose.
    auto *name = picker->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(folder);
    auto *buttons = picker->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttons, nullptr);
    QPushButton *choose = nullptr;
    // The button is found by its role, since its caption depends on the dialog's mode and
    // language.
    for (QAbstractButton *b : buttons->buttons())
        if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole)
            choose = qobject_cast<QPushButton *>(b);
    ASSERT_NE(choose, nullptr);
    QTest::mouseClick(choose, Qt::LeftButton);
    // The picker going away marks the end of the choice. The local pointer to it must not be used
    // from here on.
    ASSERT_TRUE(waitUntil([&] { return !s->folderPicker(); }));
}

QString get(const QString &path)
{
    const HttpAnswer a = httpGet(QStringLiteral("http://127.0.0.1:8080") + path);
    // A wrong status is recorded as a failure with the body in the message, and the body is
    // returned all the same.
    EXPECT_EQ(a.status, 200) << path.toStdString() << ": " << a.body.toStdString();
    return QString::fromUtf8(a.body);
}

QString runtimeRoot()
{
    // Held by a local shared pointer, so the runtime cannot vanish between the two questions, and
    // it is let go on return. With no runtime or no root the result is an empty string.
    std::shared_ptr<KTPHPRuntime> runtime = KTPHPParser::sharedParser();
    return runtime && runtime->phpStorePath() ? canonical(*runtime->phpStorePath()) : QString();
}

class WorkspaceLocation : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Built on the canonical home, because the tests compare it with canonical paths; a link
        // on the way to the home folder would make them differ.
        site = canonical(app()->home.home()) + QStringLiteral("/Projects/site");
        ASSERT_TRUE(writeFile(site + QStringLiteral("/index.php"), "<?php echo 'external:' . basename(__DIR__);"));
        ASSERT_TRUE(writeFile(site + QStringLiteral("/notes.txt"), "n"));
    }
    void TearDown() override
    {
        // Open alerts are cancelled first, then the settings are closed, so neither reaches into
        // the next test.
        for (Alert *a : Alert::visibleAlerts())
            a->reject();
        if (KTSettingsViewController *s = app()->delegate->settingsViewController()) {
            QPointer<KTSettingsViewController> p(s);
            s->close();
            waitUntil([&] { return p.isNull(); });
        }
        // Every test starts on the internal workspace without a remembered folder.
        defaults().removeObjectForKey(kBookmark);
        defaults().removeObjectForKey(kStarred);
        // Forgetting the record does not move the running app, so one still on an external folder
        // is started again, now without a record to restore. Most tests need no restart.
        if (browser() && !browser()->customPHPStorePath().isEmpty())
            app()->relaunch();
        // Comes last, when the app no longer uses the folder as its workspace.
        QDir(canonical(app()->home.home()) + QStringLiteral("/Projects")).removeRecursively();
    }
    QString site;
};

} // namespace

TEST_F(WorkspaceLocation, APickedFolderIsServedAndComesBackAtTheNextLaunchWithItsStartFile)
{
    KTSettingsViewController *s = openSettings();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->workspaceLocationLabel()->text(), QStringLiteral("Quendle Internal"));
    pickFolder(s, site);
    EXPECT_EQ(s->workspaceLocationLabel()->text(), QStringLiteral("External"));
    // The folder must have reached every place that keeps it: the browser, the process's current
    // directory, the PHP runtime, the web server and the stored record.
    EXPECT_EQ(browser()->customPHPStorePath(), site);
    EXPECT_EQ(browser()->subPath(), QString());
    EXPECT_EQ(browser()->currentContent(), QStringList({QStringLiteral("index.php"), QStringLiteral("notes.txt")}));
    EXPECT_EQ(canonical(QDir::currentPath()), site);
    EXPECT_EQ(runtimeRoot(), site);
    // The script prints the name of its own folder, so "external:site" shows that PHP ran the file
    // from the picked folder and not one from the internal workspace.
    EXPECT_EQ(get(QStringLiteral("/")), QStringLiteral("external:site"));
    EXPECT_TRUE(defaults().hasStoredValue(kBookmark));

    // PHP's session files stay in the app's private folder, out of the project.
    ASSERT_TRUE(writeFile(site + QStringLiteral("/session.php"),
                          "<?php session_start(); $_SESSION['n'] = 1; echo session_id();"));
    const QString id = get(QStringLiteral("/session.php"));
    ASSERT_FALSE(id.isEmpty());
    // PHP names a session file "sess_" followed by the id, so the id echoed by the script leads to
    // the file.
    EXPECT_TRUE(QFileInfo::exists(app()->home.appData() + QStringLiteral("/tmp/sess_") + id));
    // Hidden and system entries and all subfolders are included, so a session file cannot be
    // overlooked in the project.
    QDirIterator inSite(site, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (inSite.hasNext())
        EXPECT_FALSE(QFileInfo(inSite.next()).fileName().startsWith(QStringLiteral("sess_"))) << inSite.filePath().toStdString();
    EXPECT_EQ(canonical(qEnvironmentVariable("TMPDIR")), canonical(app()->home.appData() + QStringLiteral("/tmp")));

    // Picking the folder in use again is no change of root: the start file stays.
    defaults().setObject(site + QStringLiteral("/index.php"), kStarred);
    pickFolder(s, site);
    EXPECT_EQ(defaults().stringForKey(kStarred), site + QStringLiteral("/index.php"));

    // Starts the app again over the same home, which leaves the settings screen from before
    // unusable; it is opened afresh further down.
    app()->relaunch();
    // The capture belongs to the new launch, so this says that the record resolved this time.
    EXPECT_FALSE(app()->log->contains(kStaleLine));
    EXPECT_TRUE(Alert::visibleAlerts().isEmpty());
    EXPECT_EQ(browser()->customPHPStorePath(), site);
    EXPECT_EQ(browser()->currentContent().first(), QStringLiteral("index.php"));
    EXPECT_EQ(defaults().stringForKey(kStarred), site + QStringLiteral("/index.php"));
    EXPECT_EQ(runtimeRoot(), site);
    EXPECT_EQ(canonical(QDir::currentPath()), site);
    EXPECT_EQ(get(QStringLiteral("/")), QStringLiteral("external:site"));
    s = openSettings();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->workspaceLocationLabel()->text(), QStringLiteral("External"));
}

TEST_F(WorkspaceLocation, AFolderGoneOrReplacedAtLaunchLeavesTheInternalWorkspaceAndIsNotMadeAgain)
{
    ASSERT_TRUE(writeFile(internalRoot() + QStringLiteral("/index.php"), "<?php echo 'internal';"));
    KTSettingsViewController *s = openSettings();
    ASSERT_NE(s, nullptr);
    pickFolder(s, site);
    ASSERT_EQ(browser()->customPHPStorePath(), site);
    defaults().setObject(site + QStringLiteral("/index.php"), kStarred);
    const QString moved = site + QStringLiteral("-moved");
    // Renamed and not deleted, so the original folder still exists elsewhere while its old path is
    // vacant.
    ASSERT_TRUE(QDir().rename(site, moved));

    // Moved away (a drive not connected looks the same), then another folder of that name.
    const std::function<void()> states[] = {[] {}, [&] { ASSERT_TRUE(QDir().mkpath(site)); }};
    for (const auto &state : states) {
        state();
        // Noted before the launch: false in the first pass, true in the second. Comparing
        // afterwards shows that the launch neither creates the missing folder nor removes the
        // replacement.
        const bool existed = QFileInfo::exists(site);
        app()->relaunch();
        EXPECT_TRUE(app()->log->contains(kStaleLine));
        EXPECT_EQ(browser()->customPHPStorePath(), QString());
        EXPECT_EQ(QFileInfo::exists(site), existed); // not made again
        EXPECT_EQ(runtimeRoot(), canonical(internalRoot()));
        // The internal index.php written at the start answers, so the server has really fallen
        // back and not just the label.
        EXPECT_EQ(get(QStringLiteral("/")), QStringLiteral("internal"));
        Alert *alert = waitForAlert(QStringLiteral("Workspace Folder Missing"));
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(alert->message().contains(site)) << alert->message().toStdString();
        alert->clickButton(QStringLiteral("OK"));
        // The record stays until the person chooses.
        EXPECT_TRUE(defaults().hasStoredValue(kBookmark));
    }

    // "Use Quendle Internal" while the record no longer resolves forgets it.
    s = openSettings();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->workspaceLocationLabel()->text(), QStringLiteral("Quendle Internal"));
    // The label already says internal, yet the choice matters: it is what removes the record that
    // every launch has been complaining about.
    chooseInChangeDialog(s, QStringLiteral("Use Quendle Internal"));
    EXPECT_FALSE(defaults().hasStoredValue(kBookmark));
    // With the record gone, the launch must bring neither the log line nor the alert.
    app()->relaunch();
    EXPECT_FALSE(app()->log->contains(kStaleLine));
    EXPECT_TRUE(Alert::visibleAlerts().isEmpty());
    QDir(moved).removeRecursively();
}

TEST_F(WorkspaceLocation, UseInternalGoesBackFromAnExternalFolderAndIsHarmlessOnTheInternalOne)
{
    ASSERT_TRUE(writeFile(internalRoot() + QStringLiteral("/index.php"), "<?php echo 'internal';"));
    const QString internalStart = internalRoot() + QStringLiteral("/index.php");

    // Already internal: the root is handed out again, the start file stays.
    defaults().setObject(internalStart, kStarred);
    // Moves the browser off the top of the workspace first, so the empty subPath expected later
    // shows a real return.
    browser()->openFileAtPath(QStringLiteral("sub/x"));
    KTSettingsViewController *s = openSettings();
    ASSERT_NE(s, nullptr);
    chooseInChangeDialog(s, QStringLiteral("Use Quendle Internal"));
    EXPECT_EQ(s->workspaceLocationLabel()->text(), QStringLiteral("Quendle Internal"));
    EXPECT_EQ(defaults().stringForKey(kStarred), internalStart);
    EXPECT_EQ(browser()->subPath(), QString());
    EXPECT_EQ(runtimeRoot(), canonical(internalRoot()));

    // From an external folder: the internal one again, the start file and the record forgotten.
    pickFolder(s, site);
    EXPECT_FALSE(defaults().hasStoredValue(kStarred)); // another root
    // The pick has just dropped the mark, so a new one is set; otherwise its absence after the
    // switch back would prove nothing.
    defaults().setObject(site + QStringLiteral("/index.php"), kStarred);
    // Confirms that the external folder is being served before leaving it, so the later "internal"
    // shows a change.
    ASSERT_EQ(get(QStringLiteral("/")), QStringLiteral("external:site"));
    chooseInChangeDialog(s, QStringLiteral("Use Quendle Internal"));
    EXPECT_EQ(s->workspaceLocationLabel()->text(), QStringLiteral("Quendle Internal"));
    EXPECT_EQ(browser()->customPHPStorePath(), QString());
    EXPECT_FALSE(defaults().hasStoredValue(kStarred));
    EXPECT_FALSE(defaults().hasStoredValue(kBookmark));
    EXPECT_EQ(runtimeRoot(), canonical(internalRoot()));
    EXPECT_EQ(get(QStringLiteral("/")), QStringLiteral("internal"));

    // Cancel, and a cancelled picker, change nothing.
    chooseInChangeDialog(s, QStringLiteral("Cancel"));
    chooseInChangeDialog(s, QStringLiteral("Browse..."));
    ASSERT_TRUE(waitUntil([&] { return s->folderPicker() && s->folderPicker()->isVisible(); }));
    // Rejecting the picker is what its Cancel button does.
    s->folderPicker()->reject();
    EXPECT_EQ(browser()->customPHPStorePath(), QString());
    EXPECT_FALSE(defaults().hasStoredValue(kBookmark));
}

TEST_F(WorkspaceLocation, OfSeveralPickedFoldersTheLastIsTakenAndAFileIsRefused)
{
    const QString other = canonical(app()->home.home()) + QStringLiteral("/Projects/other");
    ASSERT_TRUE(writeFile(other + QStringLiteral("/index.php"), "<?php echo 'other';"));
    KTSettingsViewController *s = openSettings();
    ASSERT_NE(s, nullptr);
    // Calls the picker's handler directly, because pickFolder can only enter one folder. Of the
    // two, the second must win.
    s->documentPickerDidPickDocumentsAtURLs({site, other});
    EXPECT_EQ(browser()->customPHPStorePath(), other);
    EXPECT_EQ(get(QStringLiteral("/")), QStringLiteral("other"));

    // Kept to compare bytes: a refused choice must leave the record exactly as it was, not merely
    // present.
    const QByteArray stored = defaults().dataForKey(kBookmark);
    // The file exists, so it is turned down for not being a folder and not for being missing.
    s->documentPickerDidPickDocumentsAtURLs({site + QStringLiteral("/notes.txt")});
    EXPECT_TRUE(app()->log->contains(QStringLiteral("WQX ERROR: KTSettingsViewController: Not allowed to access: ") + site
                                    + QStringLiteral("/notes.txt")));
    Alert *alert = waitForAlert(QStringLiteral("Change Workspace Location"));
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->message().contains(QStringLiteral("notes.txt")));
    EXPECT_EQ(browser()->customPHPStorePath(), other);
    EXPECT_EQ(defaults().dataForKey(kBookmark), stored);
}

namespace {
// Tells whether the build contains this PHP version, so the expectations adapt to builds with
// fewer runtimes.
bool partOfThisBuild(const char *version)
{
    for (const auto &b : availableRuntimeBuilds())
        if (qstrcmp(b.version, version) == 0)
            return true;
    return false;
}

KTSettingsRuntimeViewController *openRuntimeList(KTSettingsViewController *s)
{
    // Needs the settings page in front, as the runtime button is on that page.
    QTest::mouseClick(s->runtimeButton(), Qt::LeftButton);
    EXPECT_TRUE(s->isShowingRuntimeList());
    return s->runtimeViewController();
}

void tapRow(KTSettingsRuntimeViewController *list, int row)
{
    QTreeWidget *table = list->tableView();
    // The rectangle is in the viewport's coordinates, so the click goes to the viewport and not to
    // the tree widget around it.
    const QRect rect = table->visualItemRect(table->topLevelItem(row));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
}

int checkedRow(KTSettingsRuntimeViewController *list)
{
    // Stays -1 when no row is checked. A second checkmark is reported as a failure, and the later
    // row is returned.
    int checked = -1;
    for (int r = 0; r < 4; ++r) {
        if (list->accessoryForRow(r) == KTSettingsRuntimeViewController::Accessory::Checkmark) {
            EXPECT_EQ(checked, -1) << "two rows checked";
            checked = r;
        }
    }
    return checked;
}
} // namespace

TEST_F(WorkspaceLocation, TheRuntimeListMarksTheRunningRuntimeAndATapSwitchesAtOnce)
{
    // The test takes 8.2 to be the running runtime throughout, so without it nothing here would
    // apply.
    if (!partOfThisBuild("8.2"))
        GTEST_SKIP() << "PHP 8.2 is not part of this build";
    ASSERT_TRUE(writeFile(site + QStringLiteral("/version.php"), "<?php echo PHP_VERSION, ':', basename(__DIR__);"));
    KTSettingsViewController *s = openSettings();
    ASSERT_NE(s, nullptr);
    pickFolder(s, site);
    KTSettingsRuntimeViewController *list = openRuntimeList(s);
    ASSERT_NE(list, nullptr);

    // In the order of the list's rows, so an index into this array is also a row number.
    const char *versions[] = {"7.3", "8.0", "8.1", "8.2"};
    for (int r = 0; r < 4; ++r) {
        QTreeWidgetItem *item = list->tableView()->topLevelItem(r);
        ASSERT_NE(item, nullptr);
        const bool available = partOfThisBuild(versions[r]);
        // A runtime that the build lacks keeps its row, with a note in its text and disabled, so
        // row numbers are the same in every build.
        EXPECT_EQ(item->text(0), QStringLiteral("PHP %1%2").arg(QLatin1String(versions[r]),
                                                                available ? QString() : QStringLiteral(" (not part of this build)")));
        EXPECT_EQ(bool(item->flags() & Qt::ItemIsEnabled), available);
    }

    // Stored 5, unset, and indexes whose runtime is lacking: the running runtime's row.
    const int running = 3;
    struct Case {
        std::optional<int> stored;
        int checked;
    };
    // 5 is the stored number of row 3. An unset value, 0 and 9 match no row, so the checkmark
    // falls back to the runtime that is running.
    std::vector<Case> cases = {{5, 3}, {std::nullopt, running}, {0, running}, {9, running}};
    // Rows 0 to 2 are stored as 2 to 4. For example, 3 means row 1, PHP 8.0: that row is checked
    // if the build has it, otherwise row 3.
    for (int r = 0; r < 3; ++r)
        cases.push_back({r + 2, partOfThisBuild(versions[r]) ? r : running});
    for (const Case &c : cases) {
        if (c.stored)
            defaults().setObject(*c.stored, kRuntimeIndex);
        else
            defaults().removeObjectForKey(kRuntimeIndex);
        // Called by hand so that the list, which is already on screen, reads the newly stored
        // number.
        list->viewWillAppear();
        EXPECT_EQ(checkedRow(list), c.checked) << (c.stored ? *c.stored : -1);
    }

    // A tap on a row that this build lacks does nothing.
    defaults().removeObjectForKey(kRuntimeIndex);
    // Keeping this reference also keeps the old runtime alive, so a new one cannot get the same
    // address and the later comparison of the two is reliable.
    std::shared_ptr<KTPHPRuntime> before = KTPHPParser::sharedParser();
    for (int r = 0; r < 3; ++r) {
        if (!partOfThisBuild(versions[r])) {
            tapRow(list, r);
            EXPECT_EQ(KTPHPParser::sharedParser(), before);
            EXPECT_FALSE(defaults().hasStoredValue(kRuntimeIndex));
        }
    }

    // 8.2, already running, is switched to afresh and serves the workspace in use.
    app()->log->clear();
    tapRow(list, 3);
    std::shared_ptr<KTPHPRuntime> after = KTPHPParser::sharedParser();
    ASSERT_NE(after, nullptr);
    // Tapping the version in use must build a new runtime, not keep the present one.
    EXPECT_NE(after, before);
    // Gives up the test's hold on the old runtime before pages are requested from the new one.
    before.reset();
    EXPECT_TRUE(app()->log->contains(QStringLiteral("Switching to 8.2")));
    EXPECT_EQ(defaults().integerForKey(kRuntimeIndex), 5);
    EXPECT_EQ(checkedRow(list), 3);
    EXPECT_EQ(list->tableView()->currentItem(), list->tableView()->topLevelItem(3));
    // A new runtime has to be given the external folder again, or it would serve another root than
    // the browser shows.
    EXPECT_EQ(runtimeRoot(), site);
    EXPECT_TRUE(get(QStringLiteral("/version.php")).startsWith(QStringLiteral("8.2."))) << get(QStringLiteral("/version.php")).toStdString();
    EXPECT_TRUE(get(QStringLiteral("/version.php")).endsWith(QStringLiteral(":site")));

    // Back to the settings page; the choice holds at the next launch.
    QTest::mouseClick(list->findChild<QPushButton *>(QStringLiteral("backButton")), Qt::LeftButton);
    EXPECT_FALSE(s->isShowingRuntimeList());
    EXPECT_EQ(s->runtimeLabel()->text(), QStringLiteral("PHP 8.2"));
    app()->relaunch();
    // Only lines of the new launch are in the capture, so the stored choice was applied at
    // start-up and not by the tap.
    EXPECT_TRUE(app()->log->contains(QStringLiteral("Switching to 8.2")));
    s = openSettings();
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->isShowingRuntimeList());
    EXPECT_EQ(checkedRow(openRuntimeList(s)), 3);
    // Removed so that later tests start without a chosen runtime.
    defaults().removeObjectForKey(kRuntimeIndex);
}
