/*
 * Builds an alert whose single OK button gets no handler; showing it is left to callers.
 */
#include "app/settings/KTAlert.h"

#include "platform/Alert.h"

Alert *KTAlert::simpleOKAlertControllerWithTitle(const QString &title, const QString &message, QWidget *parent)
{
    auto *alert = new Alert(title, message, parent);
    alert->addButton(QStringLiteral("OK"), Alert::ButtonStyle::Cancel);
    return alert;
}
