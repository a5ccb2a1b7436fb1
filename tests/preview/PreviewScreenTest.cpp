// The preview, the error and session panel and run as script, used as a person would: the
// app started in this process (fresh HOME, offscreen), the real server on 127.0.0.1:8080 and
// real PHP.
#include "app/editor/KTSourceTextView.h"
#include "app/preview/KTPreviewViewController.h"
#include "app/preview/KTScriptViewController.h"
#include "app/preview/KTSessionInspectorTableViewController.h"
#include "app/preview/KTWebProfile.h"
#include "app/server/KTPHPParser.h"
#include "app/preview/KTActivityIndicatorView.h"
#include "app/shell/KTAppDelegate.h"
#include "app/workspace/ui/KTFileTableViewController.h"
#include "platform/Alert.h"
#include "platform/HTTPCookieStorage.h"
#include "platform/Log.h"
#include "platform/NavigationController.h"
#include "platform/UserDefaults.h"
#include "tests/preview/PanelAnswerer.h"
#include "tests/preview/PreviewTestSupport.h"
#include "tests/support/Contrast.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QTcpServer>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using PreviewTest::evaluate;
using PreviewTest::pageText;
using PreviewTest::waitForText;

namespace {

// One app for the whole binary: one web profile, one server.
struct App {
    // home is declared before delegate, so the fresh HOME is in place when the delegate is
    // constructed and is removed only after the delegate has been destroyed. Swapping the two
    // members would let the app read or write its settings outside the temporary folder.
    TempHome home;
    KTAppDelegate delegate;
    App()
    {
        // Launching comes first because the navigation controller used below is taken from the
        // launched delegate. The preview's segues are registered next, since the tests open their
        // screens by the names "Run" and "RunAsScript".
        delegate.applicationDidFinishLaunching();
        NavigationController *navigation = delegate.navigationController();
        KTPreviewViewController::registerSegues(navigation);
        // The screens under test go on top of the editor; an empty screen stands in for it
        // where the stack has no root yet.
        if (!navigation->rootScreen())
            navigation->setRootScreen(new QWidget);
    }
};
// The variable exists so that the environment is registered during static initialisation, before
// the tests run. GoogleTest owns the registered object and deletes it itself, so nothing here may
// delete it.
const auto *gEnvironment = ::testing::AddGlobalTestEnvironment(new ProgramWide<App>);
App *app() { return ProgramWide<App>::instance(); }

NavigationController *navigation() { return app()->delegate.navigationController(); }
QString workspace() { return KTFileTableViewController::phpStorePath(); }

// Writes a file below the workspace and returns its absolute path, so "folder/a.php" becomes the
// workspace path plus "/folder/a.php". A failed write is recorded with EXPECT and the path is
// returned all the same, so the test goes on and fails again where the file is used.
QString put(const QString &relative, const QByteArray &content)
{
    const QString path = workspace() + QLatin1Char('/') + relative;
    EXPECT_TRUE(writeFile(path, content)) << path.toStdString();
    return path;
}

// The condition to poll after a push or pop. The tests read topScreen() only once this holds,
// because the stack may still be changing before that.
bool settled()
{
    return !navigation()->isTransitioning();
}

void backToRoot()
{
    // Alerts go first, so that none left over from one test stays up over the next screen or takes
    // its key commands. Rejecting them counts as cancelling, not as pressing their default button.
    for (Alert *a : Alert::visibleAlerts())
        a->reject();
    navigation()->popToRootScreen(false);
    // The result of this wait is dropped: this is cleanup, and a stack that does not settle shows
    // up in the next caller that asserts on it.
    waitUntil(settled);
}

// "Run" from the editor with start as the starred file.
KTPreviewViewController *run(const QString &start)
{
    // Starting from the root means the segue pushes a new preview on every call, so a pointer kept
    // from an earlier run must not be used after this.
    backToRoot();
    // An empty start removes the key rather than storing an empty string, which puts the app in
    // the state where nothing is starred.
    if (start.isEmpty())
        UserDefaults::standard().removeObjectForKey(QStringLiteral("starred"));
    else
        UserDefaults::standard().setObject(start, QStringLiteral("starred"));
    // The segue gets an empty QVariant because the preview finds its start file through the
    // settings written above. The script screen differs: its segue carries the path as the
    // argument.
    EXPECT_TRUE(navigation()->performSegue(QStringLiteral("Run"), QVariant(), false));
    EXPECT_TRUE(waitUntil(settled));
    // The cast yields null when something other than a preview is on top, which is why callers
    // check the result against nullptr before using it.
    return qobject_cast<KTPreviewViewController *>(navigation()->topScreen());
}

// Key commands go to the active window; alerts take that role while they are up.
bool activateMainWindow()
{
    // Activation is only a request to the window system, so the wait is needed before a key is
    // sent. It returns false on a timeout, and callers assert on that, since a shortcut sent to an
    // inactive window would be lost.
    QWidget *window = navigation()->window();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

bool loading(KTPreviewViewController *p) { return p->activityIndicatorView()->isAnimating(); }

// A page counts as loaded when the spinner has stopped and the source button is enabled again.
// This describes the present moment, not a particular navigation: called before a new load has
// begun, it can be met by the page before. Tests that need the new page therefore wait for its
// text first.
bool waitForLoad(KTPreviewViewController *p, std::chrono::milliseconds timeout = 30s)
{
    return waitUntil([&] { return !loading(p) && p->showSourceButton()->isEnabled(); }, timeout);
}

// Flattens the panel into strings that are easy to compare: an error or cookie row gives its text,
// a button row its label in brackets, such as "[Clear session]". Cells of another kind are left
// out, so an index into the result counts only these two kinds of row.
QStringList cellTexts(KTSessionInspectorTableViewController *panel)
{
    QStringList texts;
    for (QWidget *cell : panel->cells()) {
        if (auto *t = qobject_cast<KTErrorTableViewCell *>(cell))
            texts << t->errorTextView()->toPlainText();
        else if (auto *b = qobject_cast<KTButtonTableViewCell *>(cell))
            texts << QStringLiteral("[") + b->button()->text() + QStringLiteral("]");
    }
    return texts;
}

class Preview : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings are shared by the whole binary and one test switches this one off, so it is
        // set again before each test. Without that the outcome would depend on the order in which
        // the tests run.
        UserDefaults::standard().setObject(true, QStringLiteral("ErrorPanelOpensAutomatically"));
    }
    // Leaving the screens here keeps a page, a panel or an alert of one test from reaching the
    // next, also when an ASSERT has ended the test early.
    void TearDown() override { backToRoot(); }
};

} // namespace

// The names hold characters with a meaning in an address: "#" would start the fragment, "?" the
// query and "%" an escape. Each file prints its own name, so the page shows which file PHP really
// ran, not merely that something was loaded.
TEST_F(Preview, RunShowsTheStartFileEachNameLoadingItself)
{
    const char *names[] = {"my page.php", "a#b.php", "what?.php", "100%.php"};
    for (const char *name : names) {
        const QString file = QStringLiteral("folder/") + QString::fromUtf8(name);
        put(file, "<?php echo 'I am ', basename(__FILE__), '.';");
        KTPreviewViewController *preview = run(workspace() + QLatin1Char('/') + file);
        ASSERT_NE(preview, nullptr);
        EXPECT_TRUE(waitForText(preview->wkWebView()->page(), QStringLiteral("I am %1.").arg(QString::fromUtf8(name)))) << name;
        const QString field = preview->urlTextField()->text();
        EXPECT_TRUE(field.startsWith(QStringLiteral("http://127.0.0.1:8080/folder/"))) << field.toStdString();
        // Compares the last path segment with the encoded name. The second argument lists
        // characters that stay as they are; the others are escaped, so "a#b.php" becomes
        // "a%23b.php", "what?.php" becomes "what%3F.php" and "100%.php" becomes "100%25.php".
        EXPECT_EQ(field.mid(field.lastIndexOf(QLatin1Char('/')) + 1),
                  QString::fromUtf8(QUrl::toPercentEncoding(QString::fromUtf8(name), "!$&'()*+,;=:@")))
            << name;
    }
    // One case is spelled out by hand, so the test does not rest entirely on toPercentEncoding
    // agreeing with itself.
    EXPECT_TRUE(run(workspace() + QStringLiteral("/folder/my page.php"))->urlTextField()->text().endsWith(QStringLiteral(":8080/folder/my%20page.php")));
}

TEST_F(Preview, PagesLiveInANamedProfileKeptInTheAppDataFolder)
{
    QWebEngineProfile *profile = KTWebProfile::shared();
    EXPECT_EQ(profile->storageName(), QStringLiteral("Preview"));
    // A profile off the record would keep cookies and storage in memory only, and the path checked
    // next would then be of no use.
    EXPECT_FALSE(profile->isOffTheRecord());
    EXPECT_EQ(profile->persistentStoragePath(), app()->home.appData() + QStringLiteral("/WebData"));
    EXPECT_EQ(profile->persistentCookiesPolicy(), QWebEngineProfile::AllowPersistentCookies);
    put(QStringLiteral("hello.php"), "<?php echo 'hello';");
    KTPreviewViewController *preview = run(workspace() + QStringLiteral("/hello.php"));
    ASSERT_NE(preview, nullptr);
    // The pointers are compared, not the settings: the page must use this very profile, because
    // the cookies read through KTWebProfile would otherwise belong to a different store than the
    // page's.
    EXPECT_EQ(preview->wkWebView()->page()->profile(), profile);
}

TEST_F(Preview, WithoutAStarTheSelectedItemRuns)
{
    // The product is calculated by PHP, so "selected 42" can appear only if the file was executed;
    // its source shown as text would read "6 * 7".
    put(QStringLiteral("chosen/sel.php"), "<?php echo 'selected ', 6 * 7;");
    KTFileTableViewController *browser = KTFileTableViewController::sharedController();
    ASSERT_NE(browser, nullptr);
    browser->openFileAtPath(QStringLiteral("chosen/sel.php"));
    // The browser is given a path relative to the workspace and reports an absolute one. The check
    // makes sure that there is a selection before the star is removed, otherwise a failure below
    // could have either cause.
    ASSERT_EQ(browser->pathOfSelectedFile(), workspace() + QStringLiteral("/chosen/sel.php"));

    KTPreviewViewController *preview = run(QString());
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(waitForText(preview->wkWebView()->page(), QStringLiteral("selected 42")));
    EXPECT_EQ(preview->urlTextField()->text(), QStringLiteral("http://127.0.0.1:8080/chosen/sel.php"));
    // The browser is one shared controller that outlives the test. It is taken back to the top
    // folder and refreshed, so that the selection made here cannot become the start file of a
    // later test.
    backToRoot();
    browser->setSubPath(QString());
    browser->respondToFileChange();
}

TEST_F(Preview, WithoutAStartFileInTheWorkspaceThePreviewSaysSo)
{
    // Nothing starred and nothing selected: the browser shows an empty folder.
    ASSERT_TRUE(QDir().mkpath(workspace() + QStringLiteral("/nothing-here")));
    KTFileTableViewController *browser = KTFileTableViewController::sharedController();
    ASSERT_NE(browser, nullptr);
    browser->setSubPath(QStringLiteral("nothing-here"));
    browser->respondToFileChange();
    // This is the precondition of the first case: with a file still selected, the preview would
    // run that file instead of showing its message.
    ASSERT_FALSE(browser->pathOfSelectedFile().has_value());

    // Each case pairs a star with the text expected in the page. An empty star leaves nothing to
    // run at all, while a star outside the workspace has to be named in the message, so that the
    // user can tell which file was meant.
    struct Case {
        QString starred;
        QString says;
    } cases[] = {
        {QString(), QStringLiteral("Nothing to run: star a file in the editor or select one in the file browser.")},
        {QStringLiteral("/elsewhere/page.php"), QStringLiteral("Nothing to run: /elsewhere/page.php is not inside the workspace.")},
    };
    for (const Case &c : cases) {
        KTPreviewViewController *preview = run(c.starred);
        ASSERT_NE(preview, nullptr);
        EXPECT_TRUE(waitForText(preview->wkWebView()->page(), c.says)) << c.says.toStdString();
        // The message is shown as a page, but the address field stays empty because no address was
        // requested. The load must still end normally, with the spinner stopped and the source
        // button enabled.
        EXPECT_TRUE(preview->urlTextField()->text().isEmpty());
        EXPECT_TRUE(waitForLoad(preview));
    }
    backToRoot();
    browser->setSubPath(QString());
    browser->respondToFileChange();
}

TEST_F(Preview, AWarningTurnsTheButtonRedAndOpensThePanel)
{
    // hrtime() makes the text differ on every run. Comparing the page's text before and after an
    // action therefore tells whether PHP ran the file again.
    put(QStringLiteral("warn.php"), "<?php echo $nothing_here; echo 'still here ', hrtime(true);");
    put(QStringLiteral("clean.php"), "<?php echo 'all fine';");
    put(QStringLiteral("plain.html"), "<html><body>static page</body></html>");

    KTPreviewViewController *preview = run(workspace() + QStringLiteral("/warn.php"));
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(waitForText(preview->wkWebView()->page(), QStringLiteral("still here")));
    // The panel is waited for separately, since the page's text may be there before the panel has
    // opened. Nothing has been clicked so far, so its appearing shows that it opened by itself.
    ASSERT_TRUE(waitUntil([&] { return preview->sessionInspector() != nullptr; }));
    EXPECT_EQ(preview->errorPopoverButtonTint(), QColor(Qt::red));
    KTSessionInspectorTableViewController *panel = preview->sessionInspector();
    EXPECT_TRUE(panel->isVisible());
    const QList<QWidget *> cells = panel->cells();
    ASSERT_FALSE(cells.isEmpty());
    auto *first = qobject_cast<KTErrorTableViewCell *>(cells.first());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->errorTextView()->toPlainText().contains(QStringLiteral("Undefined variable $nothing_here")))
        << first->errorTextView()->toPlainText().toStdString();
    EXPECT_EQ(first->contentBackground(), KTSessionInspectorTableViewController::errorRowColour());
    // The workspace's own path is not part of the message.
    EXPECT_FALSE(first->errorTextView()->toPlainText().contains(workspace()));

    // Done closes it; the page (run once) and its history stay.
    const QString shown = pageText(preview->wkWebView()->page());
    QTest::mouseClick(panel->doneButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return preview->sessionInspector() == nullptr; }));
    // An unwanted reload would take a moment to show, so the test gives it time before it
    // compares. Checking at once would pass even if closing the panel had started one.
    QTest::qWait(300);
    EXPECT_EQ(pageText(preview->wkWebView()->page()), shown);
    EXPECT_FALSE(loading(preview));

    // A static page after it keeps the red: only a PHP run empties the list.
    preview->urlTextField()->setText(QStringLiteral("http://127.0.0.1:8080/plain.html"));
    // Return in the address field starts the navigation, so this goes through the same path as a
    // user typing an address.
    QTest::keyClick(preview->urlTextField(), Qt::Key_Return);
    ASSERT_TRUE(waitForText(preview->wkWebView()->page(), QStringLiteral("static page")));
    ASSERT_TRUE(waitUntil([&] { return preview->sessionInspector() != nullptr; }));
    EXPECT_EQ(preview->errorPopoverButtonTint(), QColor(Qt::red));
    // The panel is closed here because the next step expects none to be open; one left over from
    // this page would be taken for one that opened by itself.
    preview->sessionInspector()->done();

    // With the setting off the button only turns red.
    UserDefaults::standard().setObject(false, QStringLiteral("ErrorPanelOpensAutomatically"));
    // Going back leads to warn.php, whose warning should open the panel if the setting were still
    // on. That makes it the right page for showing that the setting is respected.
    QTest::mouseClick(preview->backButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForText(preview->wkWebView()->page(), QStringLiteral("still here")));
    ASSERT_TRUE(waitForLoad(preview));
    // That something does not open can be checked only after giving it time to do so.
    QTest::qWait(200);
    EXPECT_EQ(preview->errorPopoverButtonTint(), QColor(Qt::red));
    EXPECT_EQ(preview->sessionInspector(), nullptr);

    // A clean page turns it white; the button opens the panel with "No errors.".
    preview->urlTextField()->setText(QStringLiteral("http://127.0.0.1:8080/clean.php"));
    QTest::keyClick(preview->urlTextField(), Qt::Key_Return);
    ASSERT_TRUE(waitForText(preview->wkWebView()->page(), QStringLiteral("all fine")));
    ASSERT_TRUE(waitForLoad(preview));
    EXPECT_EQ(preview->errorPopoverButtonTint(), QColor(Qt::white));
    QTest::mouseClick(preview->errorPopoverButton(), Qt::LeftButton);
    // No wait is needed here: the click opens the panel before mouseClick returns, unlike the
    // automatic opening, which follows the page load.
    ASSERT_NE(preview->sessionInspector(), nullptr);
    EXPECT_EQ(cellTexts(preview->sessionInspector()).value(0), QStringLiteral("No errors."));
}

// A label reads on every colour its button is drawn with: the bar (normal), the bevel of a
// hovered or pressed button, and, dimmed, when the button is disabled.
void expectReadable(const QAbstractButton *button)
{
    const QPalette p = button->palette();
    const std::string name = button->objectName().toStdString() + " " + button->text().toStdString();
    // Qt picks the Inactive colours when the window has lost the focus, so both groups must be
    // readable. Both need a contrast of at least 4.5 on each listed background, while the disabled
    // label checked afterwards only needs 3.0, as it is meant to look dimmed.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QColor text = p.color(group, QPalette::ButtonText);
        for (QPalette::ColorRole under : {QPalette::Window, QPalette::Button, QPalette::Light, QPalette::Midlight,
                                          QPalette::Mid, QPalette::Dark})
            EXPECT_GE(contrastRatio(text, p.color(group, under)), 4.5) << name << " on role " << under;
    }
    EXPECT_GE(contrastRatio(p.color(QPalette::Disabled, QPalette::ButtonText), p.color(QPalette::Disabled, QPalette::Window)), 3.0)
        << name;
}

TEST_F(Preview, EveryButtonOfThePreviewItsPanelAndTheScriptScreenReads)
{
    put(QStringLiteral("warn.php"), "<?php echo $nothing_here; echo 'shown';");
    // In either theme: the theme colours the text views and their containers, not the bars.
    for (const bool light : {true, false}) {
        // The theme is set before run(), so each round builds a new preview with that theme
        // already in force.
        UserDefaults::standard().setObject(light, QStringLiteral("LightThemeEnabled"));
        KTPreviewViewController *preview = run(workspace() + QStringLiteral("/warn.php"));
        ASSERT_NE(preview, nullptr);
        ASSERT_TRUE(waitUntil([&] { return preview->sessionInspector() != nullptr; }));
        // Opening the source view brings up the part that the theme does colour, so the bars are
        // checked while a themed view is shown beside them.
        preview->toggleSourceView();
        // Three kinds of button are skipped: hidden ones, those in the panel, which uses the
        // desktop's colours and is checked below, and the error button, whose tint is compared
        // with the bar separately.
        for (const QToolButton *b : preview->findChildren<QToolButton *>())
            if (b->isVisible() && !preview->sessionInspector()->isAncestorOf(b) && b != preview->errorPopoverButton())
                expectReadable(b);
        EXPECT_EQ(preview->palette().color(QPalette::Window), QColor(Qt::black)) << light;
        // The error button draws no bevel of its own: its ring and mark stand on the bar.
        EXPECT_GE(contrastRatio(preview->errorPopoverButtonTint(), preview->palette().color(QPalette::Window)), 4.5);
    }
    UserDefaults::standard().removeObjectForKey(QStringLiteral("LightThemeEnabled"));
    // The preview from the last round is still on top with its panel open, and the panel checks go
    // on with it instead of loading the page again.
    KTPreviewViewController *preview = qobject_cast<KTPreviewViewController *>(navigation()->topScreen());
    ASSERT_NE(preview, nullptr);

    // The panel is drawn in the desktop's own colours, none of the black preview's: its
    // buttons, and a scroll bar whose handle and groove read the right way round.
    KTSessionInspectorTableViewController *panel = preview->sessionInspector();
    // The application's palette is the reference. A child widget normally takes over its parent's
    // colours, so the black of the preview would show up in these roles if the panel did not set
    // its own.
    const QPalette desktop = QApplication::palette();
    QList<const QWidget *> drawn;
    for (const QPushButton *b : panel->findChildren<QPushButton *>())
        drawn << b;
    const auto *table = panel->findChild<QTreeWidget *>();
    ASSERT_NE(table, nullptr);
    // The scroll bars are checked through their palettes, so they need not be visible and the
    // table need not be long enough to scroll.
    drawn << table->verticalScrollBar() << table->horizontalScrollBar();
    for (const QWidget *w : drawn) {
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::Button, QPalette::ButtonText, QPalette::Base,
                                         QPalette::Light, QPalette::Dark, QPalette::Mid})
            EXPECT_EQ(w->palette().color(role), desktop.color(role)) << w->metaObject()->className() << " " << role;
    }
    panel->done();

    const QString script = put(QStringLiteral("quick.php"), "<?php echo 'quick';");
    for (const bool light : {true, false}) {
        UserDefaults::standard().setObject(light, QStringLiteral("LightThemeEnabled"));
        // The old screen has to go first, so that the one examined was created under the theme of
        // this round.
        backToRoot();
        ASSERT_TRUE(navigation()->performSegue(QStringLiteral("RunAsScript"), QVariant(script), false));
        ASSERT_TRUE(waitUntil(settled));
        auto *screen = qobject_cast<KTScriptViewController *>(navigation()->topScreen());
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(waitUntil([&] { return screen->hasFinished(); }));
        for (const QToolButton *b : screen->findChildren<QToolButton *>())
            expectReadable(b);
        EXPECT_EQ(screen->palette().color(QPalette::Window), QColor(Qt::black)) << light;
    }
    UserDefaults::standard().removeObjectForKey(QStringLiteral("LightThemeEnabled"));
}

TEST_F(Preview, ThePanelListsThePagesCookiesAndClearSessionEndsTheSession)
{
    put(QStringLiteral("session.php"),
        "<?php session_start(); $_SESSION['n'] = ($_SESSION['n'] ?? 0) + 1;\n"
        "setcookie('flavour', 'mint');\n"
        "echo 'session ', session_id(), ' count ', $_SESSION['n'], '.';");
    // The page prints one line such as "session abc count 1.", where the count is kept in the PHP
    // session. It goes up only while the browser sends the same session cookie back, so it shows
    // from outside whether a session is still alive.
    KTPreviewViewController *preview = run(workspace() + QStringLiteral("/session.php"));
    ASSERT_NE(preview, nullptr);
    QWebEnginePage *page = preview->wkWebView()->page();
    // The full stop belongs to the searched text: without it "count 1" would also be found in
    // "count 10".
    ASSERT_TRUE(waitForText(page, QStringLiteral("count 1.")));
    QTest::mouseClick(preview->reloadButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForText(page, QStringLiteral("count 2.")));
    // Splitting at spaces and taking field 1 gives the id: "session abc count 2." yields "abc". It
    // is kept to find the cookie's row and to compare with the id after clearing.
    const QString firstSession = pageText(page).section(QLatin1Char(' '), 1, 1);
    ASSERT_FALSE(firstSession.isEmpty());
    ASSERT_TRUE(waitForLoad(preview));

    QTest::mouseClick(preview->errorPopoverButton(), Qt::LeftButton);
    KTSessionInspectorTableViewController *panel = preview->sessionInspector();
    ASSERT_NE(panel, nullptr);
    // The rows come in a fixed order: the errors or "No errors.", the button, then the cookies.
    // The first two are therefore checked by position and the cookies by content, as their order
    // among themselves is not part of the test.
    const QStringList rows = cellTexts(panel);
    EXPECT_EQ(rows.value(0), QStringLiteral("No errors."));
    EXPECT_EQ(rows.value(1), QStringLiteral("[Clear session]"));
    EXPECT_TRUE(rows.contains(QStringLiteral("Key: PHPSESSID\nValue: ") + firstSession)) << rows.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("Key: flavour\nValue: mint"))) << rows.join(QLatin1Char('|')).toStdString();

    // Pressing the button clears at once (on press, not on release).
    KTButtonTableViewCell *buttonCell = nullptr;
    for (QWidget *cell : panel->cells())
        if (auto *b = qobject_cast<KTButtonTableViewCell *>(cell))
            buttonCell = b;
    ASSERT_NE(buttonCell, nullptr);
    QTest::mousePress(buttonCell->button(), Qt::LeftButton);
    // After clearing, the panel shows two rows and the text has taken the button's place in row 1.
    // The cells are read again through the panel on every poll, because those collected earlier
    // may no longer be the ones shown.
    ASSERT_TRUE(waitUntil([&] { return cellTexts(panel).value(1) == QLatin1String("No session content."); }));
    EXPECT_EQ(cellTexts(panel).size(), 2);
    EXPECT_TRUE(HTTPCookieStorage::shared().cookies().isEmpty());
    // The browser's cookie store works asynchronously, so its cookies can outlast the app's own
    // store for a moment. The condition looks only at this server's address and ignores cookies of
    // other hosts.
    EXPECT_TRUE(waitUntil([] {
        for (const QNetworkCookie &c : KTWebProfile::cookies())
            if (c.domain().contains(QLatin1String("127.0.0.1")))
                return false;
        return true;
    }));
    panel->done();

    QTest::mouseClick(preview->reloadButton(), Qt::LeftButton);
    // Had the session cookie survived, this third request would print "count 3." under the old id.
    // A count of 1 together with a different id shows that both the data and the session were left
    // behind.
    ASSERT_TRUE(waitForText(page, QStringLiteral("count 1.")));
    EXPECT_NE(pageText(page).section(QLatin1Char(' '), 1, 1), firstSession);
}

TEST_F(Preview, ThePagesOwnCookiesReachPHPThoseOfJavaScriptToo)
{
    // Two cookies and the session's: three Set-Cookie lines, each of which the browser keeps.
    put(QStringLiteral("jar.php"),
        "<?php session_start(); setcookie('a', '1', ['path' => '/']); setcookie('b', '2');\n"
        "$names = array_keys($_COOKIE); sort($names);\n"
        "echo '<p id=\"seen\">seen:', implode(',', $names), ';js=', $_COOKIE['js'] ?? '-', '.</p>';\n"
        "echo '<script>document.cookie = \"js=\" + \"from-script; path=/\";</script>';");
    KTPreviewViewController *preview = run(workspace() + QStringLiteral("/jar.php"));
    ASSERT_NE(preview, nullptr);
    QWebEnginePage *page = preview->wkWebView()->page();
    // The first request carries no cookies, so PHP prints "-" for js. The script sets its cookie
    // only after PHP has produced the page, which is why it takes the reload below for PHP to see
    // it.
    ASSERT_TRUE(waitForText(page, QStringLiteral(";js=-."))) << pageText(page).toStdString();
    ASSERT_TRUE(waitForLoad(preview));
    QTest::mouseClick(preview->reloadButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForText(page, QStringLiteral(";js=from-script."))) << pageText(page).toStdString();
    const QString text = pageText(page);
    // Cuts the list of names out of the page: "seen:PHPSESSID,a,b,js;js=from-script." loses
    // everything up to the colon, then everything from the semicolon on, and the remaining
    // "PHPSESSID,a,b,js" is split at its commas.
    const QStringList seen = text.mid(text.indexOf(u':') + 1).section(u';', 0, 0).split(u',');
    for (const char *name : {"PHPSESSID", "a", "b", "js"})
        EXPECT_TRUE(seen.contains(QLatin1String(name))) << name << " in " << text.toStdString();
}

TEST_F(Preview, JavaScriptPanelAnswersReachThePage)
{
    put(QStringLiteral("panels.html"),
        "<html><body><button id=ask onclick=\"document.getElementById('out').textContent = "
        "'confirm ' + confirm('Proceed?') + ', prompt ' + prompt('Your name?', 'Bob'); alert('Thanks.');\">Ask</button>"
        "<p id=out></p></body></html>");
    KTPreviewViewController *preview = run(workspace() + QStringLiteral("/panels.html"));
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(waitForText(preview->wkWebView()->page(), QStringLiteral("Ask")));

    // The answers are listed in the order in which the page asks: OK for the confirm, OK with the
    // text "Ann" for the prompt, OK for the alert. They must be ready before the click, because a
    // JavaScript dialog holds up the page's script until it has been answered.
    PanelAnswerer answers({{QStringLiteral("OK")}, {QStringLiteral("OK"), QStringLiteral("Ann")}, {QStringLiteral("OK")}});
    ASSERT_TRUE(PreviewTest::clickElement(preview->wkWebView(), QStringLiteral("#ask")));
    ASSERT_TRUE(waitUntil([&] { return answers.answered(); }));
    ASSERT_EQ(answers.alerts().size(), 3);
    EXPECT_EQ(answers.alerts()[0].message, QStringLiteral("Proceed?"));
    EXPECT_EQ(answers.alerts()[1].message, QStringLiteral("Your name?"));
    // "Bob" is the default that the page passed to prompt(), so it must stand in the field before
    // the answer replaces it with "Ann".
    EXPECT_EQ(answers.alerts()[1].fieldText, QStringLiteral("Bob"));
    EXPECT_EQ(answers.alerts()[2].message, QStringLiteral("Thanks."));
    EXPECT_TRUE(waitForText(preview->wkWebView()->page(), QStringLiteral("confirm true, prompt Ann")));
}

TEST_F(Preview, BackForwardReloadAndTheSourceView)
{
    put(QStringLiteral("one.php"), "<?php echo '<html><body><h2>Page one</h2><a id=next href=\"two.php\">two</a> ', mt_rand(), '</body></html>';");
    put(QStringLiteral("two.php"), "<?php echo '<html><body><h2>Page two</h2> run ', hrtime(true), '</body></html>';");
    KTPreviewViewController *preview = run(workspace() + QStringLiteral("/one.php"));
    ASSERT_NE(preview, nullptr);
    QWebEnginePage *page = preview->wkWebView()->page();
    ASSERT_TRUE(waitForText(page, QStringLiteral("Page one")));
    ASSERT_TRUE(waitForLoad(preview));
    // The start page is the first entry of the history, so there is nothing to go to in either
    // direction.
    EXPECT_FALSE(preview->backButton()->isEnabled());
    EXPECT_FALSE(preview->forwardButton()->isEnabled());

    ASSERT_TRUE(PreviewTest::clickElement(preview->wkWebView(), QStringLiteral("#next")));
    ASSERT_TRUE(waitForText(page, QStringLiteral("Page two")));
    ASSERT_TRUE(waitForLoad(preview));
    EXPECT_EQ(preview->urlTextField()->text(), QStringLiteral("http://127.0.0.1:8080/two.php"));
    EXPECT_TRUE(preview->backButton()->isEnabled());

    // Reload runs the page again.
    const QString before = pageText(page);
    QTest::mouseClick(preview->reloadButton(), Qt::LeftButton);
    // Both conditions are needed: during the reload the text may be empty, which also differs from
    // before, and the old page also contains "Page two". Only a finished second run has the
    // heading and a new hrtime() value.
    ASSERT_TRUE(waitUntil([&] { return pageText(page).contains(QLatin1String("Page two")) && pageText(page) != before; }));

    QTest::mouseClick(preview->backButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForText(page, QStringLiteral("Page one")));
    // The page's text can be there before the buttons have caught up with the history, and a click
    // on a button that is still disabled would do nothing.
    ASSERT_TRUE(waitUntil([&] { return preview->forwardButton()->isEnabled(); }));
    QTest::mouseClick(preview->forwardButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForText(page, QStringLiteral("Page two")));
    ASSERT_TRUE(waitForLoad(preview));

    // The source view lies over the page with the page's current markup.
    EXPECT_TRUE(preview->sourceTextView()->isHidden());
    EXPECT_EQ(preview->showSourceButtonImage(), QStringLiteral("html"));
    QTest::mouseClick(preview->showSourceButton(), Qt::LeftButton);
    // The view is expected to be visible as soon as the click returns, while the markup is fetched
    // from the page asynchronously. The visibility is therefore checked at once and the text is
    // waited for.
    EXPECT_FALSE(preview->sourceTextView()->isHidden());
    EXPECT_EQ(preview->showSourceButtonImage(), QStringLiteral("htmlon"));
    EXPECT_EQ(preview->sourceTextView()->geometry(), preview->wkWebView()->geometry());
    ASSERT_TRUE(waitUntil([&] { return preview->sourceTextView()->text().contains(QLatin1String("<h2>Page two</h2>")); }));
    EXPECT_TRUE(preview->sourceTextView()->text().startsWith(QLatin1String("<html>")));
    QTest::mouseClick(preview->showSourceButton(), Qt::LeftButton);
    EXPECT_TRUE(preview->sourceTextView()->isHidden());
    EXPECT_EQ(preview->showSourceButtonImage(), QStringLiteral("html"));

    // Every navigation shows the page again.
    QTest::mouseClick(preview->showSourceButton(), Qt::LeftButton);
    ASSERT_FALSE(preview->sourceTextView()->isHidden());
    QTest::mouseClick(preview->backButton(), Qt::LeftButton);
    // The overlay must go away as part of the navigation itself; otherwise it would cover the new
    // page with the markup of the old one.
    EXPECT_TRUE(waitUntil([&] { return preview->sourceTextView()->isHidden(); }));
    EXPECT_EQ(preview->showSourceButtonImage(), QStringLiteral("html"));
    ASSERT_TRUE(waitForText(page, QStringLiteral("Page one")));
}

TEST_F(Preview, AFailedLoadSaysSoAStoppedOneDoesNot)
{
    // The script sleeps for 1.5 seconds. That is longer than the 800 ms limit set for the timeout
    // case and leaves room to replace or abandon the load while the request is still running.
    put(QStringLiteral("slow.php"), "<?php usleep(1500000); echo 'slow done';");
    put(QStringLiteral("quick.php"), "<?php echo 'quick done';");
    KTPreviewViewController *preview = run(workspace() + QStringLiteral("/quick.php"));
    ASSERT_NE(preview, nullptr);
    QWebEnginePage *page = preview->wkWebView()->page();
    ASSERT_TRUE(waitForText(page, QStringLiteral("quick done")));
    ASSERT_TRUE(waitForLoad(preview));

    // Nothing listens there: the spinner stops and an alert says why.
    {
        // The answerer is set up before the load starts, so it is there when the alert appears.
        // The braces end its life with the case, which matters for the last cases: they expect no
        // alert and must not have one answered for them.
        PanelAnswerer answer(QStringLiteral("Cancel"));
        QTcpServer probe; // a port that was free a moment ago: nothing listens there
        // Listening without naming a port lets the system choose a free one. Closing the probe
        // again leaves a port number that refuses connections, without relying on a fixed port
        // being unused on the machine.
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        const quint16 closedPort = probe.serverPort();
        probe.close();
        preview->urlTextField()->setText(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort));
        QTest::keyClick(preview->urlTextField(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return answer.answered(); }));
        EXPECT_EQ(answer.title(), QStringLiteral("Loading stopped with error."));
        EXPECT_TRUE(answer.message().contains(QStringLiteral("ERR_CONNECTION_REFUSED"))) << answer.message().toStdString();
        EXPECT_EQ(answer.buttons(), QStringList{QStringLiteral("Cancel")});
        // A failed load must leave the screen usable: the spinner has stopped and the source
        // button is enabled again, which the following cases depend on.
        EXPECT_TRUE(waitForLoad(preview));
    }
    // So does an address that is none.
    {
        PanelAnswerer answer(QStringLiteral("Cancel"));
        preview->urlTextField()->setText(QStringLiteral("hello"));
        QTest::keyClick(preview->urlTextField(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return answer.answered(); }));
        EXPECT_EQ(answer.title(), QStringLiteral("Loading stopped with error."));
        EXPECT_EQ(answer.message(), QStringLiteral("“hello” is not a valid address."));
    }
    // So does a load that gets no answer in time.
    {
        // With 800 ms against a page that takes at least 1500 ms, the limit is certain to be
        // reached first.
        preview->setLoadTimeoutMs(800);
        PanelAnswerer answer(QStringLiteral("Cancel"));
        preview->urlTextField()->setText(QStringLiteral("http://127.0.0.1:8080/slow.php"));
        QTest::keyClick(preview->urlTextField(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return answer.answered(); }));
        EXPECT_EQ(answer.message(), QStringLiteral("The request timed out."));
        EXPECT_TRUE(waitForLoad(preview));
        // The same preview serves the remaining cases, which load slow.php again. With the short
        // limit still set, a timeout alert could appear where none is expected.
        preview->setLoadTimeoutMs(KTPreviewViewController::kLoadTimeoutMs);
    }
    // A navigation replaced by a newer one is no failure.
    {
        Log::Capture log;
        preview->urlTextField()->setText(QStringLiteral("http://127.0.0.1:8080/slow.php"));
        QTest::keyClick(preview->urlTextField(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return loading(preview); }));
        EXPECT_FALSE(preview->showSourceButton()->isEnabled());
        // After 300 ms the request is well under way but PHP is still in its sleep of 1500 ms, so
        // the next address replaces a running load and not a finished one.
        QTest::qWait(300);
        preview->urlTextField()->setText(QStringLiteral("http://127.0.0.1:8080/quick.php"));
        QTest::keyClick(preview->urlTextField(), Qt::Key_Return);
        ASSERT_TRUE(waitForText(page, QStringLiteral("quick done")));
        ASSERT_TRUE(waitForLoad(preview));
        // An alert about the replaced load could arrive late, after the new page is shown, so the
        // check waits a little before it looks.
        QTest::qWait(300);
        EXPECT_TRUE(Alert::visibleAlerts().isEmpty());
    }
    // Ctrl+' leaves at once, also while a page loads, without an alert.
    preview->urlTextField()->setText(QStringLiteral("http://127.0.0.1:8080/slow.php"));
    QTest::keyClick(preview->urlTextField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return loading(preview); }));
    // A QPointer turns null when its object is deleted. It lets the test watch the screen first
    // leave the stack and then be destroyed, without reading a pointer to an object that is gone.
    QPointer<KTPreviewViewController> guard(preview);
    ASSERT_TRUE(activateMainWindow());
    // A web view hands its input to an inner widget, its focus proxy, and keys sent to the view
    // itself may not take the path of real typing. The view is used only if there is no proxy.
    QWidget *target = preview->wkWebView()->focusProxy() ? preview->wkWebView()->focusProxy() : preview->wkWebView();
    QTest::keyClick(target, Qt::Key_Apostrophe, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return navigation()->topScreen() != guard.data(); }, 2s));
    EXPECT_EQ(preview->keyCommands().size(), 1);
    // Destruction is waited for separately, since a screen may be deleted some time after it has
    // left the stack.
    EXPECT_TRUE(waitUntil([&] { return guard.isNull(); }));
    QTest::qWait(300);
    EXPECT_TRUE(Alert::visibleAlerts().isEmpty());
}

TEST_F(Preview, AMembersSiteWithFormsSessionRedirectUploadCookiesCssAndImages)
{
    // The site, copied into the workspace as a user would have it.
    const QString source = QStringLiteral(QUENDLE_TEST_FIXTURES "/preview/site");
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // The path relative to the fixture folder is kept below "club/", so the site's subfolders
        // and the links between its pages stay intact.
        put(QStringLiteral("club/") + QDir(source).relativeFilePath(file), readFile(file));
    }
    KTPreviewViewController *preview = run(workspace() + QStringLiteral("/club/index.php"));
    ASSERT_NE(preview, nullptr);
    QWebEngineView *view = preview->wkWebView();
    QWebEnginePage *page = view->page();
    ASSERT_TRUE(waitForText(page, QStringLiteral("Welcome, guest.")));
    EXPECT_TRUE(pageText(page).contains(QStringLiteral("Visit number 1.")));
    ASSERT_TRUE(waitForLoad(preview));
    // The style sheet and both pictures (a static SVG, a PNG drawn by PHP) arrived.
    EXPECT_EQ(evaluate(page, QStringLiteral("getComputedStyle(document.querySelector('h1')).color")).toString(),
              QStringLiteral("rgb(255, 250, 230)"));
    // naturalWidth is 0 until a picture has been decoded, so the widths are polled. "48,60" means
    // that the logo is 48 pixels wide and the badge 60, which neither a missing nor a broken
    // picture would give.
    EXPECT_TRUE(waitUntil([&] {
        return evaluate(page, QStringLiteral("[document.getElementById('logo').naturalWidth, document.getElementById('badge').naturalWidth].join()")).toString()
            == QLatin1String("48,60");
    }));
    EXPECT_EQ(preview->errorPopoverButtonTint(), QColor(Qt::white));

    // Sign in: a wrong password first, then the right one; the form posts and redirects.
    ASSERT_TRUE(PreviewTest::clickElement(view, QStringLiteral("#login")));
    ASSERT_TRUE(waitForText(page, QStringLiteral("Password")));
    ASSERT_TRUE(waitForLoad(preview));
    ASSERT_TRUE(PreviewTest::typeIntoElement(view, QStringLiteral("#name"), QStringLiteral("dana")));
    ASSERT_TRUE(PreviewTest::typeIntoElement(view, QStringLiteral("#password"), QStringLiteral("tulip-8")));
    ASSERT_TRUE(PreviewTest::clickElement(view, QStringLiteral("#go")));
    ASSERT_TRUE(waitForText(page, QStringLiteral("Wrong name or password.")));
    ASSERT_TRUE(waitForLoad(preview));
    // Only the password is typed again, so this step relies on the form still knowing the name
    // after the failed attempt.
    ASSERT_TRUE(PreviewTest::typeIntoElement(view, QStringLiteral("#password"), QStringLiteral("tulip-7")));
    // Return pressed in the password field submits the form, the second usual way besides clicking
    // the button. The key goes to the focus proxy, which receives the page's keyboard input.
    QTest::keyClick(view->focusProxy(), Qt::Key_Return);
    ASSERT_TRUE(waitForText(page, QStringLiteral("Signed in as dana.")));
    ASSERT_TRUE(waitForLoad(preview));
    // The form is answered with a redirect, so both the address field and the page must show the
    // final address and not the one that the form was sent to.
    EXPECT_EQ(preview->urlTextField()->text(), QStringLiteral("http://127.0.0.1:8080/club/account.php"));
    EXPECT_EQ(page->url().path(), QStringLiteral("/club/account.php"));

    // Upload a file through the form (the page picks it, as a file chooser would).
    evaluate(page, QStringLiteral(
        "const dt = new DataTransfer();"
        "dt.items.add(new File(['twelve bytes'], 'note.txt', {type: 'text/plain'}));"
        "document.getElementById('picture').files = dt.files; 1"));
    ASSERT_TRUE(PreviewTest::clickElement(view, QStringLiteral("#send")));
    ASSERT_TRUE(waitForText(page, QStringLiteral("Stored note.txt (12 bytes).")));
    // The page's own message is not enough: the stored file is read back to show that the content
    // went through the upload unchanged.
    EXPECT_EQ(readFile(workspace() + QStringLiteral("/club/uploads/note.txt")), QByteArray("twelve bytes"));
    ASSERT_TRUE(waitForLoad(preview));

    // The session and the visit cookie carry over to the next page.
    ASSERT_TRUE(PreviewTest::clickElement(view, QStringLiteral("#home")));
    ASSERT_TRUE(waitForText(page, QStringLiteral("Welcome back, dana.")));
    // The count went from 1 to 2 although other pages came in between, so the cookie was kept over
    // the form posts and the redirect.
    EXPECT_TRUE(pageText(page).contains(QStringLiteral("Visit number 2.")));
    ASSERT_TRUE(waitForLoad(preview));
    QTest::mouseClick(preview->errorPopoverButton(), Qt::LeftButton);
    ASSERT_NE(preview->sessionInspector(), nullptr);
    const QStringList rows = cellTexts(preview->sessionInspector());
    EXPECT_TRUE(rows.contains(QStringLiteral("Key: visits\nValue: 2"))) << rows.join(QLatin1Char('|')).toStdString();
    // The session id is different every time, so only the start of the row can be compared.
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const QString &r) { return r.startsWith(QLatin1String("Key: PHPSESSID\n")); }));
    preview->sessionInspector()->done();

    // Signing out ends the session.
    ASSERT_TRUE(PreviewTest::clickElement(view, QStringLiteral("#logout")));
    ASSERT_TRUE(waitForText(page, QStringLiteral("Welcome, guest.")));
}

TEST_F(Preview, StopEndsThePHPRunOfAPageThatNeverFinishes)
{
    // The script prints one character and then loops without end, so the page can never finish by
    // itself and only a stop from outside frees the runtime.
    const QString loop = put(QStringLiteral("forever.php"), "<?php echo 'x'; while (true) {}");
    put(QStringLiteral("next.php"), "<?php echo 'next page';");
    KTPreviewViewController *preview = run(loop);
    ASSERT_NE(preview, nullptr);
    // The parser is tested for null so that a poll made before there is one counts as "not running
    // yet". Leaving the screen before PHP has started would test nothing.
    ASSERT_TRUE(waitUntil([] { auto rt = KTPHPParser::sharedParser(); return rt && rt->isExecuting(); }));
    ASSERT_TRUE(loading(preview));
    ASSERT_TRUE(activateMainWindow());
    QTest::keyClick(preview->wkWebView(), Qt::Key_Apostrophe, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return navigation()->topScreen() != preview; }, 2s));
    // The screen leaves first and PHP stops a little later, so the end of the run has its own
    // wait.
    EXPECT_TRUE(waitUntil([] { return !KTPHPParser::sharedParser()->isExecuting(); }, 5s));
    const QList<KTPHPErrorRecord> errors = KTPHPParser::sharedParser()->errors();
    // The stop is reported in the same way as PHP's own time limit, and it leaves exactly one
    // error, so an interrupted run cannot be mistaken for one that finished.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].errorMessage.contains(QStringLiteral("Maximum execution time"))) << errors[0].errorMessage.toStdString();

    // The runtime is free again: the next page runs.
    preview = run(workspace() + QStringLiteral("/next.php"));
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(waitForLoad(preview));
    EXPECT_TRUE(waitForText(preview->wkWebView()->page(), QStringLiteral("next page")));
}

TEST_F(Preview, PagesLoadWhileSlowAndIdleClientsHoldConnections)
{
    // Room for the hostile connections on both ends, on machines with a small default.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // The soft limit becomes the hard limit but at most 8192: a hard limit of 4096 gives 4096, one
    // of 1048576 gives 8192. The server runs in this process, so 1500 clients can need up to 3000
    // descriptors.
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 8192);
    setrlimit(RLIMIT_NOFILE, &limit);

    const QString page = put(QStringLiteral("busy/page.php"), "<?php echo 'still served';");
    // Opens the given number of connections to the local server and returns the descriptors that
    // connected. A failed one is closed at once and left out, so the size of the result tells how
    // many succeeded. The caller has to close those returned.
    auto connectAll = [](int count) {
        std::vector<int> fds;
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(8080);
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
                fds.push_back(fd);
            else
                ::close(fd);
        }
        return fds;
    };
    // 300 clients that trickle their heads a byte at a time, and more idle ones than the
    // server keeps open.
    std::vector<int> slow = connectAll(300);
    std::vector<int> idle = connectAll(1200);
    // Only the slow clients must all have connected. The number of idle ones is not checked,
    // because the server may turn some of them away.
    ASSERT_EQ(slow.size(), 300u);
    // Read by the sending thread and set by the test's thread, so it has to be atomic; a plain
    // bool would be a data race.
    std::atomic<bool> done{false};
    std::thread trickler([&] {
        // The head has no empty line, so the server never gets a complete request. After its last
        // byte the index wraps to 0 and the text repeats inside the X-Slow value, still without an
        // empty line, so the clients can go on for as long as the test needs.
        const QByteArray head = "GET /busy/page.php HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nX-Slow: ";
        for (int i = 0; !done; i = (i + 1) % head.size()) {
            // The server may have closed some of these connections. MSG_NOSIGNAL keeps a send on
            // such a socket from ending the process with SIGPIPE, and MSG_DONTWAIT keeps one full
            // socket from holding up the others.
            for (int fd : slow)
                ::send(fd, head.constData() + i, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            // One byte goes out to each client about once a second. The second is split into ten
            // sleeps of 100 ms, so the thread notices the end of the test quickly.
            for (int t = 0; t < 10 && !done; ++t)
                std::this_thread::sleep_for(100ms);
        }
    });

    // Two rounds with a pause show that the page is served not only at the start but also after
    // the slow clients have been sending for a while. The limit of 10 seconds is tighter than the
    // usual 30, since a page that merely arrives in the end would not be good enough.
    for (int round = 0; round < 2; ++round) {
        KTPreviewViewController *preview = run(page);
        ASSERT_NE(preview, nullptr);
        EXPECT_TRUE(waitForLoad(preview, 10s)) << round;
        EXPECT_TRUE(waitForText(preview->wkWebView()->page(), QStringLiteral("still served"))) << round;
        std::this_thread::sleep_for(1s);
    }
    // The order matters: without the flag join() would never return, and the sockets are closed
    // only after the thread has ended, so it cannot send on a descriptor that has been closed or
    // given to something else.
    done = true;
    trickler.join();
    for (int fd : slow)
        ::close(fd);
    for (int fd : idle)
        ::close(fd);
}

TEST_F(Preview, RunAsScriptShowsTheOutputGrowingThenItsErrors)
{
    const QString script = put(QStringLiteral("tools/count.php"),
        "<?php for ($i = 1; $i <= 4; $i++) { echo \"line $i\\n\"; sleep(1); }\n"
        "echo $never_set;\n");
    backToRoot();
    ASSERT_TRUE(navigation()->performSegue(QStringLiteral("RunAsScript"), QVariant(script), false));
    ASSERT_TRUE(waitUntil(settled));
    auto *screen = qobject_cast<KTScriptViewController *>(navigation()->topScreen());
    ASSERT_NE(screen, nullptr);
    // The header shows the path from the workspace on, with a leading slash, not the full path on
    // disk.
    EXPECT_EQ(screen->headerLabel()->text(), QStringLiteral("/tools/count.php"));
    // While the script runs, the back button is off and the spinner turns; both are checked again
    // after the end, when they must have changed round.
    EXPECT_FALSE(screen->backButton()->isEnabled());
    EXPECT_TRUE(screen->activityIndicatorView()->isAnimating());

    QStringList seen;
    // The condition also records: each poll adds the text if it differs from the last one seen.
    // This gives the sequence of texts a user would see, without repeats.
    ASSERT_TRUE(waitUntil([&] {
        const QString text = screen->sourceTextView()->text();
        if (seen.isEmpty() || seen.last() != text)
            seen << text;
        return screen->hasFinished();
    }, 20s));
    const QString final = screen->sourceTextView()->text();
    // The shown text begins with a line break, then comes the output, then a blank line and the
    // errors. The blank line comes about because the output itself ends with a line break.
    EXPECT_TRUE(final.startsWith(QStringLiteral("\nline 1\nline 2\nline 3\nline 4\n\nErrors:\n"))) << final.toStdString();
    EXPECT_TRUE(final.contains(QStringLiteral("Undefined variable $never_set"))) << final.toStdString();
    // Growing once a second in between: at least two partial texts, each the start of the next.
    QStringList partial;
    for (const QString &t : seen)
        if (t.startsWith(QStringLiteral("\nline 1")) && !t.contains(QStringLiteral("Errors:")))
            partial << t;
    EXPECT_GE(partial.size(), 2) << seen.join(QStringLiteral("|")).toStdString();
    for (int i = 1; i < partial.size(); ++i)
        EXPECT_TRUE(partial[i].startsWith(partial[i - 1]));
    EXPECT_TRUE(screen->backButton()->isEnabled());
    EXPECT_FALSE(screen->activityIndicatorView()->isAnimating());

    // Shown again (the stack hidden and back), it keeps the output and runs nothing.
    navigation()->hide();
    navigation()->show();
    EXPECT_EQ(screen->sourceTextView()->text(), final);
    // A second run would take about four seconds, so it would still be executing at this point if
    // showing the screen had started one.
    EXPECT_FALSE(KTPHPParser::sharedParser()->isExecuting());

    // Ctrl+' leaves.
    ASSERT_TRUE(activateMainWindow());
    QTest::keyClick(screen->sourceTextView(), Qt::Key_Apostrophe, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return navigation()->topScreen() != screen; }));
}

TEST_F(Preview, RunAsScriptReportsABusyRuntimeInsteadOfAnotherRunsOutput)
{
    put(QStringLiteral("long.php"), "<?php echo 'output of the page request'; sleep(5);");
    const QString script = put(QStringLiteral("quick.php"), "<?php echo 'script output';");
    // A page request holds the runtime for longer than the script waits for it.
    QNetworkAccessManager client;
    // The request is sent without a preview, so the navigation stack stays free for the script
    // screen. The reply is declared after the client and therefore destroyed before it; the other
    // way round, the client would already have deleted it as its child.
    std::unique_ptr<QNetworkReply> reply(client.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:8080/long.php")))));
    // PHP has to be in the page request before the script screen opens, otherwise the script might
    // get the runtime first and simply run.
    ASSERT_TRUE(waitUntil([] { auto rt = KTPHPParser::sharedParser(); return rt && rt->isExecuting(); }));

    backToRoot();
    ASSERT_TRUE(navigation()->performSegue(QStringLiteral("RunAsScript"), QVariant(script), false));
    ASSERT_TRUE(waitUntil(settled));
    auto *screen = qobject_cast<KTScriptViewController *>(navigation()->topScreen());
    ASSERT_NE(screen, nullptr);
    QStringList seen;
    ASSERT_TRUE(waitUntil([&] {
        // Every polled text is kept, not only the last, so output of the other run that appeared
        // for a moment and was then replaced would still be found.
        seen << screen->sourceTextView()->text();
        return screen->hasFinished();
    }, 20s));
    EXPECT_EQ(screen->sourceTextView()->text(), QStringLiteral("\nThe PHP runtime is busy with another run. Try again when it has finished."));
    for (const QString &t : seen)
        EXPECT_FALSE(t.contains(QStringLiteral("output of the page request")));
    EXPECT_TRUE(screen->backButton()->isEnabled());

    // Once the page is done the same script runs.
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }, 20s));
    // The page request got its full answer, so the script that was turned away did not disturb the
    // run that it had been waiting for.
    EXPECT_EQ(reply->readAll(), QByteArray("output of the page request"));
    backToRoot();
    ASSERT_TRUE(navigation()->performSegue(QStringLiteral("RunAsScript"), QVariant(script), false));
    ASSERT_TRUE(waitUntil(settled));
    screen = qobject_cast<KTScriptViewController *>(navigation()->topScreen());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->hasFinished(); }, 20s));
    EXPECT_EQ(screen->sourceTextView()->text(), QStringLiteral("\nscript output"));

    // Ctrl+' leaves during a run and ends it the way PHP's time limit would.
    const QString two = put(QStringLiteral("two.php"), "<?php echo 'a'; sleep(30); echo 'b';");
    backToRoot();
    ASSERT_TRUE(navigation()->performSegue(QStringLiteral("RunAsScript"), QVariant(two), false));
    ASSERT_TRUE(waitUntil(settled));
    // As with the preview, the screen may be deleted while the test still watches it. The pointer
    // is then null, and the top screen differs from null as well, so the wait below holds in
    // either case.
    QPointer<KTScriptViewController> leaving(qobject_cast<KTScriptViewController *>(navigation()->topScreen()));
    ASSERT_TRUE(leaving);
    // Waiting for exactly "a" places the key press inside the sleep of 30 seconds: the first
    // output has been made and the second is far away.
    ASSERT_TRUE(waitUntil([] {
        auto rt = KTPHPParser::sharedParser();
        return rt && rt->isExecuting() && rt->resultData() == QByteArray("a");
    }));
    EXPECT_FALSE(leaving->backButton()->isEnabled());
    ASSERT_TRUE(activateMainWindow());
    QTest::keyClick(leaving->sourceTextView(), Qt::Key_Apostrophe, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return navigation()->topScreen() != leaving.data(); }, 2s));
    // Five seconds are far less than the rest of the sleep, so the run can end in this time only
    // if it is interrupted.
    EXPECT_TRUE(waitUntil([] { return !KTPHPParser::sharedParser()->isExecuting(); }, 5s));
    // What was printed before the stop is kept, and the missing "b" shows that the script did not
    // go on after its sleep was broken off.
    EXPECT_EQ(KTPHPParser::sharedParser()->resultData(), QByteArray("a"));
    const QList<KTPHPErrorRecord> errors = KTPHPParser::sharedParser()->errors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].errorMessage.contains(QStringLiteral("Maximum execution time"))) << errors[0].errorMessage.toStdString();
}
