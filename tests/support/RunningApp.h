#pragma once

// For test programs that link the app's shell library.

#include "app/common/KTKeys.h"
#include "app/editor/KTSourceViewController.h"
#include "app/settings/KTSettingsViewController.h"
#include "app/shell/KTAppDelegate.h"
#include "platform/Alert.h"
#include "platform/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// The app, launched as a person starts it, in a HOME of its own and past the welcome project
// (whose first run would cover the screens under test). A test may start it again over the
// same HOME. Held for a whole test program by ProgramWide<RunningApp> or a subclass.
class RunningApp {
public:
    RunningApp() { launch(); }
    virtual ~RunningApp() = default;
    RunningApp(const RunningApp &) = delete;
    RunningApp &operator=(const RunningApp &) = delete;

    void launch()
    {
        beforeLaunch();
        UserDefaults::standard().setObject(true, KTKeys::kWelcomeShown);
        delegate = std::make_unique<KTAppDelegate>();
        delegate->applicationDidFinishLaunching();
    }
    // Opens the settings the way a person does: the editor's Settings button.
    KTSettingsViewController *openSettings()
    {
        auto *editor = qobject_cast<KTSourceViewController *>(delegate->navigationController()->rootScreen());
        EXPECT_NE(editor, nullptr);
        if (!editor)
            return nullptr;
        QTest::mouseClick(editor->settingsButton(), Qt::LeftButton);
        KTSettingsViewController *settings = delegate->settingsViewController();
        EXPECT_NE(settings, nullptr);
        if (settings) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(settings));
        }
        return settings;
    }

    // What a test may leave open over the next: alerts, and the settings window.
    void dismissAlertsAndSettings()
    {
        for (Alert *a : Alert::visibleAlerts())
            a->reject();
        if (KTSettingsViewController *s = delegate->settingsViewController()) {
            QPointer<KTSettingsViewController> p(s);
            s->close();
            waitUntil([&] { return p.isNull(); });
        }
    }
    void relaunch()
    {
        for (Alert *a : Alert::visibleAlerts())
            a->reject();
        delegate.reset();
        QTest::qWait(100);
        launch();
    }

    TempHome home; // before the delegate, which waits for PHP before the environment is restored
    std::unique_ptr<KTAppDelegate> delegate;

protected:
    // For a subclass whose beforeLaunch() needs its own members: it calls launch() itself.
    struct Deferred {};
    explicit RunningApp(Deferred) {}
    virtual void beforeLaunch() {}
};
