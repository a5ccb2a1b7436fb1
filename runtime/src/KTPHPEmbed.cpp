// The only file that includes PHP's headers (they redefine snprintf and friends, so nothing
// of the C++ library is included after them). C-style on purpose: PHP leaves a bailout by
// longjmp, which skips destructors.

#include "KTPHPEmbed.h"

#include <cstdlib>
#include <cstring>

#include <signal.h>

#include <sapi/embed/php_embed.h>
#include <main/php_main.h>
#include <main/php_variables.h>
#include <main/SAPI.h>
#include <Zend/zend_ini.h>
#include <Zend/zend_stream.h>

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
        const std::int64_t length = ktphp::host::takeRequestBody();
        if (length < 0) {
            plan.bodyFailed = true;
            return;
        }
        SG(request_info).content_length = static_cast<zend_long>(length);
    } else {
        ktphp::host::clearRequestBody();
    }

    if (plan.iniBeforeRequestStartup)
        applyIniOverrides(plan);
    // The embed interface's own start-up marked the headers as sent; this one re-activates
    // the request with our request data, so headers reach the callbacks again.
    if (php_request_startup() == FAILURE)
        ktphp::host::report(ktphp::RunEvent::StartupFailed);
    if (!plan.iniBeforeRequestStartup)
        applyIniOverrides(plan);

    gHandedToPHP = true;
    if (!php_execute_script(&gScriptHandle))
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

bool startModule()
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

    saveSignalHandlers();
    if (php_embed_init(0, nullptr) == FAILURE) {
        // What php_embed_init leaves running after a failure is the SAPI layer alone (a failed
        // request start-up has already shut the module down).
        sapi_shutdown();
        freeIniEntries();
        restoreSignalHandlers();
        return false;
    }
    return true;
}

const char *loadedIniFile() { return php_ini_opened_path; }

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

    zend_first_try {
        runInsideScope(plan);
    } zend_end_try();

    releaseScriptHandle(plan);
    php_request_shutdown(nullptr);
}

} // namespace ktphp
