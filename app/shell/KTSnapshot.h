#pragma once

#include <QImage>

class QWidget;

// Pictures of widgets, for the busy overlay's background.
class KTSnapshot {
public:
    // Renders view at the image's origin on black, one pixel per logical pixel. The image has
    // the size of boundsView, or without one the size of view's window, the area the app
    // fills on the desktop.
    static QImage captureView(QWidget *view, QWidget *boundsView = nullptr);
};
