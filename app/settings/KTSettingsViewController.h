#pragma once

#include <QDialog>
#include <QPointer>

#include <optional>

class Alert;
class KTSettingsRuntimeViewController;
class QCheckBox;
class QFileDialog;
class QStackedWidget;
class QLabel;
class QPushButton;
class QToolButton;

namespace KTPackageInstaller {
struct Package;
}

// The editor font size control: a value stepped up and down by fixed steps within bounds.
class KTStepper : public QWidget {
    Q_OBJECT
public:
    explicit KTStepper(QWidget *parent = nullptr);

    double value() const { return m_value; }
    // Without a signal, as when the screen loads.
    void setValue(double value);
    double minimumValue() const { return m_minimum; }
    double maximumValue() const { return m_maximum; }
    double stepValue() const { return m_step; }
    QToolButton *decrementButton() const { return m_minus; }
    QToolButton *incrementButton() const { return m_plus; }

signals:
    // The user stepped.
    void valueChanged(double value);

private:
    void step(double by);
    void updateButtons();

    double m_value = 15;
    double m_minimum = 8;
    double m_maximum = 36;
    double m_step = 1;
    QToolButton *m_minus;
    QToolButton *m_plus;
};

// The settings screen, a modal dialog over the app: the version, the workspace location, the
// editor font size, the theme, whether the error panel opens by itself, kiosk mode, help, the
// package installers and Close. Every change is stored at once; there is no save step.
class KTSettingsViewController : public QDialog {
    Q_OBJECT
public:
    explicit KTSettingsViewController(QWidget *parent = nullptr);
    ~KTSettingsViewController() override;

    QLabel *versionLabel() const { return m_versionLabel; }
    QCheckBox *themeSwitch() const { return m_themeSwitch; }
    QCheckBox *errorPanelAutoopenSwitch() const { return m_errorPanelAutoopenSwitch; }
    QLabel *fontSizeLabel() const { return m_fontSizeLabel; }
    KTStepper *fontSizeStepper() const { return m_fontSizeStepper; }
    QLabel *workspaceLocationLabel() const { return m_workspaceLocationLabel; }
    QPushButton *workspaceLocationButton() const { return m_workspaceLocationButton; }
    QPushButton *runtimeButton() const { return m_runtimeButton; }
    // The running runtime's version.
    QLabel *runtimeLabel() const { return m_runtimeLabel; }
    // The folder picker while it is open, else nullptr.
    QFileDialog *folderPicker() const;
    // The runtime list page, and whether it is the page shown.
    KTSettingsRuntimeViewController *runtimeViewController() const { return m_runtimeViewController; }
    bool isShowingRuntimeList() const;
    QPushButton *kioskButton() const { return m_kioskButton; }
    QPushButton *helpButton() const { return m_helpButton; }
    QPushButton *closeButton() const { return m_closeButton; }
    // Install WordPress, phpMyAdmin, phpLiteAdmin, Composer.
    const QList<QPushButton *> &installButtons() const { return m_installButtons; }

    // The shipped help page that the help row opens in the system's browser.
    static QUrl helpPageURL();

    void viewWillAppear();
    void updateWorkspaceLocationLabel();
    // Asks whether to pick another folder as the workspace or to go back to the internal one.
    void changeWorkspaceLocation();
    // The picker's answer: the last folder becomes the workspace root and is remembered.
    void documentPickerDidPickDocumentsAtURLs(const QStringList &paths);
    // Back to the internal workspace; the remembered folder is forgotten.
    void useInternalWorkspace();
    void showRuntimeList();
    void showSettingsPage();
    void updateFontSizeDisplay();
    void changeFontSize();
    void changeTheme();
    void changeErrorPanelAutoopen();
    // Asks for the exit password and starts kiosk mode; refuses without a start file.
    void enableKioskMode();
    void close();
    void openHelp();
    // Each refuses with its alert while an item of the package's name is in the workspace root,
    // else installs the bundle's archive.
    void installWordPress();
    void installPHPMyAdmin();
    void installPhpLiteAdmin();
    void installComposer();
    // Unpacks archive as package into the workspace root behind the busy overlay; returns at once.
    void installPackageAndShowAlerts(const KTPackageInstaller::Package &package, const QString &archive);
    Alert *presentOKAlertWithTitle(const QString &title, const QString &message);
    void saveBookmarkForOverrideWorkspaceURL(const QString &folderPath);
    void deleteBookmarkForOverrideWorkspaceURL();

    // The remembered external workspace folder, or nullopt (with the log line when a record is
    // stored that no longer names that folder: *missingFolder then holds the path it recorded).
    static std::optional<QString> savedOverrideWorkspaceURL(QString *missingFolder = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void viewDidLoad();
    void startKioskMode(const QString &password);
    void installPackage(int index);
    void updateRuntimeLabel();

    QLabel *m_versionLabel;
    QLabel *m_workspaceLocationLabel;
    QPushButton *m_workspaceLocationButton;
    QPushButton *m_runtimeButton;
    QLabel *m_runtimeLabel;
    QLabel *m_fontSizeLabel;
    KTStepper *m_fontSizeStepper;
    QCheckBox *m_themeSwitch;
    QCheckBox *m_errorPanelAutoopenSwitch;
    QPushButton *m_kioskButton;
    QPushButton *m_helpButton;
    QList<QPushButton *> m_installButtons;
    QPushButton *m_closeButton;
    QStackedWidget *m_pages;
    QWidget *m_settingsPage;
    KTSettingsRuntimeViewController *m_runtimeViewController;
    QPointer<QFileDialog> m_folderPicker;
};
