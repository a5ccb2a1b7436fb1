#pragma once

// What differs among the runtime builds, as data: one table per PHP version. No PHP header is
// needed here, so every table can be checked on a machine that has only one PHP. Code paths
// that need another PHP's headers are selected by PHP_VERSION_ID in KTPHPEmbed.cpp instead.

#include <array>
#include <cstddef>
#include <span>

namespace ktphp {

// Where an ini override takes its value from.
enum class IniSource {
    Fixed,       // `value` as written
    CAFile,      // the CA bundle "openssl.pem" in the app data folder
    OpenBasedir, // the folder that holds the workspace root, and the private tmp folder
    TimeZone,    // the system's IANA time zone name
};

struct IniOverride {
    const char *name;
    IniSource source;
    const char *value; // only for IniSource::Fixed
};

// A listed extension as get_loaded_extensions() names it, and the shared module that the
// shipped conf.d loads for it (nullptr: built into that PHP's embed library).
struct Extension {
    const char *name;
    const char *module;
};

enum class OpenFailureReport {
    LogLine,   // "*** ERROR: <class>: <text>" through the log
    RawStderr, // the text alone, byte for byte, no line end
};

struct BuildProfile {
    int tag;               // 820
    const char *version;   // "8.2"
    const char *className; // "KTPHP820Parser"

    // The script is opened and named by its absolute path (else by its last component,
    // relative to its folder, which is then the current directory).
    bool scriptByAbsolutePath;
    OpenFailureReport openFailureReport;
    const char *openFailureText;
    // php_embed_init failed: this line is logged and PHP is not used any further.
    const char *initFailedText;
    // SG(request_info).request_uri is handed to PHP ($_SERVER['REQUEST_URI'] is set anyway).
    bool setsRequestURI;
    // The ini overrides are applied before the second request start-up (else right after it).
    bool iniBeforeRequestStartup;
    std::span<const IniOverride> iniOverrides;
    const char *startupFailedText;
    // php_execute_script's failure is logged with "EXECUTE FAILER".
    bool reportsExecuteFailure;
    // The stream read failure's count is shown as a 32-bit value.
    bool streamErrorCount32Bit;
    // Load order of the shipped conf.d: a module comes after the modules it needs.
    std::span<const Extension> extensions;
};

namespace profile_data {

inline constexpr std::array<IniOverride, 6> kIni8 = {{
    {"session.use_only_cookies", IniSource::Fixed, "0"},
    {"openssl.cafile", IniSource::CAFile, nullptr},
    {"open_basedir", IniSource::OpenBasedir, nullptr},
    {"date.timezone", IniSource::TimeZone, nullptr},
    {"log_errors", IniSource::Fixed, "1"},
    {"display_errors", IniSource::Fixed, "0"},
}};

inline constexpr std::array<IniOverride, 8> kIni73 = {{
    {"session.use_only_cookies", IniSource::Fixed, "0"},
    {"openssl.cafile", IniSource::CAFile, nullptr},
    {"upload_max_filesize", IniSource::Fixed, "100M"},
    {"memory_limit", IniSource::Fixed, "1G"},
    {"open_basedir", IniSource::OpenBasedir, nullptr},
    {"date.timezone", IniSource::TimeZone, nullptr},
    {"log_errors", IniSource::Fixed, "1"},
    {"display_errors", IniSource::Fixed, "0"},
}};

// The list is the same in every build, apart from random (8.2 only) and json, which the 7.3
// packaging ships as a module of its own. Which ones are built in follows the Debian-style
// packaging of each PHP.
#define KTPHP_BUILTIN_EXTENSIONS                                                               \
    {"date", nullptr}, {"libxml", nullptr}, {"openssl", nullptr}, {"pcre", nullptr},           \
        {"zlib", nullptr}, {"filter", nullptr}, {"hash", nullptr}, {"Reflection", nullptr},    \
        {"SPL", nullptr}, {"session", nullptr}, {"standard", nullptr}
#define KTPHP_SHARED_EXTENSIONS_HEAD                                                           \
    {"mysqlnd", "mysqlnd"}, {"PDO", "pdo"}, {"xml", "xml"}, {"calendar", "calendar"},          \
        {"ctype", "ctype"}, {"curl", "curl"}, {"dom", "dom"}, {"exif", "exif"},                \
        {"fileinfo", "fileinfo"}, {"ftp", "ftp"}, {"gd", "gd"}
#define KTPHP_SHARED_EXTENSIONS_TAIL                                                           \
    {"mbstring", "mbstring"}, {"mysqli", "mysqli"}, {"pdo_mysql", "pdo_mysql"},                \
        {"pdo_sqlite", "pdo_sqlite"}, {"Phar", "phar"}, {"posix", "posix"},                    \
        {"SimpleXML", "simplexml"}, {"soap", "soap"}, {"sqlite3", "sqlite3"},                  \
        {"tokenizer", "tokenizer"}, {"xmlreader", "xmlreader"}, {"xmlwriter", "xmlwriter"},    \
        {"zip", "zip"}

inline constexpr Extension kExt82[] = {KTPHP_BUILTIN_EXTENSIONS, {"json", nullptr},
                                       {"random", nullptr}, KTPHP_SHARED_EXTENSIONS_HEAD,
                                       KTPHP_SHARED_EXTENSIONS_TAIL};
inline constexpr Extension kExt8[] = {KTPHP_BUILTIN_EXTENSIONS, {"json", nullptr},
                                      KTPHP_SHARED_EXTENSIONS_HEAD, KTPHP_SHARED_EXTENSIONS_TAIL};
inline constexpr Extension kExt73[] = {KTPHP_BUILTIN_EXTENSIONS, KTPHP_SHARED_EXTENSIONS_HEAD,
                                       {"json", "json"}, KTPHP_SHARED_EXTENSIONS_TAIL};

#undef KTPHP_BUILTIN_EXTENSIONS
#undef KTPHP_SHARED_EXTENSIONS_HEAD
#undef KTPHP_SHARED_EXTENSIONS_TAIL

} // namespace profile_data

inline constexpr std::array<BuildProfile, 4> kBuildProfiles = {{
    {820, "8.2", "KTPHP820Parser", false, OpenFailureReport::LogLine,
     "KTPHP820Parser: Unable to open file.", "PHP EMBED INIT FAILED.", true, false,
     profile_data::kIni8, "Startup failed.", true, false, profile_data::kExt82},
    {810, "8.1", "KTPHP810Parser", false, OpenFailureReport::LogLine,
     "KTPHP810Parser: Unable to open file.", "PHP EMBED INIT FAILED.", true, false,
     profile_data::kIni8, "startup failed.", true, false, profile_data::kExt8},
    {800, "8.0", "KTPHP800Parser", true, OpenFailureReport::RawStderr,
     "KTPHP800Parser: Unable to open file.", "PHP EMBED INIT FAILED.", true, false,
     profile_data::kIni8, "startup failed.", true, false, profile_data::kExt8},
    {730, "7.3", "KTPHP730Parser", true, OpenFailureReport::RawStderr,
     "KTPHP730Parser: Unable to open file.", "PHP EMBED INIT FAILED.", false, true,
     profile_data::kIni73, "REQUEST STARTUP FAILED.", false, true, profile_data::kExt73},
}};

// Where a build's table stands in kBuildProfiles; -1 for a tag that is not one of the four.
constexpr int buildProfileIndex(int tag)
{
    for (std::size_t i = 0; i < kBuildProfiles.size(); ++i) {
        if (kBuildProfiles[i].tag == tag)
            return static_cast<int>(i);
    }
    return -1;
}

// The table of one build; nullptr for a tag that is not one of the four.
constexpr const BuildProfile *buildProfile(int tag)
{
    const int i = buildProfileIndex(tag);
    return i < 0 ? nullptr : &kBuildProfiles[static_cast<std::size_t>(i)];
}

} // namespace ktphp
