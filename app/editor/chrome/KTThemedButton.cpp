/*
 * Sets a flat button's title colour from the stored theme setting, once at construction and again
 * at each theme notification.
 */
#include "app/editor/chrome/KTThemedButton.h"

#include "app/common/KTKeys.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

KTThemedButton::KTThemedButton(const QString &title, QWidget *parent) : QPushButton(title, parent)
{
    setFlat(true);
    NotificationCenter::defaultCenter().addObserver(KTKeys::kThemeChanged, this,
                                                    [this](const QVariant &) { configureForTheme(); });
    configureForTheme();
}

void KTThemedButton::configureForTheme()
{
    const bool light = UserDefaults::standard().boolForKey(KTKeys::kLightThemeEnabled);
    // Works on a copy of the current palette, so the other roles keep their colours, as does the
    // title of a disabled button.
    QPalette pal = palette();
    pal.setColor(QPalette::Active, QPalette::ButtonText, light ? Qt::black : Qt::white);
    pal.setColor(QPalette::Inactive, QPalette::ButtonText, light ? Qt::black : Qt::white);
    setPalette(pal);
}

// Reads the active group, which configureForTheme() keeps equal to the inactive one.
QColor KTThemedButton::titleColour() const { return palette().color(QPalette::Active, QPalette::ButtonText); }
