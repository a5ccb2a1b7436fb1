#pragma once

#include <QString>

#include <optional>

// What the file browser needs of the screen that shows its selected item (the editor): the
// browser sits below the editor and knows it only through this.
class KTOpenFileViewer {
public:
    virtual ~KTOpenFileViewer() = default;

    // Shows the item at an absolute path; nullopt closes the open item (a folder was entered).
    virtual void openFile(const std::optional<QString> &path) = 0;
    virtual std::optional<QString> pathOfOpenFile() const = 0;
    // Forgets the open item without touching the screen, so nothing is saved into an item that
    // is about to be removed.
    virtual void setPathOfOpenFile(const std::optional<QString> &path) = 0;
};
