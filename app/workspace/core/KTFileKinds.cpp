/*
 * Sorts paths into text, image and zip by looking up their extension in fixed lists, without
 * opening the file.
 */
#include "app/workspace/core/KTFileKinds.h"

#include "app/workspace/core/KTFileListing.h"

namespace KTFileKinds {

// Built on the first call and kept until the process ends, so the returned reference stays valid.
// Entries must be lower case without a dot, because the lookups compare exactly against a
// lower-cased extension.
const QStringList &textFileExtensions()
{
    static const QStringList list{
        QStringLiteral("txt"), QStringLiteral("html"), QStringLiteral("htm"), QStringLiteral("php"),
        QStringLiteral("css"), QStringLiteral("js"),   QStringLiteral("xml"), QStringLiteral("xslt"),
        QStringLiteral("csv"), QStringLiteral("json"), QStringLiteral("md"),  QStringLiteral("inc"),
        QStringLiteral("svg")};
    return list;
}

// "svg" stands in the text list instead, so isText accepts it and isImage does not.
const QStringList &imageExtensions()
{
    static const QStringList list{QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("jpg"),
                                  QStringLiteral("gif")};
    return list;
}

const QStringList &htmlAndPhpExtensions()
{
    static const QStringList list{QStringLiteral("php"), QStringLiteral("html"), QStringLiteral("htm"),
                                  QStringLiteral("inc")};
    return list;
}

const QStringList &scriptExtensions()
{
    static const QStringList list{QStringLiteral("js"), QStringLiteral("css")};
    return list;
}

bool isText(const QString &path) { return textFileExtensions().contains(KTFileListing::extensionOf(path)); }

bool isImage(const QString &path) { return imageExtensions().contains(KTFileListing::extensionOf(path)); }

bool isZip(const QString &path) { return KTFileListing::extensionOf(path) == QLatin1String("zip"); }

} // namespace KTFileKinds
