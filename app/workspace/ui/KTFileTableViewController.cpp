/*
 * Shows one folder of the workspace as a list, lets the user walk through the folders, and keeps
 * the editor on the selected item. Navigation changes m_subPath, the path below the root, and then
 * announces a file change; the observer registered in the constructor answers by listing the
 * folder again, choosing a row and queueing that item for the editor. The first instance made
 * becomes the shared one: it alone observes changes and may set a custom root, and a mutex guards
 * its pointer.
 */
#include "app/workspace/ui/KTFileTableViewController.h"

#include "app/common/KTKeys.h"
#include "app/common/KTTheme.h"
#include "app/workspace/operations/KTDocumentImport.h"
#include "app/workspace/core/KTFileListing.h"
#include "app/workspace/core/KTWorkspaceRoot.h"
#include "app/workspace/ui/KTFileAnimationController.h"
#include "app/workspace/ui/KTFolderTitleField.h"
#include "app/workspace/ui/KTOpenFileViewer.h"
#include "app/workspace/ui/KTFileViewCell.h"
#include "app/workspace/ui/KTFileViewDataSource.h"
#include "app/workspace/ui/KTZipActions.h"
#include "platform/Alert.h"
#include "platform/Dispatch.h"
#include "platform/FilePath.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/SidePanelContainer.h"
#include "platform/UserDefaults.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

namespace {
// sharedController is asked from the server's threads too: the shared instance is read under
// this lock.
std::mutex &sharedMutex()
{
    // A local static is made on first use, and C++ guarantees that only one thread makes it, so
    // the lock exists however early it is asked for.
    static std::mutex m;
    return m;
}
// Set by a constructor that finds it null and cleared by that same instance's destructor; read and
// written only under sharedMutex().
KTFileTableViewController *gShared = nullptr;
} // namespace

KTFileTableViewController::KTFileTableViewController(QWidget *parent) : QWidget(parent)
{
    // Carries the decision out of the locked block. The rest of the constructor must run without
    // the lock: std::mutex is not recursive, so a call to sharedController() from there would
    // block forever.
    bool shared = false;
    {
        std::lock_guard lock(sharedMutex());
        if (!gShared) {
            gShared = this;
            shared = true;
        }
    }
    // The widgets must exist before the observer is registered, because respondToFileChange()
    // works on the list and its model.
    buildInterface();
    // The shared browser is the one observer of workspace changes, for the life of the process.
    if (shared) {
        NotificationCenter::defaultCenter().addObserver(
            KTKeys::kFilesHaveChanged, this, [this](const QVariant &object) { respondToFileChange(object); });
    }
    // The first listing of the root.
    notifyFilesHaveChanged();
    m_animationController = new KTFileAnimationController(this);
    m_animationController->setFileTableView(m_tableView);
}

KTFileTableViewController::~KTFileTableViewController()
{
    std::lock_guard lock(sharedMutex());
    if (gShared == this) {
        gShared = nullptr;
        // The custom root lasts only as long as the shared browser it was set on.
        KTWorkspaceRoot::setCustomPHPStorePath(QString());
    }
}

KTFileTableViewController *KTFileTableViewController::sharedController()
{
    std::lock_guard lock(sharedMutex());
    return gShared;
}

QString KTFileTableViewController::customPHPStorePath() const
{
    std::lock_guard lock(sharedMutex());
    // An instance other than the shared one reports no custom root, even when one is set.
    return gShared == this ? KTWorkspaceRoot::customPHPStorePath() : QString();
}

void KTFileTableViewController::setCustomPHPStorePath(const QString &path)
{
    changeCustomPHPStorePath(path, true);
}

void KTFileTableViewController::restoreCustomPHPStorePath(const QString &path)
{
    changeCustomPHPStorePath(path, false);
}

// The common path of both setters: it swaps the root, returns to its top folder and moves the
// working directory there. On an instance other than the shared one it does nothing. The flag is
// what separates the two: setting a different root drops the stored start file, restoring one
// keeps it.
void KTFileTableViewController::changeCustomPHPStorePath(const QString &path, bool forgetStartFileOnChange)
{
    QString before;
    {
        std::lock_guard lock(sharedMutex());
        if (gShared != this)
            return;
        // Read under the same lock as the write, so the comparison below sees the very value that
        // was replaced. Both paths are cleaned first, so "/ws" and "/ws/" count as the same root.
        before = KTWorkspaceRoot::customPHPStorePath();
        KTWorkspaceRoot::setCustomPHPStorePath(path);
    }
    // The old sub-path belongs to the old root and has to go before the folder is listed.
    m_subPath = QString();
    respondToFileChange();
    configureNavigationWidgetsforCurrentSubpath();
    const QString root = phpStorePath();
    // The working directory belongs to the whole process, so from here on relative paths anywhere
    // in the program start at the new root.
    if (!QDir::setCurrent(root))
        Log::error(QStringLiteral("KTFileTableViewController"), QStringLiteral("Cannot change into the workspace: %1").arg(root));
    // The start file names a file of the old root; choosing the same root again keeps it.
    if (forgetStartFileOnChange && QDir::cleanPath(before) != QDir::cleanPath(path))
        UserDefaults::standard().removeObjectForKey(KTKeys::kStarred);
}

QString KTFileTableViewController::phpStorePath() { return KTWorkspaceRoot::phpStorePath(); }

void KTFileTableViewController::resetTmpPath() { KTWorkspaceRoot::resetTmpPath(); }

void KTFileTableViewController::notifyFilesHaveChanged() { KTWorkspaceRoot::notifyFilesHaveChanged(); }

void KTFileTableViewController::notifyFilesHaveChangedSelecting(const QString &name)
{
    KTWorkspaceRoot::notifyFilesHaveChangedSelecting(name);
}

// ---- The panel: list, title and navigation -------------------------------------------------

namespace {

// The list, which also tells when the keyboard moved its selection or chose a row, and when a
// row's menu was asked for.
class KTFileTableView : public QListView {
public:
    using QListView::QListView;
    std::function<void()> onKeyboardMove;
    std::function<void(int row)> onReturn;
    // row, and where the menu goes on screen
    std::function<void(int row, const QPoint &global)> onRowMenu;
    // While this is unset, F2 goes on to QListView's own key handling; the same holds for
    // onDeleteKey and the Delete key.
    std::function<void()> onRenameKey;
    std::function<void()> onDeleteKey;

protected:
    // A right click asks for the row's menu and leaves the selection alone: the menu acts on
    // the row under the pointer, and the editor keeps what it shows.
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::RightButton) {
            event->accept();
            return;
        }
        QListView::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Swallowed like the press, so that the base class never sees a release whose press it
        // missed.
        if (event->button() == Qt::RightButton) {
            event->accept();
            return;
        }
        QListView::mouseReleaseEvent(event);
    }

    void contextMenuEvent(QContextMenuEvent *event) override
    {
        if (event->reason() == QContextMenuEvent::Mouse) {
            // The index is invalid when the click lands on empty space, such as below the last
            // row, and then no menu opens.
            const QModelIndex index = indexAt(event->pos());
            if (index.isValid() && onRowMenu)
                onRowMenu(index.row(), event->globalPos());
        } else {
            keyboardRowMenu();
        }
        event->accept();
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // The key ends here even with no handler set, so QListView does not act on it as well.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
            if (onReturn)
                onReturn(currentIndex().row());
            return;
        }
        if (event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
            keyboardRowMenu();
            return;
        }
        // Only the bare key counts; with Shift or Ctrl held it goes on to the list as an ordinary
        // key.
        if (event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_F2 && onRenameKey) {
            onRenameKey();
            return;
        }
        if (event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_Delete && onDeleteKey) {
            onDeleteKey();
            return;
        }
        // Comparing the current row before and after the key press tells keyboard moves from those
        // made in code. selectRow() changes the current row too, but must not count as the user
        // moving through the list.
        const QModelIndex before = currentIndex();
        QListView::keyPressEvent(event);
        if (currentIndex() != before && onKeyboardMove)
            onKeyboardMove();
    }

private:
    // From the keys: the selected row's menu, opened at the row.
    void keyboardRowMenu()
    {
        const QModelIndexList rows = selectionModel()->selectedRows();
        if (rows.isEmpty() || !onRowMenu)
            return;
        const QRect rect = visualRect(rows.first());
        // The menu opens just under the row, 40 pixels in from its left edge. Menu positions are
        // given on screen, hence the mapping from the viewport.
        onRowMenu(rows.first().row(), viewport()->mapToGlobal(QPoint(rect.left() + 40, rect.bottom())));
    }
};

constexpr int kTopBarHeight = 44;
constexpr int kMoveHeaderHeight = 20;
constexpr int kTitleMaxWidth = 180;
// In the top bar's coordinates; y 22 is the middle of its 44 pixels.
const QPoint kTitleCentre(130, 22);

} // namespace

// Builds the panel from top to bottom: title bar, move header, list area, move bar and control
// bar. The title and back button must exist before configureNavigationWidgetsforCurrentSubpath()
// is called near the end.
void KTFileTableViewController::buildInterface()
{
    setObjectName(QStringLiteral("FileViewController"));
    setAutoFillBackground(true);
    // On the dark panel, the back button's hover and the list's scroll bar need dark bevels.
    QPalette pal = KTTheme::darkBarPalette();
    pal.setColor(QPalette::Window, QColor::fromRgbF(0.12f, 0.12f, 0.14f));
    pal.setColor(QPalette::Base, QColor::fromRgbF(0.12f, 0.12f, 0.14f));
    pal.setColor(QPalette::Text, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::ButtonText, Qt::white);
    setPalette(pal);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The title is placed by its centre, so the bar lays its children out by hand.
    m_topBar = new QWidget(this);
    m_topBar->setObjectName(QStringLiteral("fileBrowserTopBar"));
    m_topBar->setFixedHeight(kTopBarHeight);
    m_backButton = new QToolButton(m_topBar);
    m_backButton->setObjectName(QStringLiteral("backButton"));
    m_backButton->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    m_backButton->setToolTip(tr("Enclosing folder"));
    m_backButton->setAutoRaise(true);
    m_backButton->setGeometry(4, 4, 36, 36);
    m_backButton->hide();
    connect(m_backButton, &QToolButton::clicked, this, [this] { openEnclosingFolder(); });
    m_importButton = new QToolButton(m_topBar);
    m_importButton->setObjectName(QStringLiteral("importButton"));
    m_importButton->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    m_importButton->setToolTip(tr("Import"));
    m_importButton->setAutoRaise(true);
    m_importButton->setPopupMode(QToolButton::InstantPopup);
    // Starting 40 from the right edge with a width of 36 leaves a margin of 4. Nothing moves the
    // button later, so its place depends on the panel keeping the width that fixPanelWidth() gives
    // it.
    m_importButton->setGeometry(kPanelWidth - 40, 4, 36, 36);
    auto *importMenu = new QMenu(m_importButton);
    importMenu->addAction(tr("Import Files..."), this, [this] { presentiCloudDocumentSelector(false); });
    importMenu->addAction(tr("Import Folder..."), this, [this] { presentiCloudDocumentSelector(true); });
    m_importButton->setMenu(importMenu);
    m_currentFolderTextField = new KTFolderTitleField(m_topBar);
    m_currentFolderTextField->setObjectName(QStringLiteral("currentFolderTextField"));
    m_currentFolderTextField->setFrame(false);
    m_currentFolderTextField->setAlignment(Qt::AlignCenter);
    QFont titleFont = m_currentFolderTextField->font();
    titleFont.setPixelSize(17);
    titleFont.setBold(true);
    m_currentFolderTextField->setFont(titleFont);
    QPalette titlePal = m_currentFolderTextField->palette();
    // The field is kept disabled and serves as a label, so its disabled colours are the ones on
    // screen.
    titlePal.setColor(QPalette::Disabled, QPalette::Text, Qt::white);
    titlePal.setColor(QPalette::Disabled, QPalette::Base, Qt::transparent);
    titlePal.setColor(QPalette::Base, Qt::transparent);
    m_currentFolderTextField->setPalette(titlePal);
    layout->addWidget(m_topBar);

    m_moveHeader = new QLabel(this);
    m_moveHeader->setObjectName(QStringLiteral("moveHeader"));
    m_moveHeader->setAlignment(Qt::AlignCenter);
    m_moveHeader->setFixedHeight(kMoveHeaderHeight);
    m_moveHeader->setAutoFillBackground(true);
    QFont headerFont(QStringLiteral("Helvetica"));
    headerFont.setPixelSize(15);
    m_moveHeader->setFont(headerFont);
    m_moveHeader->hide();
    layout->addWidget(m_moveHeader);

    // The list lies in an area of its own that clips it while it slides sideways.
    m_listArea = new QWidget(this);
    m_listArea->setObjectName(QStringLiteral("fileListArea"));
    // The list is in no layout, since the slide has to move it freely. The filter reports the
    // area's resizes, and layoutList() then fits the list to it.
    m_listArea->installEventFilter(this);
    layout->addWidget(m_listArea, 1);

    auto *view = new KTFileTableView(m_listArea);
    view->onKeyboardMove = [this] { keyboardMovedSelection(); };
    view->onReturn = [this](int row) { didSelectRow(row); };
    view->onRowMenu = [this](int row, const QPoint &global) { showRowActionsMenu(row, global); };
    // F2 and Delete act on the selected row, and only while the list has the focus, so the
    // editor's Delete key stays the editor's.
    view->onRenameKey = [this] {
        const int row = selectedRow();
        if (row >= 0 && canEditRow(row))
            renameItemAtPath(itemPathAtRow(row));
    };
    view->onDeleteKey = [this] {
        const int row = selectedRow();
        if (row >= 0 && canEditRow(row))
            deleteItemWithPath(itemPathAtRow(row));
    };
    m_tableView = view;
    m_tableView->setObjectName(QStringLiteral("fileTableView"));
    m_dataSource = new KTFileViewDataSource(this);
    m_tableView->setModel(m_dataSource);
    m_tableView->setItemDelegate(new KTFileViewCell(m_tableView));
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setUniformItemSizes(true);
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_tableView->setPalette(pal);
    // By the time clicked is emitted the selection has already changed, which didSelectRow()
    // relies on.
    connect(m_tableView, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) { didSelectRow(index.row()); });

    buildControls(this);
    layout->addWidget(m_moveToolBar);
    layout->addWidget(m_controlBar);
    configureNavigationWidgetsforCurrentSubpath();
    setAcceptDrops(true);
}

bool KTFileTableViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_listArea && event->type() == QEvent::Resize)
        layoutList();
    return QWidget::eventFilter(watched, event);
}

void KTFileTableViewController::layoutList()
{
    // A running slide is ended first, because its finish() would later put the list back into the
    // frame from before the resize. The controller is still null while the constructor builds the
    // interface.
    if (m_animationController)
        m_animationController->stopAnimation();
    m_tableView->setGeometry(m_listArea->rect());
}

bool KTFileTableViewController::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange)
        fixPanelWidth();
    return QWidget::event(event);
}

// Walks up to the nearest side panel container and gives it the same minimum and maximum width, so
// the panel cannot be dragged wider or narrower. With no such container nothing happens. It runs
// on showing as well as on a change of parent, because a container further up may be added without
// this widget's own parent changing.
void KTFileTableViewController::fixPanelWidth()
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *container = qobject_cast<SidePanelContainer *>(w)) {
            container->setLeftPanelWidthRange(this, kPanelWidth, kPanelWidth);
            return;
        }
    }
}

void KTFileTableViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Listed afresh whenever the panel comes on screen.
    if (!event->spontaneous()) {
        // Skipped for spontaneous events, which come from the window system, as when a minimised
        // window is restored.
        fixPanelWidth();
        notifyFilesHaveChanged();
    }
}

KTOpenFileViewer *KTFileTableViewController::sourceViewController() const
{
    return m_sourceViewControllerObject ? m_sourceViewController : nullptr;
}

void KTFileTableViewController::setSourceViewController(KTOpenFileViewer *editor)
{
    m_sourceViewController = editor;
    // An editor that is not a QObject gives null here, and sourceViewController() then reports no
    // editor at all.
    m_sourceViewControllerObject = dynamic_cast<QObject *>(editor);
}

// Put together afresh on each call, so a changed root or sub-path takes effect at once. Code that
// needs the folder being left must ask before it changes m_subPath.
QString KTFileTableViewController::currentPath() const
{
    const QString root = phpStorePath();
    if (m_subPath.isEmpty())
        return root;
    return KTFileListing::appendingComponent(root, m_subPath);
}

int KTFileTableViewController::selectedRow() const
{
    // The selected rows come in no promised order, so the lowest is searched for: rows 4, 2 and 7
    // give 2, and no selection gives -1.
    const QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    int first = -1;
    for (const QModelIndex &i : rows) {
        if (first < 0 || i.row() < first)
            first = i.row();
    }
    return first;
}

void KTFileTableViewController::selectRow(int row, bool scrollToTop)
{
    // A row the model does not have, such as row 0 of an empty folder, gives an invalid index and
    // leaves the selection as it is.
    const QModelIndex index = m_dataSource->index(row, 0);
    if (!index.isValid())
        return;
    m_tableView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    if (scrollToTop)
        m_tableView->scrollTo(index, QAbstractItemView::PositionAtTop);
}

// Reads the folder again and settles which row is selected afterwards. The object may carry the
// name of an item to select; anything other than a string counts as no request. Without a
// selection the old row is taken as 0.
void KTFileTableViewController::respondToFileChange(const QVariant &object)
{
    const int selected = selectedRow();
    const int oldRow = selected < 0 ? 0 : selected;
    const QString requested = object.typeId() == QMetaType::QString ? object.toString() : QString();
    QString openFile;
    if (KTOpenFileViewer *editor = sourceViewController())
        openFile = editor->pathOfOpenFile().value_or(QString());
    // Has to happen before m_currentContent is replaced, because the old row number only makes
    // sense against the old names.
    const QString item = KTFileListing::itemToSelect(requested, openFile, m_currentContent, oldRow);

    const QString folder = currentPath();
    const std::optional<QStringList> listing = KTFileListing::sortedContentsOfFolder(folder);
    // A folder that gives no listing and one that is empty end alike, with an empty list and no
    // selected row.
    if (listing && !listing->isEmpty()) {
        m_currentContent = *listing;
        const int row = KTFileListing::rowToSelect(m_currentContent, item, oldRow);
        // The model is filled before the selection is made, since selectRow() looks the row up in
        // it.
        m_dataSource->setContent(folder, m_currentContent);
        // While a destination is being chosen no row is selected, as the target is the folder
        // shown and not an item in it.
        if (!m_selectingDestinationForMove)
            selectRow(row, true);
    } else {
        m_currentContent.clear();
        m_dataSource->setContent(folder, QStringList());
    }
    handOverSelectionToEditor();
}

void KTFileTableViewController::handOverSelectionToEditor()
{
    // Queued, and the path is taken when the editor gets it: a later change of selection
    // always wins, so the editor ends up showing exactly the selected item.
    QPointer<KTFileTableViewController> self(this);
    Dispatch::main([self] {
        if (KTOpenFileViewer *editor = self ? self->sourceViewController() : nullptr)
            editor->openFile(self->pathOfSelectedFile());
    });
}

// The result can be a folder as well as a file; didSelectRow() and keyboardMovedSelection() tell
// the two apart themselves.
std::optional<QString> KTFileTableViewController::pathOfSelectedFile() const
{
    const int row = selectedRow();
    if (row < 0 || row >= m_currentContent.size())
        return std::nullopt;
    return KTFileListing::appendingComponent(currentPath(), m_currentContent.at(row));
}

// Reached by a click and by Return. A file goes to the editor, a folder is entered; while items
// are being picked for a move neither happens, and a click only toggles its row.
void KTFileTableViewController::didSelectRow(int row)
{
    Q_UNUSED(row); // the selection already moved there
    if (m_selectingForMove)
        return;
    const std::optional<QString> path = pathOfSelectedFile();
    if (!path)
        return;
    if (!KTFileListing::isFolder(*path)) {
        if (KTOpenFileViewer *editor = sourceViewController())
            editor->openFile(path);
        return;
    }
    // Must come before m_subPath changes, while currentPath() still names the folder being left.
    m_animationController->startAnimationFromOriginatingPath(currentPath(), true);
    // At the root, entering "b" gives "b" without a leading slash; from "a" it gives "a/b".
    m_subPath = m_subPath.isEmpty() ? FilePath::lastComponent(*path) : m_subPath + QLatin1Char('/') + FilePath::lastComponent(*path);
    configureNavigationWidgetsforCurrentSubpath();
    if (KTOpenFileViewer *editor = sourceViewController())
        editor->openFile(std::nullopt);
    // The model still holds the folder being left. Selecting its first row makes the coming
    // re-listing start from row 0, not from the row of the folder just entered.
    selectRow(0, false);
    notifyFilesHaveChanged();
}

void KTFileTableViewController::keyboardMovedSelection()
{
    // Moving through the list with the keys opens files as clicking them does; a folder is
    // only entered with Return.
    const std::optional<QString> path = pathOfSelectedFile();
    KTOpenFileViewer *editor = sourceViewController();
    if (!m_selectingForMove && path && !KTFileListing::isFolder(*path) && editor)
        editor->openFile(path);
}

// The answer depends on the phase, not on the row. While items are being picked, the row menu, F2
// and Delete are all off; while a destination is being chosen they work.
bool KTFileTableViewController::canEditRow(int row) const
{
    Q_UNUSED(row);
    return !m_selectingForMove;
}

void KTFileTableViewController::openEnclosingFolder()
{
    // The root has nothing above it, and while items are being picked the folder must stay, as the
    // selected rows belong to it.
    if (m_selectingForMove || FilePath::components(m_subPath).isEmpty())
        return;
    m_animationController->startAnimationFromOriginatingPath(currentPath(), false);
    QStringList parts = FilePath::components(m_subPath);
    parts.removeLast();
    // "a/b/c" becomes "a/b", and "a" becomes empty, which is the root.
    m_subPath = parts.join(QLatin1Char('/'));
    notifyFilesHaveChanged();
    configureNavigationWidgetsforCurrentSubpath();
}

// Takes a path relative to the root. "a/b.php" shows folder "a" and asks for "b.php" to be
// selected; the editor then receives it through the usual hand-over of the selection.
void KTFileTableViewController::openFileAtPath(const QString &relativePath)
{
    m_subPath = FilePath::deletingLastComponent(relativePath);
    notifyFilesHaveChangedSelecting(FilePath::lastComponent(relativePath));
    configureNavigationWidgetsforCurrentSubpath();
}

void KTFileTableViewController::configureNavigationWidgetsforCurrentSubpath()
{
    m_currentFolderTextField->setEnabled(false);
    const QStringList parts = FilePath::components(m_subPath);
    if (!parts.isEmpty()) {
        m_backButton->show();
        m_currentFolderTextField->setTitle(parts.last());
    } else {
        m_backButton->hide();
        m_currentFolderTextField->setTitle(tr("Home"));
    }
    // The title has to be set by now, because the field's width is measured from its text.
    resizeTitleAndWidgetToFit();
}

void KTFileTableViewController::resizeTitleAndWidgetToFit()
{
    const QFontMetrics fm(m_currentFolderTextField->font());
    // Text 100 pixels wide gives a field of 108; from 172 pixels on, the width stays at 180.
    const int width = std::min(fm.horizontalAdvance(m_currentFolderTextField->text()) + 8, kTitleMaxWidth);
    const int height = fm.height() + 6;
    QRect frame(0, 0, width, height);
    frame.moveCenter(kTitleCentre);
    m_currentFolderTextField->setGeometry(frame);
}

// Both phase flags are changed through their setters, so the coloured header and the move button's
// label keep up with them.
void KTFileTableViewController::setSelectingForMove(bool on)
{
    m_selectingForMove = on;
    configureMoveHeader();
    configureMoveControls();
}

void KTFileTableViewController::setSelectingDestinationForMove(bool on)
{
    m_selectingDestinationForMove = on;
    configureMoveHeader();
    configureMoveControls();
}

void KTFileTableViewController::configureMoveHeader()
{
    if (!m_selectingForMove && !m_selectingDestinationForMove) {
        m_moveHeader->hide();
        return;
    }
    const bool picking = m_selectingForMove;
    m_moveHeader->setText(picking ? tr("Select items to move...") : tr("Navigate to move destination..."));
    QPalette pal = m_moveHeader->palette();
    pal.setColor(QPalette::Window, picking ? QColor::fromRgbF(0.9f, 0.4f, 0.2f) : QColor::fromRgbF(0.2f, 0.6f, 0.2f));
    pal.setColor(QPalette::WindowText, Qt::white);
    m_moveHeader->setPalette(pal);
    m_moveHeader->show();
}

void KTFileTableViewController::zipFolder(const QString &folder)
{
    KTZipActions::zipFolder(folder, this);
}

void KTFileTableViewController::unzipFileAtPath(const QString &archive, QWidget *feedbackViewController)
{
    KTZipActions::unzipFileAtPath(archive, feedbackViewController);
}

void KTFileTableViewController::presentiCloudDocumentSelector(bool folder)
{
    // No one dialog picks files and folders alike, so each kind has its own.
    auto *picker = new QFileDialog(this, folder ? tr("Import Folder") : tr("Import Files"));
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->setAcceptMode(QFileDialog::AcceptOpen);
    picker->setFileMode(folder ? QFileDialog::Directory : QFileDialog::ExistingFiles);
    if (folder)
        picker->setOption(QFileDialog::ShowDirsOnly);
    picker->setDirectory(QDir::homePath());
    connect(picker, &QFileDialog::filesSelected, this, [this](const QStringList &paths) { documentPickerDidPickDocuments(paths); });
    // open() returns at once, so the choice arrives later through filesSelected, and the files go
    // into the folder shown at that time.
    picker->open();
}

void KTFileTableViewController::documentPickerDidPickDocuments(const QStringList &paths)
{
    // Each path is tried and the reasons are gathered for one message. If two of five items fail,
    // the other three are still imported and a single box lists two reasons.
    QStringList reasons;
    for (const QString &path : paths) {
        QString error;
        // A copy: what was picked is the user's own original.
        if (!KTDocumentImport::addFileToStore(path, currentPath(), true, &error))
            reasons.append(error);
    }
    if (!reasons.isEmpty())
        Alert::showMessage(this, QStringLiteral("Import Error"), reasons.join(QLatin1Char('\n')));
}

namespace {
QStringList droppedPaths(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls()) {
        // One address that is not a local file turns down the whole drop, including the local
        // files that came before it.
        if (!url.isLocalFile())
            return {};
        paths.append(url.toLocalFile());
    }
    return paths;
}
} // namespace

void KTFileTableViewController::dragEnterEvent(QDragEnterEvent *event)
{
    // Returning without accepting refuses the drag. During a move the panel takes nothing from
    // outside.
    if (m_selectingForMove || m_selectingDestinationForMove || droppedPaths(event->mimeData()).isEmpty())
        return;
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void KTFileTableViewController::dragMoveEvent(QDragMoveEvent *event)
{
    // Qt sends this only after dragEnterEvent() has accepted the drag, so its checks are not
    // repeated here.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void KTFileTableViewController::dropEvent(QDropEvent *event)
{
    const QStringList paths = droppedPaths(event->mimeData());
    if (paths.isEmpty())
        return;
    // Never a move: the file manager must keep its item.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The panel copies nothing itself here; the import is left to whoever is connected to the
    // signal.
    emit filesDropped(paths);
}
