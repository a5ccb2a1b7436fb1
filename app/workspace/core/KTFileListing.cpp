/*
 * Lists a folder, sorts the names for display and picks the row to select after a change. The
 * selection takes two steps: itemToSelect chooses a name from the request, the open file and the
 * old listing, and rowToSelect then finds that name in the new listing or falls back to a row
 * number.
 */
#include "app/workspace/core/KTFileListing.h"

#include "platform/FilePath.h"

#include <QCollator>
#include <QFile>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace KTFileListing {

std::optional<QStringList> contentsOfFolder(const QString &path)
{
    std::error_code ec;
    QStringList names;
    // Creating and advancing the iterator share ec, so an error at either point ends the loop and
    // the names read so far are discarded.
    for (std::filesystem::directory_iterator it(QFile::encodeName(path).toStdString(), ec), end; !ec && it != end;
         it.increment(ec))
        names.append(QFile::decodeName(it->path().filename().c_str()));
    if (ec)
        return std::nullopt;
    return names;
}

void sortNames(QStringList &names)
{
    QCollator collator; // the user's locale
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Digits sort as characters: "file10" comes before "file9".
    collator.setNumericMode(false);
    // Sort keys once per name rather than a collation per comparison: big folders stay quick.
    struct Entry {
        QCollatorSortKey key;
        QString name;
    };
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(names.size()));
    for (const QString &n : std::as_const(names))
        entries.push_back({collator.sortKey(n.toCaseFolded()), n}); // keys ignore the case setting
    // Names equal but for case keep one fixed order, so a re-list never swaps their rows.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        const int c = a.key.compare(b.key);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    for (qsizetype i = 0; i < names.size(); ++i)
        names[i] = std::move(entries[static_cast<size_t>(i)].name);
}

std::optional<QStringList> sortedContentsOfFolder(const QString &path)
{
    std::optional<QStringList> names = contentsOfFolder(path);
    if (names)
        sortNames(*names);
    return names;
}

bool isFolder(const QString &path)
{
    // ec is not looked at: a failed lookup gives a status that is no directory, so the answer is
    // false.
    std::error_code ec;
    return std::filesystem::is_directory(std::filesystem::symlink_status(QFile::encodeName(path).toStdString(), ec));
}

QString appendingComponent(const QString &dir, const QString &name) { return FilePath::appendingComponent(dir, name); }

QString extensionOf(const QString &name) { return FilePath::splitExtension(name).extension.toLower(); }

QString itemToSelect(const QString &requested, const QString &pathOfOpenFile,
                     const QStringList &oldListing, int oldRow)
{
    if (!requested.isEmpty())
        return requested;
    if (!pathOfOpenFile.isEmpty())
        return FilePath::lastComponent(pathOfOpenFile);
    // oldRow may be -1 or past the end; the empty name then makes rowToSelect go by the row.
    if (oldRow >= 0 && oldRow < oldListing.size())
        return oldListing.at(oldRow);
    return QString();
}

int rowToSelect(const QStringList &listing, const QString &item, int oldRow)
{
    if (listing.isEmpty())
        return -1;
    const qsizetype found = item.isEmpty() ? -1 : listing.indexOf(item);
    if (found >= 0)
        return static_cast<int>(found);
    // The listing has at least one row here, which clamp needs for a valid range; with 3 rows, old
    // row 5 gives 2 and -1 gives 0.
    return std::clamp(oldRow, 0, static_cast<int>(listing.size()) - 1);
}

} // namespace KTFileListing
