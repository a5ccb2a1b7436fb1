#pragma once

#include <QString>

// What the file browser's long file work needs of the window's busy overlay: the window that
// keeps the overlay sits in the shell, above the workspace, and the workspace knows it only
// through this.
class KTBusyOverlayHost {
public:
    virtual ~KTBusyOverlayHost() = default;

    // Main thread. Covers the window with the overlay and the message, fading in.
    virtual void presentBusyOverlay(const QString &message) = 0;
    // Main thread. Fades the overlay out again.
    virtual void dismissBusyOverlay() = 0;
};
