/*
 * Drives the widget side of the platform layer: image blurring, alert dialogs, the screen stack
 * and the side panel container. The blur tests build small images, run them through
 * ImageBlur::apply and compare pixels, allowing for rounding. The widget tests show real widgets,
 * send them clicks and keys, and check the state both right after a call and once an animation or
 * deferred deletion has finished. Several pointers stay usable after an alert or screen is
 * dismissed only because deletion comes later, so the order of checks and waits matters.
 */
#include "platform/Alert.h"
#include "platform/ImageBlur.h"
#include "platform/Log.h"
#include "platform/NavigationController.h"
#include "platform/SidePanelContainer.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

// ---- ImageBlur -------------------------------------------------------------------------

namespace {
QImage filled(int w, int h, QColor c)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(c);
    return img;
}
// The largest difference over the four channels, so a single tolerance covers the whole colour.
int channelDelta(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
}
} // namespace

TEST(ImageBlur, NoBlurNoSaturationNoTintGivesTheSamePixels)
{
    QImage img = filled(8, 6, Qt::black);
    img.setPixel(3, 2, qRgb(200, 40, 10));
    // Radius 0, an invalid QColor and a saturation of 1.0 are the neutral values that switch off
    // blur, tint and colour change. Other tests pass them to look at one effect at a time.
    const QImage out = ImageBlur::apply(img, 0, QColor(), 1.0);
    ASSERT_EQ(out.size(), img.size());
    EXPECT_EQ(out.pixel(3, 2), img.pixel(3, 2));
    EXPECT_EQ(out.pixel(0, 0), img.pixel(0, 0));
}

TEST(ImageBlur, NullAndEmptyImagesGiveNoImage)
{
    EXPECT_TRUE(ImageBlur::apply(QImage(), 20, Qt::white, 1.8).isNull());
    // Qt makes a null image when either side is 0, so this input is null as well, despite its
    // height of 5.
    EXPECT_TRUE(ImageBlur::apply(QImage(0, 5, QImage::Format_ARGB32), 20, Qt::white, 1.8).isNull());
}

TEST(ImageBlur, BoxSizeIsOddAndGrowsWithTheRadius)
{
    EXPECT_EQ(ImageBlur::boxSizeForRadius(0), 0);
    EXPECT_EQ(ImageBlur::boxSizeForRadius(-3), 0);
    for (qreal r : {0.5, 1.0, 5.0, 10.0, 20.0, 50.0}) {
        const int d = ImageBlur::boxSizeForRadius(r);
        EXPECT_EQ(d % 2, 1) << r;
        // The size follows radius times 1.88 and is then made odd, so that the box has a centre
        // pixel. For radius 10 that is 18.8, and 19 is the one odd number within 1.5 of it.
        EXPECT_NEAR(d, r * 1.88, 1.5) << r;
    }
}

TEST(ImageBlur, BlurSpreadsAnEdgeSymmetricallyAndKeepsFlatAreasAndTotals)
{
    // Left half white, right half black: the blur softens the edge, keeps the far ends.
    QImage img = filled(200, 20, Qt::black);
    // The temporary painter ends with this statement, so the drawing is complete before apply()
    // reads the image.
    QPainter(&img).fillRect(0, 0, 100, 20, Qt::white);
    const QImage out = ImageBlur::apply(img, 10, QColor(), 1.0);
    // Column 2 is far from the middle edge but close to the image border. Full white there shows
    // that the area beyond the border isn't mixed in as black.
    EXPECT_EQ(qRed(out.pixel(2, 10)), 255);
    EXPECT_EQ(qRed(out.pixel(197, 10)), 0);
    // The edge lies between columns 99 and 100, so 95 and 104 are each 4.5 columns from it. What
    // white loses on one side black gains on the other, hence the sum near 255.
    const int left = qRed(out.pixel(95, 10)), right = qRed(out.pixel(104, 10));
    EXPECT_GT(left, 128);
    EXPECT_LT(left, 255);
    EXPECT_GT(right, 0);
    EXPECT_LT(right, 128);
    EXPECT_NEAR(left + right, 255, 3); // symmetric about the edge
    EXPECT_EQ(qAlpha(out.pixel(100, 10)), 255);
}

TEST(ImageBlur, SaturationFactorTable)
{
    struct Case { QColor in; qreal s; QColor expected; };
    // The figures fit grey = 0.2126 R + 0.7152 G + 0.0722 B, with each channel becoming grey + s *
    // (channel - grey). For 200, 100, 50 the grey is 117.65. At s = 1.8 red comes to 265.9 and is
    // clamped to 255, green to 85.9, and blue to -4.1, clamped to 0.
    const Case cases[] = {
        {QColor(128, 128, 128), 1.8, QColor(128, 128, 128)}, // grey stays grey
        {QColor(200, 100, 50), 0.0, QColor(118, 118, 118)},  // 0: luminance grey
        {QColor(200, 100, 50), 1.0, QColor(200, 100, 50)},   // 1: unchanged
        {QColor(200, 100, 50), 1.8, QColor(255, 86, 0)},     // more colour, clamped
    };
    for (const Case &c : cases) {
        const QImage out = ImageBlur::apply(filled(4, 4, c.in), 0, QColor(), c.s);
        // One step of difference is allowed per channel for rounding.
        EXPECT_LE(channelDelta(out.pixel(1, 1), c.expected.rgb()), 1)
            << c.in.name().toStdString() << " s=" << c.s << " got " << QColor(out.pixel(1, 1)).name().toStdString();
    }
}

TEST(ImageBlur, TintIsLaidOverTheWholeResult)
{
    const QImage out = ImageBlur::apply(filled(10, 10, Qt::black), 5, QColor::fromRgbF(1, 1, 1, 0.5), 1.0);
    // White at half opacity over black gives 0.5 * 255, about 128. The corner is checked too,
    // since the tint must not fade out towards the border.
    EXPECT_NEAR(qRed(out.pixel(5, 5)), 128, 2);
    EXPECT_NEAR(qRed(out.pixel(0, 0)), 128, 2);
    EXPECT_EQ(qAlpha(out.pixel(0, 0)), 255);
}

TEST(ImageBlur, MaskLimitsTheEffectToWhereItCovers)
{
    const QImage img = filled(20, 10, QColor(200, 100, 50));
    // In a mask with an alpha channel the opacity decides and not the colour: opaque black covers,
    // transparent doesn't.
    QImage mask(20, 10, QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    QPainter(&mask).fillRect(0, 0, 10, 10, Qt::black); // left half covered
    // A saturation of 0 turns covered pixels grey, so equal red and green show where the effect
    // was applied.
    const QImage out = ImageBlur::apply(img, 0, QColor(), 0.0, mask);
    EXPECT_EQ(qRed(out.pixel(2, 5)), qGreen(out.pixel(2, 5))); // left: grey
    EXPECT_EQ(out.pixel(17, 5), img.pixel(17, 5));            // right: original

    // Without alpha the brightness decides instead, so black now means "not covered", the reverse
    // of the mask above.
    QImage greyMask(20, 10, QImage::Format_Grayscale8); // no alpha: white covers
    greyMask.fill(Qt::black);
    QPainter(&greyMask).fillRect(10, 0, 10, 10, Qt::white);
    const QImage out2 = ImageBlur::apply(img, 0, QColor(), 0.0, greyMask);
    EXPECT_EQ(out2.pixel(2, 5), img.pixel(2, 5));
    EXPECT_EQ(qRed(out2.pixel(17, 5)), qGreen(out2.pixel(17, 5)));
}

// ---- Alert -----------------------------------------------------------------------------

TEST(Alert, ButtonAnswersOnceThenTheAlertIsGone)
{
    int ok = 0, cancel = 0;
    auto *alert = new Alert(QStringLiteral("Title"), QStringLiteral("Message"));
    alert->addButton(QStringLiteral("Cancel"), Alert::ButtonStyle::Cancel, [&](const Alert &) { ++cancel; });
    QPushButton *okButton = alert->addButton(QStringLiteral("OK"), Alert::ButtonStyle::Default, [&](const Alert &) { ++ok; });
    // The alert deletes itself after its answer. The guarded pointer turns null then, which lets
    // the test observe it without touching freed memory.
    QPointer<Alert> guard(alert);
    alert->show();
    ASSERT_EQ(Alert::visibleAlerts().size(), 1);
    EXPECT_EQ(Alert::visibleAlerts().first()->title(), QStringLiteral("Title"));
    EXPECT_EQ(alert->buttonTitles(), (QStringList{QStringLiteral("Cancel"), QStringLiteral("OK")}));
    QTest::mouseClick(okButton, Qt::LeftButton);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(cancel, 0);
    // The alert leaves the visible list at once, while the object itself goes later, so its end
    // has to be waited for.
    EXPECT_TRUE(Alert::visibleAlerts().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return guard.isNull(); }));
}

TEST(Alert, EscapeAndCloseAnswerCancelReturnAnswersDefault)
{
    QString answered;
    // Builds a fresh alert for every key, because an alert takes one answer and is then gone. The
    // button styles decide which one a key reaches, not the order in which they were added.
    auto make = [&] {
        auto *a = new Alert(QStringLiteral("T"), QString());
        a->addButton(QStringLiteral("Delete"), Alert::ButtonStyle::Destructive, [&](const Alert &) { answered = "Delete"; });
        a->addButton(QStringLiteral("Keep"), Alert::ButtonStyle::Cancel, [&](const Alert &) { answered = "Keep"; });
        a->addButton(QStringLiteral("Go"), Alert::ButtonStyle::Default, [&](const Alert &) { answered = "Go"; });
        a->show();
        a->activateWindow();
        return a;
    };
    Alert *a = make();
    QTest::keyClick(a, Qt::Key_Escape);
    EXPECT_EQ(answered, "Keep");
    a = make();
    a->close();
    EXPECT_EQ(answered, "Keep");
    answered.clear();
    a = make();
    // Return goes to the Default button although the Destructive one was added first.
    QTest::keyClick(a, Qt::Key_Return);
    EXPECT_EQ(answered, "Go");
    EXPECT_TRUE(Alert::visibleAlerts().isEmpty());
}

TEST(Alert, WithoutCancelTwoButtonsWaitForAChoiceOneButtonTakesTheClose)
{
    int calls = 0;
    auto *two = new Alert(QStringLiteral("T"), QStringLiteral("m"));
    two->addButton(QStringLiteral("A"), Alert::ButtonStyle::Default, [&](const Alert &) { ++calls; });
    two->addButton(QStringLiteral("B"), Alert::ButtonStyle::Default, [&](const Alert &) { ++calls; });
    two->show();
    // With two buttons and no Cancel there is no obvious answer, so the close is refused and the
    // alert stays visible.
    two->close();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(two->isVisible());
    EXPECT_EQ(Alert::visibleAlerts().size(), 1);
    EXPECT_TRUE(two->clickButton(QStringLiteral("B")));
    // The alert has been answered but not yet deleted, so this call still has an object to work
    // on. It returns false and the count stays at 1.
    EXPECT_FALSE(two->clickButton(QStringLiteral("A"))); // answered already
    EXPECT_EQ(calls, 1);

    auto *one = Alert::showMessage(nullptr, QStringLiteral("T"), QStringLiteral("m"), [&](const Alert &) { ++calls; });
    // With a single button closing can mean only one thing, so it runs that button's handler and
    // the count goes from 1 to 2.
    one->close();
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(Alert::visibleAlerts().isEmpty());
}

TEST(Alert, TextFieldsAreReadInTheHandler)
{
    QStringList seen;
    auto *a = new Alert(QStringLiteral("Prompt"), QStringLiteral("Name?"));
    a->addTextField(QStringLiteral("name"), QStringLiteral("x"));
    QLineEdit *pw = a->addTextField(QString(), QString(), true);
    // Fields are numbered in the order they were added, and their text is still readable while the
    // handler runs.
    a->addButton(QStringLiteral("OK"), Alert::ButtonStyle::Default, [&](const Alert &al) { seen << al.textAt(0) << al.textAt(1); });
    a->show();
    EXPECT_EQ(pw->echoMode(), QLineEdit::Password);
    // Puts the cursor behind the preset "x", so that typing "yz" gives "xyz" and doesn't replace
    // or precede it.
    QTest::keyClick(a->textField(0), Qt::Key_End);
    QTest::keyClicks(a->textField(0), QStringLiteral("yz"));
    QTest::keyClicks(pw, QStringLiteral("secret"));
    // Return pressed inside a field answers with the Default button, so the prompt needs no mouse.
    QTest::keyClick(pw, Qt::Key_Return);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("xyz"), QStringLiteral("secret")}));
}

// ---- NavigationController --------------------------------------------------------------

namespace {
// Writes every hook call into a list shared by several screens, so that the order between screens
// can be checked as well as the order within one. The list isn't owned, and the tests declare it
// before the controller so that it outlives the screens.
class Screen : public QWidget, public NavigationScreen {
public:
    Screen(QString name, QStringList *log) : m_name(std::move(name)), m_log(log) {}
    void viewWillAppear(bool) override { *m_log << m_name + ".willAppear"; }
    void viewDidAppear(bool) override { *m_log << m_name + ".didAppear"; }
    void viewWillDisappear(bool) override { *m_log << m_name + ".willDisappear"; }
    void viewDidDisappear(bool) override { *m_log << m_name + ".didDisappear"; }
    void prepareForSegue(const QString &id, QWidget *dest, const QVariant &sender) override
    {
        *m_log << m_name + ".prepare:" + id + ":" + sender.toString();
        // A mark on the destination that shows later that it was prepared before use, and that the
        // same widget was then pushed.
        dest->setObjectName(QStringLiteral("prepared"));
    }
    QString m_name;
    QStringList *m_log;
};
} // namespace

TEST(NavigationController, HooksRunInOrderAroundPushAndPopAndShow)
{
    QStringList log;
    NavigationController nav(new Screen("root", &log));
    nav.resize(400, 300);
    EXPECT_TRUE(log.isEmpty()); // not on screen yet
    nav.show();
    EXPECT_EQ(log, (QStringList{"root.willAppear", "root.didAppear"}));
    log.clear();

    QPointer<QWidget> detail = new Screen("detail", &log);
    nav.pushScreen(detail, false);
    // The two screens' hooks interleave: both "will" calls come first, leaving screen before
    // arriving one, then both "did" calls in the same order.
    EXPECT_EQ(log, (QStringList{"root.willDisappear", "detail.willAppear", "root.didDisappear", "detail.didAppear"}));
    EXPECT_EQ(nav.topScreen(), detail);
    EXPECT_EQ(nav.depth(), 2);
    log.clear();

    EXPECT_TRUE(nav.popScreen(true));
    // When animated, the "will" hooks run inside popScreen() and the "did" hooks follow when the
    // slide ends. That is why the later check starts at entry 2 of the same log.
    EXPECT_EQ(log, (QStringList{"detail.willDisappear", "root.willAppear"}));
    EXPECT_TRUE(nav.isTransitioning());
    EXPECT_TRUE(waitUntil([&] { return !nav.isTransitioning(); }));
    EXPECT_EQ(log.mid(2), (QStringList{"detail.didDisappear", "root.didAppear"}));
    EXPECT_TRUE(waitUntil([&] { return detail.isNull(); })); // popped screens go away
    // The last screen can't be popped: the call returns false and the depth stays 1.
    EXPECT_FALSE(nav.popScreen(false));                     // the root stays
    EXPECT_EQ(nav.depth(), 1);
}

TEST(NavigationController, InputReachesTheNewTopScreenWhileItSlidesIn)
{
    QStringList log;
    NavigationController nav(new Screen("root", &log));
    nav.resize(400, 300);
    nav.show();
    auto *screen = new QWidget;
    auto *button = new QPushButton(QStringLiteral("Tap"), screen);
    button->setGeometry(10, 10, 100, 30);
    int taps = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++taps; });
    nav.pushScreen(screen, true);
    // Makes sure the click below really falls within the slide. Without this the test would also
    // pass after the animation.
    ASSERT_TRUE(nav.isTransitioning());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
}

TEST(NavigationController, SeguesPrepareAndPushUnknownOnesAreRefused)
{
    QStringList log;
    NavigationController nav(new Screen("root", &log));
    nav.show();
    QWidget *source = nullptr;
    nav.registerSegue(QStringLiteral("ShowPreview"), [&](QWidget *src, const QVariant &) {
        source = src;
        return new Screen("preview", &log);
    });
    // A registered segue may still yield no screen. That is refused in the same way as an unknown
    // name.
    nav.registerSegue(QStringLiteral("Nothing"), [](QWidget *, const QVariant &) { return nullptr; });
    log.clear();
    EXPECT_TRUE(nav.performSegue(QStringLiteral("ShowPreview"), QStringLiteral("run"), false));
    EXPECT_EQ(source, nav.rootScreen());
    // prepareForSegue is the first entry, ahead of any appear or disappear hook, so a destination
    // can be set up before it is shown.
    EXPECT_EQ(log.value(0), "root.prepare:ShowPreview:run");
    EXPECT_EQ(nav.topScreen()->objectName(), QStringLiteral("prepared"));
    EXPECT_EQ(nav.depth(), 2);

    Log::Capture cap;
    EXPECT_FALSE(nav.performSegue(QStringLiteral("Missing")));
    EXPECT_FALSE(nav.performSegue(QStringLiteral("Nothing")));
    // One error line for each of the two refused segues, and the depth of 2 shows that neither
    // changed the stack.
    EXPECT_EQ(cap.count("WQX ERROR: NavigationController:"), 2);
    EXPECT_EQ(nav.depth(), 2);
    nav.popToRootScreen(false);
    EXPECT_EQ(nav.depth(), 1);
}

TEST(NavigationController, ReplacingTheRootDeletesTheOldStack)
{
    QStringList log;
    QPointer<QWidget> oldRoot = new Screen("old", &log);
    NavigationController nav(oldRoot);
    nav.show();
    // A plain QWidget without the NavigationScreen hooks can be pushed too.
    nav.pushScreen(new QWidget, false);
    auto *editor = new Screen("editor", &log);
    log.clear();
    nav.setRootScreen(editor);
    EXPECT_EQ(nav.depth(), 1);
    EXPECT_EQ(nav.topScreen(), editor);
    // The old root was already covered by the pushed screen, so it gets no disappear hooks now.
    // The log holds the new root's two calls and nothing else.
    EXPECT_EQ(log, (QStringList{"editor.willAppear", "editor.didAppear"}));
    EXPECT_TRUE(waitUntil([&] { return oldRoot.isNull(); }));
}

// ---- SidePanelContainer ----------------------------------------------------------------

TEST(SidePanelContainer, PanelSlidesInAndOutAndTheFrontMakesRoom)
{
    auto *front = new QWidget;
    auto *left = new QWidget;
    SidePanelContainer c(front, left);
    c.resize(1000, 700);
    c.show();
    EXPECT_EQ(c.focusedSide(), SidePanelContainer::Side::Front);
    EXPECT_EQ(front->geometry(), QRect(0, 0, 1000, 700));
    EXPECT_FALSE(left->isVisible());

    // The same minimum and maximum fix the panel at exactly 260.
    c.setLeftPanelWidthRange(left, 260, 260);
    c.showSide(SidePanelContainer::Side::Left, true);
    // Focus and visibility change as soon as the slide starts, but the geometry is final only
    // after it. The front then keeps 1000 - 260 = 740.
    EXPECT_EQ(c.focusedWidget(), left);
    EXPECT_TRUE(left->isVisible());
    EXPECT_TRUE(waitUntil([&] { return !c.isAnimating(); }));
    EXPECT_EQ(left->geometry(), QRect(0, 0, 260, 700));
    EXPECT_EQ(front->geometry(), QRect(260, 0, 740, 700));

    c.bringForward(front, false);
    EXPECT_EQ(c.focusedSide(), SidePanelContainer::Side::Front);
    EXPECT_EQ(front->geometry(), QRect(0, 0, 1000, 700));
    EXPECT_FALSE(left->isVisible());

    c.toggleLeftPanel(false);
    EXPECT_TRUE(c.isLeftPanelShown());
    c.toggleLeftPanel(true);
    // On the way out the focus returns to the front at once, while the panel stays visible until
    // the slide has finished.
    EXPECT_EQ(c.focusedSide(), SidePanelContainer::Side::Front);
    EXPECT_TRUE(waitUntil([&] { return !left->isVisible(); }));
    c.bringForward(new QWidget(&c), false); // neither side: nothing changes
    EXPECT_EQ(c.focusedSide(), SidePanelContainer::Side::Front);
}

TEST(SidePanelContainer, FrontStaysUsableWhileThePanelIsShown)
{
    auto *front = new QWidget;
    auto *button = new QPushButton(QStringLiteral("Run"), front);
    button->setGeometry(0, 0, 100, 40);
    auto *left = new QWidget;
    auto *leftButton = new QPushButton(QStringLiteral("New"), left);
    leftButton->setGeometry(0, 0, 100, 40);
    int front_ = 0, left_ = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++front_; });
    QObject::connect(leftButton, &QPushButton::clicked, [&] { ++left_; });
    SidePanelContainer c(front, left);
    c.resize(800, 600);
    c.show();
    c.showSide(SidePanelContainer::Side::Left, false);
    // Clicks sent to the window handle need a window that is really exposed, or they may not
    // arrive.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&c));
    // Through the window, as a real click is routed.
    QTest::mouseClick(c.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));  // panel
    // The panel takes the first 260 columns, so x = 280 is x = 20 inside the front, on the button
    // that spans 0 to 100.
    QTest::mouseClick(c.windowHandle(), Qt::LeftButton, {}, QPoint(280, 20)); // front, right of the panel
    EXPECT_EQ(left_, 1);
    EXPECT_EQ(front_, 1);
    EXPECT_EQ(c.focusedSide(), SidePanelContainer::Side::Left); // clicking doesn't move it
}

TEST(SidePanelContainer, WidthRangeOnlyForTheCurrentPanel)
{
    auto *left = new QWidget;
    SidePanelContainer c(new QWidget, left);
    c.resize(800, 600);
    c.setLeftPanelWidthRange(new QWidget(&c), 100, 100); // not the panel: ignored
    // Still the default of 260, since the call above named a widget that isn't the left panel.
    EXPECT_EQ(c.leftPanelWidth(), 260);
    c.setLeftPanelWidthRange(left, 300, 300);
    c.showSide(SidePanelContainer::Side::Left, false);
    EXPECT_EQ(c.leftPanelWidth(), 300);
    EXPECT_EQ(c.frontWidget()->x(), 300);
    // The minimum is above the maximum, so the whole call is dropped and 300 stays in force.
    c.setLeftPanelWidthRange(left, 400, 200); // nonsense range: ignored
    EXPECT_EQ(c.leftPanelWidth(), 300);
}

TEST(Alert, ADismissibleSheetClosesWithoutAnAnswer)
{
    int calls = 0;
    auto *sheet = Alert::showMessage(nullptr, QStringLiteral("Help"), QStringLiteral("m"), [&](const Alert &) { ++calls; });
    // Normally the single button would take a close as its answer. Once dismissible, the sheet
    // goes away on Escape without running the handler.
    sheet->setDismissible(true);
    QPointer<Alert> alive(sheet);
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(Alert::visibleAlerts().isEmpty());
    // The sheet is already dismissed but its deletion is still to come, so the pointer can be used
    // here. The wait for that deletion has to stay below this line.
    EXPECT_FALSE(sheet->clickButton(QStringLiteral("OK"))); // gone, not answerable any more
    EXPECT_TRUE(waitUntil([&] { return alive.isNull(); }));
}
