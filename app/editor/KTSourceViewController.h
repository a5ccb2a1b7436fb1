#pragma once

// The editor screen: shows one workspace item at a time, a text file in the coloured source
// view beside its gutter, an image, or a message with a button for anything else, and decides
// by the item's extension which of them it is.
//
// A file is written only after the user edited its text: opening, reloading, colouring or a
// failed read never write, so an item opened as text and left alone keeps its bytes.

#include "app/editor/KTUndoHistory.h"
#include "app/workspace/core/KTFileWriting.h"
#include "app/workspace/ui/KTOpenFileViewer.h"
#include "platform/NavigationController.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QCache>
#include <QImage>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class KTAccessoryViewController;
class KTGutterView;
class KTImageView;
class KTSourceHeaderView;
class KTSourceTextView;
class QAction;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

class KTSourceViewController : public QWidget, public NavigationScreen, public KTOpenFileViewer {
    Q_OBJECT
public:
    explicit KTSourceViewController(QWidget *parent = nullptr);
    ~KTSourceViewController() override;

    // The extensions that open as text, the one list of text kinds of the whole system.
    static const QStringList &textFileExtensions();

    // Shows the item at an absolute path; nullopt closes the open item (a folder was entered).
    void openFile(const std::optional<QString> &path) override;
    // The action of the "Open as text..." / "Unzip..." button.
    void openAsText();

    std::optional<QString> pathOfOpenFile() const override { return m_pathOfOpenFile; }
    // Changes nothing on screen; while it is nullopt nothing is saved.
    void setPathOfOpenFile(const std::optional<QString> &path) override { m_pathOfOpenFile = path; }

    // Writes the open file's text as UTF-8, atomically, when the user changed it since it was
    // read or last saved. Nothing happens for a hidden text view or a file that is gone.
    void saveCurrentFile();
    // The star's colour for the open path: yellow when it is the start file, light when another
    // file is, dim when none is.
    void configureStarredButtonForCurrentPath();

    // The text range on screen (location, length), always inside the text, also when it is
    // empty or ends above the bottom of the view.
    QPair<int, int> visibleRangeOfSourceView() const;
    // Remembers the range on screen under the open path; in spite of the name, not the selection.
    void cacheCurrentSelection();
    // Scrolls the remembered range of the open path back into view, its first line at the top;
    // the selection stays. Nothing happens when the cache dropped the entry.
    void loadCachedSelection();
    // Ranges on screen per path; entries may be dropped at any time.
    QCache<QString, QPair<int, int>> &inputLocationCache() { return m_inputLocationCache; }
    static constexpr int InputLocationCacheEntries = 1000;

    // Fits the title to its name, at most the header's width less 250, centred at the header's
    // middle + 0.5 (rounded) and 21 from its top. On every layout of the header and new title.
    void resizeTitleAndWidgetToFit();
    KTSourceHeaderView *headerView() const { return m_headerView; }

    // The keyboard of this desktop form is the accessory row alone: it comes when the text view
    // takes the focus for editing and goes when the view loses it. `keyboardEndFrame` is where
    // the row goes, in the text area's coordinates; its height becomes the text view's bottom
    // inset, so the last line stays clear of the row.
    void keyboardWasShown(const QRect &keyboardEndFrame);
    void keyboardWasHidden();
    // The row offered to the text view; none while the title field has the focus.
    QWidget *inputAccessoryView() const;
    KTAccessoryViewController *accessoryViewController() const { return m_accessoryViewController; }

    KTSourceTextView *sourceTextView() const { return m_sourceTextView; }
    KTGutterView *gutterView() const { return m_gutterView; }
    QLineEdit *fileNameTextField() const { return m_fileNameTextField; }
    KTImageView *imageView() const { return m_imageView; }
    QLabel *noPreviewLabel() const { return m_noPreviewLabel; }
    QPushButton *executeButton() const { return m_executeButton; }
    QPushButton *starButton() const { return m_starButton; }
    QPushButton *openAsTextButton() const { return m_openAsTextButton; }
    QPushButton *undoButton() const { return m_undoButton; }
    QPushButton *redoButton() const { return m_redoButton; }
    // The image shown, at its own size (null when none is).
    QImage shownImage() const;

    static constexpr qint64 OpenAsTextLimit = 500000;
    static constexpr int HeaderHeight = 44;
    static constexpr int TitleCentreY = 21;

    // ---- Screen life: autosave, the star, running, the welcome project ----
    // Shown again (also after a run): the open file is read afresh from disk, the gutter
    // redrawn; the first time after installation the welcome project is copied and run.
    void viewDidAppear(bool animated) override;
    // Covered by a run: the text is saved and PHP's temporary folder emptied.
    void viewWillDisappear(bool animated) override;
    void prepareForSegue(const QString &identifier, QWidget *destination, const QVariant &sender) override;
    // The star's action: marks the open PHP or HTML file as the page Run opens, or unmarks it.
    // The first time (with a sender) a help sheet explains the star.
    void markSourceAsStarred(QWidget *sender);
    // Brings the file browser forward while the editor has the focus (and ends editing), else
    // the editor; the "Files" button's action.
    void toggleRevealingFileView();
    QPushButton *filesButton() const { return m_filesButton; }
    // Opens the settings (settingsRequested).
    QPushButton *settingsButton() const { return m_settingsButton; }

    // "Run" (Ctrl+R) and "Run as Script" (Ctrl+Alt+R).
    QList<QAction *> keyCommands() const;
    // Opens the preview ("Run"), which decides which page to load.
    void run();
    // Runs the file selected in the file browser as a script ("RunAsScript", whose sender is
    // the script's path); says why not when nothing runnable is selected.
    void runAsScript();
    // Why the selected item can't run as a script; empty when it can.
    static QString reasonNotToRunAsScript(const std::optional<QString> &path);
    // The line that says the open file can't be saved (gone, changed by another program, or
    // the write failed), and its button that reads the file again from disk.
    QLabel *saveProblemLabel() const { return m_saveProblemLabel; }
    QPushButton *reloadFromDiskButton() const { return m_reloadFromDiskButton; }
    // Reads the open file again, dropping edits that could not be saved.
    void reloadFromDisk();

signals:
    // The open item closed or turned out to be a folder: the file browser should come forward
    // if the editor has the focus (the side-panel container knows).
    void fileBrowserRevealRequested();
    // The settings button was clicked; the app opens its settings screen.
    void settingsRequested();
    // "Unzip..." was chosen for the open archive.
    void unzipRequested(const QString &path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setUpScreenLife();
    void sourceCodeDidChange();
    void showSaveProblem(const QString &problem, bool offerReload = false);
    void showChangedOnDisk();
    bool hasUnsavedEdits() const;
    // Shows what is on disk now unless it is what the editor holds; edits not yet saved are
    // never replaced unless `dropUnsavedEdits`.
    void reloadOpenTextFile(bool dropUnsavedEdits = false);
    std::optional<QString> readOpenFileText(QString *error) const;
    void watchOpenFile();
    void openFileChangedOnDisk(const QString &path);
    void rememberUndoOfOpenFile();
    void recallUndoOfOpenFile();
    void copyAndRunWelcomeProjectOnce();
    NavigationController *navigationController() const;

    QAction *m_runAction = nullptr;
    QAction *m_runAsScriptAction = nullptr;
    QWidget *m_saveProblemBar = nullptr;
    QLabel *m_saveProblemLabel = nullptr;
    QPushButton *m_reloadFromDiskButton = nullptr;
    QPointer<QWidget> m_starHelp;

    enum class ScreenState { Text, UnreadableText, Image, Other, Folder };
    void enterState(ScreenState state, const QString &message = QString());
    void readTextOnFirstOpen(const QString &path);
    void setTextFromDisk(const QString &text, const std::optional<KTFileWriting::FileIdentity> &identity);
    void requestFileBrowser();
    void showTextRoom(bool shown);
    QRect accessoryRowFrame() const;
    void configureMessageForTheme();

    KTSourceHeaderView *m_headerView;
    QLineEdit *m_fileNameTextField;
    KTImageView *m_imageView;
    QLabel *m_noPreviewLabel;
    QPushButton *m_executeButton;
    QPushButton *m_filesButton;
    QPushButton *m_settingsButton;
    QPushButton *m_starButton;
    QPushButton *m_openAsTextButton;
    QPushButton *m_undoButton;
    QPushButton *m_redoButton;
    KTSourceTextView *m_sourceTextView;
    KTGutterView *m_gutterView;
    QWidget *m_textArea;
    QVBoxLayout *m_contentLayout;
    QHBoxLayout *m_textLayout;
    KTAccessoryViewController *m_accessoryViewController;
    std::optional<QString> m_pathOfOpenFile;
    QCache<QString, QPair<int, int>> m_inputLocationCache{InputLocationCacheEntries};
    // The text view's edit count when its text was last read or saved.
    quint64 m_savedEditCount = 0;
    // The file as the editor last read or wrote it; a save over any other version would
    // destroy what another program wrote.
    std::optional<KTFileWriting::FileIdentity> m_diskIdentity;
    QFileSystemWatcher m_openFileWatcher;
    // The open text came from "Open as text..." (read with its encodings, not detection).
    bool m_openedAsText = false;
    struct KeptEditing {
        KTUndoMemory undo;
        int selectionLocation = 0;
        int selectionLength = 0;
    };
    // Per path, what Undo can take back in a text file the user left for another one.
    QHash<QString, KeptEditing> m_keptEditing;
};
