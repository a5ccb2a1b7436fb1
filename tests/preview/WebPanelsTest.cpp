// The JavaScript panels of the web screens' base class, answered as a person would.
#include "app/preview/KTWebDelegateViewController.h"
#include "platform/Alert.h"
#include "tests/preview/PanelAnswerer.h"
#include "tests/preview/PreviewTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

// The smallest web screen: a page in the app's profile inside a view.
class PanelScreen : public KTWebDelegateViewController {
public:
    PanelScreen()
    {
        view = new QWebEngineView(this);
        page = createWebPage(this);
        view->setPage(page);
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(view);
        resize(600, 400);
    }
    QWebEngineView *view;
    // Becomes null by itself when the page is destroyed, which the closing test relies on.
    QPointer<KTWebPage> page;
};

using PreviewTest::evaluate;

// Returns true once loading has finished, whether or not it succeeded, and false when 30 seconds
// pass first.
bool loadHtml(QWebEnginePage *page, const QString &html)
{
    bool finished = false;
    // Connected before setHtml so that the signal cannot be missed.
    auto c = QObject::connect(page, &QWebEnginePage::loadFinished, [&](bool) { finished = true; });
    page->setHtml(html, QUrl(QStringLiteral("http://127.0.0.1/")));
    const bool ok = waitUntil([&] { return finished; }, std::chrono::seconds(30));
    // The lambda refers to a local variable, so it must not stay connected after the return, above
    // all after a timeout.
    QObject::disconnect(c);
    return ok;
}

// The tests share one screen and one loaded page, so whatever a script leaves in window is still
// there for the next test.
class WebPanels : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        screen = new PanelScreen;
        screen->show();
        ASSERT_TRUE(loadHtml(screen->page, QStringLiteral("<html><body><p id=t>panels</p></body></html>")));
    }
    static void TearDownTestSuite()
    {
        delete screen;
        screen = nullptr;
    }
    static PanelScreen *screen;
};
PanelScreen *WebPanels::screen = nullptr;

} // namespace

TEST_F(WebPanels, ConfirmAnswersReachThePage)
{
    struct Case {
        const char *button;
        const char *answer;
    } cases[] = {{"OK", "true"}, {"Cancel", "false"}};
    // Each round needs its own answerer, made before the script that opens the panel.
    for (const Case &c : cases) {
        PanelAnswerer answerer(QString::fromLatin1(c.button));
        // The timer lets the script return 1 at once, so evaluate gets its result before confirm
        // blocks the page. String() turns the boolean answer into text to compare.
        evaluate(screen->page, QStringLiteral("setTimeout(() => { window.r = String(confirm('Delete it?')); }, 0); 1"));
        ASSERT_TRUE(waitUntil([&] { return answerer.answered(); })) << c.button;
        EXPECT_EQ(answerer.title(), QString());
        EXPECT_EQ(answerer.message(), QStringLiteral("Delete it?"));
        EXPECT_EQ(answerer.buttons(), (QStringList{QStringLiteral("Cancel"), QStringLiteral("OK")}));
        // The page stores the answer only after confirm returns, which can be later than the
        // button press, so the value is polled.
        EXPECT_TRUE(waitUntil([&] { return evaluate(screen->page, QStringLiteral("window.r")).toString() == QLatin1String(c.answer); }))
            << c.button;
        // Clears the result so that the next round cannot match an answer left over from this one.
        evaluate(screen->page, QStringLiteral("window.r = undefined"));
    }
}

TEST_F(WebPanels, PromptShowsItsTextAndDefaultAndAnswersWithTheField)
{
    // An absent typed value leaves the field alone, so OK returns the default Bob, while an empty
    // string replaces it and gives "string:". Cancel gives null, whose typeof is "object", hence
    // "object:null".
    struct Case {
        const char *button;
        std::optional<QString> typed;
        const char *answer;
    } cases[] = {
        {"OK", std::nullopt, "string:Bob"},
        {"OK", QStringLiteral("Alice"), "string:Alice"},
        {"OK", QString(), "string:"},
        {"Cancel", std::nullopt, "object:null"},
    };
    for (const Case &c : cases) {
        PanelAnswerer answerer(QString::fromLatin1(c.button), c.typed);
        // The type is stored along with the value, which tells a cancelled prompt from one
        // answered with the text "null".
        evaluate(screen->page, QStringLiteral("setTimeout(() => { const v = prompt('Name?', 'Bob'); window.r = typeof v + ':' + v; }, 0); 1"));
        ASSERT_TRUE(waitUntil([&] { return answerer.answered(); })) << c.answer;
        EXPECT_EQ(answerer.message(), QStringLiteral("Name?"));
        EXPECT_EQ(answerer.placeholder(), QStringLiteral("Name?"));
        EXPECT_EQ(answerer.fieldText(), QStringLiteral("Bob"));
        EXPECT_EQ(answerer.fieldCount(), 1);
        EXPECT_TRUE(waitUntil([&] { return evaluate(screen->page, QStringLiteral("window.r")).toString() == QLatin1String(c.answer); }))
            << c.answer << " got " << evaluate(screen->page, QStringLiteral("window.r")).toString().toStdString();
        evaluate(screen->page, QStringLiteral("window.r = undefined"));
    }
}

TEST_F(WebPanels, AlertReturnsOnlyAfterOK)
{
    PanelAnswerer answerer(QStringLiteral("OK"), std::nullopt, 300);
    // Starts as true so that the test fails if onShown never runs and the title is never checked.
    bool titleBeforeOK = true;
    answerer.onShown = [&](Alert *) {
        // The page's script is suspended while the panel is up.
        QTest::qWait(200);
        // The wait above gives the script time to run on if alert had not held it; the title must
        // still be the old one here.
        titleBeforeOK = screen->page->title() == QLatin1String("after");
    };
    // The title is set right after alert in the same script, so it changes only once alert has
    // returned.
    evaluate(screen->page, QStringLiteral("setTimeout(() => { alert('Saved.'); document.title = 'after'; }, 0); 1"));
    ASSERT_TRUE(waitUntil([&] { return answerer.answered(); }));
    EXPECT_FALSE(titleBeforeOK);
    EXPECT_EQ(answerer.message(), QStringLiteral("Saved."));
    EXPECT_EQ(answerer.buttons(), QStringList{QStringLiteral("OK")});
    // The script resumes after the panel is answered, so the new title may take a moment to
    // arrive.
    EXPECT_TRUE(waitUntil([&] { return screen->page->title() == QLatin1String("after"); }));
    EXPECT_TRUE(Alert::visibleAlerts().isEmpty());
}

TEST_F(WebPanels, AScreenClosedWhileAPanelIsUpEndsThePanelAndThePage)
{
    auto *doomed = new PanelScreen;
    doomed->show();
    ASSERT_TRUE(loadHtml(doomed->page, QStringLiteral("<html><body>doomed</body></html>")));
    // A separate copy of the pointer, because the screen's own member goes away with the screen.
    QPointer<KTWebPage> page = doomed->page;
    QPointer<PanelScreen> guard(doomed);
    PanelAnswerer answerer{QString()}; // don't answer: close the screen instead
    // Deletes the screen while confirm is still waiting for its answer, so the panel has to end
    // without a button press.
    answerer.onShown = [&](Alert *) { delete doomed; };
    evaluate(doomed->page, QStringLiteral("setTimeout(() => { confirm('Leave?'); }, 0); 1"));
    // Checks seen rather than answered, since no button is pressed on this panel.
    ASSERT_TRUE(waitUntil([&] { return answerer.seen(); }));
    EXPECT_TRUE(guard.isNull());
    // The page outlives the web engine's call, then goes.
    EXPECT_TRUE(waitUntil([&] { return page.isNull(); }));
    EXPECT_TRUE(Alert::visibleAlerts().isEmpty());

    // The other screen still answers its panels.
    PanelAnswerer next(QStringLiteral("OK"));
    // Uses the suite's shared screen, whose page must still run scripts and receive answers after
    // the other screen was destroyed mid-panel.
    evaluate(screen->page, QStringLiteral("setTimeout(() => { window.r = String(confirm('Still there?')); }, 0); 1"));
    ASSERT_TRUE(waitUntil([&] { return next.answered(); }));
    EXPECT_TRUE(waitUntil([&] { return evaluate(screen->page, QStringLiteral("window.r")).toString() == QLatin1String("true"); }));
}
