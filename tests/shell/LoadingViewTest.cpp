/*
 * Runs the loading overlay over a real window and checks its looks, its fades and that input
 * passes through it. Presenting makes the overlay a child of the window, takes a blurred picture
 * of what is there and starts the spinner. Dismissing only queues work for the main loop, so the
 * tests wait before they look at the outcome. The same overlay serves every presentation within a
 * test, so its text and alpha carry over from one show to the next.
 */
#include "app/preview/KTActivityIndicatorView.h"
#include "app/shell/KTLoadingView.h"
#include "app/shell/KTLoadingViewWindow.h"
#include "app/shell/KTSnapshot.h"
#include "platform/Dispatch.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// A window as the app builds it: a root widget with a button and a text field.
struct Fixture {
    KTLoadingViewWindow window{QRect(0, 0, 640, 480)};
    QPushButton *button = nullptr;
    QLineEdit *field = nullptr;
    int clicks = 0;

    Fixture()
    {
        auto *root = new QWidget;
        // A child widget doesn't paint its own background by default. Filling it with a fixed
        // white keeps the pixel checks apart from the desktop theme.
        root->setAutoFillBackground(true);
        QPalette p = root->palette();
        p.setColor(QPalette::Window, Qt::white);
        root->setPalette(p);
        button = new QPushButton(QStringLiteral("Press"), root);
        button->setGeometry(20, 20, 120, 40);
        field = new QLineEdit(root);
        field->setGeometry(20, 80, 200, 30);
        // The lambda keeps this fixture's address, so a fixture must stay where it was built.
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        window.setRootWidget(root);
        window.show();
        // The ASSERT macros return from the function, which a constructor doesn't allow, so this
        // is an EXPECT.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    KTLoadingView *overlay() const { return window.loadingView(); }
    void clickButton()
    {
        // The click goes to the native window and not to the button, so Qt has to find the widget
        // under the point. Sent straight to the button, it would prove nothing about the overlay
        // above.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
    }
};

} // namespace

TEST(LoadingView, WindowMakesOneOverlayThatStartsHiddenAndClear)
{
    // This window is never shown, so the values are those the overlay has before any presentation.
    KTLoadingViewWindow window(QRect(10, 10, 300, 200));
    KTLoadingView *overlay = window.loadingView();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->parentWidget(), nullptr);
    EXPECT_FALSE(overlay->isPresented());
    EXPECT_EQ(overlay->alpha(), 0.0);
    EXPECT_FALSE(overlay->activityIndicator()->isAnimating());
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(overlay->loadingLabel()->text(), QString());
    EXPECT_EQ(overlay->loadingLabel()->font().pixelSize(), 15);
    EXPECT_TRUE(overlay->loadingLabel()->wordWrap());
}

TEST(LoadingView, PresentCoversTheWindowWithABlurredPictureSpinnerAndText)
{
    Fixture f;
    KTLoadingView *o = f.overlay();
    // Without animation the overlay is complete when the call returns, so nothing below has to
    // wait.
    o->presentLoadingViewInView(&f.window, QStringLiteral("Duplicating..."), false);
    EXPECT_EQ(o->parentWidget(), &f.window);
    EXPECT_TRUE(o->isVisible());
    EXPECT_EQ(o->geometry(), f.window.rect());
    EXPECT_EQ(o->alpha(), 1.0);
    EXPECT_TRUE(o->activityIndicator()->isAnimating());
    // The centre of a 640 by 480 window is (320, 240). The spinner ends at that height, from (270,
    // 140), and the label starts there, from (170, 240).
    EXPECT_EQ(o->activityIndicator()->geometry(), QRect(320 - 50, 240 - 100, 100, 100));
    EXPECT_EQ(o->loadingLabel()->geometry(), QRect(320 - 150, 240, 300, 100));
    EXPECT_EQ(o->loadingLabel()->text(), QStringLiteral("Duplicating..."));

    // The background is the window's picture, blurred and tinted: the button's sharp border
    // against the white root is softened.
    const QImage sharp = KTSnapshot::captureView(f.window.rootWidget(), &f.window);
    const QImage bg = o->backgroundImage();
    ASSERT_EQ(bg.size(), f.window.size());
    // A point on the button's left border, halfway down, where the blur has a contrast to soften.
    const QPoint edge(f.button->geometry().left(), f.button->geometry().center().y());
    EXPECT_NE(bg.pixel(edge), sharp.pixel(edge));
    // (400, 400) is far from the button and the field, so only the tint changes the white there.
    EXPECT_LT(qRed(bg.pixel(400, 400)), 255); // white, tinted darker
    EXPECT_GT(qRed(bg.pixel(400, 400)), 200);
}

TEST(LoadingView, EmptyMessageKeepsThePreviousText)
{
    Fixture f;
    KTLoadingView *o = f.overlay();
    o->presentLoadingViewInView(&f.window, QString(), false);
    EXPECT_EQ(o->loadingLabel()->text(), QString());
    o->presentLoadingViewInView(&f.window, QStringLiteral("Creating Zip..."), false);
    // No text is given here, so the label must still hold what the call before it set.
    o->presentLoadingViewInView(&f.window, QString(), false);
    EXPECT_EQ(o->loadingLabel()->text(), QStringLiteral("Creating Zip..."));
}

TEST(LoadingView, InputStillReachesTheWindowBeneath)
{
    Fixture f;
    f.window.activateWindow();
    // Focus is set before the overlay appears, so the typing below also shows that presenting
    // doesn't take it away.
    f.field->setFocus();
    f.overlay()->presentLoadingViewInView(&f.window, QStringLiteral("Unpacking Zip..."), true);
    // Keys go through the window to the focused field, clicks to the button under the pointer.
    for (char c : std::string("abc"))
        QTest::keyClick(f.window.windowHandle(), Qt::Key(Qt::Key_A + (c - 'a')), Qt::NoModifier);
    EXPECT_EQ(f.field->text(), QStringLiteral("abc"));
    f.clickButton();
    EXPECT_EQ(f.clicks, 1);
    EXPECT_NE(QApplication::focusWidget(), f.overlay());
}

TEST(LoadingView, LongWorkBehindItRunsAndItsEndDismissesFromTheBackground)
{
    Fixture f;
    KTLoadingView *o = f.overlay();
    o->presentLoadingViewInView(&f.window, QStringLiteral("Installing Package..."), true);
    // The worker writes these flags while the main thread reads them, so they are atomic.
    std::atomic<bool> done{false};
    std::atomic<bool> offMain{false};
    const int stepBefore = o->activityIndicator()->step();
    Dispatch::global([&] {
        offMain = !Dispatch::isMainThread();
        // Leaves time for the spinner to step and the click to land while the work is still going
        // on.
        QThread::msleep(600);
        done = true;
        o->dismissLoadingViewWithAnimation(true); // from the background, as file work does
    });
    // The screen stays live meanwhile: the spinner turns and clicks land.
    EXPECT_TRUE(waitUntil([&] { return o->activityIndicator()->step() != stepBefore; }, std::chrono::seconds(2)));
    f.clickButton();
    EXPECT_EQ(f.clicks, 1);
    // Still false here, which proves that the spinner and the click didn't wait for the work to
    // end.
    EXPECT_FALSE(done.load());
    EXPECT_TRUE(waitUntil([&] { return done.load(); }));
    EXPECT_TRUE(offMain.load());
    // The dismissal has to reach the main thread and then fade out, so this comes some time after
    // the work is done.
    EXPECT_TRUE(waitUntil([&] { return !o->isPresented(); }, std::chrono::seconds(3)));
    EXPECT_FALSE(o->activityIndicator()->isAnimating());
    EXPECT_EQ(o->parentWidget(), nullptr);
}

TEST(LoadingView, FadesInAndOutOverHalfASecond)
{
    Fixture f;
    KTLoadingView *o = f.overlay();
    QElapsedTimer clock;
    clock.start();
    o->presentLoadingViewInView(&f.window, QStringLiteral("x"), true);
    EXPECT_TRUE(o->isFading());
    // Seeing a value between 0 and 1 shows a real fade; a jump to 1 would never match.
    EXPECT_TRUE(waitUntil([&] { return o->alpha() > 0.0 && o->alpha() < 1.0; }));
    EXPECT_TRUE(waitUntil([&] { return o->alpha() == 1.0; }));
    // Only a lower bound is checked, with 50 ms allowed for coarse timers, so a slow machine
    // doesn't fail the test.
    EXPECT_GE(clock.elapsed(), KTLoadingView::kFadeMs - 50);

    clock.restart();
    o->dismissLoadingViewWithAnimation(true);
    EXPECT_TRUE(o->isPresented()); // nothing happens before the main loop runs
    EXPECT_TRUE(waitUntil([&] { return o->alpha() > 0.0 && o->alpha() < 1.0; }));
    EXPECT_TRUE(o->isPresented());
    EXPECT_TRUE(waitUntil([&] { return !o->isPresented(); }));
    EXPECT_GE(clock.elapsed(), KTLoadingView::kFadeMs - 50);
    // A faded dismissal ends at 0, so the next animated show has a full fade ahead of it.
    EXPECT_EQ(o->alpha(), 0.0);
}

TEST(LoadingView, DismissWithoutAnimationKeepsAlphaSoTheNextShowIsImmediate)
{
    Fixture f;
    KTLoadingView *o = f.overlay();
    o->presentLoadingViewInView(&f.window, QStringLiteral("x"), false);
    o->dismissLoadingViewWithAnimation(false);
    EXPECT_TRUE(waitUntil([&] { return !o->isPresented(); }));
    EXPECT_EQ(o->alpha(), 1.0);
    // Animation is asked for, but alpha was left at 1 and there is nothing to fade, so the overlay
    // is opaque at once.
    o->presentLoadingViewInView(&f.window, QString(), true);
    EXPECT_EQ(o->alpha(), 1.0);
    EXPECT_TRUE(o->isPresented());
}

TEST(LoadingView, DismissWhileHiddenOnlyStopsTheSpinner)
{
    Fixture f;
    KTLoadingView *o = f.overlay();
    // The spinner is started by hand because nothing was presented; its stopping is the sign that
    // the queued dismissal ran.
    o->activityIndicator()->startAnimating();
    o->dismissLoadingViewWithAnimation(true);
    EXPECT_TRUE(waitUntil([&] { return !o->activityIndicator()->isAnimating(); }));
    EXPECT_FALSE(o->isPresented());
    EXPECT_EQ(o->parentWidget(), nullptr);
}

TEST(LoadingView, APresentationAfterADismissalWins)
{
    Fixture f;
    KTLoadingView *o = f.overlay();
    // During the fade-out.
    o->presentLoadingViewInView(&f.window, QStringLiteral("first"), false);
    o->dismissLoadingViewWithAnimation(true);
    // Waits until the fade-out has visibly begun, so that the next call interrupts it midway.
    ASSERT_TRUE(waitUntil([&] { return o->isFading() && o->alpha() < 1.0; }));
    o->presentLoadingViewInView(&f.window, QStringLiteral("second"), true);
    // If the old fade-out were still in force, its end would have removed the overlay by now.
    QTest::qWait(KTLoadingView::kFadeMs + 100); // past the end of the old fade-out
    EXPECT_TRUE(o->isPresented());
    EXPECT_TRUE(waitUntil([&] { return o->alpha() == 1.0; }));
    EXPECT_TRUE(o->activityIndicator()->isAnimating());
    // Before the queued dismissal has run at all.
    o->dismissLoadingViewWithAnimation(false);
    // No event loop runs between these two calls, so the dismissal is still queued when the
    // overlay is presented again.
    o->presentLoadingViewInView(&f.window, QStringLiteral("third"), false);
    // Gives the queued dismissal its turn; it must find itself overtaken and do nothing.
    QTest::qWait(50);
    EXPECT_TRUE(o->isPresented());
    EXPECT_TRUE(o->activityIndicator()->isAnimating());
    // And the next dismissal still works.
    o->dismissLoadingViewWithAnimation(false);
    EXPECT_TRUE(waitUntil([&] { return !o->isPresented(); }));
}

TEST(LoadingView, PresentingAgainRetakesThePictureAndComesToTheFront)
{
    Fixture f;
    KTLoadingView *o = f.overlay();
    o->presentLoadingViewInView(&f.window, QStringLiteral("x"), false);
    const QImage first = o->backgroundImage();
    // A new child goes to the end of the window's list, which is the top of the stack, and so
    // covers the overlay until it is presented again.
    auto *late = new QLabel(QStringLiteral("late"), &f.window);
    late->show();
    ASSERT_EQ(f.window.children().last(), late);
    o->presentLoadingViewInView(&f.window, QString(), false);
    EXPECT_EQ(f.window.children().last(), o);
    EXPECT_NE(o->backgroundImage(), first); // the picture now holds the overlay itself
}

TEST(LoadingView, KeepsCoveringTheWindowWhenItIsResized)
{
    Fixture f;
    KTLoadingView *o = f.overlay();
    o->presentLoadingViewInView(&f.window, QStringLiteral("x"), false);
    f.window.resize(900, 700);
    EXPECT_TRUE(waitUntil([&] { return o->geometry() == QRect(0, 0, 900, 700); }));
    // The new centre is (450, 350), so the spinner moves to (400, 250) and keeps its size.
    EXPECT_EQ(o->activityIndicator()->geometry(), QRect(450 - 50, 350 - 100, 100, 100));
}
