#pragma once

#include <QString>

// The app's Documents folder: $XDG_DATA_HOME/Quendle (by default ~/.local/share/Quendle). It
// holds "filestore", "tmp", "openssl.pem" and "Inbox"; never the user's own ~/Documents.
QString documentsFolderPath();
