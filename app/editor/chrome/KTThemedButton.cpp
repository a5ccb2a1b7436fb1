#include "app/editor/chrome/KTThemedButton.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

KTThemedButton::KTThemedButton(const QString &title, QWidget *parent) : QPushButton(title, parent)
{
    setFlat(true);
    NotificationCenter::defaultCenter().addObserver(QStringLiteral("WQThemeChanged"), this,
                                                    [this](const QVariant &) { configureForTheme(); });
    configureForTheme();
}

void KTThemedButton::configureForTheme()
{
    const bool light = UserDefaults::standard().boolForKey(QStringLiteral("LightThemeEnabled"));
    QPalette pal = palette();
    pal.setColor(QPalette::Active, QPalette::ButtonText, light ? Qt::black : Qt::white);
    pal.setColor(QPalette::Inactive, QPalette::ButtonText, light ? Qt::black : Qt::white);
    setPalette(pal);
}

QColor KTThemedButton::titleColour() const { return palette().color(QPalette::Active, QPalette::ButtonText); }
