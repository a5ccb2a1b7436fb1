// The only file that includes PHP's headers (they redefine snprintf and friends, so nothing
// of the C++ library is included after them). C-style on purpose: PHP leaves a bailout by
// longjmp, which skips destructors.

#include "KTPHPEmbed.h"

#include <cstdlib>
#include <cstring>

#include <signal.h>
#include <sys/mman.h>
#include <sys/time.h>

#include <sapi/embed/php_embed.h>
#include <main/php_main.h>
#include <main/php_variables.h>
#include <main/SAPI.h>
#include <Zend/zend_ini.h>
#include <Zend/zend_stream.h>

#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23; // Linux 5.14
#endif

// Exported by PHP, declared in none of its installed headers.
extern "C" char *php_ini_opened_path;

#ifdef ZTS
#error "The bridge needs a PHP built without thread safety (one run at a time per library)."
#endif

#if PHP_MAJOR_VERSION * 100 + PHP_MINOR_VERSION * 10 != KTPHP_TAG
#error "The PHP headers do not belong to this runtime build's PHP version."
#endif

namespace {

// PHP's start-up takes the process's handlers of these signals as the ones to pass signals on
// to, and its shutdown leaves its own in place. Without putting ours back after every run, the
// next start-up would record PHP's handler as the original, and a SIGTERM would then recurse
// until the stack overflows.
const int kPHPSignals[] = {SIGPROF, SIGALRM, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2};
constexpr size_t kPHPSignalCount = sizeof kPHPSignals / sizeof kPHPSignals[0];
struct sigaction gSavedSignals[kPHPSignalCount];

void saveSignalHandlers()
{
    for (size_t i = 0; i < kPHPSignalCount; ++i)
        sigaction(kPHPSignals[i], nullptr, &gSavedSignals[i]);
}

void restoreSignalHandlers()
{
    for (size_t i = 0; i < kPHPSignalCount; ++i)
        sigaction(kPHPSignals[i], &gSavedSignals[i], nullptr);
}

// The module start-up and the run under way, for PHP's hooks that take no context of their own.
const ktphp::StartPlan *gStart = nullptr;
const ktphp::RunPlan *gPlan = nullptr;

// PHP calls this before it reads any ini file, so a php.ini beside the script still decides.
void iniDefaults(HashTable *configuration)
{
    if (!gStart)
        return;
    for (size_t i = 0; i < gStart->iniDefaultCount; ++i) {
        const char *name = gStart->iniDefaultNames[i];
        const char *value = gStart->iniDefaultValues[i];
        zval entry;
        ZVAL_NEW_STR(&entry, zend_string_init(value, strlen(value), 1));
        zend_hash_str_update(configuration, name, strlen(name), &entry);
    }
}

// REQUEST_TIME: when the request came, not when its run began (it may have waited for PHP,
// and its module may have started long before).
double requestTime()
{
    if (gPlan && gPlan->requestTime > 0)
        return gPlan->requestTime;
    timeval now{};
    gettimeofday(&now, nullptr);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1e6;
}

// The slot is double(void) in older PHP and status(double *) in newer.
template <typename Slot>
struct RequestTimeHook;
template <>
struct RequestTimeHook<double (*)()> {
    static double hook() { return requestTime(); }
};
template <typename Status>
struct RequestTimeHook<Status (*)(double *)> {
    static Status hook(double *when)
    {
        *when = requestTime();
        return SUCCESS;
    }
};

// exit() also makes php_execute_script report failure; only an error that ended the script is one.
bool endedInFatalError()
{
    const int fatal = E_ERROR | E_CORE_ERROR | E_COMPILE_ERROR | E_USER_ERROR | E_PARSE | E_RECOVERABLE_ERROR;
    return PG(last_error_message) && (PG(last_error_type) & fatal);
}

// php_embed_init allocates the embed interface's built-in settings; its shutdown frees them.
void freeIniEntries()
{
    free(php_embed_module.ini_entries);
    php_embed_module.ini_entries = nullptr;
}

// The script's handle lives outside the frames a bailout unwinds.
zend_file_handle gScriptHandle;
volatile bool gHandleReady = false;
volatile bool gHandedToPHP = false;

size_t wqUbWrite(const char *str, size_t length)
{
    ktphp::host::output(str, length);
    return length;
}

// The message is `char *` or `const char *`, depending on the PHP version.
template <typename Message>
void wqLogMessage(Message message, int)
{
    ktphp::host::logMessage(message);
}

void wqSendHeader(sapi_header_struct *header, void *)
{
    if (!header)
        return;
    ktphp::host::header(header->header, header->header_len);
}

size_t wqReadPost(char *buffer, size_t count)
{
    return ktphp::host::readPost(buffer, count, SG(read_post_bytes),
                                 static_cast<std::int64_t>(SG(request_info).content_length));
}

char *wqReadCookies()
{
    return const_cast<char *>(ktphp::host::cookies());
}

void registerServerVariables(zval *trackVars)
{
    php_import_environment_variables(trackVars);
    size_t pairs = 0;
    const char *const *vars = ktphp::host::serverVariables(&pairs);
    // Older PHP takes `char *` here; PHP never writes through either pointer.
    for (size_t i = 0; i < pairs; ++i)
        php_register_variable(const_cast<char *>(vars[2 * i]), const_cast<char *>(vars[2 * i + 1]), trackVars);
    // PHP derives PHP_AUTH_USER/PW or PHP_AUTH_DIGEST from the Authorization field itself and
    // adds them after this; the scheme it recognised goes beside them, as web servers name it.
    if (SG(request_info).auth_user)
        php_register_variable(const_cast<char *>("AUTH_TYPE"), const_cast<char *>("Basic"), trackVars);
    else if (SG(request_info).auth_digest)
        php_register_variable(const_cast<char *>("AUTH_TYPE"), const_cast<char *>("Digest"), trackVars);
}

void applyIniOverrides(const ktphp::RunPlan &plan)
{
    for (size_t i = 0; i < plan.iniCount; ++i) {
        zend_string *name = zend_string_init(plan.iniNames[i], strlen(plan.iniNames[i]), 0);
        zend_alter_ini_entry_chars(name, plan.iniValues[i], strlen(plan.iniValues[i]),
                                   PHP_INI_SYSTEM, PHP_INI_STAGE_ACTIVATE);
        zend_string_release(name);
    }
}

void initScriptHandle(const ktphp::RunPlan &plan)
{
#if PHP_VERSION_ID >= 70400
    zend_stream_init_fp(&gScriptHandle, plan.script, plan.scriptName);
#else
    memset(&gScriptHandle, 0, sizeof gScriptHandle);
    gScriptHandle.type = ZEND_HANDLE_FP;
    gScriptHandle.handle.fp = plan.script;
    gScriptHandle.filename = plan.scriptName;
    gScriptHandle.opened_path = nullptr;
    gScriptHandle.free_filename = 0;
#endif
    gHandleReady = true;
}

// Inside the bailout scope: no object with a destructor may live in this frame.
void runInsideScope(ktphp::RunPlan &plan)
{
    initScriptHandle(plan);

    SG(request_info).query_string = const_cast<char *>(plan.queryString);
    // Non-null, so that the request start-up reads the body and asks for the cookies.
    SG(server_context) = reinterpret_cast<void *>(1);

    if (plan.hasRequest) {
        SG(request_info).request_method = plan.method;
        SG(request_info).content_type = plan.contentType;
        if (plan.requestURI)
            SG(request_info).request_uri = const_cast<char *>(plan.requestURI);
        const std::int64_t length = ktphp::host::takeRequestBody(static_cast<std::int64_t>(SG(post_max_size)));
        if (length < 0) {
            plan.bodyFailed = true;
            return;
        }
        SG(request_info).content_length = static_cast<zend_long>(length);
        if (plan.authorization)
            php_handle_auth_data(plan.authorization);
    } else {
        ktphp::host::clearRequestBody();
    }

    if (plan.iniBeforeRequestStartup)
        applyIniOverrides(plan);
    // The embed interface's own start-up marked the headers as sent; this one re-activates
    // the request with our request data, so headers reach the callbacks again.
    if (php_request_startup() == FAILURE)
        ktphp::host::report(ktphp::RunEvent::StartupFailed);
    // The start-up takes every request for HTTP/1.0; header() answers a redirect by it.
    if (plan.hasRequest)
        SG(request_info).proto_num = plan.protocolNumber;
    if (!plan.iniBeforeRequestStartup)
        applyIniOverrides(plan);
    // PHP turns a fatal error before any output into a 500 only from a response code of 200,
    // which web servers' SAPIs set when a request starts; the embed interface leaves it 0.
    if (SG(sapi_headers).http_response_code == 0)
        SG(sapi_headers).http_response_code = 200;

    gHandedToPHP = true;
    if (ktphp::host::stopRequested())
        ktphp::interruptRun();
    if (!php_execute_script(&gScriptHandle) && endedInFatalError())
        ktphp::host::report(ktphp::RunEvent::ExecuteFailed);
}

void releaseScriptHandle(ktphp::RunPlan &plan)
{
#if PHP_VERSION_ID >= 80100
    // From 8.1 on the caller destroys the handle (and with it closes the file).
    if (gHandleReady) {
        zend_first_try {
            zend_destroy_file_handle(&gScriptHandle);
        } zend_end_try();
        return;
    }
#else
    // Older PHP destroys the handle while compiling the script.
    if (gHandleReady && gHandedToPHP)
        return;
#endif
    fclose(plan.script);
}

} // namespace

extern "C" __attribute__((visibility("default"))) void wq_register_server_variables(zval *trackVars)
{
    registerServerVariables(trackVars);
}

namespace ktphp {

void interruptRun() noexcept
{
#if PHP_VERSION_ID >= 80200
    zend_atomic_bool_store(&EG(timed_out), true);
    zend_atomic_bool_store(&EG(vm_interrupt), true);
#else
    EG(timed_out) = 1;
    EG(vm_interrupt) = 1;
#endif
}

bool startModule(const StartPlan &start)
{
    php_embed_module.pretty_name = const_cast<char *>("Quendle embedded PHP");
    php_embed_module.ub_write = wqUbWrite;
    php_embed_module.send_header = wqSendHeader;
    php_embed_module.read_post = wqReadPost;
    php_embed_module.read_cookies = wqReadCookies;
    // Our own copy, not the exported symbol: with several runtime libraries in one process
    // that name would resolve to the first library's function.
    php_embed_module.register_server_variables = registerServerVariables;
    php_embed_module.log_message = &wqLogMessage;
    // What the system PHP's configuration holds must not decide what a run does: PHP looks for
    // its ini file where the host says (PHPRC, the script's folder), never in its own folder,
    // and starts from the host's defaults.
    php_embed_module.php_ini_path_override = const_cast<char *>(start.iniSearchPath);
    php_embed_module.ini_defaults = iniDefaults;
    php_embed_module.get_request_time = RequestTimeHook<decltype(php_embed_module.get_request_time)>::hook;
    gStart = &start;

    saveSignalHandlers();
    const bool started = php_embed_init(0, nullptr) == SUCCESS;
    // Both are read by the start-up alone, and point into the host's plan.
    php_embed_module.php_ini_path_override = nullptr;
    gStart = nullptr;
    if (!started) {
        // What php_embed_init leaves running after a failure is the SAPI layer alone (a failed
        // request start-up has already shut the module down).
        sapi_shutdown();
        freeIniEntries();
        restoreSignalHandlers();
    }
    return started;
}

const char *loadedIniFile() { return php_ini_opened_path; }

// Each module's start-up maps its heap's first chunk afresh; a run touching its pages for the
// first time took about 20 page faults (85 us) for a one-line page. Mapped ahead, without
// writing a byte; the one allocation that finds the chunk is freed at once.
// A kernel without MADV_POPULATE_WRITE (before 5.14) refuses it, and the run faults as before.
void warmHeap()
{
    if (!is_zend_mm())
        return; // USE_ZEND_ALLOC=0: the heap is glibc's
    void *probe = emalloc(8);
    const uintptr_t chunk = reinterpret_cast<uintptr_t>(probe) & ~static_cast<uintptr_t>(ZEND_MM_CHUNK_SIZE - 1);
    efree(probe);
    madvise(reinterpret_cast<void *>(chunk), ZEND_MM_CHUNK_SIZE, kPopulateWrite);
}

void discardModule()
{
    php_request_shutdown(nullptr);
    shutDownModule();
}

void shutDownModule()
{
    php_module_shutdown();
    sapi_shutdown();
    freeIniEntries();
    restoreSignalHandlers();
}

void runPHP(RunPlan &plan)
{
    gHandleReady = false;
    gHandedToPHP = false;
    gPlan = &plan;

    zend_first_try {
        runInsideScope(plan);
    } zend_end_try();

    releaseScriptHandle(plan);
    php_request_shutdown(nullptr);
    gPlan = nullptr;
}

} // namespace ktphp
