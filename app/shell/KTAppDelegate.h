#pragma once

#include "app/common/KTServerAddress.h"
#include "app/shell/KTAppLifecycle.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class HttpServer;
class KTDocumentHandOver;
class KTKioskModeViewController;
class KTSettingsViewController;
class KTLoadingViewWindow;
class NavigationController;
class QWidget;
class SidePanelContainer;

// The application delegate: builds the window and its side-panel layout at launch, selects the
// PHP runtime, prepares PHP's environment and starts the local HTTP server; afterwards it reacts
// to the app's return to the foreground and to each activation. It holds the window, the
// side-panel container and the HTTP server for the life of the process.
class KTAppDelegate : public QObject {
    Q_OBJECT
public:
    KTAppDelegate();
    ~KTAppDelegate() override;

    // The one delegate of the process (nullptr before it is made).
    static KTAppDelegate *sharedDelegate();

    static constexpr const char *kProductName = "Quendle";
    static constexpr quint16 kServerPort = KTServerAddress::kPort;

    // The start-up; answers true. Call once, after the QApplication exists.
    bool applicationDidFinishLaunching();

    void applicationWillResignActive();
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    void applicationDidBecomeActive();
    void applicationWillTerminate();

    // An alert with the title, the message and one "OK", over the side-panel container.
    void showErrorAlertWithTitle(const QString &title, const QString &message);
    // Kiosk mode is on while any value is stored under "KioskModePassword".
    bool kioskModeEnabled() const;
    // Moves what waits in the Documents folder into the workspace root.
    void importiTunesFiles();

    // Brings the item into the folder the file browser shows, moved, or copied with
    // createCopy; never replaces. On success the browser selects it; a failure is logged and
    // answered with the reason.
    static bool addFileToStore(const QString &path, QString *error);
    static bool addFileToStore(const QString &path, bool createCopy, QString *error);
    // The desktop's form of a document opened from another program: refused in kiosk mode; an
    // item inside the workspace is shown where it lies, one outside it is copied into the
    // folder shown (the original is the user's own). False with the reason when not taken.
    bool applicationOpenURL(const QString &path, QString *error);
    // applicationOpenURL for each path (the command line, a later instance, a drop), then one
    // "Import Error" alert with the reasons of those that failed.
    void openHandedOverFiles(const QStringList &paths);

    KTLoadingViewWindow *window() const;
    SidePanelContainer *revealController() const;
    // The front of the container: the editor's navigation stack.
    NavigationController *navigationController() const;
    HttpServer *httpServer() const;
    KTAppLifecycle *lifecycle() const { return m_lifecycle; }

    // The settings screen over the window (the open one, if it is up already); the editor's
    // Settings button and Ctrl+, open it.
    KTSettingsViewController *showSettings();
    KTSettingsViewController *settingsViewController() const;
    // The kiosk screen that start-up presented, while it is up.
    KTKioskModeViewController *kioskViewController() const;

    // The next value of the activation counter: 1 when nothing is stored, else one more up to
    // 50; 50 and above (and negative values, read unsigned) stay as they are.
    static qint64 nextLaunchCount(const std::optional<qint64> &stored);

private:
    void createWindowAndLayout();
    void selectRuntime();
    void restoreExternalWorkspace();
    void configureTemporaryFolder();
    void enterWorkspace();
    void presentKioskMode();
    void startHttpServer();
    void countActivation();
    void listenForHandOver();
    void lifecycleEvent(KTAppLifecycle::Event event);

    std::unique_ptr<HttpServer> m_httpServer;
    std::unique_ptr<KTLoadingViewWindow> m_window;
    QPointer<SidePanelContainer> m_revealController;
    QPointer<NavigationController> m_navigationController;
    QPointer<KTSettingsViewController> m_settings;
    QPointer<KTKioskModeViewController> m_kiosk;
    KTAppLifecycle *m_lifecycle = nullptr;
    KTDocumentHandOver *m_handOver = nullptr;
    bool m_launched = false;
};
