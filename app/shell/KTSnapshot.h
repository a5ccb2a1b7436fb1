#pragma once

#include <QImage>

class QWidget;

// Pictures of widgets, for the busy overlay's background.
class KTSnapshot {
public:
    // Renders view at the image's origin on black, one pixel per logical pixel. The image has
    // the size of boundsView, or without one the size of view's window: the desktop's
    // counterpart of the whole screen the app fills on a tablet.
    static QImage captureView(QWidget *view, QWidget *boundsView = nullptr);
};
