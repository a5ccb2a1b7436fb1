#pragma once

#include "app/workspace/ui/KTFolderTitleField.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QToolButton;
class KTFileAnimationController;
class KTFileViewDataSource;
class KTOpenFileViewer;

// The file browser, the left panel: one folder of the workspace at a time, with a title that
// names it and a control that leads up. Clicking a folder slides into it, clicking a file opens
// it in the editor. Its class operations give everyone the workspace root and announce changes
// to the workspace; on every change the list is read again and the selection is put back on
// the right row, whose item the editor then shows.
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
    // Makes the folder the workspace root (empty: back to the internal one): the list goes back
    // to the top of the new root, which becomes the current directory; the start file is
    // forgotten when the root is another folder than before.
    void setCustomPHPStorePath(const QString &path);
    // The same for the root the app last ran with, restored at start-up: the start file, which
    // belongs to that root, is kept.
    void restoreCustomPHPStorePath(const QString &path);

    // The folder shown: its path relative to the root ("" is the root), and its absolute path.
    QString subPath() const { return m_subPath; }
    void setSubPath(const QString &subPath) { m_subPath = subPath; }
    QString currentPath() const;
    // Names of the entries of the folder shown, in row order; empty when it is empty or can't
    // be read.
    QStringList currentContent() const { return m_currentContent; }

    // The observer of "KTFilesHaveChanged": re-lists the folder shown, selects the item named by
    // `object` (a string), else the editor's open file, else the row selected before (clamped),
    // and then hands the selected item to the editor.
    void respondToFileChange(const QVariant &object = QVariant());

    // Absolute path of the selected row's item; nullopt when no row is selected.
    std::optional<QString> pathOfSelectedFile() const;
    // Shows the folder of an item given relative to the root and selects the item.
    void openFileAtPath(const QString &relativePath);
    // Up one level; nothing at the root.
    void openEnclosingFolder();
    void configureNavigationWidgetsforCurrentSubpath();
    void resizeTitleAndWidgetToFit();

    // What a click on a row does: a folder is entered, a file opened in the editor.
    void didSelectRow(int row);
    // Rows offer their actions except while items are being picked for a move.
    bool canEditRow(int row) const;

    // Packs the folder into "<name>.zip" beside it, in the background behind the busy overlay;
    // refused with a dialog when that name is taken.
    void zipFolder(const QString &folder);
    // Unpacks the archive into a new folder beside it named without the extension, in the
    // background behind the busy overlay; dialogs go over feedbackViewController.
    static void unzipFileAtPath(const QString &archive, QWidget *feedbackViewController);

    // The import control's two entries: a dialog that picks files (several at once) or one
    // that picks a folder; what is picked is copied into the folder shown.
    void presentiCloudDocumentSelector(bool folder);
    // The picked items, copied in one by one; those that fail are named in one "Import Error"
    // alert.
    void documentPickerDidPickDocuments(const QStringList &paths);
    QToolButton *importButton() const { return m_importButton; }

    // The two steps of moving items: picking them, then opening the destination.
    bool selectingForMove() const { return m_selectingForMove; }
    void setSelectingForMove(bool on);
    bool selectingDestinationForMove() const { return m_selectingDestinationForMove; }
    void setSelectingDestinationForMove(bool on);

    // ---- New items ----
    // A new folder "untitled" (numbered when taken) in the folder shown; it is not selected.
    void addUntitledFolder();
    // Asks for the new file's name, proposing "untitled.php" (numbered when taken), and
    // creates it from the template of its kind; the new file is selected and opened.
    void addUntitledFile();
    // The first free name in the listing of the folder shown (see KTFileOperations).
    QString nonDuplicateName(const QString &name, const QString &extension) const;

    // ---- Delete and move ----
    // A file goes at once, a folder after the user confirms, behind the busy overlay; never the
    // workspace root. The editor lets go of its file before anything is removed.
    void deleteItemWithPath(const QString &path);
    // The move control: starts picking items, then goes on to choosing the destination, then
    // moves the picked items into the folder shown. Each step closes the editor's file.
    void progressMoveWorkflow();
    // Ends the move without moving anything.
    void cancelMoveWorkflow();
    QStringList sourcePathsForMove() const { return m_sourcePathsForMove; }
    QWidget *moveToolBar() const { return m_moveToolBar; }
    QToolButton *moveButton() const { return m_moveButton; }
    QToolButton *newFolderButton() const { return m_newFolderButton; }
    QToolButton *newFileButton() const { return m_newFileButton; }

    // ---- Row actions ----
    // The row's menu (right click, the Menu key, Shift+F10): leading actions, a separator,
    // trailing actions. Shown without waiting; nothing when the row offers no actions.
    QMenu *showRowActionsMenu(int row, const QPoint &globalPosition);
    // The Rename dialog for the item.
    void renameItemAtPath(const QString &path);
    // Copies the item beside itself as "<name> copy" behind the busy overlay.
    void duplicateItemAtPath(const QString &path);
    // The script screen for the file.
    void runItemAsScript(const QString &path);
    void openItemWithDefaultApplication(const QString &path);
    void showItemInFolder(const QString &path);

    // The editor, which shows the selected item; set once at start-up.
    KTOpenFileViewer *sourceViewController() const;
    void setSourceViewController(KTOpenFileViewer *editor);
    KTFileAnimationController *animationController() const { return m_animationController; }

    QListView *tableView() const { return m_tableView; }
    QToolButton *backButton() const { return m_backButton; }
    KTFolderTitleField *currentFolderTextField() const { return m_currentFolderTextField; }
    // The coloured line over the list during a move; hidden otherwise.
    QLabel *moveHeaderLabel() const { return m_moveHeader; }

    static constexpr int kPanelWidth = 260;

signals:
    // Files or folders from a file manager were dropped on the panel; they are handed over as
    // documents from another program are.
    void filesDropped(const QStringList &paths);

protected:
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void changeCustomPHPStorePath(const QString &path, bool forgetStartFileOnChange);
    void buildInterface();
    void buildControls(QWidget *parent);
    void configureMoveControls();
    QString itemPathAtRow(int row) const;
    void showRenameFailed(const QString &path);
    void showFileCreationFailed(const QString &message, const QString &selectName);
    void configureMoveHeader();
    void fixPanelWidth();
    void layoutList();
    int selectedRow() const;
    void selectRow(int row, bool scrollToTop);
    void handOverSelectionToEditor();
    void keyboardMovedSelection();

    QWidget *m_topBar = nullptr;
    QToolButton *m_backButton = nullptr;
    QToolButton *m_importButton = nullptr;
    KTFolderTitleField *m_currentFolderTextField = nullptr;
    QLabel *m_moveHeader = nullptr;
    QWidget *m_listArea = nullptr;
    QListView *m_tableView = nullptr;
    KTFileViewDataSource *m_dataSource = nullptr;
    KTFileAnimationController *m_animationController = nullptr;
    KTOpenFileViewer *m_sourceViewController = nullptr;
    QPointer<QObject> m_sourceViewControllerObject; // says when the editor is gone

    QWidget *m_controlBar = nullptr;
    QWidget *m_moveToolBar = nullptr;
    QToolButton *m_moveButton = nullptr;
    QToolButton *m_newFolderButton = nullptr;
    QToolButton *m_newFileButton = nullptr;

    QString m_subPath;
    QStringList m_currentContent;
    QStringList m_sourcePathsForMove;
    bool m_selectingForMove = false;
    bool m_selectingDestinationForMove = false;
};
