#pragma once

#include <QString>
#include <QStringList>

// What kind of item a workspace path names, by its lower-cased extension alone: the one set
// of lists that the editor, the file browser and run as script decide by.
namespace KTFileKinds {

// The extensions that open as text.
const QStringList &textFileExtensions();
// Shown as a picture.
const QStringList &imageExtensions();
// Coloured as HTML with embedded PHP.
const QStringList &htmlAndPhpExtensions();
// Coloured as JavaScript/CSS.
const QStringList &scriptExtensions();

bool isText(const QString &path);
bool isImage(const QString &path);
bool isZip(const QString &path);

} // namespace KTFileKinds
