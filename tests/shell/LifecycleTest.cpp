/*
 * Checks how window states become app lifecycle events, first as a plain table and then with a
 * real window. The table fixes the events for a step between two levels. The window test collects
 * what the callback receives and waits on the event loop, since the window system reports changes
 * later.
 */
#include "app/shell/KTAppLifecycle.h"
#include "tests/support/TestSupport.h"

#include <QGuiApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using E = KTAppLifecycle::Event;
using L = KTAppLifecycle::Level;

TEST(AppLifecycle, TransitionTable)
{
    // The lists are compared in order: leaving Active for Background passes through Inactive, so
    // it gives two events.
    struct Case { L from, to; QList<E> events; };
    const Case cases[] = {
        {L::Inactive, L::Active, {E::DidBecomeActive}},
        {L::Active, L::Inactive, {E::WillResignActive}},
        {L::Active, L::Background, {E::WillResignActive, E::DidEnterBackground}},
        {L::Inactive, L::Background, {E::DidEnterBackground}},
        {L::Background, L::Inactive, {E::WillEnterForeground}},
        {L::Background, L::Active, {E::WillEnterForeground, E::DidBecomeActive}},
        {L::Active, L::Active, {}},
        {L::Background, L::Background, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KTAppLifecycle::transitions(c.from, c.to), c.events)
            << int(c.from) << "->" << int(c.to);
    EXPECT_EQ(KTAppLifecycle::levelOf(Qt::ApplicationHidden), L::Background);
    EXPECT_EQ(KTAppLifecycle::levelOf(Qt::ApplicationSuspended), L::Background);
    EXPECT_EQ(KTAppLifecycle::levelOf(Qt::ApplicationInactive), L::Inactive);
    EXPECT_EQ(KTAppLifecycle::levelOf(Qt::ApplicationActive), L::Active);
}

TEST(AppLifecycle, MinimisingTheWindowIsTheBackgroundAndRestoringComesBack)
{
    QWidget window;
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QList<E> seen;
    // The callback writes to the list by reference, so the list is declared first and outlives the
    // object.
    KTAppLifecycle lifecycle(&window, [&](E e) { seen << e; });
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Updating by hand must leave exactly one event, even if the activation was already noticed.
    lifecycle.update();
    EXPECT_EQ(seen, (QList<E>{E::DidBecomeActive}));

    seen.clear();
    window.showMinimized();
    EXPECT_TRUE(waitUntil([&] { return seen.contains(E::DidEnterBackground); }));
    EXPECT_EQ(seen.first(), E::WillResignActive);
    EXPECT_EQ(lifecycle.level(), L::Background);

    seen.clear();
    window.showNormal();
    window.activateWindow();
    EXPECT_TRUE(waitUntil([&] { return seen.contains(E::DidBecomeActive); }));
    // Holds whether the window returns straight to Active or by way of Inactive.
    EXPECT_EQ(seen.first(), E::WillEnterForeground);
}
