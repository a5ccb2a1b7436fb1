#pragma once

#include <QString>

// Handing a file to the rest of the desktop: its own application, or the file manager.
namespace DocumentInteraction {

// Opens the item in the application the desktop associates with it. False when the desktop
// found none to ask.
bool openWithDefaultApplication(const QString &path);

// Shows the item selected in the file manager (the desktop's FileManager1 D-Bus call); where
// no file manager answers, opens the folder that holds it instead. Returns at once.
void showInFolder(const QString &path);

} // namespace DocumentInteraction
