#pragma once

#include <QString>

class Alert;
class QWidget;

// The app's one-button alert.
class KTAlert {
public:
    KTAlert() = delete;

    // An alert with the title and message and one "OK" of cancel style that does nothing more;
    // not yet shown, so the caller presents it.
    static Alert *simpleOKAlertControllerWithTitle(const QString &title, const QString &message, QWidget *parent);
};
