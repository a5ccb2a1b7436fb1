/*
 * Shows the settings dialog and puts changes into effect as they are made, with no accept step:
 * handlers store the value, then notify or reconfigure whatever uses it. A stack holds two pages,
 * the settings and the runtime list, and the runtime label is refreshed on the way back.
 * Construction fills the switches and the font size from the stored defaults without storing them
 * again, while labels that depend on outside state are refreshed when the dialog is shown. A new
 * workspace folder is checked and recorded, then handed to the file browser, if there is one, and
 * to the PHP runtime.
 */
#include "app/settings/KTSettingsViewController.h"

#include "app/common/KTKeys.h"
#include "app/kiosk/KTKioskModeViewController.h"
#include "app/kiosk/KTKioskPassword.h"
#include "app/packages/KTPackageInstaller.h"
#include "app/server/KTPHPParser.h"
#include "app/settings/KTAlert.h"
#include "app/settings/KTSettingsRuntimeViewController.h"
#include "app/workspace/ui/KTFileTableViewController.h"
#include "app/workspace/core/KTWorkspaceRoot.h"
#include "platform/Alert.h"
#include "platform/Bundle.h"
#include "platform/FilePath.h"
#include "platform/FolderBookmark.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QCheckBox>
#include <QFile>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <array>
#include <cmath>

#include <sys/stat.h>

namespace {
// Serves both as the dialog's object name and as the tag of its log lines.
const QString kClassName = QStringLiteral("KTSettingsViewController");
using KTKeys::kErrorPanelOpensAutomatically;
using KTKeys::kFontSize;
using KTKeys::kKioskModePassword;
using KTKeys::kLightThemeEnabled;
// Used only while no font size is stored.
constexpr double kDefaultFontSize = 15;

// The box goes into the given layout and the returned form belongs to the box, so the caller just
// adds rows to it.
QFormLayout *section(QVBoxLayout *into, const QString &title, QWidget *parent)
{
    auto *box = new QGroupBox(title, parent);
    auto *form = new QFormLayout(box);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    into->addWidget(box);
    return form;
}

// Puts a and b side by side as one form field: a takes the spare width through its stretch of 1, b
// keeps its natural width and may be null. Adding them to the layout makes both children of the
// new widget, whatever parent they were created with.
QWidget *row(QWidget *a, QWidget *b, QWidget *parent)
{
    auto *w = new QWidget(parent);
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(a, 1);
    if (b)
        h->addWidget(b);
    return w;
}
} // namespace

KTStepper::KTStepper(QWidget *parent)
    : QWidget(parent)
{
    m_minus = new QToolButton(this);
    m_minus->setText(QStringLiteral("\u2212"));
    m_minus->setObjectName(QStringLiteral("decrement"));
    m_minus->setToolTip(QStringLiteral("Smaller"));
    m_plus = new QToolButton(this);
    m_plus->setText(QStringLiteral("+"));
    m_plus->setObjectName(QStringLiteral("increment"));
    m_plus->setToolTip(QStringLiteral("Larger"));
    for (QToolButton *b : {m_minus, m_plus})
        b->setFixedSize(32, 26);
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    h->addWidget(m_minus);
    h->addWidget(m_plus);
    // m_step is read at the click, not when the connection is made, so a step size changed later
    // takes effect at once.
    connect(m_minus, &QToolButton::clicked, this, [this] { step(-m_step); });
    connect(m_plus, &QToolButton::clicked, this, [this] { step(m_step); });
    // Brings the buttons in line with the initial value, since setValue() may not have been called
    // by the time the stepper is first seen.
    updateButtons();
}

// Sets the value silently: input out of range is clamped and valueChanged is not emitted. Loading
// a stored setting through it therefore can't write that setting back; a click, which goes through
// step(), does emit.
void KTStepper::setValue(double value)
{
    m_value = std::clamp(value, m_minimum, m_maximum);
    updateButtons();
}

// Clamps before comparing, so the last step towards a limit may be a short one: if the maximum
// were 30 and the step 1, a value of 29.5 would go to 30, not 30.5.
void KTStepper::step(double by)
{
    const double next = std::clamp(m_value + by, m_minimum, m_maximum);
    // At a limit the clamped value is the old one, and listeners are not told of a change that did
    // not happen.
    if (next == m_value)
        return;
    // The value and the buttons are brought up to date before the signal, because a slot may read
    // value() while it runs, as changeFontSize() does.
    m_value = next;
    updateButtons();
    emit valueChanged(m_value);
}

// Has to follow every change of m_value. The strict comparisons disable a button exactly when its
// limit is reached; if both limits were equal, both buttons would be off.
void KTStepper::updateButtons()
{
    m_minus->setEnabled(m_value > m_minimum);
    m_plus->setEnabled(m_value < m_maximum);
}

KTSettingsViewController::KTSettingsViewController(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(kClassName);
    setWindowTitle(QStringLiteral("Settings"));
    setWindowModality(Qt::WindowModal);
    // The dialog deletes itself once it is closed, so it has to be created with new, and a plain
    // pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumWidth(460);

    // The runtime list is a page of its own, reached from the runtime row and left by its
    // back button.
    m_pages = new QStackedWidget(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_pages);
    m_settingsPage = new QWidget(m_pages);
    auto *layout = new QVBoxLayout(m_settingsPage);

    QFormLayout *about = section(layout, QStringLiteral("Quendle"), this);
    m_versionLabel = new QLabel(this);
    m_versionLabel->setObjectName(QStringLiteral("versionLabel"));
    about->addRow(QStringLiteral("Version"), m_versionLabel);

    QFormLayout *workspace = section(layout, QStringLiteral("Workspace"), this);
    m_workspaceLocationLabel = new QLabel(this);
    m_workspaceLocationLabel->setObjectName(QStringLiteral("workspaceLocationLabel"));
    m_workspaceLocationButton = new QPushButton(QStringLiteral("Change\u2026"), this);
    m_workspaceLocationButton->setObjectName(QStringLiteral("workspaceLocationButton"));
    workspace->addRow(QStringLiteral("Location"), row(m_workspaceLocationLabel, m_workspaceLocationButton, this));
    m_runtimeButton = new QPushButton(QStringLiteral("Choose\u2026"), this);
    m_runtimeButton->setObjectName(QStringLiteral("runtimeButton"));
    m_runtimeLabel = new QLabel(this);
    m_runtimeLabel->setObjectName(QStringLiteral("runtimeLabel"));
    workspace->addRow(QStringLiteral("PHP version"), row(m_runtimeLabel, m_runtimeButton, this));

    QFormLayout *editor = section(layout, QStringLiteral("Editor and preview"), this);
    m_fontSizeLabel = new QLabel(this);
    m_fontSizeLabel->setObjectName(QStringLiteral("fontSizeLabel"));
    m_fontSizeStepper = new KTStepper(this);
    m_fontSizeStepper->setObjectName(QStringLiteral("fontSizeStepper"));
    editor->addRow(QStringLiteral("Font size"), row(m_fontSizeLabel, m_fontSizeStepper, this));
    m_themeSwitch = new QCheckBox(QStringLiteral("Light theme"), this);
    m_themeSwitch->setObjectName(QStringLiteral("themeSwitch"));
    editor->addRow(QString(), m_themeSwitch);
    m_errorPanelAutoopenSwitch = new QCheckBox(QStringLiteral("Open the error panel when a page leaves PHP messages"), this);
    m_errorPanelAutoopenSwitch->setObjectName(QStringLiteral("errorPanelAutoopenSwitch"));
    editor->addRow(QString(), m_errorPanelAutoopenSwitch);

    QFormLayout *help = section(layout, QStringLiteral("Help"), this);
    m_helpButton = new QPushButton(QStringLiteral("Quendle Help"), this);
    m_helpButton->setObjectName(QStringLiteral("helpButton"));
    help->addRow(QStringLiteral("Opens in your browser"), m_helpButton);

    QFormLayout *kiosk = section(layout, QStringLiteral("Kiosk Mode"), this);
    m_kioskButton = new QPushButton(QStringLiteral("Enable Kiosk Mode\u2026"), this);
    m_kioskButton->setObjectName(QStringLiteral("kioskButton"));
    kiosk->addRow(QStringLiteral("Show only the starred page"), m_kioskButton);

    QFormLayout *packages = section(layout, QStringLiteral("Install packages into the workspace"), this);
    // The order has to match KTPackageInstaller::packages(), because the loop takes the caption
    // and the handler by the same index. For i = 0 the button is named after packages().at(0) and
    // calls installWordPress(), which installs index 0; swapping two entries here would make a
    // button install something other than its caption says.
    const std::array<void (KTSettingsViewController::*)(), 4> installers = {
        &KTSettingsViewController::installWordPress, &KTSettingsViewController::installPHPMyAdmin,
        &KTSettingsViewController::installPhpLiteAdmin, &KTSettingsViewController::installComposer};
    for (size_t i = 0; i < installers.size(); ++i) {
        const QString name = KTPackageInstaller::packages().at(static_cast<int>(i)).displayName;
        auto *button = new QPushButton(QStringLiteral("Install %1").arg(name), this);
        connect(button, &QPushButton::clicked, this, installers[i]);
        m_installButtons << button;
        packages->addRow(name, button);
    }

    m_closeButton = new QPushButton(QStringLiteral("Close"), this);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    // Enter presses Close unless another button of the dialog has the focus.
    m_closeButton->setDefault(true);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(m_closeButton);
    layout->addLayout(bottom);

    // The first page added to a stack becomes the current one, so the dialog opens on the settings
    // rather than on the runtime list.
    m_pages->addWidget(m_settingsPage);
    m_runtimeViewController = new KTSettingsRuntimeViewController(m_pages);
    m_pages->addWidget(m_runtimeViewController);
    connect(m_runtimeViewController, &KTSettingsRuntimeViewController::backRequested, this,
            &KTSettingsViewController::showSettingsPage);
    connect(m_workspaceLocationButton, &QPushButton::clicked, this, &KTSettingsViewController::changeWorkspaceLocation);
    connect(m_runtimeButton, &QPushButton::clicked, this, &KTSettingsViewController::showRuntimeList);

    connect(m_fontSizeStepper, &KTStepper::valueChanged, this, &KTSettingsViewController::changeFontSize);
    connect(m_themeSwitch, &QCheckBox::toggled, this, &KTSettingsViewController::changeTheme);
    connect(m_errorPanelAutoopenSwitch, &QCheckBox::toggled, this, &KTSettingsViewController::changeErrorPanelAutoopen);
    connect(m_kioskButton, &QPushButton::clicked, this, &KTSettingsViewController::enableKioskMode);
    connect(m_helpButton, &QPushButton::clicked, this, &KTSettingsViewController::openHelp);
    connect(m_closeButton, &QPushButton::clicked, this, &KTSettingsViewController::close);

    // Runs last because it needs the controls to exist. The handlers are connected by now, which
    // is why it has to keep the switches from signalling.
    viewDidLoad();
}

KTSettingsViewController::~KTSettingsViewController() = default;

void KTSettingsViewController::viewDidLoad()
{
    UserDefaults &defaults = UserDefaults::standard();
    // Set without reacting: loading stores nothing.
    const QSignalBlocker blockTheme(m_themeSwitch);
    // Both blockers last until the function returns. Without them a stored "on" would toggle the
    // unchecked box, and the handler would store the value again and, for the theme, post a
    // change.
    const QSignalBlocker blockPanel(m_errorPanelAutoopenSwitch);
    m_themeSwitch->setChecked(defaults.boolForKey(kLightThemeEnabled));
    m_errorPanelAutoopenSwitch->setChecked(defaults.boolForKey(kErrorPanelOpensAutomatically));
    // Needs no blocker, as setValue() emits nothing. A stored size beyond the stepper's limits is
    // clamped in the control and not written back.
    m_fontSizeStepper->setValue(defaults.hasStoredValue(kFontSize) ? static_cast<float>(defaults.doubleForKey(kFontSize))
                                                                   : kDefaultFontSize);
    updateFontSizeDisplay();
}

void KTSettingsViewController::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Refreshes when the program shows the dialog, not when the window system merely restores it.
    if (!event->spontaneous())
        viewWillAppear();
}

// Re-reads what can change outside this dialog, the workspace and the runtime. The switches and
// the stepper are left as viewDidLoad() set them.
void KTSettingsViewController::viewWillAppear()
{
    m_versionLabel->setText(QStringLiteral("Quendle v%1").arg(QStringLiteral(QUENDLE_VERSION)));
    updateWorkspaceLocationLabel();
    updateRuntimeLabel();
    m_versionLabel->adjustSize();
}

void KTSettingsViewController::updateWorkspaceLocationLabel()
{
    // An empty custom path stands for the internal workspace. The label tells which kind is in
    // use, not where the folder is.
    const bool external = !KTWorkspaceRoot::customPHPStorePath().isEmpty();
    m_workspaceLocationLabel->setText(external ? QStringLiteral("External") : QStringLiteral("Quendle Internal"));
}

void KTSettingsViewController::changeWorkspaceLocation()
{
    auto *alert = new Alert(QStringLiteral("Change Workspace Location"),
                            QStringLiteral("Select another folder as your workspace folder, or reset to the Quendle internal workspace."),
                            this);
    // The picker is created only once this button is pressed, so until then nothing has been
    // chosen or changed.
    alert->addButton(QStringLiteral("Browse..."), Alert::ButtonStyle::Destructive, [this](const Alert &) {
        auto *picker = new QFileDialog(this, QStringLiteral("Choose Workspace Folder"));
        picker->setAttribute(Qt::WA_DeleteOnClose);
        picker->setFileMode(QFileDialog::Directory);
        picker->setOption(QFileDialog::ShowDirsOnly);
        picker->setAcceptMode(QFileDialog::AcceptOpen);
        picker->setDirectory(QDir::homePath());
        // A cancelled picker changes nothing.
        connect(picker, &QFileDialog::filesSelected, this, &KTSettingsViewController::documentPickerDidPickDocumentsAtURLs);
        m_folderPicker = picker;
        // Returns at once instead of waiting for the user; the choice arrives later through
        // filesSelected, and the picker deletes itself when closed.
        picker->open();
    });
    alert->addButton(QStringLiteral("Use Quendle Internal"), Alert::ButtonStyle::Default,
                     [this](const Alert &) { useInternalWorkspace(); });
    alert->addButton(QStringLiteral("Cancel"), Alert::ButtonStyle::Cancel);
    alert->show();
}

// Checks the folder before touching anything, so a refused one leaves the stored record, the
// browser and the runtime as they were. After that the order matters: the record, then the
// browser, then the runtime, which is given the path that results.
void KTSettingsViewController::documentPickerDidPickDocumentsAtURLs(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    // If several paths should arrive, the last one counts.
    const QString picked = paths.last();
    // Resolves symbolic links and ".." parts, and gives an empty string when the path does not
    // exist, which the next test turns into the alert. The messages use the path as picked, since
    // the resolved one may be empty.
    const QString folder = QFileInfo(picked).canonicalFilePath();
    if (folder.isEmpty() || !FolderBookmark::startAccessing(folder)) {
        Log::error(kClassName, QStringLiteral("Not allowed to access: %1").arg(picked));
        presentOKAlertWithTitle(QStringLiteral("Change Workspace Location"),
                                QStringLiteral("The folder \"%1\" can't be used as the workspace: Quendle needs to read, "
                                               "write and open it.")
                                    .arg(picked));
        return;
    }
    saveBookmarkForOverrideWorkspaceURL(folder);
    KTFileTableViewController *browser = KTFileTableViewController::sharedController();
    if (browser) {
        browser->setCustomPHPStorePath(folder);
        // TMPDIR stays the app's private folder: PHP's session and upload files don't belong in
        // the user's project, and the environment is not changed while PHP may be running.
        browser->setSubPath(QString());
        // Comes after the subpath was emptied: the old one belonged to the previous workspace and
        // need not exist in the new one.
        browser->configureNavigationWidgetsforCurrentSubpath();
    }
    // Asks for the resulting path instead of passing the folder on, and so has to come after the
    // browser was given it.
    if (std::shared_ptr<KTPHPRuntime> runtime = KTPHPParser::sharedParser())
        runtime->configurePHPStorePath(KTFileTableViewController::phpStorePath());
    updateWorkspaceLocationLabel();
}

// Goes back to the internal workspace in the same order as a picked folder: browser, record, then
// the runtime. It can be called when the internal workspace is already in use; the browser then
// just returns to the top folder.
void KTSettingsViewController::useInternalWorkspace()
{
    KTFileTableViewController *browser = KTFileTableViewController::sharedController();
    // An empty custom path already means the internal workspace, so there is nothing to reset in
    // that case.
    if (browser && !browser->customPHPStorePath().isEmpty())
        browser->setCustomPHPStorePath(QString());
    // Also a record that no longer resolves: left stored, it would never go.
    deleteBookmarkForOverrideWorkspaceURL();
    if (browser) {
        browser->setSubPath(QString());
        browser->configureNavigationWidgetsforCurrentSubpath();
    }
    if (std::shared_ptr<KTPHPRuntime> runtime = KTPHPParser::sharedParser())
        runtime->configurePHPStorePath(KTFileTableViewController::phpStorePath());
    updateWorkspaceLocationLabel();
}

QFileDialog *KTSettingsViewController::folderPicker() const { return m_folderPicker; }

bool KTSettingsViewController::isShowingRuntimeList() const
{
    return m_pages->currentWidget() == m_runtimeViewController;
}

void KTSettingsViewController::showRuntimeList()
{
    m_pages->setCurrentWidget(m_runtimeViewController);
    // Called directly because a show event does not come in every case, for example when the list
    // is already the current page or the dialog is not visible. A second call does no harm: it
    // only works out the marks again.
    m_runtimeViewController->viewWillAppear();
}

void KTSettingsViewController::showSettingsPage()
{
    m_pages->setCurrentWidget(m_settingsPage);
    // The list may have switched the runtime meanwhile, and changing pages does not pass through
    // this dialog's showEvent().
    updateRuntimeLabel();
}

void KTSettingsViewController::updateRuntimeLabel()
{
    // The pointer is null when no runtime is loaded, and the label then reads "None". Holding the
    // shared pointer keeps the runtime alive while its version is read.
    std::shared_ptr<KTPHPRuntime> runtime = KTPHPParser::sharedParser();
    m_runtimeLabel->setText(runtime ? QStringLiteral("PHP %1").arg(runtime->phpVersion()) : QStringLiteral("None"));
}

// Replaces the stored record only once the new bookmark data exists; when it can't be made,
// whatever was stored before stays.
void KTSettingsViewController::saveBookmarkForOverrideWorkspaceURL(const QString &folderPath)
{
    QByteArray data;
    QString error;
    if (!FolderBookmark::bookmarkData(folderPath, &data, &error)) {
        Log::error(kClassName, QStringLiteral("Saving security scoped bookmark failed!"));
        return;
    }
    UserDefaults::standard().setObject(data, KTKeys::kOverrideWorkspaceURLData);
}

void KTSettingsViewController::deleteBookmarkForOverrideWorkspaceURL()
{
    UserDefaults::standard().removeObjectForKey(KTKeys::kOverrideWorkspaceURLData);
}

// Has three outcomes. Without a record it returns nothing and leaves missingFolder empty; a record
// that resolves gives its folder; one that does not returns nothing but hands the recorded path to
// missingFolder. That text lets a caller tell a lost folder from one never chosen. The pointer may
// be null.
std::optional<QString> KTSettingsViewController::savedOverrideWorkspaceURL(QString *missingFolder)
{
    // Cleared before the first return, so that text left from an earlier call is not taken for a
    // missing folder.
    if (missingFolder)
        missingFolder->clear();
    UserDefaults &defaults = UserDefaults::standard();
    if (!defaults.hasStoredValue(KTKeys::kOverrideWorkspaceURLData))
        return std::nullopt;
    bool stale = false;
    QString recorded;
    std::optional<QString> folder = FolderBookmark::resolve(defaults.dataForKey(KTKeys::kOverrideWorkspaceURLData), &stale, &recorded);
    if (!folder) {
        Log::error(kClassName, QStringLiteral("Retrieving security scoped bookmark failed!"));
        if (missingFolder)
            *missingFolder = recorded;
    }
    return folder;
}

void KTSettingsViewController::updateFontSizeDisplay()
{
    UserDefaults &defaults = UserDefaults::standard();
    // Reads the stored size rather than the stepper's, so the label is right only after the new
    // value has been stored. With nothing stored it shows "15.0pt".
    const double size = defaults.hasStoredValue(kFontSize) ? static_cast<float>(defaults.doubleForKey(kFontSize)) : kDefaultFontSize;
    m_fontSizeLabel->setText(QString::asprintf("%.1fpt", size));
}

void KTSettingsViewController::changeFontSize()
{
    // Stored before the notification is posted, because an observer that reads the setting in
    // response has to find the new value. The label, which reads it too, follows for the same
    // reason.
    UserDefaults::standard().setObject(m_fontSizeStepper->value(), kFontSize);
    NotificationCenter::defaultCenter().post(KTKeys::kFontSizeChanged);
    updateFontSizeDisplay();
}

void KTSettingsViewController::changeTheme()
{
    // Stored before posting, as with the font size: whoever reacts to the change may read the
    // setting right away.
    UserDefaults::standard().setObject(m_themeSwitch->isChecked(), kLightThemeEnabled);
    NotificationCenter::defaultCenter().post(KTKeys::kThemeChanged);
}

void KTSettingsViewController::changeErrorPanelAutoopen()
{
    // The preview reads it after every page that leaves messages; nothing to tell.
    UserDefaults::standard().setObject(m_errorPanelAutoopenSwitch->isChecked(), kErrorPanelOpensAutomatically);
}

void KTSettingsViewController::enableKioskMode()
{
    // Asked first, so that the user does not choose a password for a mode that can't start.
    if (std::optional<QString> problem = KTKioskModeViewController::startFileProblem()) {
        presentOKAlertWithTitle(QStringLiteral("Kiosk Mode"), *problem);
        return;
    }
    auto *alert = new Alert(QStringLiteral("Kiosk Mode"),
                            QStringLiteral("Please set the password required to exit the Kiosk Mode below. A button to exit Kiosk "
                                           "mode will be visible at the bottom of the screen for a little while whenever you open "
                                           "Quendle running in Kiosk Mode."),
                            this);
    alert->addTextField(QStringLiteral("Password"), QString(), true);
    // Takes the text of the last field; with the one field added above that is index 1 - 1 = 0.
    // Cancel has no handler, so nothing is stored then.
    alert->addButton(QStringLiteral("Enable Kiosk Mode"), Alert::ButtonStyle::Destructive, [this](const Alert &a) {
        startKioskMode(a.textAt(a.textFieldCount() - 1));
    });
    alert->addButton(QStringLiteral("Cancel"), Alert::ButtonStyle::Cancel);
    alert->show();
}

void KTSettingsViewController::startKioskMode(const QString &password)
{
    QString hash;
    QString error;
    // What gets stored is the hash, not the password. If no hash can be made, the function returns
    // before anything is written or shown, and Kiosk Mode stays off.
    if (!KTKioskPassword::hashForStoring(password, &hash, &error)) {
        Log::error(kClassName, QStringLiteral("Kiosk Mode not enabled: %1").arg(error));
        presentOKAlertWithTitle(QStringLiteral("Kiosk Mode"), QStringLiteral("Kiosk Mode could not be enabled: %1.").arg(error));
        return;
    }
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setObject(hash, kKioskModePassword);
    defaults.synchronize(); // on from now on, also after a crash
    auto *kiosk = new KTKioskModeViewController;
    // The parent window hosts the kiosk when there is one; the dialog itself is the fallback.
    kiosk->present(parentWidget() ? parentWidget() : this);
}

// Returns nothing, unlike the base class's close(), and so drops the answer whether the dialog
// really closed.
void KTSettingsViewController::close()
{
    QDialog::close();
}

// Gives an empty URL when the resource path is empty; openHelp() reports that as a failure.
QUrl KTSettingsViewController::helpPageURL()
{
    const QString path = Bundle::resourcePath(QStringLiteral("help/index.html"));
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

void KTSettingsViewController::openHelp()
{
    const QUrl url = helpPageURL();
    // The empty URL is tested first, so the desktop is not asked to open nothing. Success means
    // that the request was handed over, not that a page has appeared.
    if (url.isEmpty() || !QDesktopServices::openUrl(url)) {
        Log::error(kClassName, QStringLiteral("Cannot open the help page %1").arg(url.toString()));
        presentOKAlertWithTitle(QStringLiteral("Help"), QStringLiteral("The help page could not be opened in your browser."));
    }
}

// These four pass fixed positions in KTPackageInstaller::packages(); reordering that list without
// changing them would install a different package.
void KTSettingsViewController::installWordPress() { installPackage(0); }
void KTSettingsViewController::installPHPMyAdmin() { installPackage(1); }
void KTSettingsViewController::installPhpLiteAdmin() { installPackage(2); }
void KTSettingsViewController::installComposer() { installPackage(3); }

// The index has to be a valid position in packages(), since at() does not tolerate one out of
// range. The install starts only when the workspace has no item of the package's name.
void KTSettingsViewController::installPackage(int index)
{
    const KTPackageInstaller::Package &package = KTPackageInstaller::packages().at(index);
    struct stat st;
    const QString item = FilePath::appendingComponent(KTWorkspaceRoot::phpStorePath(), package.itemName);
    // lstat() does not follow links, so even a symbolic link whose target is gone counts as an
    // existing item and stops the install.
    if (::lstat(QFile::encodeName(item).constData(), &st) == 0) {
        presentOKAlertWithTitle(package.presentTitle, package.presentMessage);
        return;
    }
    installPackageAndShowAlerts(package, KTPackageInstaller::archivePath(package));
}

void KTSettingsViewController::installPackageAndShowAlerts(const KTPackageInstaller::Package &package, const QString &archive)
{
    KTPackageInstaller::installPackageAndShowAlerts(package, archive, this);
}

// The alert is already showing when its pointer is returned, so a caller need not present it and
// may ignore the result.
Alert *KTSettingsViewController::presentOKAlertWithTitle(const QString &title, const QString &message)
{
    Alert *alert = KTAlert::simpleOKAlertControllerWithTitle(title, message, this);
    alert->show();
    return alert;
}
