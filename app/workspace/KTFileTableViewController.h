#pragma once

#include <QString>
#include <QWidget>

// The file browser. Its class operations give everyone the workspace root and announce
// changes to the workspace.
class KTFileTableViewController : public QWidget {
    Q_OBJECT

public:
    explicit KTFileTableViewController(QWidget *parent = nullptr);
    ~KTFileTableViewController() override;

    // The one file browser, or nullptr before it is created.
    static KTFileTableViewController *sharedController();

    // Absolute path of the workspace root: the external folder when one is set, else
    // "filestore" in the Documents folder. Each call also creates the root when it is missing,
    // creates "tmp" and refreshes "openssl.pem" from the bundle. Callable from any thread.
    static QString phpStorePath();
    // Empties "tmp" in the Documents folder.
    static void resetTmpPath();
    // Post "KTFilesHaveChanged" with no object, or with the name of the item to select.
    static void notifyFilesHaveChanged();
    static void notifyFilesHaveChangedSelecting(const QString &name);

    // The external workspace root; empty for the internal one. Set on the main thread only.
    QString customPHPStorePath() const;
    void setCustomPHPStorePath(const QString &path);
};
