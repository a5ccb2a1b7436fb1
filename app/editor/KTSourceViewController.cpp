#include "app/editor/KTSourceViewController.h"

#include "app/common/KTKeys.h"
#include "app/common/KTTheme.h"
#include "app/editor/KTGutterView.h"
#include "app/editor/KTImageView.h"
#include "app/editor/KTSourceTextView.h"
#include "app/editor/KTSyntaxColouring.h"
#include "app/editor/KTTextDecoding.h"
#include "app/editor/chrome/KTAccessoryViewController.h"
#include "app/editor/chrome/KTSourceHeaderView.h"
#include "app/editor/chrome/KTThemedButton.h"
#include "app/server/KTPHPParser.h"
#include "app/workspace/core/KTFileKinds.h"
#include "app/workspace/core/KTFileListing.h"
#include "app/workspace/core/KTFileWriting.h"
#include "app/workspace/core/KTWorkspaceRoot.h"
#include "app/workspace/ui/KTFileTableViewController.h"
#include "platform/Alert.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/KeyCommand.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/SidePanelContainer.h"
#include "platform/UserDefaults.h"
#include "platform/WidgetAncestor.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const QString kClassName = QStringLiteral("KTSourceViewController");

} // namespace

KTSourceViewController::KTSourceViewController(QWidget *parent) : QWidget(parent)
{
    // The header's colours are fixed and dark: its title and buttons take the dark bar's
    // colours, readable in every state.
    m_headerView = new KTSourceHeaderView(this);
    m_headerView->setFixedHeight(HeaderHeight);
    m_headerView->installEventFilter(this);
    QPalette headerPal = KTTheme::darkBarPalette();
    headerPal.setColor(QPalette::Text, QColor::fromRgbF(0.9f, 0.9f, 0.9f));
    headerPal.setColor(QPalette::Base, Qt::transparent);
    m_headerView->setPalette(headerPal);

    // Placed by resizeTitleAndWidgetToFit, over the middle of the header.
    m_fileNameTextField = new QLineEdit(m_headerView);
    m_fileNameTextField->setReadOnly(true);
    m_fileNameTextField->setFrame(false);
    m_fileNameTextField->setAlignment(Qt::AlignCenter);
    m_starButton = new QPushButton(QStringLiteral("\u2605"), m_headerView);
    m_undoButton = new QPushButton(QStringLiteral("\u21B6"), m_headerView);
    m_undoButton->setToolTip(QStringLiteral("Undo"));
    m_undoButton->setAccessibleName(QStringLiteral("Undo"));
    m_redoButton = new QPushButton(QStringLiteral("\u21B7"), m_headerView);
    m_redoButton->setToolTip(QStringLiteral("Redo"));
    m_redoButton->setAccessibleName(QStringLiteral("Redo"));
    m_executeButton = new QPushButton(QStringLiteral("Run"), m_headerView);
    m_filesButton = new QPushButton(QStringLiteral("Files"), m_headerView);
    connect(m_filesButton, &QPushButton::clicked, this, &KTSourceViewController::toggleRevealingFileView);
    // Each side keeps within the 125 points that a title of full width leaves it.
    for (QPushButton *b : {m_filesButton, m_undoButton, m_redoButton, m_starButton, m_executeButton}) {
        b->setFlat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedHeight(30);
    }
    for (QPushButton *b : {m_undoButton, m_redoButton}) {
        QFont glyph = b->font();
        glyph.setPointSizeF(glyph.pointSizeF() * 1.5);
        b->setFont(glyph);
    }
    m_filesButton->setFixedWidth(48);
    m_undoButton->setFixedWidth(32);
    m_redoButton->setFixedWidth(32);
    m_starButton->setFixedWidth(32);
    m_executeButton->setFixedWidth(48);
    // A gear keeps the right side within its 125 points.
    m_settingsButton = new QPushButton(QStringLiteral("\u2699"), m_headerView);
    m_settingsButton->setToolTip(QStringLiteral("Settings (Ctrl+,)"));
    m_settingsButton->setAccessibleName(QStringLiteral("Settings"));
    m_settingsButton->setFlat(true);
    m_settingsButton->setFocusPolicy(Qt::NoFocus);
    m_settingsButton->setFixedHeight(30);
    m_settingsButton->setFixedWidth(32);
    connect(m_settingsButton, &QPushButton::clicked, this, &KTSourceViewController::settingsRequested);

    auto *header = new QHBoxLayout(m_headerView);
    header->setContentsMargins(4, 0, 4, 2);
    header->setSpacing(4);
    header->addWidget(m_filesButton);
    header->addWidget(m_undoButton);
    header->addWidget(m_redoButton);
    header->addStretch(1);
    header->addWidget(m_starButton);
    header->addWidget(m_executeButton);
    header->addWidget(m_settingsButton, 0, Qt::AlignRight);

    // Everything below the header stands on the theme's surface, which the text view colours.
    m_textArea = new QWidget(this);
    auto *contentLayout = m_contentLayout = new QVBoxLayout(m_textArea);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    auto *textLayout = m_textLayout = new QHBoxLayout;
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(0);
    m_gutterView = new KTGutterView(m_textArea);
    m_sourceTextView = new KTSourceTextView(m_textArea);
    textLayout->addWidget(m_gutterView);
    textLayout->addWidget(m_sourceTextView, 1);
    m_gutterView->setSourceTextView(m_sourceTextView);
    m_gutterView->setSourceViewController(this);
    m_sourceTextView->setUndoButton(m_undoButton);
    m_sourceTextView->setRedoButton(m_redoButton);

    m_imageView = new KTImageView(m_textArea);
    m_noPreviewLabel = new QLabel(m_textArea);
    m_noPreviewLabel->setAlignment(Qt::AlignCenter);
    m_noPreviewLabel->setWordWrap(true);
    m_openAsTextButton = new KTThemedButton(QStringLiteral("Open as text..."), m_textArea);
    connect(m_openAsTextButton, &QPushButton::clicked, this, &KTSourceViewController::openAsText);
    contentLayout->addLayout(textLayout, 1);
    contentLayout->addWidget(m_imageView, 1);
    contentLayout->addStretch(0);
    contentLayout->addWidget(m_noPreviewLabel);
    contentLayout->addWidget(m_openAsTextButton, 0, Qt::AlignHCenter);
    contentLayout->addStretch(0);

    // The container exists now: let the theme colour it too, and the message on it.
    m_sourceTextView->configureForTheme();
    NotificationCenter::defaultCenter().addObserver(KTKeys::kThemeChanged, this,
                                                    [this](const QVariant &) { configureMessageForTheme(); });
    configureMessageForTheme();

    // Lies over the bottom of the text area while the text is edited.
    m_accessoryViewController = new KTAccessoryViewController(m_textArea);
    m_accessoryViewController->setAssociatedTextView(m_sourceTextView);
    m_accessoryViewController->hide();
    m_textArea->installEventFilter(this);
    m_sourceTextView->installEventFilter(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_headerView);
    layout->addWidget(m_textArea, 1);

    enterState(ScreenState::Folder);
    configureStarredButtonForCurrentPath();
    setUpScreenLife();
}

KTSourceViewController::~KTSourceViewController() = default;

const QStringList &KTSourceViewController::textFileExtensions() { return KTFileKinds::textFileExtensions(); }

void KTSourceViewController::enterState(ScreenState state, const QString &message)
{
    const bool text = state == ScreenState::Text;
    if (state != ScreenState::Text && state != ScreenState::UnreadableText)
        m_sourceTextView->setText(QString());
    m_sourceTextView->setVisible(text);
    m_gutterView->setVisible(text);
    showTextRoom(text);
    if (state != ScreenState::Image)
        m_imageView->clear();
    m_imageView->setVisible(state == ScreenState::Image);
    if (state == ScreenState::Other)
        m_noPreviewLabel->setText(QStringLiteral("Item cannot be displayed or edited."));
    else if (state == ScreenState::UnreadableText)
        m_noPreviewLabel->setText(message);
    m_noPreviewLabel->setVisible(state == ScreenState::Other || state == ScreenState::UnreadableText);
    if (state != ScreenState::UnreadableText) {
        m_executeButton->setVisible(text);
        m_starButton->setVisible(text);
    }
    if (state == ScreenState::Other && m_pathOfOpenFile)
        m_openAsTextButton->setText(KTFileKinds::isZip(*m_pathOfOpenFile)
                                        ? QStringLiteral("Unzip...")
                                        : QStringLiteral("Open as text..."));
    m_openAsTextButton->setVisible(state == ScreenState::Other);
    m_fileNameTextField->setVisible(state != ScreenState::Folder);
    m_undoButton->setVisible(text);
    m_redoButton->setVisible(text);
    watchOpenFile();
}

void KTSourceViewController::showTextRoom(bool shown)
{
    // A layout keeps its share of the room when all it holds is hidden: an image or a message
    // gets the whole room only when the text's layout claims none.
    m_contentLayout->setStretchFactor(m_textLayout, shown ? 1 : 0);
}

void KTSourceViewController::openFile(const std::optional<QString> &path)
{
    // The undo history is not cleared here: it goes with the text it belongs to (a reload
    // that changes the text, or another file's text, starts a new one).
    if (m_pathOfOpenFile) {
        const bool openIsText = KTFileKinds::isText(*m_pathOfOpenFile);
        if (path && *path == *m_pathOfOpenFile) {
            if (openIsText)
                reloadOpenTextFile();
            return;
        }
        if (openIsText || m_openedAsText) {
            saveCurrentFile();
            rememberUndoOfOpenFile();
        }
    }
    m_openedAsText = false;
    // What the notice said was about the item being left.
    showSaveProblem(QString());

    if (!path) {
        enterState(ScreenState::Folder);
        m_pathOfOpenFile.reset();
        requestFileBrowser();
        return;
    }

    if (m_pathOfOpenFile && KTFileKinds::isText(*m_pathOfOpenFile))
        cacheCurrentSelection();

    m_pathOfOpenFile = path;
    configureStarredButtonForCurrentPath();
    m_fileNameTextField->setText(path->section(u'/', -1));
    resizeTitleAndWidgetToFit();

    if (QFileInfo(*path).isDir()) {
        enterState(ScreenState::Folder);
        requestFileBrowser();
        return;
    }

    m_fileNameTextField->show();
    const QString ext = KTFileListing::extensionOf(*path);
    if (KTFileKinds::imageExtensions().contains(ext)) {
        enterState(ScreenState::Image);
        m_imageView->setImage(QImage(*path));
    } else if (KTFileKinds::textFileExtensions().contains(ext)) {
        std::int64_t base = KTSyntaxColouring::Off;
        if (KTFileKinds::htmlAndPhpExtensions().contains(ext))
            base = KTSyntaxColouring::HtmlText;
        if (KTFileKinds::scriptExtensions().contains(ext))
            base = KTSyntaxColouring::Script;
        m_sourceTextView->setSyntaxColouringBaseState(base);
        m_imageView->hide();
        m_imageView->clear();
        m_sourceTextView->show();
        m_gutterView->show();
        showTextRoom(true);
        readTextOnFirstOpen(*path);
    } else {
        enterState(ScreenState::Other);
    }
}

QImage KTSourceViewController::shownImage() const { return m_imageView->image(); }

void KTSourceViewController::setTextFromDisk(const QString &text,
                                             const std::optional<KTFileWriting::FileIdentity> &identity)
{
    m_sourceTextView->setText(text);
    m_savedEditCount = m_sourceTextView->userEditCount();
    m_diskIdentity = identity;
}

void KTSourceViewController::readTextOnFirstOpen(const QString &path)
{
    using namespace KTTextDecoding;
    // Taken before the read: a change that lands during it then counts as a change.
    const std::optional<KTFileWriting::FileIdentity> identity = KTFileWriting::identityOf(path);
    Result r = readDetectingEncoding(path);
    if (!r.text) {
        setTextFromDisk(QString(), std::nullopt);
        const Result ascii = read(path, Encoding::Ascii7);
        if (ascii.text) {
            r.text = ascii.text;
        } else {
            Log::error(kClassName, QStringLiteral("Text file decoding failed. Encoding not supported: ") + r.error);
            enterState(ScreenState::UnreadableText, r.error);
            return;
        }
    }
    setTextFromDisk(*r.text, identity);
    // The caret first: putting it back scrolls to it, and the remembered lines win.
    recallUndoOfOpenFile();
    loadCachedSelection();
    enterState(ScreenState::Text);
}

std::optional<QString> KTSourceViewController::readOpenFileText(QString *error) const
{
    using namespace KTTextDecoding;
    const QString path = *m_pathOfOpenFile;
    if (m_openedAsText) {
        const QByteArray bytes = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        for (Encoding e : {Encoding::Utf8, Encoding::Utf16, Encoding::Latin1})
            if (std::optional<QString> text = decode(bytes, e, QFileInfo(path).fileName()).text)
                return text;
        *error = QStringLiteral("The file can no longer be read as text.");
        return std::nullopt;
    }
    Result r = readDetectingEncoding(path);
    if (!r.text)
        r.text = read(path, Encoding::Ascii7).text;
    if (!r.text)
        *error = r.error;
    return r.text;
}

bool KTSourceViewController::hasUnsavedEdits() const
{
    return m_sourceTextView->userEditCount() != m_savedEditCount;
}

void KTSourceViewController::rememberUndoOfOpenFile()
{
    if (!m_pathOfOpenFile || m_sourceTextView->isHidden())
        return;
    m_keptEditing.insert(*m_pathOfOpenFile, {m_sourceTextView->undoMemory(), m_sourceTextView->selectionLocation(),
                                             m_sourceTextView->selectionLength()});
}

void KTSourceViewController::recallUndoOfOpenFile()
{
    const auto it = m_keptEditing.constFind(*m_pathOfOpenFile);
    if (it == m_keptEditing.constEnd())
        return;
    // Only onto the very text it was made for: changed on disk meanwhile, it would undo into
    // another program's version.
    if (m_sourceTextView->restoreUndoMemory(it->undo))
        m_sourceTextView->setSelectedRange(it->selectionLocation, it->selectionLength);
    m_keptEditing.erase(it);
}

void KTSourceViewController::watchOpenFile()
{
    const QStringList watched = m_openFileWatcher.files();
    if (!watched.isEmpty())
        m_openFileWatcher.removePaths(watched);
    if (m_pathOfOpenFile && !m_sourceTextView->isHidden() && QFileInfo::exists(*m_pathOfOpenFile))
        m_openFileWatcher.addPath(*m_pathOfOpenFile);
}

void KTSourceViewController::openFileChangedOnDisk(const QString &path)
{
    if (!m_pathOfOpenFile || path != *m_pathOfOpenFile || m_sourceTextView->isHidden())
        return;
    // A replace by rename (ours included) ends the watch on the old file.
    if (!m_openFileWatcher.files().contains(path) && QFileInfo::exists(path))
        m_openFileWatcher.addPath(path);
    const std::optional<KTFileWriting::FileIdentity> now = KTFileWriting::identityOf(path);
    // Gone: the next edit says so; our own save: nothing to show.
    if (!now || now == m_diskIdentity)
        return;
    reloadOpenTextFile();
}

void KTSourceViewController::reloadFromDisk()
{
    if (m_pathOfOpenFile && !m_sourceTextView->isHidden())
        reloadOpenTextFile(true);
}

void KTSourceViewController::reloadOpenTextFile(bool dropUnsavedEdits)
{
    cacheCurrentSelection();
    const QString path = *m_pathOfOpenFile;
    const std::optional<KTFileWriting::FileIdentity> identity = KTFileWriting::identityOf(path);
    QString error;
    const std::optional<QString> text = readOpenFileText(&error);
    if (!text) {
        // Edits that could not be saved stay on screen: they exist nowhere else.
        if (hasUnsavedEdits() && !dropUnsavedEdits)
            return;
        Log::error(kClassName, QStringLiteral("Source view text reload failed: ") + error);
        // The file still has its content: show why instead of an empty text that could be saved.
        setTextFromDisk(QString(), std::nullopt);
        enterState(ScreenState::UnreadableText, error);
        return;
    }
    if (*text == m_sourceTextView->text()) {
        // Nothing to show: text, undo history, caret and scroll position stay as they are.
        m_diskIdentity = identity;
        m_savedEditCount = m_sourceTextView->userEditCount();
        showSaveProblem(QString());
        return;
    }
    if (hasUnsavedEdits() && !dropUnsavedEdits) {
        showChangedOnDisk();
        return;
    }
    // The reader keeps their place: caret and scroll position survive the reload.
    const int scroll = m_sourceTextView->verticalScrollBar()->value();
    const int location = m_sourceTextView->selectionLocation();
    const int length = m_sourceTextView->selectionLength();
    setTextFromDisk(*text, identity);
    m_sourceTextView->setSelectedRange(location, length);
    m_sourceTextView->verticalScrollBar()->setValue(scroll);
    showSaveProblem(QString());
}

void KTSourceViewController::openAsText()
{
    using namespace KTTextDecoding;
    if (!m_pathOfOpenFile)
        return;
    const QString path = *m_pathOfOpenFile;
    if (KTFileKinds::isZip(path)) {
        emit unzipRequested(path);
        return;
    }
    m_imageView->hide();
    m_imageView->clear();
    m_sourceTextView->show();
    m_gutterView->show();
    showTextRoom(true);

    const QFileInfo info(path);
    const qint64 size = info.exists() ? info.size() : 0;
    if (size > OpenAsTextLimit) {
        Log::error(kClassName, QStringLiteral("File too large."));
        m_sourceTextView->hide();
        m_gutterView->hide();
        showTextRoom(false);
        m_noPreviewLabel->setText(QStringLiteral("This file is too big to be opened."));
        m_noPreviewLabel->show();
        return;
    }

    // Whatever this turns out to be, it is no kind of source the colouring knows.
    m_sourceTextView->setSyntaxColouringBaseState(KTSyntaxColouring::Off);
    const std::optional<KTFileWriting::FileIdentity> identity = KTFileWriting::identityOf(path);
    QByteArray bytes;
    bool readable = false;
    {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            bytes = f.readAll();
            readable = f.error() == QFileDevice::NoError;
        }
    }
    std::optional<QString> text;
    if (readable) {
        const QString name = info.fileName();
        for (Encoding e : {Encoding::Utf8, Encoding::Utf16, Encoding::Latin1}) {
            text = decode(bytes, e, name).text;
            if (text)
                break;
        }
    }
    setTextFromDisk(text.value_or(QString()), text ? identity : std::nullopt);
    if (!text) {
        Log::error(kClassName, QStringLiteral("Text file decoding failed. Encoding not supported."));
        m_sourceTextView->hide();
        m_gutterView->hide();
        showTextRoom(false);
        m_noPreviewLabel->setText(QStringLiteral(
            "An error occurred when opening this file. Most likely its text encoding is not supported."));
        m_noPreviewLabel->show();
        return;
    }
    m_openedAsText = true;
    m_executeButton->show();
    m_noPreviewLabel->hide();
    m_openAsTextButton->hide();
    m_starButton->show();
    m_undoButton->show();
    m_redoButton->show();
    watchOpenFile();
}

void KTSourceViewController::saveCurrentFile()
{
    if (!m_pathOfOpenFile)
        return;
    const QString path = *m_pathOfOpenFile;
    if (m_sourceTextView->isHidden())
        return;
    const quint64 edits = m_sourceTextView->userEditCount();
    if (edits == m_savedEditCount)
        return; // the user changed nothing since it was read or saved
    if (!QFileInfo::exists(path)) {
        // Deleted or renamed by another program: it is not brought back, and the user is told
        // that their typing goes nowhere.
        showSaveProblem(QStringLiteral("This file no longer exists: it was deleted or renamed outside the app. "
                                       "Your changes are not saved."));
        return;
    }
    if (KTFileWriting::identityOf(path) != m_diskIdentity) {
        showChangedOnDisk();
        return;
    }
    QString error;
    if (!KTFileWriting::replaceFileContents(path, m_sourceTextView->text().toUtf8(), &error)) {
        Log::error(kClassName, QStringLiteral("Saving source file failed: ") + path);
        showSaveProblem(QStringLiteral("Your changes could not be saved: %1").arg(error));
        return;
    }
    m_diskIdentity = KTFileWriting::identityOf(path);
    m_savedEditCount = edits;
    showSaveProblem(QString());
    watchOpenFile();
}

void KTSourceViewController::showChangedOnDisk()
{
    showSaveProblem(QStringLiteral("This file was changed by another program. Your changes are not saved."), true);
}

void KTSourceViewController::configureStarredButtonForCurrentPath()
{
    UserDefaults &defaults = UserDefaults::standard();
    const QVariant starred = defaults.objectForKey(KTKeys::kStarred);
    QColor colour;
    if (!starred.isValid())
        colour = QColor::fromRgbF(0.3f, 0.3f, 0.3f);
    else if (m_pathOfOpenFile && starred.toString() == *m_pathOfOpenFile)
        colour = QColor::fromRgbF(1, 1, 0);
    else
        colour = QColor::fromRgbF(0.9f, 0.9f, 0.9f);
    QPalette pal = m_starButton->palette();
    pal.setColor(QPalette::ButtonText, colour);
    m_starButton->setPalette(pal);
}

QPair<int, int> KTSourceViewController::visibleRangeOfSourceView() const
{
    // The corners of the visible area; a corner with no character under it (an empty text, a
    // text that ends above the bottom) answers the nearest position, which lies in the text.
    const QWidget *viewport = m_sourceTextView->viewport();
    const int length = m_sourceTextView->document()->characterCount() - 1;
    const int start = std::clamp(m_sourceTextView->cursorForPosition(QPoint(0, 0)).position(), 0, length);
    const QPoint bottomRight(viewport->width() - 1, viewport->height() - 1);
    const int end = std::clamp(m_sourceTextView->cursorForPosition(bottomRight).position(), start, length);
    return {start, end - start};
}

void KTSourceViewController::cacheCurrentSelection()
{
    if (m_pathOfOpenFile)
        m_inputLocationCache.insert(*m_pathOfOpenFile, new QPair<int, int>(visibleRangeOfSourceView()));
}

void KTSourceViewController::loadCachedSelection()
{
    if (!m_pathOfOpenFile)
        return;
    const QPair<int, int> *range = m_inputLocationCache.object(*m_pathOfOpenFile);
    if (!range)
        return;
    // The view scrolls by layout lines: the range's first line goes to the top.
    const QTextBlock block = m_sourceTextView->document()->findBlock(range->first);
    if (!block.isValid())
        return;
    int line = block.firstLineNumber();
    if (const QTextLayout *layout = block.layout(); layout && layout->lineCount() > 0)
        line += std::max(0, layout->lineForTextPosition(range->first - block.position()).lineNumber());
    m_sourceTextView->verticalScrollBar()->setValue(line);
}

void KTSourceViewController::resizeTitleAndWidgetToFit()
{
    const int w = m_headerView->width();
    QLineEdit *title = m_fileNameTextField;
    // Fitted to its text, as a line edit lays it out: its side margins and the caret's room.
    const QMargins margins = title->textMargins();
    int width = title->fontMetrics().horizontalAdvance(title->text()) + margins.left() + margins.right() + 6;
    const int height = title->sizeHint().height();
    width = std::min(width, std::max(0, w - 250));
    const int centreX = int(std::round(w * 0.5 + 0.5));
    title->setGeometry(centreX - width / 2, TitleCentreY - height / 2, width, height);
}

void KTSourceViewController::configureMessageForTheme()
{
    // In the themed buttons' colours, so the message reads like the button under it.
    const bool light = UserDefaults::standard().boolForKey(KTKeys::kLightThemeEnabled);
    QPalette pal = m_noPreviewLabel->palette();
    pal.setColor(QPalette::WindowText, light ? Qt::black : Qt::white);
    m_noPreviewLabel->setPalette(pal);
}

QWidget *KTSourceViewController::inputAccessoryView() const
{
    if (m_fileNameTextField->hasFocus())
        return nullptr;
    return m_accessoryViewController;
}

QRect KTSourceViewController::accessoryRowFrame() const
{
    const int width = m_textArea->width();
    const int height = m_accessoryViewController->heightForWidth(width);
    return QRect(0, m_textArea->height() - height, width, height);
}

void KTSourceViewController::keyboardWasShown(const QRect &keyboardEndFrame)
{
    const int h = keyboardEndFrame.height();
    QWidget *row = inputAccessoryView();
    if (!row)
        return;
    row->setGeometry(keyboardEndFrame);
    row->show();
    row->raise();
    // A desktop window has no safe area, so the row needs no lift above one.
    const QMargins inset(0, 0, 0, h);
    m_sourceTextView->setContentInset(inset);
    m_sourceTextView->setScrollIndicatorInsets(inset);
}

void KTSourceViewController::keyboardWasHidden()
{
    m_sourceTextView->setContentInset(QMargins());
    m_sourceTextView->setScrollIndicatorInsets(QMargins());
    m_accessoryViewController->hide();
}

bool KTSourceViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_sourceTextView) {
        // The moments a tablet's keyboard comes and goes. A menu or another window taking the
        // focus for a while leaves the text view the one that edits, so the row stays.
        if (event->type() == QEvent::FocusIn && !m_sourceTextView->isReadOnly()) {
            keyboardWasShown(accessoryRowFrame());
        } else if (event->type() == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                keyboardWasHidden();
        }
    } else if (watched == m_textArea && event->type() == QEvent::Resize) {
        if (m_accessoryViewController->isVisible())
            keyboardWasShown(accessoryRowFrame());
    } else if (watched == m_headerView && event->type() == QEvent::Resize) {
        resizeTitleAndWidgetToFit();
    }
    return QWidget::eventFilter(watched, event);
}

void KTSourceViewController::toggleRevealingFileView()
{
    SidePanelContainer *container = ancestorOfType<SidePanelContainer>(this);
    if (!container)
        return;
    if (container->focusedSide() == SidePanelContainer::Side::Front) {
        container->showSide(SidePanelContainer::Side::Left);
        m_sourceTextView->clearFocus();
    } else {
        container->showSide(SidePanelContainer::Side::Front);
    }
}

void KTSourceViewController::requestFileBrowser()
{
    if (m_sourceTextView->hasFocus())
        m_sourceTextView->clearFocus();
    emit fileBrowserRevealRequested();
}

// ---- Screen life: autosave, the star, running, the welcome project --------------------------

namespace {
using KTKeys::kSourceCodeDidChange;
using KTKeys::kStarred;
using KTKeys::kStarredHelpDisplayed;
using KTKeys::kWelcomeShown;
const QString kWelcomeFolder = QStringLiteral("welcome_to_quendle_1_14");

void setStarColour(QPushButton *star, const QColor &colour)
{
    QPalette pal = star->palette();
    pal.setColor(QPalette::ButtonText, colour);
    star->setPalette(pal);
}
} // namespace

void KTSourceViewController::setUpScreenLife()
{
    // Every edit is saved at once: there is no Save command.
    NotificationCenter::defaultCenter().addObserver(kSourceCodeDidChange, this,
                                                    [this](const QVariant &) { sourceCodeDidChange(); });
    connect(m_starButton, &QPushButton::clicked, this, [this] { markSourceAsStarred(m_starButton); });
    connect(m_executeButton, &QPushButton::clicked, this, &KTSourceViewController::run);

    // Window-wide while the editor is the screen on show, so they work from the file list too.
    m_runAction = addKeyCommand(this, QStringLiteral("Run"), QKeySequence(Qt::CTRL | Qt::Key_R),
                                Qt::WindowShortcut, &KTSourceViewController::run);
    m_runAsScriptAction = addKeyCommand(this, QStringLiteral("Run as Script"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R),
                                        Qt::WindowShortcut, &KTSourceViewController::runAsScript);

    m_saveProblemBar = new QWidget(this);
    m_saveProblemBar->setAutoFillBackground(true);
    QPalette pal = m_saveProblemBar->palette();
    pal.setColor(QPalette::Window, QColor::fromRgbF(0.7f, 0.15f, 0.1f));
    pal.setColor(QPalette::WindowText, Qt::white);
    m_saveProblemBar->setPalette(pal);
    m_saveProblemLabel = new QLabel(m_saveProblemBar);
    m_saveProblemLabel->setObjectName(QStringLiteral("saveProblemLabel"));
    m_saveProblemLabel->setWordWrap(true);
    m_saveProblemLabel->setAlignment(Qt::AlignCenter);
    m_saveProblemLabel->setMargin(4);
    m_reloadFromDiskButton = new QPushButton(QStringLiteral("Reload from Disk"), m_saveProblemBar);
    m_reloadFromDiskButton->setObjectName(QStringLiteral("reloadFromDiskButton"));
    connect(m_reloadFromDiskButton, &QPushButton::clicked, this, &KTSourceViewController::reloadFromDisk);
    auto *barLayout = new QHBoxLayout(m_saveProblemBar);
    barLayout->setContentsMargins(4, 2, 4, 2);
    barLayout->addWidget(m_saveProblemLabel, 1);
    barLayout->addWidget(m_reloadFromDiskButton);
    m_saveProblemBar->hide();
    // Under the title, over the text it is about.
    if (auto *box = qobject_cast<QVBoxLayout *>(layout()))
        box->insertWidget(1, m_saveProblemBar);

    connect(&m_openFileWatcher, &QFileSystemWatcher::fileChanged, this, &KTSourceViewController::openFileChangedOnDisk);
}

void KTSourceViewController::sourceCodeDidChange()
{
    saveCurrentFile();
}

void KTSourceViewController::showSaveProblem(const QString &problem, bool offerReload)
{
    if (!m_saveProblemBar)
        return;
    m_saveProblemLabel->setText(problem);
    m_reloadFromDiskButton->setVisible(offerReload);
    m_saveProblemBar->setVisible(!problem.isEmpty());
}

NavigationController *KTSourceViewController::navigationController() const
{
    return ancestorOfType<NavigationController>(this);
}

void KTSourceViewController::viewDidAppear(bool animated)
{
    Q_UNUSED(animated);
    // After a run the file may have changed on disk; what changed is shown, and an unchanged
    // file keeps the editor as it was, undo history included.
    if (m_pathOfOpenFile)
        openFile(m_pathOfOpenFile);
    // The last run's errors are marked in the gutter.
    m_gutterView->update();
    // Once the current work is done: the first appearance comes while the app is still
    // starting, before the runtime and the server that the run needs are in place.
    QPointer<KTSourceViewController> self(this);
    Dispatch::main([self] {
        if (self)
            self->copyAndRunWelcomeProjectOnce();
    });
}

void KTSourceViewController::copyAndRunWelcomeProjectOnce()
{
    UserDefaults &defaults = UserDefaults::standard();
    if (defaults.boolForKey(kWelcomeShown))
        return;
    // A copy that fails (the folder exists already, no bundle) is of no concern: the page is
    // opened and run all the same, and the preview says what it finds.
    const QString source = Bundle::resourcePath(QStringLiteral("welcome"));
    const QString target = KTWorkspaceRoot::phpStorePath() + QLatin1Char('/') + kWelcomeFolder;
    if (!source.isEmpty())
        KTFileWriting::copyItemNoReplace(source, target);
    if (KTFileTableViewController *browser = KTFileTableViewController::sharedController())
        browser->openFileAtPath(kWelcomeFolder + QStringLiteral("/index.php"));
    run();
    // Once per installation, whether or not the copy worked.
    defaults.setObject(true, kWelcomeShown);
}

void KTSourceViewController::viewWillDisappear(bool animated)
{
    Q_UNUSED(animated);
    m_sourceTextView->clearFocus();
    saveCurrentFile();
    KTWorkspaceRoot::resetTmpPath();
}

void KTSourceViewController::prepareForSegue(const QString &identifier, QWidget *destination, const QVariant &sender)
{
    Q_UNUSED(identifier);
    Q_UNUSED(destination);
    Q_UNUSED(sender);
    // Whatever comes next gets the whole window: the file browser panel closes.
    if (auto *container = ancestorOfType<SidePanelContainer>(this))
        container->showSide(SidePanelContainer::Side::Front);
}

void KTSourceViewController::markSourceAsStarred(QWidget *sender)
{
    UserDefaults &defaults = UserDefaults::standard();
    if (sender && !defaults.boolForKey(kStarredHelpDisplayed) && !(m_starHelp && m_starHelp->isVisible())) {
        auto *help = new Alert(
            QStringLiteral("Starring an Item"),
            QStringLiteral("By tapping the star button you can mark a php file as the one you want execute when "
                           "tapping RUN, irrespective of the currently opened file.\n\nBy tapping it again, you can "
                           "deselect it and return to the normal behaviour.\n\nThe star will be yellow if the open "
                           "file has been starred, white if another file has been starred, and gray if starring is "
                           "not used."),
            window());
        help->addButton(QStringLiteral("OK"), Alert::ButtonStyle::Default,
                        [](const Alert &) { UserDefaults::standard().setObject(true, kStarredHelpDisplayed); });
        // Closed without "OK", the help comes again at the next tap.
        help->setDismissible(true);
        help->show();
        m_starHelp = help;
    }
    // The star changes at once, without waiting for the sheet.
    if (!m_pathOfOpenFile)
        return;
    const QString ext = KTFileListing::extensionOf(*m_pathOfOpenFile);
    if (ext != QLatin1String("php") && ext != QLatin1String("html") && ext != QLatin1String("htm"))
        return;
    if (defaults.objectForKey(kStarred).toString() == *m_pathOfOpenFile) {
        defaults.removeObjectForKey(kStarred);
        setStarColour(m_starButton, QColor::fromRgbF(0.3f, 0.3f, 0.3f));
    } else {
        defaults.setObject(*m_pathOfOpenFile, kStarred);
        setStarColour(m_starButton, QColor::fromRgbF(1, 1, 0));
    }
}

QList<QAction *> KTSourceViewController::keyCommands() const
{
    return {m_runAction, m_runAsScriptAction};
}

void KTSourceViewController::run()
{
    if (NavigationController *nav = navigationController())
        nav->performSegue(QStringLiteral("Run"), QVariant::fromValue<QObject *>(this));
}

QString KTSourceViewController::reasonNotToRunAsScript(const std::optional<QString> &path)
{
    if (!path)
        return QStringLiteral("Select a file in the file browser to run it as a script.");
    const QFileInfo info(*path);
    const QString name = info.fileName();
    if (!info.exists())
        return QStringLiteral("\u201C%1\u201D no longer exists.").arg(name);
    if (info.isDir())
        return QStringLiteral("\u201C%1\u201D is a folder. Select a PHP file in it to run that as a script.").arg(name);
    if (KTFileKinds::isImage(*path))
        return QStringLiteral("\u201C%1\u201D is an image, not a script.").arg(name);
    return QString();
}

void KTSourceViewController::runAsScript()
{
    KTFileTableViewController *browser = KTFileTableViewController::sharedController();
    const std::optional<QString> path = browser ? browser->pathOfSelectedFile() : std::nullopt;
    const QString why = reasonNotToRunAsScript(path);
    if (!why.isEmpty()) {
        Alert::showMessage(window(), QStringLiteral("Cannot Run as Script"), why);
        return;
    }
    const std::shared_ptr<KTPHPRuntime> runtime = KTPHPParser::sharedParser();
    if (!runtime) {
        Alert::showMessage(window(), QStringLiteral("Cannot Run as Script"), QStringLiteral("No PHP runtime is active."));
        return;
    }
    runtime->setPhpFilePath(path);
    // The path travels with the segue too: a page request running meanwhile sets the runtime's
    // script path for itself, and the script screen must not pick that one up.
    if (NavigationController *nav = navigationController())
        nav->performSegue(QStringLiteral("RunAsScript"), QVariant(*path));
}
