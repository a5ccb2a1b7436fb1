#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Bringing files and folders from outside into the workspace.
namespace KTDocumentImport {

// Copies (createCopy) or moves the item at source into folder under its own name. Never
// replaces: a taken name fails with "An item with the name %@ already exists in the workspace.
// Please rename the existing item and try again.". A move to another file system copies first
// and removes the original only once the copy is complete; a copy that fails leaves no part of
// itself behind (both as KTFileOperations does them). A folder is never brought into itself or
// a folder inside it.
bool addItem(const QString &source, const QString &folder, bool createCopy, QString *error);

// addItem into folder (the one the file browser shows), then the change is announced with the
// item's name to select; a failure is logged as "Adding item to workspace failed: <reason>"
// under KTAppDelegate.
bool addFileToStore(const QString &source, const QString &folder, bool createCopy, QString *error);

// The path of path relative to root ("" for root itself) when it lies inside root, compared
// by whole components of both canonical paths; nothing otherwise or when either is missing.
std::optional<QString> relativePathInside(const QString &path, const QString &root);

// Moves every item of the Documents folder except the app's own ("Inbox", "filestore", "tmp",
// "openssl.pem", and the browser view's "WebData" and "QtWebEngine") into root. An item that can't be moved (its name is taken in
// root, say) stays where it is, logged as "Import of <name> failed.". Answers the names moved.
QStringList importDocumentsFolder(const QString &documents, const QString &root);

} // namespace KTDocumentImport
