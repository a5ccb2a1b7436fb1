#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A remembered folder that survives a restart: its canonical path together with its device and
// inode numbers, so a folder that was moved or replaced by another of the same name is told
// apart from the one that was chosen.
class FolderBookmark {
public:
    FolderBookmark() = delete;

    // The record for an existing folder; false with a reason when there is none to record.
    static bool bookmarkData(const QString &folderPath, QByteArray *data, QString *error);

    // The folder the record names. nullopt when the record can't be read, or (stale) when that
    // path is gone, is no folder or is another folder now; *recordedPath is then the path
    // written in the record (empty when unreadable).
    static std::optional<QString> resolve(const QByteArray &data, bool *stale, QString *recordedPath = nullptr);

    // Whether the folder may serve as a workspace: it can be read, written and entered.
    static bool startAccessing(const QString &folderPath);
};
