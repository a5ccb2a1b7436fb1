// The bridge class and the library state. Built once per PHP version; KTPHP_TAG and
// KTPHP_PARSER_CLASS / KTPHP_PARSER_HEADER name the build.

#include KTPHP_PARSER_HEADER

#include "KTPHPBridgeLogic.h"
#include "KTPHPBuildProfile.h"
#include "KTPHPEmbed.h"
#include "platform/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimeZone>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <string>
#include <iterator>
#include <vector>

#include <algorithm>

#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using Parser = KTPHP_PARSER_CLASS;

namespace {

static_assert(ktphp::buildProfileIndex(KTPHP_TAG) >= 0, "unknown runtime build");
constexpr const ktphp::BuildProfile &kProfile =
    ktphp::kBuildProfiles[static_cast<std::size_t>(ktphp::buildProfileIndex(KTPHP_TAG))];
constexpr std::size_t kReadBufferSize = 4096;

// Process-wide state of this library, shared by every instance of its class. Never
// destroyed: a run on another thread may still use it while the process exits.
struct State {
    std::mutex lock; // the state lock: never held while PHP runs or while logging
    ktphp::CookieCache cookies;
    QList<KTPHPErrorRecord> errors;
    std::optional<QByteArray> result;
    std::uint64_t status = 0;
    std::optional<QString> storePath;
    QString filePath;
    std::optional<QUrl> requestedURL;
    std::optional<URLRequest> request;
    std::shared_ptr<Parser> shared;
    KTPHPHeaderLines headers;
    QByteArray body;
    bool running = false; // one run per library, whichever instance asks
    bool stopRequested = false; // abort() during the run under way
    pthread_t runThread{};
    std::uint64_t runNumber = 0; // counts runs, so that a stop never reaches a later one
};

State &state()
{
    static State *s = new State;
    return *s;
}

// What one run took at its start, and what lives until it ends. Only the run's thread
// touches it.
struct Run {
    QString storePath;
    QString realForm;
    std::optional<URLRequest> request;
    std::vector<QByteArray> varStore;
    std::vector<const char *> vars;
    std::deque<QByteArray> cookieTexts;
    // A body of known length, read while PHP asks for it instead of held whole.
    std::shared_ptr<InputStream> bodyStream;
    QString failureName;
    QString failureReason;
};

std::atomic<Run *> gRun{nullptr};


void bridgeLog(const QString &message)
{
    Log::write(QStringLiteral("*** ERROR: %1: %2").arg(QLatin1StringView(kProfile.className), message));
}

QString appDataFolder()
{
    // QStandardPaths::AppDataLocation for the application "Quendle" without an organisation,
    // worked out without a QCoreApplication.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/Quendle");
}

// PHP's session, upload and temporary files: the app's private folder, made on demand.
QString privateTmpFolder(const QString &folder = appDataFolder())
{
    const QByteArray tmp = QFile::encodeName(folder + QStringLiteral("/tmp"));
    if (::mkdir(tmp.constData(), 0700) != 0 && errno == ENOENT && QDir().mkpath(folder))
        ::mkdir(tmp.constData(), 0700);
    return QFile::decodeName(tmp);
}

// Where PHP looks for its ini file: PHPRC as PHP reads it (a file, or a folder searched first),
// then the current folder, which is the script's.
QByteArray iniSearchPath()
{
    const QByteArray phprc = qgetenv("PHPRC");
    if (phprc.isEmpty())
        return QByteArrayLiteral(".");
    if (QFileInfo(QFile::decodeName(phprc)).isFile())
        return phprc;
    return phprc + ":.";
}

// Where a file stood when a module's start-up looked for it.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileStamp &) const = default;
};

FileStamp stampOf(const QByteArray &path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino, st.st_size,
            std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Everything a module's start-up read that a later change could make it read differently.
struct StartKey {
    QByteArray folder;
    QByteArray searchPath;
    QByteArray tmp;
    std::optional<QByteArray> scanDirs;
    std::vector<std::pair<QByteArray, FileStamp>> files;
    // Known only once the start-up has loaded it.
    QByteArray loadedIni;
    FileStamp loadedIniStamp;
};

std::optional<QByteArray> environmentValue(const char *name)
{
    const char *v = std::getenv(name);
    return v ? std::optional<QByteArray>(QByteArray(v)) : std::nullopt;
}

// What a module's start-up is handed, with the storage its texts point into.
struct StartInputs {
    explicit StartInputs(const QString &tmpFolder) : tmp(QFile::encodeName(tmpFolder)) {}
    QByteArray searchPath = iniSearchPath();
    QByteArray tmp;
    const char *names[3] = {"session.save_path", "upload_tmp_dir", "sys_temp_dir"};
    const char *values[3] = {tmp.constData(), tmp.constData(), tmp.constData()};

    ktphp::StartPlan plan() const { return {searchPath.constData(), std::size(names), names, values}; }
};

// What PHP's ini search looks at: each place of the search path (PHPRC, a file or a folder,
// and the current folder) and php-embed.ini and php.ini in it, and every .ini of the scan
// folders; and what the host hands the start-up.
StartKey startKeyFor(const QByteArray &folder, const StartInputs &inputs)
{
    StartKey key;
    key.folder = folder;
    key.searchPath = inputs.searchPath;
    key.tmp = inputs.tmp;
    key.scanDirs = environmentValue("PHP_INI_SCAN_DIR");
    auto look = [&key](const QByteArray &path) { key.files.emplace_back(path, stampOf(path)); };
    auto lookIn = [&look](const QByteArray &dir) {
        look(dir + "/php-embed.ini");
        look(dir + "/php.ini");
    };
    for (const QByteArray &place : inputs.searchPath.split(':')) {
        const QByteArray path = place == "." ? folder : place;
        if (path.isEmpty())
            continue;
        look(path);
        lookIn(path);
    }
    if (key.scanDirs) {
        for (const QByteArray &dir : key.scanDirs->split(':')) {
            if (dir.isEmpty())
                continue;
            look(dir);
            std::vector<QByteArray> names;
            if (DIR *d = ::opendir(dir.constData())) {
                while (const dirent *e = ::readdir(d)) {
                    const QByteArray name(e->d_name);
                    if (name.endsWith(".ini"))
                        names.push_back(name);
                }
                ::closedir(d);
            }
            std::sort(names.begin(), names.end());
            for (const QByteArray &name : names)
                look(dir + '/' + name);
        }
    }
    return key;
}

// Whether a start-up now would read what the parked one read. The same as comparing with a
// fresh startKeyFor(), without listing the scan folders again: a name added, removed or
// renamed there changes the folder's own stamp, which is among the files.
bool stillHolds(const StartKey &parked, const QByteArray &folder, const StartInputs &inputs)
{
    if (parked.folder != folder || parked.searchPath != inputs.searchPath || parked.tmp != inputs.tmp
        || parked.scanDirs != environmentValue("PHP_INI_SCAN_DIR"))
        return false;
    for (const auto &[path, stamp] : parked.files) {
        if (stampOf(path) != stamp)
            return false;
    }
    return stampOf(parked.loadedIni) == parked.loadedIniStamp;
}

// PHP's module of this library between runs. Its mutex is held for all work inside PHP, so
// only one thread at a time is in PHP, whichever operation took it there.
enum class ModuleState { Down, Parked, Ended };
struct ModuleSlot {
    std::mutex mutex;
    ModuleState state = ModuleState::Down;
    StartKey parkedKey;
    QByteArray lastFolder; // where the last run's module started
    // What PHP reported through the SAPI while a module started ahead of its run.
    std::atomic<bool> holding{false};
    std::vector<QByteArray> heldMessages;
    QByteArray heldOutput;
};

ModuleSlot &moduleSlot()
{
    static ModuleSlot *m = new ModuleSlot;
    return *m;
}

// With the slot's mutex held: a module for a run in folder, taken from the parked one when
// nothing its start-up read has changed, or started now. False when PHP failed to start.
bool moduleForRun(ModuleSlot &m, const QByteArray &folder, const QString &tmpFolder)
{
    const StartInputs inputs(tmpFolder);
    if (m.state == ModuleState::Ended) {
        ktphp::shutDownModule();
        m.state = ModuleState::Down;
    }
    if (m.state == ModuleState::Parked) {
        m.state = ModuleState::Down;
        if (stillHolds(m.parkedKey, folder, inputs)) {
            std::vector<QByteArray> messages = std::move(m.heldMessages);
            QByteArray output = std::move(m.heldOutput);
            m.heldMessages.clear();
            m.heldOutput.clear();
            if (!output.isEmpty())
                ktphp::host::output(output.constData(), static_cast<std::size_t>(output.size()));
            for (const QByteArray &message : messages)
                ktphp::host::logMessage(message.constData());
            m.lastFolder = folder;
            return true;
        }
        ktphp::discardModule();
    }
    m.heldMessages.clear();
    m.heldOutput.clear();
    m.lastFolder = folder;
    return ktphp::startModule(inputs.plan());
}

// The app's folder and its tmp, worked out once for a run.
struct RunFolders {
    QString appData = appDataFolder();
    QString tmp = privateTmpFolder(appData);
};

QString iniValue(const ktphp::IniOverride &o, const QString &storePath, const RunFolders &folders)
{
    switch (o.source) {
    case ktphp::IniSource::Fixed:
        return QString::fromUtf8(o.value);
    case ktphp::IniSource::CAFile:
        return folders.appData + QStringLiteral("/openssl.pem");
    case ktphp::IniSource::OpenBasedir:
        // Scripts may use the temporary files PHP makes for them (uploads, tempnam()), also
        // when the workspace lies outside the app's folder.
        return ktphp::deletingLastPathComponent(storePath) + u':' + folders.tmp;
    case ktphp::IniSource::TimeZone:
        return QString::fromUtf8(QTimeZone::systemTimeZoneId());
    }
    return QString();
}

// Sets the environment PHP reads at start-up, when the library is loaded (before main(), so
// before any thread): keep shared modules mapped between runs, and scan the build's own
// conf.d for them, never the system PHP's.
__attribute__((constructor)) void setUpPHPEnvironment()
{
    setenv("ZEND_DONT_UNLOAD_MODULES", "1", 1);
    std::string scanDir;
    Dl_info info{};
    char resolved[PATH_MAX];
    if (dladdr(reinterpret_cast<void *>(&setUpPHPEnvironment), &info) && info.dli_fname
        && realpath(info.dli_fname, resolved)) {
        std::string lib(resolved);
        const std::string libDir = lib.substr(0, lib.rfind('/'));
        scanDir = libDir + "/../share/quendle/php/" + kProfile.version + "/conf.d";
        if (realpath(scanDir.c_str(), resolved))
            scanDir = resolved;
        else
            bridgeLog(QStringLiteral("PHP extension folder missing: %1").arg(QString::fromStdString(scanDir)));
    }
    // An empty value scans nothing, which still keeps the system's conf.d out.
    setenv("PHP_INI_SCAN_DIR", scanDir.c_str(), 1);
}

// Resets the per-run flags on every way out of a run.
struct RunEnd {
    std::atomic<bool> &instanceFlag;
    ~RunEnd()
    {
        gRun.store(nullptr);
        State &s = state();
        std::lock_guard l(s.lock);
        s.running = false;
        instanceFlag = false;
    }
};

void resetForNewInstance(State &s)
{
    s.cookies.clear();
    s.headers.clear();
    s.body.clear();
    s.filePath.clear();
    s.errors.clear();
    s.status = 0;
    s.request.reset();
    s.requestedURL.reset();
}

} // namespace

// ---- the class ----

Parser::KTPHP_PARSER_CLASS() = default;
Parser::~KTPHP_PARSER_CLASS() = default;

std::shared_ptr<KTPHPRuntime> Parser::init()
{
    State &s = state();
    std::lock_guard l(s.lock);
    if (s.shared)
        return s.shared;
    std::shared_ptr<Parser> p(new Parser);
    resetForNewInstance(s);
    return p;
}

std::shared_ptr<Parser> Parser::sharedParser()
{
    State &s = state();
    std::lock_guard l(s.lock);
    if (!s.shared) {
        s.shared.reset(new Parser);
        resetForNewInstance(s);
    }
    return s.shared;
}

void Parser::resetCookieCache()
{
    State &s = state();
    std::lock_guard l(s.lock);
    s.cookies.clear();
}

void Parser::clearErrors()
{
    State &s = state();
    std::lock_guard l(s.lock);
    s.errors.clear();
}

QMap<QString, QString> Parser::cookieDataCache() const
{
    State &s = state();
    std::lock_guard l(s.lock);
    return s.cookies;
}

std::optional<QByteArray> Parser::resultData() const
{
    State &s = state();
    std::lock_guard l(s.lock);
    return s.result;
}

std::uint64_t Parser::httpStatus() const
{
    State &s = state();
    std::lock_guard l(s.lock);
    return s.status;
}

std::optional<QString> Parser::phpStorePath() const
{
    State &s = state();
    std::lock_guard l(s.lock);
    return s.storePath;
}

void Parser::configurePHPStorePath(const QString &path)
{
    State &s = state();
    std::lock_guard l(s.lock);
    s.storePath = path;
}

namespace {
// Sent to the run's thread by abort(): a handler without SA_RESTART makes a sleep or a blocking
// read inside the script return at once, so the script reaches the VM's check of the stop.
constexpr int kWakeSignal = SIGURG;

void installWakeHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_handler = [](int) {};
        sigemptyset(&sa.sa_mask);
        sigaction(kWakeSignal, &sa, nullptr);
    });
}
} // namespace

void Parser::abort()
{
    installWakeHandler();
    State &s = state();
    std::lock_guard l(s.lock);
    if (!s.running || s.stopRequested)
        return;
    s.stopRequested = true;
    ktphp::interruptRun();
    pthread_kill(s.runThread, kWakeSignal);
    // A signal that arrives just before the script enters a sleep wakes nothing: keep waking
    // the run for a while, until it has ended.
    const std::uint64_t run = s.runNumber;
    std::thread([run] {
        State &s = state();
        for (int i = 0; i < 250; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::lock_guard l(s.lock);
            if (!s.running || s.runNumber != run)
                return;
            pthread_kill(s.runThread, kWakeSignal);
        }
    }).detach();
}

KTPHPHeaderLines Parser::responseHeader() const
{
    State &s = state();
    std::lock_guard l(s.lock);
    return s.headers;
}

QList<KTPHPErrorRecord> Parser::errors() const
{
    State &s = state();
    std::lock_guard l(s.lock);
    return s.errors;
}

QString Parser::phpFilePath() const
{
    State &s = state();
    std::lock_guard l(s.lock);
    return s.filePath;
}

void Parser::setPhpFilePath(const std::optional<QString> &path)
{
    State &s = state();
    std::lock_guard l(s.lock);
    s.filePath = path.value_or(QString());
}

std::optional<URLRequest> Parser::urlRequest() const
{
    State &s = state();
    std::lock_guard l(s.lock);
    return s.request;
}

void Parser::setUrlRequest(const std::optional<URLRequest> &request)
{
    State &s = state();
    std::lock_guard l(s.lock);
    s.request = request;
}

std::optional<QUrl> Parser::requestedURL() const
{
    State &s = state();
    std::lock_guard l(s.lock);
    return s.requestedURL;
}

void Parser::setRequestedURL(const std::optional<QUrl> &url)
{
    State &s = state();
    std::lock_guard l(s.lock);
    s.requestedURL = url;
}

bool Parser::isExecuting() const { return m_isExecuting; }

void Parser::setIsExecuting(bool executing)
{
    State &s = state();
    std::lock_guard l(s.lock);
    m_isExecuting = executing;
}

QString Parser::className() const { return QString::fromLatin1(kProfile.className); }

QString Parser::phpVersion() const { return QString::fromLatin1(kProfile.version); }

std::recursive_mutex &Parser::objectLock()
{
    static std::recursive_mutex *lock = new std::recursive_mutex;
    return *lock;
}

bool Parser::execute() { return runOnce(false); }

bool Parser::executeAnsweringFirst() { return runOnce(true); }

void Parser::finishRun()
{
    ModuleSlot &m = moduleSlot();
    std::lock_guard module(m.mutex);
    if (m.state == ModuleState::Ended) {
        ktphp::shutDownModule();
        m.state = ModuleState::Down;
    }
}

void Parser::prestart()
{
    ModuleSlot &m = moduleSlot();
    std::lock_guard module(m.mutex);
    if (m.state == ModuleState::Ended) {
        ktphp::shutDownModule();
        m.state = ModuleState::Down;
    }
    // Taken before the start-up, so a change made while it reads is seen by the next run.
    if (m.state != ModuleState::Down || m.lastFolder.isEmpty() || ::chdir(m.lastFolder.constData()) != 0)
        return;
    const StartInputs inputs(privateTmpFolder());
    StartKey key = startKeyFor(m.lastFolder, inputs);
    m.heldMessages.clear();
    m.heldOutput.clear();
    m.holding = true;
    const bool started = ktphp::startModule(inputs.plan());
    m.holding = false;
    if (!started) {
        m.heldMessages.clear();
        m.heldOutput.clear();
        return;
    }
    ktphp::warmHeap();
    const char *loaded = ktphp::loadedIniFile();
    key.loadedIni = loaded ? QByteArray(loaded) : QByteArray();
    key.loadedIniStamp = stampOf(key.loadedIni);
    m.parkedKey = std::move(key);
    m.state = ModuleState::Parked;
}

bool Parser::runOnce(bool answerFirst)
{
    State &s = state();
    QString storePath;
    QString filePath;
    std::optional<QUrl> requestedURL;
    std::optional<URLRequest> request;
    {
        enum { Go, NoRoot, Busy } verdict = Go;
        {
            std::lock_guard l(s.lock);
            if (!s.storePath) {
                verdict = NoRoot;
            } else if (s.running || m_isExecuting) {
                verdict = Busy;
            } else {
                s.running = true;
                s.stopRequested = false;
                s.runThread = pthread_self();
                ++s.runNumber;
                m_isExecuting = true;
                s.body.clear();
                s.result.reset();
                s.headers.clear();
                s.errors.clear();
                storePath = *s.storePath;
                filePath = s.filePath;
                requestedURL = s.requestedURL;
                request = s.request;
            }
        }
        if (verdict == NoRoot) {
            bridgeLog(QStringLiteral("PHP root path not configured."));
            return false;
        }
        if (verdict == Busy) {
            bridgeLog(QStringLiteral("******PANIC****** PHP EXECUTION CALLED IN PARALLEL!"));
            return false;
        }
    }
    RunEnd end{m_isExecuting};

    if (requestedURL) {
        const QString path = requestedURL->toLocalFile();
        const bool exists = !path.isEmpty() && QFileInfo::exists(path);
        std::lock_guard l(s.lock);
        if (!exists) {
            s.result = QStringLiteral("ERROR: FILE NOT FOUND: %1").arg(path).toUtf8();
            return false;
        }
        filePath = path;
        s.filePath = path;
    }

    if (request) {
        if (const std::optional<QString> cookie = request->valueForHTTPHeaderField(QStringLiteral("Cookie"))) {
            std::lock_guard l(s.lock);
            ktphp::takeRequestCookies(*cookie, s.cookies);
        }
    }

    const bool inFolder = ::chdir(QFile::encodeName(ktphp::deletingLastPathComponent(filePath)).constData()) == 0;
    FILE *script = nullptr;
    const QByteArray scriptName = QFile::encodeName(
        kProfile.scriptByAbsolutePath ? filePath : ktphp::lastPathComponent(filePath));
    // A relative open is only meaningful inside the script's folder: after a failed chdir it
    // would find a file of that name wherever the process happens to be.
    if (!scriptName.isEmpty() && (kProfile.scriptByAbsolutePath || inFolder))
        script = std::fopen(scriptName.constData(), "rbe");
    if (!script) {
        if (kProfile.openFailureReport == ktphp::OpenFailureReport::LogLine)
            bridgeLog(QString::fromLatin1(kProfile.openFailureText));
        else
            Log::writeRaw(QByteArray(kProfile.openFailureText));
        return true;
    }

    std::unique_ptr<FILE, int (*)(FILE *)> ownedScript(script, &std::fclose);
    Run run;
    run.storePath = storePath;
    run.realForm = ktphp::realFormOf(storePath);
    run.request = request;

    ktphp::RunPlan plan;
    plan.scriptName = scriptName.constData();

    const std::optional<QString> query = ktphp::queryOf(requestedURL);
    const QByteArray queryBytes = query ? query->toUtf8() : QByteArray();
    if (query)
        plan.queryString = queryBytes.constData();

    QByteArray method, contentType, uri;
    if (request) {
        plan.hasRequest = true;
        method = request->httpMethod().toUtf8();
        plan.method = method.constData();
        if (const auto type = request->valueForHTTPHeaderField(QStringLiteral("Content-Type"))) {
            contentType = type->toUtf8();
            plan.contentType = contentType.constData();
        }
        if (kProfile.setsRequestURI) {
            uri = ktphp::requestURI(request->url(), ktphp::scriptWebPath(filePath, storePath), query).toUtf8();
            plan.requestURI = uri.constData();
        }
    }

    QByteArray authorization;
    if (request) {
        plan.protocolNumber = request->httpVersion() == QLatin1String("HTTP/1.0") ? 1000 : 1001;
        if (const auto field = request->valueForHTTPHeaderField(QStringLiteral("Authorization"))) {
            authorization = field->toUtf8();
            plan.authorization = authorization.constData();
        }
        if (request->receivedAt().isValid())
            plan.requestTime = static_cast<double>(request->receivedAt().toMSecsSinceEpoch()) / 1000.0;
    }

    const RunFolders folders;
    std::vector<QByteArray> iniStore;
    std::vector<const char *> iniNames, iniValues;
    iniStore.reserve(kProfile.iniOverrides.size());
    for (const ktphp::IniOverride &o : kProfile.iniOverrides) {
        iniStore.push_back(iniValue(o, storePath, folders).toUtf8());
        iniNames.push_back(o.name);
        iniValues.push_back(iniStore.back().constData());
    }
    plan.iniCount = iniNames.size();
    plan.iniNames = iniNames.data();
    plan.iniValues = iniValues.data();
    plan.iniBeforeRequestStartup = kProfile.iniBeforeRequestStartup;

    const auto vars = ktphp::serverVariables(storePath, filePath, requestedURL, request);
    run.varStore.reserve(2 * static_cast<std::size_t>(vars.size()));
    for (const auto &v : vars) {
        run.varStore.push_back(v.first.toUtf8());
        run.vars.push_back(run.varStore.back().constData());
        run.varStore.push_back(v.second.toUtf8());
        run.vars.push_back(run.varStore.back().constData());
    }

    gRun.store(&run);
    ModuleSlot &m = moduleSlot();
    {
        std::lock_guard module(m.mutex);
        if (!moduleForRun(m, QFile::encodeName(ktphp::deletingLastPathComponent(filePath)), folders.tmp)) {
            gRun.store(nullptr);
            ktphp::host::report(ktphp::RunEvent::InitFailed);
            std::lock_guard l(s.lock);
            s.result.reset();
            return true; // ownedScript closes the script
        }
        plan.script = ownedScript.release(); // the run closes it
        ktphp::runPHP(plan);
        m.state = ModuleState::Ended;
        gRun.store(nullptr);
        if (run.bodyStream)
            run.bodyStream->close();
        if (!run.failureName.isEmpty())
            plan.bodyFailed = true; // a body stream that failed while PHP read it
        if (!answerFirst) {
            ktphp::shutDownModule();
            m.state = ModuleState::Down;
        }
    }

    if (plan.bodyFailed)
        throw KTPHPNamedFailure(run.failureName, run.failureReason);
    return true;
}

// ---- what PHP calls, through KTPHPEmbed.cpp ----

namespace ktphp::host {

void output(const char *bytes, std::size_t length) noexcept
{
    try {
        ModuleSlot &m = moduleSlot();
        if (m.holding) {
            m.heldOutput.append(bytes, static_cast<qsizetype>(length));
            return;
        }
        State &s = state();
        std::lock_guard l(s.lock);
        if (!s.result)
            s.result = QByteArray();
        s.result->append(bytes, static_cast<qsizetype>(length));
    } catch (...) {
        // Out of memory: the piece is lost, the run goes on.
    }
}

void logMessage(const char *message) noexcept
{
    try {
        ModuleSlot &m = moduleSlot();
        if (m.holding) {
            m.heldMessages.emplace_back(message ? message : "");
            return;
        }
        const Run *run = gRun.load();
        State &s = state();
        QString storePath, realForm;
        if (run) {
            storePath = run->storePath;
            realForm = run->realForm;
        } else {
            {
                std::lock_guard l(s.lock);
                storePath = s.storePath.value_or(QString());
            }
            realForm = realFormOf(storePath);
        }
        // Invalid UTF-8 becomes U+FFFD: a message is never dropped for its bytes.
        KTPHPErrorRecord record = makeErrorRecord(QString::fromUtf8(message ? message : ""), storePath, realForm);
        std::lock_guard l(s.lock);
        s.errors.append(std::move(record));
    } catch (...) {
    }
}

void header(const char *line, std::size_t length) noexcept
{
    try {
        const QString text = QString::fromUtf8(line, static_cast<qsizetype>(length));
        const HeaderLine h = parseHeaderLine(text);
        State &s = state();
        {
            std::lock_guard l(s.lock);
            if (h.setCookie)
                takeSetCookie(h.cookieText, s.cookies, QDateTime::currentDateTimeUtc());
            // PHP has already applied header()'s replace and add: every line it sends counts.
            if (h.kind == HeaderLine::Header)
                s.headers.append({h.name, h.value});
            else if (h.kind == HeaderLine::Status)
                s.status = h.status;
        }
        if (h.kind == HeaderLine::UnparsableStatus)
            Log::write(QStringLiteral("*** ERROR: PHPPARSER: IGNORING UNPARSABLE HTTP STATUS HEADER: %1").arg(text));
        else if (h.kind == HeaderLine::Ignored)
            Log::write(QStringLiteral("*** ERROR: PHPPARSER: IGNORING HEADER: %1").arg(text));
    } catch (...) {
    }
}

std::size_t readPost(char *buffer, std::size_t count, std::int64_t position,
                     std::int64_t contentLength) noexcept
{
    Run *run = gRun.load();
    if (run && run->bodyStream) {
        // Only this run's thread reads the stream; the state lock stays free meanwhile.
        if (!run->failureName.isEmpty() || position < 0 || position >= contentLength)
            return 0;
        std::size_t got = 0;
        const std::size_t wanted = std::min<std::size_t>(count, static_cast<std::size_t>(contentLength - position));
        try {
            while (got < wanted && run->bodyStream->hasBytesAvailable()) {
                const qint64 n = run->bodyStream->read(
                    buffer + got, static_cast<qint64>(std::min(kReadBufferSize, wanted - got)));
                if (n == 0)
                    break;
                if (n < 0) {
                    run->failureName = QStringLiteral("WQStreamReadError");
                    run->failureReason = QStringLiteral("An error occurred while reading HTTPBodyStream (%1)").arg(n);
                    break;
                }
                got += static_cast<std::size_t>(n);
            }
        } catch (...) {
            run->failureName = QStringLiteral("WQStreamReadError");
            run->failureReason = QStringLiteral("An error occurred while reading HTTPBodyStream (%1)").arg(-1);
        }
        return got;
    }
    State &s = state();
    std::lock_guard l(s.lock);
    const std::int64_t available = std::min<std::int64_t>(contentLength, s.body.size());
    if (s.body.isEmpty() || position < 0 || position >= available)
        return 0;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(available - position), count);
    std::memcpy(buffer, s.body.constData() + position, n);
    return n;
}

const char *cookies() noexcept
{
    Run *run = gRun.load();
    if (!run)
        return "";
    try {
        run->cookieTexts.push_back(cookiesForRun(run->request));
        return run->cookieTexts.back().constData();
    } catch (...) {
        return "";
    }
}

namespace {
void failTooLarge(Run &run, qint64 length, std::int64_t limit)
{
    run.failureName = QString::fromLatin1(KTPHPNamedFailure::kBodyTooLarge);
    run.failureReason = QStringLiteral("The request body of %1 bytes exceeds post_max_size (%2 bytes)").arg(length).arg(limit);
}
} // namespace

std::int64_t takeRequestBody(std::int64_t postMaxSize) noexcept
{
    Run *run = gRun.load();
    State &s = state();
    if (!run || !run->request) {
        clearRequestBody();
        return 0;
    }
    try {
        const URLRequest &request = *run->request;
        if (request.httpBody()) {
            std::lock_guard l(s.lock);
            s.body = *request.httpBody();
            return s.body.size();
        }
        const std::shared_ptr<InputStream> stream = request.httpBodyStream();
        if (!stream) {
            clearRequestBody();
            return 0;
        }
        clearRequestBody();
        const qint64 expected = stream->expectedLength();
        // Refused before a byte of it is read, as PHP itself would refuse to parse it.
        if (postMaxSize > 0 && expected > postMaxSize) {
            failTooLarge(*run, expected, postMaxSize);
            return -1;
        }
        stream->open();
        if (expected >= 0) {
            run->bodyStream = stream;
            return expected;
        }
        // Of unknown length (chunked): collected, up to post_max_size.
        char *buffer = new (std::nothrow) char[kReadBufferSize];
        if (!buffer) {
            stream->close();
            run->failureName = QStringLiteral("WQMallocFailure");
            run->failureReason = QStringLiteral("Could not allocate %1 bytes to read HTTPBodyStream").arg(kReadBufferSize);
            return -1;
        }
        QByteArray body;
        bool failed = false;
        try {
            while (stream->hasBytesAvailable()) {
                const qint64 n = stream->read(buffer, static_cast<qint64>(kReadBufferSize));
                if (n == 0)
                    break;
                if (n < 0) {
                    failed = true;
                    const qint64 shown = kProfile.streamErrorCount32Bit ? static_cast<qint64>(static_cast<std::int32_t>(n)) : n;
                    run->failureName = QStringLiteral("WQStreamReadError");
                    run->failureReason = QStringLiteral("An error occurred while reading HTTPBodyStream (%1)").arg(shown);
                    break;
                }
                body.append(buffer, static_cast<qsizetype>(std::min<qint64>(n, kReadBufferSize)));
                if (postMaxSize > 0 && body.size() > postMaxSize) {
                    failed = true;
                    failTooLarge(*run, body.size(), postMaxSize);
                    break;
                }
            }
        } catch (...) {
            failed = true;
            run->failureName = QStringLiteral("WQStreamReadError");
            run->failureReason = QStringLiteral("An error occurred while reading HTTPBodyStream (%1)").arg(-1);
        }
        delete[] buffer;
        stream->close();
        if (failed)
            return -1;
        std::lock_guard l(s.lock);
        s.body = std::move(body);
        return s.body.size();
    } catch (...) {
        run->failureName = QStringLiteral("WQStreamReadError");
        run->failureReason = QStringLiteral("An error occurred while reading HTTPBodyStream (%1)").arg(-1);
        return -1;
    }
}

bool stopRequested() noexcept
{
    State &s = state();
    std::lock_guard l(s.lock);
    return s.stopRequested;
}

void clearRequestBody() noexcept
{
    State &s = state();
    std::lock_guard l(s.lock);
    s.body.clear();
}

const char *const *serverVariables(std::size_t *pairCount) noexcept
{
    const Run *run = gRun.load();
    if (!run) {
        *pairCount = 0;
        return nullptr;
    }
    *pairCount = run->vars.size() / 2;
    return run->vars.data();
}

void report(RunEvent event) noexcept
{
    try {
        switch (event) {
        case RunEvent::InitFailed:
            bridgeLog(QString::fromLatin1(kProfile.initFailedText));
            break;
        case RunEvent::StartupFailed:
            bridgeLog(QString::fromLatin1(kProfile.startupFailedText));
            break;
        case RunEvent::ExecuteFailed:
            if (kProfile.reportsExecuteFailure)
                bridgeLog(QStringLiteral("EXECUTE FAILER"));
            break;
        }
    } catch (...) {
    }
}

} // namespace ktphp::host
