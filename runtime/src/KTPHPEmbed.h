#pragma once

// The seam between the bridge class (Qt, C++) and the code that talks to PHP (KTPHPEmbed.cpp,
// the only file that includes PHP's headers). PHP's bailouts are longjmps: nothing on the PHP
// side of this seam owns an object with a destructor, and every call from PHP into the host
// returns normally (the host functions catch everything).

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace ktphp {

// What a module's start-up is given. Every text stays valid until startModule returns.
struct StartPlan {
    // Where PHP looks for php-embed.ini and php.ini (PHP's own path list), in place of its
    // configured folder.
    const char *iniSearchPath = nullptr;
    // Settings in force before any ini file, which a php.ini may change.
    std::size_t iniDefaultCount = 0;
    const char *const *iniDefaultNames = nullptr;
    const char *const *iniDefaultValues = nullptr;
};

// One run, prepared by the host before PHP starts. Every text stays valid until the run ends.
struct RunPlan {
    FILE *script = nullptr;           // opened for binary reading; the run closes it
    const char *scriptName = nullptr; // what PHP names the script by
    const char *queryString = nullptr;
    bool hasRequest = false;
    const char *method = nullptr;
    const char *contentType = nullptr;
    const char *requestURI = nullptr; // nullptr: not handed to PHP
    const char *authorization = nullptr; // the Authorization field, for PHP_AUTH_USER and friends
    int protocolNumber = 1001;           // 1000 for HTTP/1.0, 1001 for HTTP/1.1, as web servers number them
    double requestTime = 0;              // seconds since the epoch; 0: when PHP asks
    std::size_t iniCount = 0;
    const char *const *iniNames = nullptr;
    const char *const *iniValues = nullptr;
    bool iniBeforeRequestStartup = false;

    // What happened, for the host to act on after the request ended.
    bool bodyFailed = false;
};

// PHP's module outlives a run's request on both sides: it is started before the run (possibly
// long before, and parked with the embed interface's own first request open) and shut down
// after the run's answer has gone. All four calls run on the thread that runs PHP.

// Installs the callbacks and starts the module with its first request (php_embed_init). False
// when it failed; then nothing of PHP is left running.
bool startModule(const StartPlan &start);
// The ini file the module's start-up loaded, or nullptr.
const char *loadedIniFile();
// On a parked module: maps the memory its run will allocate from, so the run takes no page faults.
void warmHeap();
// A parked module: its open request ends, then the module.
void discardModule();
// A module whose run's request has ended: the rest of php_embed_shutdown.
void shutDownModule();

// On a parked module: from the script's handle to the request's end (php_request_shutdown),
// which sends the headers, runs shutdown functions and destructors.
void runPHP(RunPlan &plan);

// Ends the run under way the way PHP's own time limit does, with its "Maximum execution time"
// error. Safe from any thread: PHP's timer signal sets the same two atomic flags, and the VM
// looks at them at its next jump or call. Before the executor starts the flags are reset, so
// the run's thread asks host::stopRequested() once more before the script starts.
void interruptRun() noexcept;

// Log lines that the PHP side asks the host to write.
enum class RunEvent { InitFailed, StartupFailed, ExecuteFailed };

namespace host {
void output(const char *bytes, std::size_t length) noexcept;
void logMessage(const char *message) noexcept;
void header(const char *line, std::size_t length) noexcept;
std::size_t readPost(char *buffer, std::size_t count, std::int64_t position,
                     std::int64_t contentLength) noexcept;
const char *cookies() noexcept;
// Fills the request body from the request record, or prepares a body stream of known length
// to be read while PHP asks for it; the content length, or -1 when the body could not be read
// or is longer than postMaxSize (the run's post_max_size; 0 or less: no limit). The named
// failure is kept for the host.
std::int64_t takeRequestBody(std::int64_t postMaxSize) noexcept;
void clearRequestBody() noexcept;
// The run's server variables as name/value pairs.
const char *const *serverVariables(std::size_t *pairCount) noexcept;
void report(RunEvent event) noexcept;
bool stopRequested() noexcept;
} // namespace host

} // namespace ktphp
