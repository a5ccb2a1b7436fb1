#pragma once

#include <QString>

// The workspace root as a service, without any screen: the server's threads, the editor and
// the file browser all ask it. KTFileTableViewController's class operations forward here.
class KTWorkspaceRoot {
public:
    KTWorkspaceRoot() = delete;

    // Absolute path of the workspace root: the external folder when one is set, else
    // "filestore" in the Documents folder. Each call also creates the root when it is missing,
    // creates "tmp" and refreshes "openssl.pem" from the bundle. Callable from any thread.
    static QString phpStorePath();
    // Empties "tmp" in the Documents folder.
    static void resetTmpPath();

    // The external root; empty for the internal one. Callable from any thread.
    static QString customPHPStorePath();
    static void setCustomPHPStorePath(const QString &path);

    // Post "KTFilesHaveChanged" with no object, or with the name of the item to select.
    static void notifyFilesHaveChanged();
    static void notifyFilesHaveChangedSelecting(const QString &name);
};
