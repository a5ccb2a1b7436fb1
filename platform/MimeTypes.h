#pragma once

#include <QString>

// MIME types for file-name extensions, from the system's shared MIME database.
class MimeTypes {
public:
    // The system's preferred MIME type for the extension (without the dot), or an empty
    // string when the system knows none.
    static QString preferredMimeTypeForExtension(const QString &extension);

    // The preferred type as it comes; when the system knows none: "css" gives
    // "text/css; charset=utf-8", "js" gives "application/javascript; charset=utf-8", and every
    // other extension, the empty one too, gives "text/html; charset=utf-8".
    static QString mimeTypeForExtension(const QString &extension);
};
