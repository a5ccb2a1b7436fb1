// The settings screen used as a person would: the app started in this process (fresh HOME,
// offscreen), the real server on 127.0.0.1:8080 and real PHP for the error panel switch.
#include "app/editor/KTGutterView.h"
#include "app/editor/KTSourceTextView.h"
#include "app/editor/KTSourceViewController.h"
#include "app/preview/KTPreviewViewController.h"
#include "app/preview/KTSessionInspectorTableViewController.h"
#include "app/settings/KTSettingsViewController.h"
#include "app/shell/KTAppDelegate.h"
#include "app/shell/KTLoadingViewWindow.h"
#include "app/workspace/ui/KTFileTableViewController.h"
#include "platform/Alert.h"
#include "platform/NavigationController.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "tests/support/RunningApp.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Registering while statics are initialised lets GoogleTest set the environment up before the
// first test and tear it down after the last; it also owns the object. The tests here share one
// running app and what it has stored, so a test sets or removes the values it depends on.
const auto *gEnvironment = ::testing::AddGlobalTestEnvironment(new ProgramWide<RunningApp>);
RunningApp *app() { return ProgramWide<RunningApp>::instance(); }

NavigationController *navigation() { return app()->delegate->navigationController(); }
// Null when the root screen is of another class.
KTSourceViewController *editor() { return qobject_cast<KTSourceViewController *>(navigation()->rootScreen()); }
QString workspace() { return KTFileTableViewController::phpStorePath(); }
UserDefaults &defaults() { return UserDefaults::standard(); }

// Counts a notification while it lives.
struct Counter {
    // The callback holds this struct's address. A QObject can be neither copied nor moved, so with
    // this member the struct cannot be either, and the address stays valid while it lives.
    QObject context;
    int count = 0;
    explicit Counter(const QString &name)
    {
        NotificationCenter::defaultCenter().addObserver(name, &context, [this](const QVariant &) { ++count; });
    }
};

KTSettingsViewController *openSettings() { return app()->openSettings(); }

void closeSettings(KTSettingsViewController *settings)
{
    // A QPointer turns null once the object is destroyed, so the wait ends when the screen is
    // really gone and not merely hidden. The caller's own pointer is dangling after this.
    QPointer<KTSettingsViewController> s(settings);
    QTest::mouseClick(settings->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return s.isNull(); }));
}

// A click on a switch's box, where a person clicks.
void flip(QCheckBox *box)
{
    // A check box may be wider than its box and label, and a click in the spare width does
    // nothing; eight pixels from the left edge falls on the box.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

Alert *waitForAlert()
{
    waitUntil([] { return !Alert::visibleAlerts().isEmpty(); });
    // On an empty list value(0) gives a null pointer, so a wait that runs out shows up as null;
    // callers check for it before use.
    return Alert::visibleAlerts().value(0);
}

class Settings : public ::testing::Test {
protected:
    // Runs after a failed ASSERT as well, so the next test does not start with an open alert, a
    // settings screen or a pushed preview. The last wait keeps it from starting in the middle of a
    // transition.
    void TearDown() override
    {
        app()->dismissAlertsAndSettings();
        navigation()->popToRootScreen(false);
        waitUntil([] { return !navigation()->isTransitioning(); });
    }
};

} // namespace

TEST_F(Settings, RowsShowTheStoredValuesOrTheirDefaults)
{
    // Other tests write to the same store, so the keys are removed first to bring the defaults
    // into view.
    for (const char *key : {"FontSize", "LightThemeEnabled", "ErrorPanelOpensAutomatically"})
        defaults().removeObjectForKey(QString::fromLatin1(key));
    {
        KTSettingsViewController *s = openSettings();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->versionLabel()->text(), QStringLiteral("Quendle v%1").arg(QStringLiteral(QUENDLE_VERSION)));
        EXPECT_EQ(s->workspaceLocationLabel()->text(), QStringLiteral("Quendle Internal"));
        EXPECT_EQ(s->fontSizeStepper()->value(), 15.0);
        EXPECT_EQ(s->fontSizeLabel()->text(), QStringLiteral("15.0pt"));
        EXPECT_FALSE(s->themeSwitch()->isChecked());
        EXPECT_TRUE(s->errorPanelAutoopenSwitch()->isChecked()); // the default registered at start-up
        closeSettings(s);
        // Opening stores nothing.
        EXPECT_FALSE(defaults().hasStoredValue(QStringLiteral("FontSize")));
        EXPECT_FALSE(defaults().hasStoredValue(QStringLiteral("LightThemeEnabled")));
        // The switch reads as on although no value is stored: hasStoredValue tells a stored value
        // from a default that was only registered.
        EXPECT_FALSE(defaults().hasStoredValue(QStringLiteral("ErrorPanelOpensAutomatically")));
    }
    // The values differ from the defaults in at least one column per row. 14.5 covers a half point
    // in the label, and 36 is the top of the range, where the button for a step up is disabled.
    const struct {
        double fontSize;
        const char *label;
        bool light, errorPanel;
    } stored[] = {{14.5, "14.5pt", true, false}, {16, "16.0pt", false, true}, {36, "36.0pt", true, true}};
    for (const auto &c : stored) {
        // Stored before the screen opens, since the rows are expected to show what is in the store
        // at that moment.
        defaults().setObject(c.fontSize, QStringLiteral("FontSize"));
        defaults().setObject(c.light, QStringLiteral("LightThemeEnabled"));
        defaults().setObject(c.errorPanel, QStringLiteral("ErrorPanelOpensAutomatically"));
        KTSettingsViewController *s = openSettings();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->fontSizeStepper()->value(), c.fontSize);
        EXPECT_EQ(s->fontSizeLabel()->text(), QString::fromLatin1(c.label));
        EXPECT_EQ(s->themeSwitch()->isChecked(), c.light);
        EXPECT_EQ(s->errorPanelAutoopenSwitch()->isChecked(), c.errorPanel);
        // The largest size takes no further step up.
        EXPECT_EQ(s->fontSizeStepper()->incrementButton()->isEnabled(), c.fontSize < 36);
        closeSettings(s);
    }
    // The error panel key is left as the last row stored it, true, which equals its default.
    defaults().removeObjectForKey(QStringLiteral("LightThemeEnabled"));
    defaults().removeObjectForKey(QStringLiteral("FontSize"));
}

TEST_F(Settings, TheyOpenFromTheKeyboardOnceAndClose)
{
    QWidget *window = app()->delegate->window();
    // A shortcut only fires in the active window, so the window is activated and waited for before
    // the key is sent.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
    // Read right after the key press without waiting: the shortcut is expected to have made the
    // screen by the time keyClick returns.
    KTSettingsViewController *s = app()->delegate->settingsViewController();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->isVisible());
    EXPECT_TRUE(s->isModal());
    // A second ask brings the same screen forward.
    EXPECT_EQ(app()->delegate->showSettings(), s);
    closeSettings(s);
}

TEST_F(Settings, AFontSizeStepReachesTheOpenEditorAndGutterAtOnce)
{
    defaults().removeObjectForKey(QStringLiteral("FontSize"));
    ASSERT_TRUE(writeFile(workspace() + QStringLiteral("/sized.php"), "<?php\n$a = 1;\n$b = 2;\n$c = 3;\n"));
    editor()->openFile(workspace() + QStringLiteral("/sized.php"));
    KTSourceTextView *text = editor()->sourceTextView();
    KTGutterView *gutter = editor()->gutterView();
    // The gutter gets its rows after the text is laid out, some time after the file is opened. The
    // file has four lines, so fewer than four rows means the layout is not finished.
    ASSERT_TRUE(waitUntil([&] { return gutter->rows().size() >= 4; }));
    // The second row's top depends on the height of the first line, so it moves down when the font
    // grows.
    const qreal rowBefore = gutter->rows().at(1).rect.top();

    Counter changed(QStringLiteral("WQFontSizeChanged"));
    KTSettingsViewController *s = openSettings();
    ASSERT_NE(s, nullptr);
    // Five clicks of one point each lead from the default 15 to 20, and each click must announce
    // itself once.
    for (int i = 0; i < 5; ++i)
        QTest::mouseClick(s->fontSizeStepper()->incrementButton(), Qt::LeftButton);
    EXPECT_EQ(defaults().doubleForKey(QStringLiteral("FontSize")), 20.0);
    EXPECT_EQ(changed.count, 5);
    EXPECT_EQ(s->fontSizeLabel()->text(), QStringLiteral("20.0pt"));
    EXPECT_EQ(text->font().pointSizeF(), 20.0);
    // The editor's font changes with the click, but the gutter follows only when the text has been
    // laid out again, hence the wait. The row count is tested first because at(1) needs a second
    // row.
    EXPECT_TRUE(waitUntil([&] { return gutter->rows().size() >= 4 && gutter->rows().at(1).rect.top() > rowBefore; }));

    QTest::mouseClick(s->fontSizeStepper()->decrementButton(), Qt::LeftButton);
    EXPECT_EQ(defaults().doubleForKey(QStringLiteral("FontSize")), 19.0);
    EXPECT_EQ(text->font().pointSizeF(), 19.0);
    closeSettings(s);
    defaults().removeObjectForKey(QStringLiteral("FontSize"));
}

TEST_F(Settings, TheThemeSwitchRecoloursAtOnce)
{
    defaults().setObject(false, QStringLiteral("LightThemeEnabled"));
    // Writing to the store tells nobody, so the notification is posted by hand. The colours taken
    // next are then those of the dark theme whatever an earlier test left behind.
    NotificationCenter::defaultCenter().post(QStringLiteral("WQThemeChanged"));
    KTSourceTextView *text = editor()->sourceTextView();
    const QColor darkBase = text->baseColour();
    const QColor darkGutter = editor()->gutterView()->backgroundColour();

    // Created after the post by hand, which would otherwise be counted and make the first flip
    // read as 2.
    Counter changed(QStringLiteral("WQThemeChanged"));
    KTSettingsViewController *s = openSettings();
    ASSERT_NE(s, nullptr);
    flip(s->themeSwitch());
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("LightThemeEnabled")));
    EXPECT_EQ(changed.count, 1);
    EXPECT_NE(text->baseColour(), darkBase);
    // The light theme must give a lighter gutter, not just another colour.
    EXPECT_GT(editor()->gutterView()->backgroundColour().lightness(), darkGutter.lightness());

    flip(s->themeSwitch());
    EXPECT_FALSE(defaults().boolForKey(QStringLiteral("LightThemeEnabled")));
    EXPECT_EQ(changed.count, 2);
    // Back in the dark theme the base colour has to be exactly the one noted at the start.
    EXPECT_EQ(text->baseColour(), darkBase);
    closeSettings(s);
}

TEST_F(Settings, ThePreviewKeepsItsBlackBarInEitherTheme)
{
    ASSERT_TRUE(writeFile(workspace() + QStringLiteral("/plain.php"), "<?php echo 'plain';"));
    // The starred file has to be stored before the segue is performed, as the segue itself is
    // given no argument.
    defaults().setObject(workspace() + QStringLiteral("/plain.php"), QStringLiteral("starred"));
    defaults().setObject(false, QStringLiteral("LightThemeEnabled"));
    ASSERT_TRUE(navigation()->performSegue(QStringLiteral("Run"), QVariant(), false));
    auto *preview = qobject_cast<KTPreviewViewController *>(navigation()->topScreen());
    ASSERT_NE(preview, nullptr);
    // The first pass flips from dark to light, the second back to dark, with the same preview on
    // screen throughout.
    for (int i = 0; i < 2; ++i) {
        KTSettingsViewController *s = openSettings();
        ASSERT_NE(s, nullptr);
        flip(s->themeSwitch());
        closeSettings(s);
        EXPECT_EQ(preview->palette().color(QPalette::Window), QColor(Qt::black)) << i;
        EXPECT_EQ(preview->palette().color(QPalette::ButtonText), QColor(Qt::white)) << i;
    }
    // A preview opened in the light theme too.
    defaults().setObject(true, QStringLiteral("LightThemeEnabled"));
    // Takes the first preview off, so the next segue builds a new one while the light theme is
    // already on.
    navigation()->popToRootScreen(false);
    ASSERT_TRUE(navigation()->performSegue(QStringLiteral("Run"), QVariant(), false));
    preview = qobject_cast<KTPreviewViewController *>(navigation()->topScreen());
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->palette().color(QPalette::Window), QColor(Qt::black));
    defaults().removeObjectForKey(QStringLiteral("LightThemeEnabled"));
    defaults().removeObjectForKey(QStringLiteral("starred"));
}

TEST_F(Settings, TheErrorPanelSwitchDecidesWhatTheNextFailingPageDoes)
{
    // Reading an undefined variable makes PHP warn but carry on, so the page both finishes and
    // reports an error.
    ASSERT_TRUE(writeFile(workspace() + QStringLiteral("/warns.php"), "<?php echo $undefined, 'page done';"));
    defaults().setObject(workspace() + QStringLiteral("/warns.php"), QStringLiteral("starred"));
    for (bool opens : {false, true}) {
        KTSettingsViewController *s = openSettings();
        ASSERT_NE(s, nullptr);
        // A click toggles, so the switch is only flipped when it does not yet stand where this
        // pass needs it.
        if (s->errorPanelAutoopenSwitch()->isChecked() != opens)
            flip(s->errorPanelAutoopenSwitch());
        EXPECT_EQ(defaults().boolForKey(QStringLiteral("ErrorPanelOpensAutomatically")), opens);
        closeSettings(s);

        // Removes the preview of the previous pass, so the new one starts with the switch's
        // present setting.
        navigation()->popToRootScreen(false);
        ASSERT_TRUE(navigation()->performSegue(QStringLiteral("Run"), QVariant(), false));
        auto *preview = qobject_cast<KTPreviewViewController *>(navigation()->topScreen());
        ASSERT_NE(preview, nullptr);
        // The red tint is the sign that the error has arrived, with the switch on or off. Up to 30
        // seconds are allowed because a real PHP run lies behind it.
        ASSERT_TRUE(waitUntil([&] { return preview->errorPopoverButtonTint() == QColor(Qt::red); }, 30s)) << opens;
        // In the first pass the check is that no panel appears, and that means something only
        // after a panel has had time to open.
        QTest::qWait(200);
        EXPECT_EQ(preview->sessionInspector() != nullptr, opens);
    }
    defaults().removeObjectForKey(QStringLiteral("starred"));
}

TEST_F(Settings, KioskModeWantsAStartFileInTheWorkspace)
{
    // Never created, so it stands for a start file that was removed after it was marked.
    const QString gone = workspace() + QStringLiteral("/gone.php");
    // This file does exist, but outside the workspace, and is to be turned down with the same
    // words as a missing one.
    const QString outside = app()->home.home() + QStringLiteral("/outside.php");
    ASSERT_TRUE(writeFile(outside, "<?php"));
    const struct {
        // An empty optional means that the key is removed, which is not the same as storing an
        // empty path. The last case stars the workspace folder itself: its name, filestore, lands
        // in the message because a folder is no start file.
        std::optional<QString> starred;
        const char *message;
    } cases[] = {
        {std::nullopt, "The start php file needs to be marked using the 'star' button before Kiosk Mode can be enabled."},
        {gone, "The start file gone.php is no longer in the workspace. Mark the start php file using the 'star' button before Kiosk Mode can be enabled."},
        {outside, "The start file outside.php is no longer in the workspace. Mark the start php file using the 'star' button before Kiosk Mode can be enabled."},
        {workspace(), "The start file filestore is no longer in the workspace. Mark the start php file using the 'star' button before Kiosk Mode can be enabled."},
    };
    for (const auto &c : cases) {
        if (c.starred)
            defaults().setObject(*c.starred, QStringLiteral("starred"));
        else
            defaults().removeObjectForKey(QStringLiteral("starred"));
        KTSettingsViewController *s = openSettings();
        ASSERT_NE(s, nullptr);
        QTest::mouseClick(s->kioskButton(), Qt::LeftButton);
        Alert *alert = waitForAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), QStringLiteral("Kiosk Mode"));
        EXPECT_EQ(alert->message(), QString::fromUtf8(c.message));
        EXPECT_EQ(alert->buttonTitles(), QStringList{QStringLiteral("OK")});
        EXPECT_TRUE(alert->clickButton(QStringLiteral("OK")));
        // The refusal ends with the alert: no password has been stored.
        EXPECT_FALSE(defaults().hasStoredValue(QStringLiteral("KioskModePassword")));
        closeSettings(s);
    }
    defaults().removeObjectForKey(QStringLiteral("starred"));
}

// Receives what the app asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // The desktop service calls this by name through the meta-object system, so it must stay a
    // slot named "open" that takes a QUrl.
    void open(const QUrl &url) { urls << url; }
};

TEST_F(Settings, HelpOpensTheShippedPageInTheBrowser)
{
    UrlCatcher catcher;
    // Takes over file URLs alone, so the click starts no browser and the requested address can be
    // examined.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    KTSettingsViewController *s = openSettings();
    ASSERT_NE(s, nullptr);
    QTest::mouseClick(s->helpButton(), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // The handler is called during the click, so nothing has to be waited for. One click must open
    // one page.
    ASSERT_EQ(catcher.urls.size(), 1);
    const QString page = catcher.urls.first().toLocalFile();
    EXPECT_TRUE(page.endsWith(QStringLiteral("/share/quendle/help/index.html"))) << page.toStdString();
    // Reading the page proves that the address leads to a real file and that it covers these
    // topics.
    const QByteArray html = readFile(page);
    for (const char *topic : {"The panels", "Running a page", "Where errors show", "Kiosk mode"})
        EXPECT_TRUE(html.contains(topic)) << topic;
    EXPECT_TRUE(Alert::visibleAlerts().isEmpty());
    closeSettings(s);
}

#include "SettingsScreenTest.moc"
