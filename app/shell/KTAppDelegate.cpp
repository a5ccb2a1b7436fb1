#include "app/shell/KTAppDelegate.h"

#include "app/common/KTKeys.h"
#include "app/common/KTServerAddress.h"
#include "app/editor/KTSourceViewController.h"
#include "app/kiosk/KTKioskModeViewController.h"
#include "app/preview/KTPreviewViewController.h"
#include "app/preview/KTSessionInspectorTableViewController.h"
#include "app/server/KTPHPParser.h"
#include "app/server/PHPRunThread.h"
#include "app/server/KTWebServer.h"
#include "app/shell/KTDocumentHandOver.h"
#include "app/settings/KTSettingsViewController.h"
#include "app/shell/KTLoadingViewWindow.h"
#include "app/workspace/core/DocumentsFolder.h"
#include "app/workspace/operations/KTDocumentImport.h"
#include "app/workspace/ui/KTFileTableViewController.h"
#include "platform/Alert.h"
#include "platform/FolderBookmark.h"
#include "platform/HttpServer.h"
#include "platform/KeyCommand.h"
#include "platform/Log.h"
#include "platform/NavigationController.h"
#include "platform/NotificationCenter.h"
#include "platform/SidePanelContainer.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>

namespace {
KTAppDelegate *gDelegate = nullptr;

const QString kClassName = QStringLiteral("KTAppDelegate");
using KTKeys::kKioskModePassword;
using KTKeys::kLaunchCount;
using KTKeys::kSelectedPHPVersion;
} // namespace

KTAppDelegate::KTAppDelegate()
{
    gDelegate = this;
}

KTAppDelegate::~KTAppDelegate()
{
    // The server's threads may still call into the workspace and the runtime: they end first.
    if (m_httpServer)
        m_httpServer->stop();
    m_httpServer.reset();
    // Nor may a module started ahead still be starting while the process ends.
    PHPRunThread::waitUntilAllIdle();
    delete m_lifecycle;
    m_lifecycle = nullptr;
    m_window.reset();
    if (gDelegate == this)
        gDelegate = nullptr;
}

KTAppDelegate *KTAppDelegate::sharedDelegate() { return gDelegate; }

KTLoadingViewWindow *KTAppDelegate::window() const { return m_window.get(); }
SidePanelContainer *KTAppDelegate::revealController() const { return m_revealController; }
NavigationController *KTAppDelegate::navigationController() const { return m_navigationController; }
HttpServer *KTAppDelegate::httpServer() const { return m_httpServer.get(); }
KTSettingsViewController *KTAppDelegate::settingsViewController() const { return m_settings; }
KTKioskModeViewController *KTAppDelegate::kioskViewController() const { return m_kiosk; }

bool KTAppDelegate::applicationDidFinishLaunching()
{
    if (m_launched)
        return true;
    m_launched = true;

    createWindowAndLayout();

    UserDefaults::standard().registerDefaults(KTKeys::registeredDefaults());

    selectRuntime();
    restoreExternalWorkspace();
    configureTemporaryFolder();
    enterWorkspace();

    if (kioskModeEnabled())
        presentKioskMode();
    else
        importiTunesFiles();

    startHttpServer();
    listenForHandOver();

    // From here on the app's state changes reach the lifecycle hooks; the first activation
    // (the window taking the focus) is reported like every later one.
    m_lifecycle = new KTAppLifecycle(m_window.get(), [this](KTAppLifecycle::Event e) { lifecycleEvent(e); });
    m_lifecycle->update();
    return true;
}

void KTAppDelegate::createWindowAndLayout()
{
    // The desktop's counterpart of a window that fills the screen.
    QRect frame(0, 0, 1024, 768);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        frame = screen->availableGeometry();
    m_window = std::make_unique<KTLoadingViewWindow>(frame);
    m_window->setWindowTitle(QString::fromLatin1(kProductName));
    m_window->setMinimumSize(KTLoadingViewWindow::MinimumSize);

    // Front: the editor's navigation stack, whose root is the editor screen. Left: the one file
    // browser, which from now on is the shared controller.
    auto *fileBrowser = new KTFileTableViewController;
    fileBrowser->setObjectName(QStringLiteral("FileViewController"));
    auto *editor = new KTSourceViewController;
    fileBrowser->setSourceViewController(editor);
    m_navigationController = new NavigationController(editor);
    // Run opens the preview, Run as Script the script screen.
    KTPreviewViewController::registerSegues(m_navigationController);
    m_revealController = new SidePanelContainer(m_navigationController, fileBrowser);
    // The editor closed its item or entered a folder: the file browser comes forward when the
    // editor had the focus.
    QObject::connect(editor, &KTSourceViewController::fileBrowserRevealRequested, m_revealController, [c = m_revealController] {
        if (c && c->focusedSide() == SidePanelContainer::Side::Front)
            c->showSide(SidePanelContainer::Side::Left);
    });
    // Files dropped on the file browser are handed over as from another program.
    QObject::connect(fileBrowser, &KTFileTableViewController::filesDropped, fileBrowser, [this](const QStringList &paths) {
        openHandedOverFiles(KTDocumentHandOver::pathsFromArguments(paths, QDir::currentPath()));
    });
    // The editor's "Unzip..." for an open archive; its dialogs go over the editor.
    QObject::connect(editor, &KTSourceViewController::unzipRequested, editor, [editor](const QString &path) {
        KTFileTableViewController::unzipFileAtPath(path, editor);
    });
    QObject::connect(editor, &KTSourceViewController::settingsRequested, this, &KTAppDelegate::showSettings);
    // The desktop's Preferences key, wherever the focus is in the window.
    addKeyCommand(m_window.get(), QStringLiteral("Settings"), QKeySequence(Qt::CTRL | Qt::Key_Comma), Qt::WindowShortcut,
                  [this] { showSettings(); });
    // The front view stays usable next to the panel and has no drag gesture; the file browser
    // fixes the panel's width itself.
    m_window->setRootWidget(m_revealController);

    QPalette p = m_window->palette();
    p.setColor(QPalette::Window, Qt::black);
    m_window->setPalette(p);
    m_window->setAutoFillBackground(true);
    m_window->showWithSavedGeometry();
    m_window->raise();
    m_window->activateWindow();
}

void KTAppDelegate::selectRuntime()
{
    // Unset reads as 0, which selects the oldest runtime's index.
    KTPHPParser::switchToPHPVersion(UserDefaults::standard().integerForKey(kSelectedPHPVersion));
}

// Start-up step: the external workspace folder the app last ran with becomes the root again. It
// is the same root as before, so the starred start file is kept. A folder that is gone (a drive
// not connected, the folder moved or replaced) is not made anew: the internal workspace is used
// and the person is told which folder is missing.
void KTAppDelegate::restoreExternalWorkspace()
{
    QString missing;
    const std::optional<QString> folder = KTSettingsViewController::savedOverrideWorkspaceURL(&missing);
    if (!folder) {
        if (!missing.isEmpty()) {
            showErrorAlertWithTitle(QStringLiteral("Workspace Folder Missing"),
                                    QStringLiteral("The workspace folder \"%1\" is not there any more, or is another folder now. "
                                                   "Quendle uses its internal workspace; choose the folder again in Settings "
                                                   "when it is back.")
                                        .arg(missing));
        }
        return;
    }
    if (!FolderBookmark::startAccessing(*folder)) {
        Log::error(kClassName, QStringLiteral("Retrieving bookmark for custom store failed!"));
        showErrorAlertWithTitle(QStringLiteral("Workspace Folder Not Accessible"),
                                QStringLiteral("Quendle may not read, write and open the workspace folder \"%1\". It uses its "
                                               "internal workspace.")
                                    .arg(*folder));
        return;
    }
    if (KTFileTableViewController *browser = KTFileTableViewController::sharedController())
        browser->restoreCustomPHPStorePath(*folder);
}

void KTAppDelegate::configureTemporaryFolder()
{
    // PHP's temporary and session files always go to the app's own folder, never into a
    // folder the user works in or shares, and only the user may read them.
    const QString tmp = documentsFolderPath() + QStringLiteral("/tmp");
    if (!QDir().mkpath(tmp))
        Log::error(kClassName, QStringLiteral("Cannot create the temporary folder %1").arg(tmp));
    QFile::setPermissions(tmp, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("TMPDIR", QFile::encodeName(tmp));
}

void KTAppDelegate::enterWorkspace()
{
    const QString root = KTFileTableViewController::phpStorePath();
    if (!QDir::setCurrent(root))
        Log::error(kClassName, QStringLiteral("Cannot enter the workspace %1").arg(root));
    if (std::shared_ptr<KTPHPRuntime> runtime = KTPHPParser::sharedParser())
        runtime->configurePHPStorePath(root);
}

void KTAppDelegate::presentKioskMode()
{
    m_kiosk = new KTKioskModeViewController;
    m_kiosk->present(m_window.get());
}

KTSettingsViewController *KTAppDelegate::showSettings()
{
    if (!m_settings) {
        m_settings = new KTSettingsViewController(m_window.get());
        m_settings->show();
    }
    m_settings->raise();
    m_settings->activateWindow();
    return m_settings;
}

void KTAppDelegate::importiTunesFiles()
{
    KTDocumentImport::importDocumentsFolder(documentsFolderPath(), KTFileTableViewController::phpStorePath());
}

bool KTAppDelegate::addFileToStore(const QString &path, QString *error)
{
    return addFileToStore(path, false, error);
}

bool KTAppDelegate::addFileToStore(const QString &path, bool createCopy, QString *error)
{
    KTFileTableViewController *browser = KTFileTableViewController::sharedController();
    const QString folder = browser ? browser->currentPath() : KTFileTableViewController::phpStorePath();
    return KTDocumentImport::addFileToStore(path, folder, createCopy, error);
}

bool KTAppDelegate::applicationOpenURL(const QString &path, QString *error)
{
    if (kioskModeEnabled()) {
        if (error)
            *error = QStringLiteral("Quendle is in kiosk mode.");
        return false;
    }
    const std::optional<QString> inside = KTDocumentImport::relativePathInside(path, KTFileTableViewController::phpStorePath());
    if (inside) {
        if (KTFileTableViewController *browser = KTFileTableViewController::sharedController())
            browser->openFileAtPath(*inside);
        return true;
    }
    return addFileToStore(path, true, error);
}

void KTAppDelegate::openHandedOverFiles(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    // Kiosk mode takes nothing and says nothing: the kiosk screen covers everything.
    if (kioskModeEnabled())
        return;
    QStringList reasons;
    for (const QString &path : paths) {
        QString error;
        if (!applicationOpenURL(path, &error))
            reasons.append(error);
    }
    if (m_window) {
        m_window->raise();
        m_window->activateWindow();
    }
    if (!reasons.isEmpty())
        showErrorAlertWithTitle(QStringLiteral("Import Error"), reasons.join(QLatin1Char('\n')));
}

void KTAppDelegate::listenForHandOver()
{
    m_handOver = new KTDocumentHandOver(this);
    QString error;
    if (!m_handOver->listen([this](const QStringList &paths) { openHandedOverFiles(paths); }, &error))
        Log::error(kClassName, QStringLiteral("Files handed over by later instances cannot be received: %1").arg(error));
}

void KTAppDelegate::startHttpServer()
{
    m_httpServer = std::make_unique<HttpServer>();
    for (const QString &method : {QStringLiteral("GET"), QStringLiteral("POST"), QStringLiteral("PATCH"),
                                 QStringLiteral("PUT"), QStringLiteral("DELETE")})
        m_httpServer->addDefaultHandler(method, serverRequestHandler(method));

    HttpServer::Options options;
    options.bindAddress = KTServerAddress::kHost;
    options.port = kServerPort;
    options.serverName = QString::fromLatin1(kProductName);
    QString reason;
    if (m_httpServer->start(options, &reason))
        return;
    // Without the server no page loads in the preview; say so, and keep the editor working.
    if (reason.isEmpty())
        reason = QStringLiteral("unknown error");
    Log::error(kClassName, QStringLiteral("The local server could not start: %1").arg(reason));
    showErrorAlertWithTitle(QStringLiteral("Local Server Not Started"),
                            QStringLiteral("The local server could not start on %1:%2: %3\n\n"
                                           "Pages will not load in the preview until Quendle is restarted.")
                                .arg(KTServerAddress::kHost)
                                .arg(kServerPort)
                                .arg(reason));
}

void KTAppDelegate::showErrorAlertWithTitle(const QString &title, const QString &message)
{
    QWidget *parent = m_revealController ? static_cast<QWidget *>(m_revealController) : m_window.get();
    Alert::showMessage(parent, title, message);
}

bool KTAppDelegate::kioskModeEnabled() const
{
    return UserDefaults::standard().hasStoredValue(kKioskModePassword);
}

void KTAppDelegate::lifecycleEvent(KTAppLifecycle::Event event)
{
    switch (event) {
    case KTAppLifecycle::Event::WillResignActive:
        applicationWillResignActive();
        break;
    case KTAppLifecycle::Event::DidEnterBackground:
        applicationDidEnterBackground();
        break;
    case KTAppLifecycle::Event::WillEnterForeground:
        applicationWillEnterForeground();
        break;
    case KTAppLifecycle::Event::DidBecomeActive:
        applicationDidBecomeActive();
        break;
    }
}

void KTAppDelegate::applicationWillResignActive() {}
void KTAppDelegate::applicationDidEnterBackground() {}
void KTAppDelegate::applicationWillTerminate()
{
    // A quit that didn't close the window (a signal, the session ending) keeps its geometry too.
    if (m_window && m_window->isVisible())
        m_window->saveGeometryToSettings();
}

void KTAppDelegate::applicationWillEnterForeground()
{
    if (kioskModeEnabled())
        NotificationCenter::defaultCenter().post(KTKeys::kKioskAppEnteredForeground);
    else
        importiTunesFiles();
    KTFileTableViewController::notifyFilesHaveChanged();
}

void KTAppDelegate::applicationDidBecomeActive()
{
    countActivation();
}

qint64 KTAppDelegate::nextLaunchCount(const std::optional<qint64> &stored)
{
    if (!stored)
        return 1;
    const qint64 n = *stored;
    return static_cast<quint64>(n) < 50 ? n + 1 : n;
}

void KTAppDelegate::countActivation()
{
    // The count is kept; the store review prompt it once timed has no desktop counterpart.
    UserDefaults &defaults = UserDefaults::standard();
    std::optional<qint64> stored;
    if (defaults.hasStoredValue(kLaunchCount))
        stored = defaults.integerForKey(kLaunchCount);
    defaults.setObject(nextLaunchCount(stored), kLaunchCount);
}
