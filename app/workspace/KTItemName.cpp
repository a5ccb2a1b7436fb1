/*
 * Splits, rejoins and checks item names by their text alone, without looking at the disk.
 */
#include "app/workspace/KTItemName.h"

namespace KTItemName {

Parts split(const QString &name)
{
    qsizetype leadingDots = 0;
    while (leadingDots < name.size() && name.at(leadingDots) == QLatin1Char('.'))
        ++leadingDots;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // With no dot at all the index is -1, which the first test catches too.
    if (dot < leadingDots || dot == name.size() - 1)
        return {name, QString()};
    return {name.left(dot), name.mid(dot + 1)};
}

QString joined(const QString &base, const QString &extension)
{
    return extension.isEmpty() ? base : base + QLatin1Char('.') + extension;
}

QString lowerExtension(const QString &pathOrName)
{
    // Cut at the slash first, so a folder's dot is not taken: "v1.2/README" has no extension.
    const qsizetype slash = pathOrName.lastIndexOf(QLatin1Char('/'));
    return split(slash < 0 ? pathOrName : pathOrName.mid(slash + 1)).extension.toLower();
}

bool isSingleComponent(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

} // namespace KTItemName
