// The window as the user left it: opened maximised the first time, then with the size,
// position and maximised state of the last close, each launch played by a new window.
#include "app/common/KTKeys.h"
#include "app/shell/KTLoadingViewWindow.h"
#include "platform/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class WindowGeometry : public testing::Test {
protected:
    TempHome home;

    std::unique_ptr<KTLoadingViewWindow> launch()
    {
        auto window = std::make_unique<KTLoadingViewWindow>(QGuiApplication::primaryScreen()->availableGeometry());
        window->showWithSavedGeometry();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }
};

TEST_F(WindowGeometry, TheFirstLaunchIsMaximisedAndLaterOnesComeBackAsTheUserLeftThem)
{
    std::unique_ptr<KTLoadingViewWindow> window = launch();
    EXPECT_TRUE(window->isMaximized());

    window->showNormal();
    window->setGeometry(120, 90, 900, 620);
    ASSERT_TRUE(waitUntil([&] { return !window->isMaximized() && window->size() == QSize(900, 620); }));
    window->close();
    window = launch();
    EXPECT_FALSE(window->isMaximized());
    EXPECT_EQ(window->geometry(), QRect(120, 90, 900, 620));

    // Left maximised, it comes back maximised, and un-maximises to where it was before.
    window->showMaximized();
    ASSERT_TRUE(waitUntil([&] { return window->isMaximized(); }));
    window->close();
    window = launch();
    EXPECT_TRUE(window->isMaximized());
    window->showNormal();
    EXPECT_TRUE(waitUntil([&] { return window->geometry() == QRect(120, 90, 900, 620); }))
        << window->geometry().x() << "," << window->geometry().y() << " " << window->width() << "x" << window->height();
}

TEST_F(WindowGeometry, WhatCannotBeUsedOpensMaximised)
{
    UserDefaults::standard().setObject(QByteArray("not a geometry"), KTKeys::kWindowGeometry);
    std::unique_ptr<KTLoadingViewWindow> window = launch();
    EXPECT_TRUE(window->isMaximized());
}

} // namespace
