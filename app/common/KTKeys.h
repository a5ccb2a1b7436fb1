#pragma once

#include <QString>
#include <QVariantMap>
#include <QtGlobal>

// The one home of every settings key (UserDefaults) and notification name (NotificationCenter),
// each with its default beside it. A key read where it has no registered default answers the
// type's empty value, which is the default noted for it.
namespace KTKeys {

// ---- Settings --------------------------------------------------------------------------

// Absolute path of the start file that Run opens; none by default. Forgotten whenever the
// workspace root changes.
inline const QString kStarred = QStringLiteral("starred");
// The star's explanation was confirmed once (default false).
inline const QString kStarredHelpDisplayed = QStringLiteral("starredHelpDisplayed");
// The welcome project was copied into the workspace once (default false).
inline const QString kWelcomeShown = QStringLiteral("welcome1140shown");
// The error panel opens by itself when a run logged errors (default on, registered at start).
inline const QString kErrorPanelOpensAutomatically = QStringLiteral("ErrorPanelOpensAutomatically");
inline constexpr int kErrorPanelOpensAutomaticallyDefault = 1;
// The runtime index of KTPHPParser::switchToPHPVersion (default 0: the newest PHP built).
inline const QString kSelectedPHPVersion = QStringLiteral("selectedWQPHPVersion");
// Kiosk mode's password; none by default.
inline const QString kKioskModePassword = QStringLiteral("KioskModePassword");
// How often the app became active (default 0).
inline const QString kLaunchCount = QStringLiteral("launchCount113");
// The editor's light colours instead of the dark ones (default false).
inline const QString kLightThemeEnabled = QStringLiteral("LightThemeEnabled");
// The editor's font size in points; none by default (the text view keeps its own).
inline const QString kFontSize = QStringLiteral("FontSize");
// The external workspace folder's bookmark (FolderBookmark); none by default: the internal
// workspace.
inline const QString kOverrideWorkspaceURLData = QStringLiteral("overrideWorkspaceURLData");
// The window's size, position and maximised state at its last close (QWidget::saveGeometry);
// none by default, and then the window opens maximised.
inline const QString kWindowGeometry = QStringLiteral("WindowGeometry");

// The defaults registered at start-up.
inline QVariantMap registeredDefaults()
{
    return {{kErrorPanelOpensAutomatically, kErrorPanelOpensAutomaticallyDefault}};
}

// ---- Notifications ---------------------------------------------------------------------

// The workspace changed; the object is nothing or the name of the item to select.
inline const QString kFilesHaveChanged = QStringLiteral("KTFilesHaveChanged");
// The text of the source view changed (every edit, undo and redo).
inline const QString kSourceCodeDidChange = QStringLiteral("WQSourceCodeDidChange");
inline const QString kThemeChanged = QStringLiteral("WQThemeChanged");
inline const QString kFontSizeChanged = QStringLiteral("WQFontSizeChanged");
// The main window came back from minimised or hidden.
inline const QString kKioskAppEnteredForeground = QStringLiteral("KioskAppEnteredForeground");

} // namespace KTKeys
