#pragma once

#include <QString>
#include <QWidget>

// A window's busy overlay as the screens that start long work see it. The window and its
// overlay belong to the app's shell, which sits above those screens; they reach it only
// through this.
class BusyOverlay {
public:
    virtual ~BusyOverlay() = default;
    // Covers the window with the message, animated. Main thread.
    virtual void presentBusyOverlay(const QString &message) = 0;
    // Takes it away again, animated. Main thread.
    virtual void dismissBusyOverlay() = 0;

    // The overlay of the window that holds widget; nullptr when that window has none.
    static BusyOverlay *of(const QWidget *widget)
    {
        return widget ? dynamic_cast<BusyOverlay *>(widget->window()) : nullptr;
    }
};
