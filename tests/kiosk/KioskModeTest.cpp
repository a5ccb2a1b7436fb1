// Kiosk mode as a person meets it: enabled from the settings of the app started in this
// process (fresh HOME, offscreen), the start page from the real server on 127.0.0.1:8080 with
// real PHP, the app started again over the same HOME, the exit dialog answered by typing.
#include "app/editor/KTSourceViewController.h"
#include "app/kiosk/KTKioskModeViewController.h"
#include "app/kiosk/KTKioskPassword.h"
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

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

TEST(KTKioskPassword, OnlyTheRightPasswordMatchesAndTheHashIsNoPassword)
{
    for (const QString &password : {QStringLiteral("s3cret"), QString(), QStringLiteral("pässwörd with spaces")}) {
        QString hash, error;
        ASSERT_TRUE(KTKioskPassword::hashForStoring(password, &hash, &error)) << error.toStdString();
        EXPECT_TRUE(hash.startsWith(QStringLiteral("$argon2id$"))) << hash.toStdString();
        EXPECT_TRUE(KTKioskPassword::isHashString(hash));
        EXPECT_FALSE(password.isEmpty() == false && hash.contains(password));
        EXPECT_TRUE(KTKioskPassword::matches(password, hash));
        EXPECT_FALSE(KTKioskPassword::matches(password + QLatin1Char('x'), hash));
        EXPECT_FALSE(KTKioskPassword::matches(hash, hash)); // the stored text itself does not unlock
        // Salted: the same password hashes differently each time.
        QString again;
        ASSERT_TRUE(KTKioskPassword::hashForStoring(password, &again, &error));
        EXPECT_NE(again, hash);
    }
    // A value kept in the clear by an earlier installation.
    EXPECT_TRUE(KTKioskPassword::matches(QStringLiteral("old"), QStringLiteral("old")));
    EXPECT_FALSE(KTKioskPassword::matches(QStringLiteral("ol"), QStringLiteral("old")));
    EXPECT_FALSE(KTKioskPassword::matches(QStringLiteral("old "), QStringLiteral("old")));
    EXPECT_FALSE(KTKioskPassword::isHashString(QStringLiteral("old")));
    EXPECT_TRUE(KTKioskPassword::matches(QString(), QString()));
    // A broken hash string matches nothing, not even itself.
    EXPECT_FALSE(KTKioskPassword::matches(QStringLiteral("$argon2id$broken"), QStringLiteral("$argon2id$broken")));
}

namespace {

const auto *gEnvironment = ::testing::AddGlobalTestEnvironment(new ProgramWide<RunningApp>);
RunningApp *app() { return ProgramWide<RunningApp>::instance(); }

QString workspace() { return KTFileTableViewController::phpStorePath(); }
UserDefaults &defaults() { return UserDefaults::standard(); }
const QString kPassword = QStringLiteral("KioskModePassword");

// Counts a notification while it lives.
struct Counter {
    QObject context;
    int count = 0;
    explicit Counter(const QString &name)
    {
        NotificationCenter::defaultCenter().addObserver(name, &context, [this](const QVariant &) { ++count; });
    }
};

KTKioskModeViewController *kioskWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *k = qobject_cast<KTKioskModeViewController *>(w); k && k->isVisible())
            return k;
    return nullptr;
}

Alert *waitForAlert(const QString &message)
{
    Alert *found = nullptr;
    waitUntil([&] {
        for (Alert *a : Alert::visibleAlerts())
            if (a->message().startsWith(message))
                found = a;
        return found != nullptr;
    }, 15s);
    return found;
}

QString pageText(QWebEnginePage *page)
{
    QString text;
    bool done = false;
    page->runJavaScript(QStringLiteral("document.body ? document.body.innerText : ''"), [&](const QVariant &r) {
        text = r.toString();
        done = true;
    });
    waitUntil([&] { return done; });
    return text;
}

bool showsStartPage(KTKioskModeViewController *kiosk)
{
    return waitUntil([&] { return pageText(kiosk->webView()->page()).contains(QStringLiteral("Welcome to the kiosk")); }, 30s);
}

const QString kExitMessage = QStringLiteral("Quendle is running in Kiosk Mode.");

// The exit button clicked, the password typed into the dialog, the button clicked.
void answerExitDialog(KTKioskModeViewController *kiosk, const QString &typed, const QString &button)
{
    QTest::mouseClick(kiosk->exitButton(), Qt::LeftButton);
    Alert *dialog = waitForAlert(kExitMessage);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), QStringLiteral("Kiosk Mode"));
    EXPECT_EQ(dialog->buttonTitles(), (QStringList{QStringLiteral("Disable Kiosk Mode"), QStringLiteral("Continue")}));
    ASSERT_EQ(dialog->textFieldCount(), 1);
    EXPECT_EQ(dialog->textField(0)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog->textAt(0), QString()); // a fresh dialog every time
    QTest::keyClicks(dialog->textField(0), typed);
    EXPECT_TRUE(dialog->clickButton(button));
}

// Enables kiosk mode from the settings, typing the password.
KTKioskModeViewController *enableFromSettings(const QString &password)
{
    KTSettingsViewController *settings = app()->delegate->showSettings();
    QTest::mouseClick(settings->kioskButton(), Qt::LeftButton);
    Alert *ask = waitForAlert(QStringLiteral("Please set the password required to exit the Kiosk Mode below."));
    EXPECT_NE(ask, nullptr);
    if (!ask)
        return nullptr;
    EXPECT_EQ(ask->buttonTitles(), (QStringList{QStringLiteral("Enable Kiosk Mode"), QStringLiteral("Cancel")}));
    EXPECT_EQ(ask->textField(0)->echoMode(), QLineEdit::Password);
    QTest::keyClicks(ask->textField(0), password);
    ask->clickButton(QStringLiteral("Enable Kiosk Mode"));
    waitUntil([] { return kioskWindow() != nullptr; });
    return kioskWindow();
}

class Kiosk : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(writeFile(workspace() + QStringLiteral("/kiosk/start.php"),
                              "<?php echo '<h1>Welcome to the kiosk</h1><p>', 6 * 7, '</p>';"));
    }
    void SetUp() override { defaults().setObject(workspace() + QStringLiteral("/kiosk/start.php"), QStringLiteral("starred")); }
    void TearDown() override
    {
        for (Alert *a : Alert::visibleAlerts())
            a->reject();
        // Leaves kiosk mode behind for the next test, whatever happened.
        defaults().removeObjectForKey(kPassword);
        // Deleting one takes its alerts along: the list is taken first.
        QList<QPointer<KTKioskModeViewController>> kiosks;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *k = qobject_cast<KTKioskModeViewController *>(w))
                kiosks << k;
        for (const QPointer<KTKioskModeViewController> &k : kiosks)
            delete k.data();
        app()->delegate->window()->setEnabled(true);
        if (KTSettingsViewController *s = app()->delegate->settingsViewController())
            delete s;
    }
};

} // namespace

TEST_F(Kiosk, EnabledWithAPasswordItComesBackAtStartUpUntilThePasswordIsEntered)
{
    KTKioskModeViewController *kiosk = enableFromSettings(QStringLiteral("s3cret"));
    ASSERT_NE(kiosk, nullptr);
    EXPECT_TRUE(kiosk->isFullScreen());
    EXPECT_TRUE(kiosk->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(showsStartPage(kiosk));
    EXPECT_TRUE(kiosk->exitButton()->isVisible());

    // Stored as a salted hash only: the settings file never holds the password.
    ASSERT_TRUE(defaults().synchronize());
    const QByteArray file = readFile(defaults().filePath());
    EXPECT_FALSE(file.contains("s3cret"));
    EXPECT_TRUE(file.contains("argon2id"));

    // The app starts again and lands in kiosk mode.
    app()->relaunch();
    kiosk = kioskWindow();
    ASSERT_NE(kiosk, nullptr);
    EXPECT_EQ(app()->delegate->kioskViewController(), kiosk);
    EXPECT_TRUE(showsStartPage(kiosk));

    // A wrong password, then "Try again" gives a fresh dialog.
    answerExitDialog(kiosk, QStringLiteral("guess"), QStringLiteral("Disable Kiosk Mode"));
    Alert *wrong = waitForAlert(QStringLiteral("The password was incorrect."));
    ASSERT_NE(wrong, nullptr);
    EXPECT_EQ(wrong->title(), QStringLiteral("Kiosk Mode"));
    EXPECT_EQ(wrong->buttonTitles(), (QStringList{QStringLiteral("Try again"), QStringLiteral("Cancel")}));
    wrong->clickButton(QStringLiteral("Try again"));
    Alert *again = waitForAlert(kExitMessage);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->textAt(0), QString());
    again->clickButton(QStringLiteral("Continue"));

    // The stored hash itself, typed as the password, does not unlock.
    answerExitDialog(kiosk, defaults().stringForKey(kPassword), QStringLiteral("Disable Kiosk Mode"));
    Alert *hashRefused = waitForAlert(QStringLiteral("The password was incorrect."));
    ASSERT_NE(hashRefused, nullptr);
    hashRefused->clickButton(QStringLiteral("Cancel"));
    EXPECT_TRUE(defaults().hasStoredValue(kPassword));
    EXPECT_EQ(kioskWindow(), kiosk);

    // The right one leaves kiosk mode, also for the next start.
    QPointer<KTKioskModeViewController> gone(kiosk);
    answerExitDialog(kiosk, QStringLiteral("s3cret"), QStringLiteral("Disable Kiosk Mode"));
    EXPECT_TRUE(waitUntil([&] { return gone.isNull(); }));
    EXPECT_FALSE(defaults().hasStoredValue(kPassword));
    EXPECT_TRUE(app()->delegate->window()->isEnabled());
    app()->relaunch();
    QTest::qWait(300);
    EXPECT_EQ(kioskWindow(), nullptr);
    EXPECT_TRUE(app()->delegate->window()->isEnabled());
}

TEST_F(Kiosk, AnEmptyPasswordIsAcceptedEmpty)
{
    KTKioskModeViewController *kiosk = enableFromSettings(QString());
    ASSERT_NE(kiosk, nullptr);
    EXPECT_TRUE(KTKioskPassword::isHashString(defaults().stringForKey(kPassword)));
    answerExitDialog(kiosk, QStringLiteral(" "), QStringLiteral("Disable Kiosk Mode"));
    Alert *wrong = waitForAlert(QStringLiteral("The password was incorrect."));
    ASSERT_NE(wrong, nullptr);
    wrong->clickButton(QStringLiteral("Cancel"));
    QPointer<KTKioskModeViewController> gone(kiosk);
    answerExitDialog(kiosk, QString(), QStringLiteral("Disable Kiosk Mode"));
    EXPECT_TRUE(waitUntil([&] { return gone.isNull(); }));
    EXPECT_FALSE(defaults().hasStoredValue(kPassword));
}

TEST_F(Kiosk, NothingButThePasswordLeadsOut)
{
    QString hash, error;
    ASSERT_TRUE(KTKioskPassword::hashForStoring(QStringLiteral("pw"), &hash, &error));
    defaults().setObject(hash, kPassword);
    app()->relaunch();
    KTKioskModeViewController *kiosk = kioskWindow();
    ASSERT_NE(kiosk, nullptr);
    ASSERT_TRUE(showsStartPage(kiosk));

    // Escape on the exit dialog means "Continue"; Escape and a close on the kiosk window do nothing.
    QTest::mouseClick(kiosk->exitButton(), Qt::LeftButton);
    Alert *dialog = waitForAlert(kExitMessage);
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->textField(0), QStringLiteral("pw"));
    QTest::keyClick(dialog->textField(0), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([] { return Alert::visibleAlerts().isEmpty(); }));
    dialog = nullptr;
    QTest::keyClick(kiosk, Qt::Key_Escape);
    EXPECT_FALSE(kiosk->close());
    QTest::qWait(200);
    EXPECT_EQ(kioskWindow(), kiosk);
    EXPECT_TRUE(defaults().hasStoredValue(kPassword));

    // The app's window below takes no key commands, even when it gets the focus: Run
    // (Ctrl+R) opens nothing.
    KTLoadingViewWindow *window = app()->delegate->window();
    EXPECT_FALSE(window->isEnabled());
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    NavigationController *navigation = app()->delegate->navigationController();
    QWidget *top = navigation->topScreen();
    QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier);
    QTest::qWait(300);
    EXPECT_EQ(navigation->topScreen(), top);
}

TEST_F(Kiosk, TheExitButtonFadesAfterTenSecondsAndComesBackWithTheForeground)
{
    KTKioskModeViewController *kiosk = enableFromSettings(QStringLiteral("pw"));
    ASSERT_NE(kiosk, nullptr);
    EXPECT_EQ(kiosk->exitButtonAlpha(), 1.0);
    QTest::qWait(KTKioskModeViewController::kExitButtonShownMs - 2000);
    // Back in the foreground 8 seconds on: shown at once, yet the first fade still comes,
    // long before the return's own.
    NotificationCenter::defaultCenter().post(QStringLiteral("KioskAppEnteredForeground"));
    EXPECT_EQ(kiosk->exitButtonAlpha(), 1.0);
    QElapsedTimer sinceReturn;
    sinceReturn.start();
    EXPECT_TRUE(waitUntil([&] { return kiosk->exitButtonAlpha() == 0.0; }, 6s));
    EXPECT_LT(sinceReturn.elapsed(), 6000);
    EXPECT_FALSE(kiosk->exitButton()->isVisible()); // a faded button takes no clicks
    QTest::mouseClick(kiosk, Qt::LeftButton, {}, kiosk->exitButton()->geometry().center());
    QTest::qWait(200);
    EXPECT_TRUE(Alert::visibleAlerts().isEmpty());

    // The return's own fade finds it hidden; the kiosk window coming back from minimised is
    // the next return and shows it again.
    QTest::qWait(8000);
    EXPECT_EQ(kiosk->exitButtonAlpha(), 0.0);
    Counter returns(QStringLiteral("KioskAppEnteredForeground"));
    kiosk->setWindowState(Qt::WindowMinimized);
    EXPECT_EQ(kiosk->exitButtonAlpha(), 0.0);
    kiosk->setWindowState(Qt::WindowFullScreen);
    EXPECT_TRUE(waitUntil([&] { return kiosk->exitButtonAlpha() == 1.0; }));
    EXPECT_EQ(returns.count, 1);
    EXPECT_TRUE(kiosk->exitButton()->isVisible());
    QTest::mouseClick(kiosk->exitButton(), Qt::LeftButton);
    EXPECT_NE(waitForAlert(kExitMessage), nullptr);
}

TEST_F(Kiosk, AtStartUpAMissingStartFileIsSaidInsteadOfABlankPage)
{
    QString hash, error;
    ASSERT_TRUE(KTKioskPassword::hashForStoring(QStringLiteral("pw"), &hash, &error));
    defaults().setObject(hash, kPassword);
    defaults().setObject(workspace() + QStringLiteral("/kiosk/removed.php"), QStringLiteral("starred"));
    app()->relaunch();
    KTKioskModeViewController *kiosk = kioskWindow();
    ASSERT_NE(kiosk, nullptr);
    Alert *alert = waitForAlert(QStringLiteral("The start file removed.php is no longer in the workspace."));
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), QStringLiteral("Kiosk Mode"));
    EXPECT_EQ(alert->buttonTitles(), QStringList{QStringLiteral("OK")});
    alert->clickButton(QStringLiteral("OK"));
    // Still in kiosk mode: the password leads out.
    QPointer<KTKioskModeViewController> gone(kiosk);
    answerExitDialog(kiosk, QStringLiteral("pw"), QStringLiteral("Disable Kiosk Mode"));
    EXPECT_TRUE(waitUntil([&] { return gone.isNull(); }));
}
