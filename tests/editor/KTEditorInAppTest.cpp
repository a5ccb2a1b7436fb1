// The source view inside the launched app's side-panel layout.
#include "app/editor/KTSourceTextView.h"
#include "app/editor/KTSourceViewController.h"
#include "app/shell/KTAppDelegate.h"
#include "app/workspace/ui/KTFileTableViewController.h"
#include "platform/Log.h"
#include "platform/NavigationController.h"
#include "platform/SidePanelContainer.h"
#include "tests/support/TestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// The left side is focused before the click, so the last wait can pass only if the click itself
// brings the front forward. The file is opened first, which gives the click real text to land on.
TEST(EditorInApp, ClickingIntoTheTextBringsTheEditorForward)
{
    TempHome home;
    Log::Capture log;
    KTAppDelegate delegate;
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    auto *screen = new KTSourceViewController;
    delegate.navigationController()->setRootScreen(screen);
    const QString path = KTFileTableViewController::phpStorePath() + QStringLiteral("/index.php");
    ASSERT_TRUE(writeFile(path, "<?php echo 1;\n"));
    screen->openFile(path);

    SidePanelContainer *container = delegate.revealController();
    container->showSide(SidePanelContainer::Side::Left, false);
    ASSERT_EQ(container->focusedSide(), SidePanelContainer::Side::Left);
    QWidget *viewport = screen->sourceTextView()->viewport();
    // In a Qt scroll area the viewport receives the mouse, not the text view around it. The click
    // goes to a point in viewport coordinates, so it has to wait until the viewport is on screen.
    ASSERT_TRUE(waitUntil([&] { return viewport->isVisible(); }));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    EXPECT_TRUE(waitUntil([&] { return container->focusedSide() == SidePanelContainer::Side::Front; }));
}

} // namespace
