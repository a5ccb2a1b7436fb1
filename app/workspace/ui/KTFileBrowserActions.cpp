// The file browser's actions: the panel's New Folder, New File and Move controls, the move
// workflow, deletion and the row menu with its dialogs. The file work itself is done by
// KTFileOperations; what is here asks the user and shows the outcome.
#include "app/workspace/ui/KTFileTableViewController.h"

#include "app/workspace/core/KTFileListing.h"
#include "app/workspace/operations/KTFileOperations.h"
#include "app/workspace/ui/KTFileRowActions.h"
#include "app/workspace/ui/KTOpenFileViewer.h"
#include "platform/Alert.h"
#include "platform/BusyOverlay.h"
#include "platform/Dispatch.h"
#include "platform/DocumentInteraction.h"
#include "platform/FilePath.h"
#include "platform/Log.h"
#include "platform/NavigationController.h"
#include "platform/WidgetAncestor.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

namespace {
const QString kClassName = QStringLiteral("KTFileTableViewController");
constexpr int kControlBarHeight = 36;

QString lastComponent(const QString &path) { return FilePath::lastComponent(path); }
} // namespace

// Creates both bars without placing them; buildInterface() adds them below the list once this
// returns, so both members must be set by then.
void KTFileTableViewController::buildControls(QWidget *parent)
{
    auto textButton = [](QWidget *bar, const QString &name, const QString &text, const QString &tip) {
        auto *b = new QToolButton(bar);
        b->setObjectName(name);
        b->setText(text);
        b->setToolTip(tip);
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        return b;
    };

    // Shown only while a move runs: the way out of it.
    m_moveToolBar = new QWidget(parent);
    m_moveToolBar->setObjectName(QStringLiteral("moveToolBar"));
    m_moveToolBar->setFixedHeight(kControlBarHeight);
    auto *moveLayout = new QHBoxLayout(m_moveToolBar);
    moveLayout->setContentsMargins(6, 0, 6, 0);
    QToolButton *cancel = textButton(m_moveToolBar, QStringLiteral("cancelMoveButton"), tr("Cancel Move"),
                                     tr("End the move without moving anything"));
    connect(cancel, &QToolButton::clicked, this, [this] { cancelMoveWorkflow(); });
    moveLayout->addWidget(cancel);
    moveLayout->addStretch(1);
    m_moveToolBar->hide();

    // Always there: the move control also starts the move, so it lies outside the move bar.
    m_controlBar = new QWidget(parent);
    m_controlBar->setObjectName(QStringLiteral("fileBrowserControlBar"));
    m_controlBar->setFixedHeight(kControlBarHeight);
    auto *controls = new QHBoxLayout(m_controlBar);
    controls->setContentsMargins(6, 0, 6, 0);
    controls->setSpacing(2);
    m_newFolderButton = textButton(m_controlBar, QStringLiteral("newFolderButton"), tr("New Folder"),
                                   tr("A new folder in the folder shown"));
    connect(m_newFolderButton, &QToolButton::clicked, this, [this] { addUntitledFolder(); });
    m_newFileButton = textButton(m_controlBar, QStringLiteral("newFileButton"), tr("New File"),
                                 tr("A new file in the folder shown"));
    connect(m_newFileButton, &QToolButton::clicked, this, [this] { addUntitledFile(); });
    // Text and tip stay empty here because they depend on the phase of the move;
    // configureMoveControls() fills them in at the end of this method.
    m_moveButton = textButton(m_controlBar, QStringLiteral("moveButton"), QString(), QString());
    connect(m_moveButton, &QToolButton::clicked, this, [this] { progressMoveWorkflow(); });
    controls->addWidget(m_newFolderButton);
    controls->addWidget(m_newFileButton);
    controls->addStretch(1);
    controls->addWidget(m_moveButton);
    // The panel is dark: a button under the pointer or pressed lights up a little, not white.
    for (QWidget *bar : {m_moveToolBar, m_controlBar}) {
        QPalette pal = bar->palette();
        pal.setColor(QPalette::Button, QColor::fromRgbF(0.26f, 0.26f, 0.3f));
        pal.setColor(QPalette::ButtonText, Qt::white);
        pal.setColor(QPalette::Light, QColor::fromRgbF(0.36f, 0.36f, 0.4f));
        pal.setColor(QPalette::Midlight, QColor::fromRgbF(0.3f, 0.3f, 0.34f));
        bar->setPalette(pal);
    }
    configureMoveControls();
}

// Labels the one move button with the step that its next press performs, read from the two phase
// flags. Both flag setters call this, so the label follows each step of progressMoveWorkflow() and
// also a cancelled move.
void KTFileTableViewController::configureMoveControls()
{
    // Lets the phase flags be set before the button has been built.
    if (!m_moveButton)
        return;
    if (m_selectingForMove) {
        m_moveButton->setText(tr("Next"));
        m_moveButton->setToolTip(tr("Go on to choosing where the selected items go"));
    } else if (m_selectingDestinationForMove) {
        m_moveButton->setText(tr("Move Here"));
        m_moveButton->setToolTip(tr("Move the selected items into the folder shown"));
    } else {
        m_moveButton->setText(tr("Move"));
        m_moveButton->setToolTip(tr("Move items to another folder"));
    }
}

// ---- New items ----------------------------------------------------------------------------

QString KTFileTableViewController::nonDuplicateName(const QString &name, const QString &extension) const
{
    // Compares with the names last listed, not with the disk, so the result can still be taken by
    // the time it is used. Callers have to cope with a creation that fails.
    return KTFileOperations::nonDuplicateName(name, extension, m_currentContent);
}

void KTFileTableViewController::addUntitledFolder()
{
    // A name taken since the last listing just makes nothing; the re-list shows what is there.
    KTFileOperations::createFolder(currentPath(), nonDuplicateName(QStringLiteral("untitled"), QString()), nullptr);
    notifyFilesHaveChanged();
}

// Asks for a name, with a free one already filled in, and creates the file from the template that
// KTFileOperations gives for the typed name. The work is done in the Create button's handler.
void KTFileTableViewController::addUntitledFile()
{
    auto *dialog = new Alert(QStringLiteral("New File"), QStringLiteral("Use the textfield below to name the new file..."),
                             window());
    QLineEdit *nameField = dialog->addTextField(QString(), nonDuplicateName(QStringLiteral("untitled"), QStringLiteral("php")));
    // Return in the field creates, as Return does in a desktop dialog.
    connect(nameField, &QLineEdit::returnPressed, dialog, [dialog] { dialog->clickButton(QStringLiteral("Create")); });
    dialog->addButton(QStringLiteral("Create"), Alert::ButtonStyle::Destructive, [](const Alert &alert) {
        // The handler works on the browser that is shared at the moment of the press, not on the
        // one that opened the dialog, and ends quietly if there is none. The folder is read then
        // too, so the file goes where the browser stands at that moment.
        KTFileTableViewController *browser = sharedController();
        if (!browser)
            return;
        const QString name = alert.textAt(alert.textFieldCount() - 1);
        const QString folder = browser->currentPath();
        QString error;
        // Tells a name that is already in use from other failures, because both the message and
        // the row selected afterwards depend on it.
        bool taken = false;
        if (KTFileOperations::createFile(folder, name, KTFileOperations::newFileTemplate(name), &error, &taken)) {
            notifyFilesHaveChangedSelecting(name);
            return;
        }
        Log::error(kClassName, QStringLiteral("ERROR: Creating new file failed: %1")
                                   .arg(KTFileListing::appendingComponent(folder, name)));
        // A taken name or one that isn't a name gets the usual answer; anything else says why.
        const bool usual = taken || !FilePath::isSingleComponent(name);
        browser->showFileCreationFailed(usual ? QStringLiteral("Please make sure an item with this name does not already exist.")
                                              : error,
                                        taken ? name : QString());
    });
    // No Cancel button; Escape or closing the dialog still backs out without creating anything.
    dialog->setDismissible(true);
    dialog->show();
}

// Tells the user why nothing was created and then has the list read again. An empty selectName
// means that no existing item stands in the way, so no particular row is asked for.
void KTFileTableViewController::showFileCreationFailed(const QString &message, const QString &selectName)
{
    auto *failed = new Alert(QStringLiteral("File creation failed"), message, window());
    failed->addButton(QStringLiteral("Cancel"), Alert::ButtonStyle::Cancel);
    failed->show();
    // The item that holds the name becomes the selected row.
    if (selectName.isEmpty())
        notifyFilesHaveChanged();
    else
        notifyFilesHaveChangedSelecting(selectName);
}

// ---- Delete and move ----------------------------------------------------------------------

void KTFileTableViewController::deleteItemWithPath(const QString &path)
{
    // A file is deleted at once, without a question; only a folder goes on to the confirmation
    // below.
    if (!KTFileListing::isFolder(path)) {
        // The editor lets go of its file first, whichever one it is. respondToFileChange() uses
        // the editor's open path to choose the next row, and it must not be led by an item that is
        // about to disappear.
        if (KTOpenFileViewer *editor = sourceViewController())
            editor->setPathOfOpenFile(std::nullopt);
        QString error;
        if (!KTFileOperations::deleteItem(path, phpStorePath(), &error))
            Log::error(kClassName, QStringLiteral("ERROR: %1").arg(error));
        // Announced after a failure as well, so the list shows what is really on the disk.
        notifyFilesHaveChanged();
        return;
    }
    auto *confirm = new Alert(QString(), QStringLiteral("Do you really want to delete this folder and all its contents?"),
                              window());
    confirm->addButton(QStringLiteral("Cancel"), Alert::ButtonStyle::Cancel);
    // The browser may be destroyed while the question is still open, so the handler holds a
    // guarded pointer and does nothing once it is null.
    QPointer<KTFileTableViewController> self(this);
    confirm->addButton(QStringLiteral("Delete"), Alert::ButtonStyle::Destructive, [self, path](const Alert &) {
        if (!self)
            return;
        // Read when the button is pressed, as the root may have changed since the dialog opened.
        // The background job gets this same copy, so the check here and the deletion go by one
        // root.
        const QString root = phpStorePath();
        if (KTFileOperations::isWorkspaceRoot(path, root)) {
            Log::error(kClassName, QStringLiteral("Blocking deletion of filestore folder."));
            return;
        }
        if (KTOpenFileViewer *editor = self->sourceViewController())
            editor->setPathOfOpenFile(std::nullopt);
        // A folder may hold tens of thousands of files: it goes on the background queue behind
        // the busy overlay, and the change is announced once the whole tree is gone.
        QPointer<QWidget> w = self->window();
        if (BusyOverlay *overlay = BusyOverlay::of(w))
            overlay->presentBusyOverlay(QStringLiteral("Deleting..."));
        // Only copied strings and a guarded window pointer go to the background thread. The window
        // is used again only back on the main thread, where widgets may be touched, and the
        // overlay is dismissed even if the browser itself is gone by then.
        Dispatch::global([w, path, root] {
            QString error;
            const bool removed = KTFileOperations::deleteItem(path, root, &error);
            Dispatch::main([w, removed, error] {
                if (BusyOverlay *overlay = BusyOverlay::of(w))
                    overlay->dismissBusyOverlay();
                if (!removed)
                    Log::error(kClassName, QStringLiteral("Folder deletion failed: %1").arg(error));
                notifyFilesHaveChanged();
            });
        });
    });
    confirm->show();
}

// Each press of the move button takes one step: from idle to picking items, from picking to
// choosing a destination, and from there to the move itself and back to idle. The two phase flags
// hold this state, and between steps at most one of them is set.
void KTFileTableViewController::progressMoveWorkflow()
{
    if (!m_selectingForMove && !m_selectingDestinationForMove) {
        m_moveToolBar->show();
        setSelectingForMove(true);
        // In multi-selection mode a click toggles a row, so the row selected before the move began
        // would otherwise count as picked.
        m_tableView->clearSelection();
        m_tableView->setSelectionMode(QAbstractItemView::MultiSelection);
    } else if (m_selectingForMove) {
        QStringList sources;
        // Full paths are kept, because both the folder and its row numbers change while the user
        // walks to the destination. Picking "b.txt" in "/ws/a" stores "/ws/a/b.txt".
        const QString folder = currentPath();
        for (const QModelIndex &index : m_tableView->selectionModel()->selectedRows()) {
            if (index.row() < m_currentContent.size())
                sources.append(KTFileListing::appendingComponent(folder, m_currentContent.at(index.row())));
        }
        // The list may be empty: Next also works with no row picked, and the last step then has
        // nothing to move.
        m_sourcePathsForMove = sources;
        setSelectingForMove(false);
        setSelectingDestinationForMove(true);
        m_tableView->clearSelection();
        // Walking to the destination needs ordinary clicks again. didSelectRow() enters folders
        // once the picking flag is off, which the lines above have seen to.
        m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    } else {
        m_moveToolBar->hide();
        // The phase has to end before the change is announced, because respondToFileChange()
        // selects no row while a destination is being chosen.
        setSelectingDestinationForMove(false);
        const QString destination = currentPath();
        for (const QString &source : std::as_const(m_sourcePathsForMove)) {
            // Already there, or into itself: nothing to do.
            if (KTFileOperations::movesIntoItself(source, destination))
                continue;
            // Worked out only for the log message; moveItem() is given the destination folder, not
            // this path.
            const QString target = KTFileListing::appendingComponent(destination, lastComponent(source));
            QString error;
            // An item that cannot be moved is logged and the loop goes on, so one failure does not
            // hold back the others.
            if (!KTFileOperations::moveItem(source, destination, &error))
                Log::error(kClassName, QStringLiteral("Moving failed: %1 -> %2: %3").arg(source, target, error));
        }
        notifyFilesHaveChanged();
    }
    m_tableView->viewport()->update();
    // The editor is emptied after each step. After the last one, the re-listing queues the
    // selected item through handOverSelectionToEditor(), and that arrives later and fills the
    // editor again.
    if (KTOpenFileViewer *editor = sourceViewController())
        editor->openFile(std::nullopt);
}

// Goes back to idle from either phase. The paths gathered so far stay in m_sourcePathsForMove, but
// the Next step of a later move replaces the whole list before it is read again.
void KTFileTableViewController::cancelMoveWorkflow()
{
    m_moveToolBar->hide();
    setSelectingForMove(false);
    setSelectingDestinationForMove(false);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    notifyFilesHaveChanged();
}

// ---- Row actions --------------------------------------------------------------------------

QString KTFileTableViewController::itemPathAtRow(int row) const
{
    // An empty string stands for a row outside the listing, such as the -1 that selectedRow()
    // gives for no selection. showRowActionsMenu() takes it as a reason to open nothing.
    if (row < 0 || row >= m_currentContent.size())
        return QString();
    return KTFileListing::appendingComponent(currentPath(), m_currentContent.at(row));
}

// Builds a new menu for each request and returns it, or null when the row does not exist or items
// are being picked for a move. The entries hold the path as it is now, not the row number, so a
// re-listing while the menu is open cannot turn them towards another item.
QMenu *KTFileTableViewController::showRowActionsMenu(int row, const QPoint &globalPosition)
{
    using KTFileRowActions::Action;
    const QString path = itemPathAtRow(row);
    if (path.isEmpty() || !canEditRow(row))
        return nullptr;

    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rowActionsMenu"));
    // The menu deletes itself on closing, so the returned pointer is good only while the menu is
    // open.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<KTFileTableViewController> self(this);
    auto add = [&](Action action) {
        QAction *item = menu->addAction(KTFileRowActions::icon(action), KTFileRowActions::title(action));
        switch (action) {
        case Action::Rename:
            connect(item, &QAction::triggered, this, [this, path] { renameItemAtPath(path); });
            break;
        case Action::Share: {
            // Share performs nothing itself and only opens this submenu. As a child of the menu,
            // the submenu is deleted together with it.
            auto *share = new QMenu(menu);
            share->setObjectName(QStringLiteral("shareMenu"));
            connect(share->addAction(QStringLiteral("Open with Default Application")), &QAction::triggered, this,
                    [this, path] { openItemWithDefaultApplication(path); });
            connect(share->addAction(QStringLiteral("Show in Folder")), &QAction::triggered, this,
                    [this, path] { showItemInFolder(path); });
            item->setMenu(share);
            break;
        }
        case Action::RunAsScript:
            connect(item, &QAction::triggered, this, [this, path] { runItemAsScript(path); });
            break;
        case Action::Delete:
            connect(item, &QAction::triggered, this, [this, path] { deleteItemWithPath(path); });
            break;
        case Action::Zip:
            connect(item, &QAction::triggered, this, [this, path] { zipFolder(path); });
            break;
        case Action::Unzip:
            connect(item, &QAction::triggered, this, [this, path] { unzipFileAtPath(path, this); });
            break;
        case Action::Duplicate:
            connect(item, &QAction::triggered, this, [this, path] { duplicateItemAtPath(path); });
            break;
        }
    };
    for (Action action : KTFileRowActions::leadingActions(path))
        add(action);
    menu->addSeparator();
    for (Action action : KTFileRowActions::trailingActions(path))
        add(action);

    // The row the menu belongs to stays marked while it is open.
    m_tableView->setProperty("menuRow", row);
    m_tableView->viewport()->update();
    connect(menu, &QMenu::aboutToHide, this, [self] {
        if (!self)
            return;
        // Setting an invalid QVariant removes the dynamic property altogether, so no row number is
        // left behind.
        self->m_tableView->setProperty("menuRow", QVariant());
        self->m_tableView->viewport()->update();
    });
    // popup() returns at once, unlike exec(), so the caller gets the menu while it is still open.
    menu->popup(globalPosition);
    return menu;
}

// Asks for a new name and renames in the button's handler. Path and old name are captured here, so
// the dialog keeps to its item even if the selection moves on.
void KTFileTableViewController::renameItemAtPath(const QString &path)
{
    const QString oldName = lastComponent(path);
    auto *dialog = new Alert(QStringLiteral("Rename"), QStringLiteral("Use the textfield below to rename the selected item..."),
                             window());
    QLineEdit *field = dialog->addTextField(QString(), oldName);
    // Typing replaces the name and keeps its extension, as desktop renaming does.
    field->setSelection(0, static_cast<int>(FilePath::splitExtension(oldName).base.size()));
    QPointer<KTFileTableViewController> self(this);
    dialog->addButton(QStringLiteral("Rename"), Alert::ButtonStyle::Destructive, [self, path, oldName](const Alert &alert) {
        const QString newName = alert.textAt(alert.textFieldCount() - 1);
        const QString root = phpStorePath();
        // The workspace folder itself must keep its name. The check goes by the root at the time
        // of the press, and the same root is passed on to renameItem().
        if (KTFileOperations::isWorkspaceRoot(path, root)) {
            Log::error(kClassName, QStringLiteral("Blocking rename of filestore folder."));
            return;
        }
        QString error;
        if (KTFileOperations::renameItem(path, newName, root, &error)) {
            notifyFilesHaveChangedSelecting(newName);
            return;
        }
        Log::error(kClassName, QStringLiteral("ERROR: Folder rename failed: %1").arg(error));
        if (self)
            self->showRenameFailed(path);
        // The item still bears its old name, so that row is selected again. This needs no browser
        // and therefore lies outside the check of the guarded pointer.
        notifyFilesHaveChangedSelecting(oldName);
    });
    dialog->addButton(QStringLiteral("Cancel"), Alert::ButtonStyle::Cancel, [](const Alert &) { notifyFilesHaveChanged(); });
    connect(field, &QLineEdit::returnPressed, dialog, [dialog] { dialog->clickButton(QStringLiteral("Rename")); });
    dialog->show();
}

void KTFileTableViewController::showRenameFailed(const QString &path)
{
    Q_UNUSED(path);
    auto *failed = new Alert(QStringLiteral("Rename failed"),
                             QStringLiteral("Please make sure an item with that name does not already exist."), window());
    failed->addButton(QStringLiteral("Cancel"), Alert::ButtonStyle::Cancel);
    failed->show();
}

// Picks the copy's name on the main thread from the listing shown, then copies in the background
// behind the busy overlay. The name is fixed before the job starts, so the job never reads
// m_currentContent from another thread.
void KTFileTableViewController::duplicateItemAtPath(const QString &path)
{
    const QString target = KTFileOperations::duplicatePath(path, m_currentContent);
    QPointer<QWidget> w = window();
    if (BusyOverlay *overlay = BusyOverlay::of(this))
        overlay->presentBusyOverlay(QStringLiteral("Duplicating..."));
    QPointer<KTFileTableViewController> self(this);
    Dispatch::global([self, w, path, target] {
        QString error;
        const bool copied = KTFileOperations::duplicateItem(path, target, &error);
        // Back on the main thread the overlay goes first, whether or not the copy succeeded or the
        // browser still exists; otherwise the window would stay covered. The error box needs the
        // browser and is left out without it.
        Dispatch::main([self, w, path, target, copied, error] {
            if (BusyOverlay *overlay = BusyOverlay::of(w))
                overlay->dismissBusyOverlay();
            if (!copied) {
                Log::error(kClassName, QStringLiteral("Duplicating failed: %1 -> %2: %3").arg(path, target, error));
                if (self) {
                    Alert::showMessage(self->window(), QStringLiteral("Duplicate failed"),
                                       QStringLiteral("\u201C%1\u201D could not be copied: %2").arg(lastComponent(path), error));
                }
            }
            notifyFilesHaveChanged();
        });
    });
}

// Looks for the navigation controller from the editor's place in the window, not from this panel.
// The cast leads from the editor interface to the widget behind it.
void KTFileTableViewController::runItemAsScript(const QString &path)
{
    // The path travels with the segue; the script screen hands it to the runtime under the
    // runtime's lock, so a page request running meanwhile keeps its own script.
    if (NavigationController *nav = ancestorOfType<NavigationController>(dynamic_cast<QWidget *>(sourceViewController())))
        nav->performSegue(QStringLiteral("RunAsScript"), QVariant(path));
    notifyFilesHaveChanged();
}

void KTFileTableViewController::openItemWithDefaultApplication(const QString &path)
{
    // A failure to open is only logged; the list is read again in both cases.
    if (!DocumentInteraction::openWithDefaultApplication(path))
        Log::error(kClassName, QStringLiteral("No application opens %1").arg(path));
    notifyFilesHaveChanged();
}

void KTFileTableViewController::showItemInFolder(const QString &path)
{
    DocumentInteraction::showInFolder(path);
    notifyFilesHaveChanged();
}
