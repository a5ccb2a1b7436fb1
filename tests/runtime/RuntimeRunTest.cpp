// One run of a script: output, headers, status, error records, failing scripts, ini files.

#include "RuntimeTestSupport.h"

#include "KTPHPBuildProfile.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSet>
#include <QStandardPaths>
#include <QTimeZone>

namespace {

// What a run should log or load depends on the PHP build under test, so expectations are read from
// its profile. The pointer is dereferenced unchecked: KTPHP_TEST_TAG has to name a known build.
const ktphp::BuildProfile &profile() { return *ktphp::buildProfile(KTPHP_TEST_TAG); }

} // namespace

TEST_F(RuntimeTest, OutputHeadersAndStatusAreCollected)
{
    const QString page = put(QStringLiteral("page.php"), R"(<?php
header('X-A:   b');
header('Content-type: text/html; charset=UTF-8');
header('X-Twice: first');
header('X-Twice: second');
header('X-Added: one');
header('X-Added: two', false);
http_response_code(404);
echo "hello ", "world";
echo "\0\xff";
)");
    // Has to exist before the run to catch its lines; at the end it must be empty, as an ordinary
    // run logs nothing.
    Log::Capture log;
    ASSERT_TRUE(get(page));
    // The length is given because the text holds a zero byte, at which the constructor would
    // otherwise stop: 11 letters and the space-separated words make "hello world", plus "\0" and
    // "\xff", 13 in all.
    EXPECT_EQ(output(), QByteArray("hello world\0\xff", 13));
    EXPECT_EQ(rt->httpStatus(), 404u);
    KTPHPHeaderLines headers = rt->responseHeader();
    // PHP adds this line by itself depending on its expose_php setting, so it is taken out before
    // the lists are compared.
    headers.removeIf([](const auto &h) { return h.first == u"X-Powered-By"; });
    // The comparison covers order and spelling: the name stays as the script wrote it
    // ("Content-type"), while the blanks before a value are dropped, so "X-A:   b" gives "b".
    const KTPHPHeaderLines expected{
        {QStringLiteral("X-A"), QStringLiteral("b")},
        {QStringLiteral("Content-type"), QStringLiteral("text/html; charset=UTF-8")},
        {QStringLiteral("X-Twice"), QStringLiteral("second")}, // header() replaces
        {QStringLiteral("X-Added"), QStringLiteral("one")},
        {QStringLiteral("X-Added"), QStringLiteral("two")},    // header(..., false) adds
    };
    EXPECT_EQ(headers, expected);
    EXPECT_TRUE(rt->errors().isEmpty());
    EXPECT_FALSE(rt->isExecuting());
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
}

TEST_F(RuntimeTest, StatusLineOfTheScriptAndPHPsDefault)
{
    // A header() text beginning with "HTTP/" is not stored as a field; PHP takes the status code
    // from it.
    const QString gone = put(QStringLiteral("gone.php"), "<?php header('HTTP/1.1 410 Gone'); echo 'x';");
    ASSERT_TRUE(get(gone));
    EXPECT_EQ(rt->httpStatus(), 410u);
    const QString plain = put(QStringLiteral("plain.php"), "<?php echo 'x';");
    ASSERT_TRUE(get(plain));
    // The 410 of the run before must not linger: a script that sets no status gets PHP's 200.
    EXPECT_EQ(rt->httpStatus(), 200u);
    const QString silent = put(QStringLiteral("silent.php"), "<?php http_response_code(201);");
    ASSERT_TRUE(get(silent));
    EXPECT_EQ(rt->httpStatus(), 201u) << "headers go out at shutdown when nothing forced them";
    EXPECT_FALSE(rt->resultData().has_value()) << "a run that wrote nothing has no output";
}

TEST_F(RuntimeTest, ScriptThatCannotBeOpenedKeepsTheStatusAndHasNoOutput)
{
    const QString page = put(QStringLiteral("nf.php"), "<?php http_response_code(404); echo 'no';");
    // Leaves a status behind that no default would produce, so the next run can show that it was
    // kept.
    ASSERT_TRUE(get(page));
    ASSERT_EQ(rt->httpStatus(), 404u);

    Log::Capture log;
    // True although nothing could be opened: with only a path the missing file shows up as a log
    // line and an absent result. The same situation with a request answers false and writes a
    // page, as the next test shows.
    EXPECT_TRUE(runPathOnly(root() + QStringLiteral("/missing.php")));
    EXPECT_FALSE(rt->resultData().has_value());
    EXPECT_EQ(rt->httpStatus(), 404u);
    EXPECT_FALSE(rt->isExecuting());
    // Builds differ in how they report this. One kind logs the text in the form bridgeLine() makes
    // of it, the other logs the bare text.
    if (profile().openFailureReport == ktphp::OpenFailureReport::LogLine) {
        EXPECT_TRUE(log.lines().contains(bridgeLine(QString::fromLatin1(profile().openFailureText))))
            << log.lines().join(u'\n').toStdString();
    } else {
        EXPECT_TRUE(log.lines().contains(QString::fromLatin1(profile().openFailureText)));
    }

    // A script whose folder is gone is not looked for in whatever folder the process is in.
    put(QStringLiteral("decoy.php"), "<?php echo 'wrong file';");
    // Puts the process in the very folder that holds decoy.php. If the runtime fell back to the
    // bare file name after failing to enter the script's folder, it would find this file and print
    // "wrong file".
    ASSERT_TRUE(QDir::setCurrent(root()));
    EXPECT_TRUE(runPathOnly(root() + QStringLiteral("/no/such/folder/decoy.php")));
    EXPECT_FALSE(rt->resultData().has_value()) << output().toStdString();
}

TEST_F(RuntimeTest, MissingRequestedFileAnswersNotFound)
{
    const QString path = root() + QStringLiteral("/my folder/none.php");
    Log::Capture log;
    // The folder name has a blank, written as %20 in the URL, while the message must show the
    // plain file path. Neither headers nor error records are expected.
    EXPECT_FALSE(run(path, makeRequest(QStringLiteral("GET"), QStringLiteral("http://127.0.0.1:8080/my%20folder/none.php"))));
    EXPECT_EQ(output(), (QStringLiteral("ERROR: FILE NOT FOUND: ") + path).toUtf8());
    EXPECT_TRUE(rt->errors().isEmpty());
    EXPECT_TRUE(rt->responseHeader().isEmpty());
    EXPECT_FALSE(rt->isExecuting());
}

TEST_F(RuntimeTest, ErrorRecordsNameLineAndFileInsideTheWorkspace)
{
    const QString script = put(QStringLiteral("shop/a.php"), "<?php\n\necho $x;\nerror_log('plain message');\n");
    ASSERT_TRUE(get(script));
    const QList<KTPHPErrorRecord> errors = rt->errors();
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[0].errorMessage, QStringLiteral("PHP Warning:  Undefined variable $x in /shop/a.php on line 3"));
    EXPECT_EQ(errors[0].lineNumber, 3);
    EXPECT_EQ(errors[0].filePath, script);
    EXPECT_EQ(errors[1].errorMessage, QStringLiteral("plain message"));
    EXPECT_EQ(errors[1].lineNumber, 0);
    EXPECT_EQ(errors[1].filePath, QString());

    rt->clearErrors();
    EXPECT_TRUE(rt->errors().isEmpty());
    const QString clean = put(QStringLiteral("clean.php"), "<?php echo 1;");
    ASSERT_TRUE(get(clean));
    EXPECT_TRUE(rt->errors().isEmpty()) << "every run starts a new list";
}

TEST_F(RuntimeTest, ErrorRecordsOfAWorkspaceReachedThroughASymlink)
{
    // PHP names files by their real path; the records speak of the store path the app knows.
    const QString real = dir->path() + QStringLiteral("/real/ws");
    ASSERT_TRUE(QDir().mkpath(real));
    const QString linked = dir->path() + QStringLiteral("/linked");
    // The link is made on the folder above the workspace, so store is a path with a symlink in its
    // middle and does not itself look like a link.
    ASSERT_TRUE(QFile::link(dir->path() + QStringLiteral("/real"), linked));
    const QString store = linked + QStringLiteral("/ws");
    rt->configurePHPStorePath(store);
    ASSERT_TRUE(writeFile(store + QStringLiteral("/b.php"), "<?php\necho $y;\n"));
    ASSERT_TRUE(run(store + QStringLiteral("/b.php"), makeRequest(QStringLiteral("GET"), QStringLiteral("http://127.0.0.1:8080/b.php"))));
    const QList<KTPHPErrorRecord> errors = rt->errors();
    ASSERT_EQ(errors.size(), 1);
    // PHP reports the file below "real/ws". The message must lose that whole prefix and filePath
    // must be turned back into the "linked/ws" form; comparing against the store path as text
    // alone would match neither.
    EXPECT_EQ(errors[0].errorMessage, QStringLiteral("PHP Warning:  Undefined variable $y in /b.php on line 2"));
    EXPECT_EQ(errors[0].filePath, store + QStringLiteral("/b.php"));
    EXPECT_EQ(errors[0].lineNumber, 2);
}

// One script that ends early and what is left of the run. A null message means that no error
// record may exist. "<absent>" as output is what output() should give when the run wrote nothing
// at all.
struct FailingScript {
    const char *name;
    const char *code;
    const char *output;  // what the page shows
    const char *message; // part of the one error record
    bool failure;        // a real failure: "EXECUTE FAILER" is logged (exit() is none)
    std::uint64_t status; // 500 when the script failed before any output
};

class FailingScriptTest : public RuntimeTest, public ::testing::WithParamInterface<FailingScript> {};

TEST_P(FailingScriptTest, EndsTheRunCleanly)
{
    const FailingScript &c = GetParam();
    const QString script = put(QStringLiteral("fail.php"), c.code);
    Log::Capture log;
    // A script that fails still counts as a run that took place, so the answer is true in every
    // case here.
    EXPECT_TRUE(get(script));
    EXPECT_FALSE(rt->isExecuting());
    EXPECT_EQ(output(), QByteArray(c.output));
    const QList<KTPHPErrorRecord> errors = rt->errors();
    if (c.message) {
        // ASSERT stops the test at a wrong count, which keeps the accesses to errors[0] below from
        // reading an empty list.
        ASSERT_EQ(errors.size(), 1) << output().toStdString();
        EXPECT_TRUE(errors[0].errorMessage.contains(QLatin1StringView(c.message))) << errors[0].errorMessage.toStdString();
        EXPECT_TRUE(errors[0].errorMessage.contains(QStringLiteral(" /fail.php"))) << errors[0].errorMessage.toStdString();
        EXPECT_EQ(errors[0].filePath, script);
        EXPECT_GT(errors[0].lineNumber, 0);
    } else {
        EXPECT_TRUE(errors.isEmpty());
    }
    const bool logged = log.lines().contains(bridgeLine(QStringLiteral("EXECUTE FAILER")));
    // The line is expected only if the script really failed and this build reports failures; in
    // the other combinations it must be missing.
    EXPECT_EQ(logged, c.failure && profile().reportsExecuteFailure) << log.lines().join(u'\n').toStdString();
    EXPECT_EQ(rt->httpStatus(), c.status);

    // PHP is down and up again for the next run.
    const QString next = put(QStringLiteral("next.php"), "<?php echo 'next';");
    ASSERT_TRUE(get(next));
    EXPECT_EQ(output(), QByteArray("next"));
}

// Output decides the status: once "a" has been written the headers are out with 200, and a later
// error can't change that, while an error before any output gives 500. exit() keeps what was set,
// such as 201, and a warning before it does not make the run a failure. The 16 MiB string exceeds
// the 8M limit. The names become parts of the test names, so they must be unique and hold no
// blanks.
INSTANTIATE_TEST_SUITE_P(Scripts, FailingScriptTest, ::testing::Values(
    FailingScript{"SyntaxError", "<?php\necho 'a' +;\n", "<absent>", "PHP Parse error:  syntax error", true, 500},
    FailingScript{"FatalError", "<?php\nundefined_function();\necho 'b';\n", "<absent>", "PHP Fatal error:  Uncaught Error: Call to undefined function undefined_function()", true, 500},
    FailingScript{"FatalErrorAfterOutput", "<?php\necho 'a';\nundefined_function();\necho 'b';\n", "a", "PHP Fatal error:  Uncaught Error: Call to undefined function undefined_function()", true, 200},
    FailingScript{"UncaughtException", "<?php\nthrow new RuntimeException('boom');\n", "<absent>", "PHP Fatal error:  Uncaught RuntimeException: boom", true, 500},
    FailingScript{"UncaughtExceptionAfterOutput", "<?php\necho 'a';\nthrow new RuntimeException('boom');\n", "a", "PHP Fatal error:  Uncaught RuntimeException: boom", true, 200},
    FailingScript{"Exit", "<?php\necho 'before';\nexit(3);\necho 'after';\n", "before", nullptr, false, 200},
    FailingScript{"ExitBeforeOutput", "<?php\nhttp_response_code(201);\nexit();\n", "<absent>", nullptr, false, 201},
    FailingScript{"ExitAfterAWarning", "<?php\necho $nothing;\nexit(1);\n", "<absent>", "PHP Warning:  Undefined variable $nothing", false, 200},
    FailingScript{"MemoryLimit", "<?php\nini_set('memory_limit', '8M');\n$a = str_repeat('x', 16 * 1024 * 1024);\n", "<absent>", "PHP Fatal error:  Allowed memory size", true, 500}),
    [](const ::testing::TestParamInfo<FailingScript> &info) { return std::string(info.param.name); });

TEST_F(RuntimeTest, IniFileNextToTheScriptIsReadButErrorsStayOutOfThePage)
{
    // The 77M proves that the file was read, since the script itself sets nothing.
    // display_errors=1 is there to be overruled.
    put(QStringLiteral("site/php.ini"), "display_errors=1\nmemory_limit=77M\nerror_reporting=E_ALL\n");
    const QString script = put(QStringLiteral("site/index.php"),
                               "<?php echo ini_get('memory_limit'), '|', ini_get('display_errors'), '|'; echo $undefined; echo 'end';");
    ASSERT_TRUE(get(script));
    // A warning shown in the page would stand between the second "|" and "end"; it has to turn up
    // in the error records instead.
    EXPECT_EQ(output(), QByteArray("77M|0|end"));
    ASSERT_EQ(rt->errors().size(), 1);
    EXPECT_TRUE(rt->errors()[0].errorMessage.contains(QStringLiteral("Undefined variable $undefined")));
}

TEST_F(RuntimeTest, NoSystemIniAndTemporaryFilesInThePrivateFolder)
{
    // A session is really written and closed before the report, because realpath() gives false for
    // a file that does not exist. Both scripts below use this code, so only the ini files around
    // them make the difference.
    const QByteArray code = R"(<?php session_start(); $_SESSION['n'] = 1; session_write_close();
echo json_encode(['ini' => php_ini_loaded_file(), 'save' => session_save_path(), 'upload' => ini_get('upload_tmp_dir'),
  'temp' => sys_get_temp_dir(), 'file' => realpath(session_save_path() . '/sess_' . session_id())]);)";
    const QString tmp = home->appData() + QStringLiteral("/tmp");
    const QString plain = put(QStringLiteral("plain/s.php"), code);
    ASSERT_TRUE(get(plain));
    QJsonObject o = outputJson();
    // php_ini_loaded_file() gives false when there is none. The default of true makes a path, or a
    // missing key, fail the check as well, since neither is a boolean.
    EXPECT_EQ(o[u"ini"].toBool(true), false) << "no php.ini of the system's PHP";
    EXPECT_EQ(o[u"save"].toString(), tmp);
    EXPECT_EQ(o[u"upload"].toString(), tmp);
    EXPECT_EQ(o[u"temp"].toString(), tmp);
    // realpath() resolves symlinks, so the expected folder has to be resolved the same way before
    // the two are compared.
    EXPECT_TRUE(o[u"file"].toString().startsWith(QFileInfo(tmp).canonicalFilePath() + QStringLiteral("/sess_")))
        << o[u"file"].toString().toStdString();
    EXPECT_TRUE(rt->errors().isEmpty()) << rt->errors().value(0).errorMessage.toStdString();
    // Masks out the two read bits; neither the group nor others may read the folder that holds
    // sessions and uploads.
    EXPECT_EQ(QFile::permissions(tmp) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());

    // A php.ini beside the script still decides.
    const QString own = root() + QStringLiteral("/own/sessions");
    ASSERT_TRUE(QDir().mkpath(own));
    put(QStringLiteral("own/php.ini"), "session.save_path=\"" + own.toUtf8() + "\"\n");
    const QString withIni = put(QStringLiteral("own/s.php"), code);
    ASSERT_TRUE(get(withIni));
    o = outputJson();
    EXPECT_EQ(o[u"ini"].toString(), root() + QStringLiteral("/own/php.ini"));
    // The script's own ini file moves the session folder, while the setting it leaves alone, the
    // temporary folder, stays in the private place.
    EXPECT_EQ(o[u"save"].toString(), own);
    EXPECT_EQ(o[u"temp"].toString(), tmp);

    // PHPRC, a folder or a file, comes before the script's folder, as PHP reads it.
    put(QStringLiteral("rc/php.ini"), "upload_tmp_dir=\"" + own.toUtf8() + "\"\n");
    for (const QString &phprc : {root() + QStringLiteral("/rc"), root() + QStringLiteral("/rc/php.ini")}) {
        // The environment belongs to the whole process, so the variable is set for this one run
        // and removed before the results are checked.
        qputenv("PHPRC", QFile::encodeName(phprc));
        ASSERT_TRUE(get(withIni));
        qunsetenv("PHPRC");
        o = outputJson();
        EXPECT_EQ(o[u"ini"].toString(), root() + QStringLiteral("/rc/php.ini")) << phprc.toStdString();
        EXPECT_EQ(o[u"upload"].toString(), own) << phprc.toStdString();
        // Only one main php.ini is read. With PHPRC in charge the one in "own" is skipped, so the
        // save path falls back to the private folder, and only the upload folder points to "own".
        EXPECT_EQ(o[u"save"].toString(), tmp) << "the script's php.ini is not read then";
    }
}

TEST_F(RuntimeTest, IniOverridesOfTheBuild)
{
    // Every value is read from inside a running script, after all ini sources have been applied.
    // phpinfo() prints straight to the page, so its text is caught in a buffer and the Server API
    // cell cut out of it; that entry is null if the pattern does not match.
    const QString script = put(QStringLiteral("ini.php"), R"(<?php echo json_encode([
  'session.use_only_cookies' => ini_get('session.use_only_cookies'),
  'openssl.cafile' => ini_get('openssl.cafile'),
  'open_basedir' => ini_get('open_basedir'),
  'date.timezone' => ini_get('date.timezone'),
  'log_errors' => ini_get('log_errors'),
  'display_errors' => ini_get('display_errors'),
  'memory_limit' => ini_get('memory_limit'),
  'upload_max_filesize' => ini_get('upload_max_filesize'),
  'max_execution_time' => ini_get('max_execution_time'),
  'default_timezone' => date_default_timezone_get(),
  'sapi' => php_sapi_name(),
  'server_api' => (function () { ob_start(); phpinfo(INFO_GENERAL); return preg_match('#Server API\s*</td><td class="v">([^<]*?)\s*<#', ob_get_clean(), $m) ? $m[1] : null; })(),
  'outside' => @file_get_contents('/etc/hostname'),
]);)");
    ASSERT_TRUE(get(script));
    const QJsonObject o = outputJson();
    // Computed the way Qt answers for the current environment and compared with the fixture's
    // folder, so the paths below are known to refer to the test's own home.
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quendle");
    EXPECT_EQ(appData, home->appData());
    EXPECT_EQ(o[u"openssl.cafile"].toString(), home->appData() + QStringLiteral("/openssl.pem"));
    // Two entries joined by ":": the folder above the workspace, as absolutePath() drops the last
    // part of root(), and the private temporary folder, without which sessions and uploads would
    // be out of reach.
    EXPECT_EQ(o[u"open_basedir"].toString(), QFileInfo(root()).absolutePath() + u':' + home->appData() + QStringLiteral("/tmp"));
    EXPECT_EQ(o[u"date.timezone"].toString(), QString::fromUtf8(QTimeZone::systemTimeZoneId()));
    EXPECT_EQ(o[u"default_timezone"].toString(), QString::fromUtf8(QTimeZone::systemTimeZoneId()));
    EXPECT_EQ(o[u"session.use_only_cookies"].toString(), QStringLiteral("0"));
    EXPECT_EQ(o[u"log_errors"].toString(), QStringLiteral("1"));
    EXPECT_EQ(o[u"display_errors"].toString(), QStringLiteral("0"));
    EXPECT_EQ(o[u"max_execution_time"].toString(), QStringLiteral("0")) << "no CPU-time limit";
    EXPECT_EQ(o[u"sapi"].toString(), QStringLiteral("embed"));
    EXPECT_EQ(o[u"server_api"].toString(), QStringLiteral("Quendle embedded PHP"));
    EXPECT_FALSE(o[u"outside"].toBool()) << "files outside the workspace's folder stay closed";
    // Only a Fixed override carries its value in the table. The script has to list each such name,
    // because a key missing from the JSON reads as an empty string here.
    for (const ktphp::IniOverride &ini : profile().iniOverrides) {
        if (ini.source == ktphp::IniSource::Fixed) {
            EXPECT_EQ(o[QLatin1StringView(ini.name)].toString(), QString::fromLatin1(ini.value)) << ini.name;
        }
    }
}

TEST_F(RuntimeTest, LoadsExactlyTheExtensionListFromTheShippedScanFolder)
{
    // The environment is set when the library is loaded, pointing at this build's data.
    EXPECT_EQ(qgetenv("ZEND_DONT_UNLOAD_MODULES"), QByteArray("1"));
    // canonicalFilePath() is empty for a folder that does not exist. The assertion after it
    // matters, since every path starts with an empty string and the prefix check below would then
    // prove nothing.
    const QString scanDir = QFileInfo(QStringLiteral(QUENDLE_BUILD_DIR "/share/quendle/php/") + QString::fromLatin1(profile().version)
                                      + QStringLiteral("/conf.d")).canonicalFilePath();
    ASSERT_FALSE(scanDir.isEmpty());
    EXPECT_EQ(QString::fromUtf8(qgetenv("PHP_INI_SCAN_DIR")), scanDir);

    const QString script = put(QStringLiteral("ext.php"),
                               "<?php echo json_encode(['ext' => get_loaded_extensions(), 'scanned' => php_ini_scanned_files(), 'zend' => get_loaded_extensions(true)]);");
    ASSERT_TRUE(get(script));
    const QJsonObject withList = outputJson();
    EXPECT_TRUE(rt->errors().isEmpty()) << rt->errors().value(0).errorMessage.toStdString();
    // PHP puts a comma and a line break between the names, so each one is trimmed before its start
    // is compared.
    const QStringList scanned = withList[u"scanned"].toString().split(u',', Qt::SkipEmptyParts);
    ASSERT_FALSE(scanned.isEmpty());
    for (const QString &file : scanned)
        EXPECT_TRUE(file.trimmed().startsWith(scanDir)) << file.toStdString();
    EXPECT_TRUE(withList[u"zend"].toArray().isEmpty()) << "no Zend extension (opcache) is loaded";

    // What PHP carries without any scan folder is built in and can't be left out.
    const QByteArray saved = qgetenv("PHP_INI_SCAN_DIR");
    QTemporaryDir empty;
    // The same script runs once more with an empty scan folder, which leaves only what is compiled
    // into the library. The saved value is put back before the results are used.
    qputenv("PHP_INI_SCAN_DIR", empty.path().toUtf8());
    ASSERT_TRUE(get(script));
    qputenv("PHP_INI_SCAN_DIR", saved);
    const QJsonObject bare = outputJson();

    QSet<QString> loaded, builtIn, listed, shared;
    for (const auto &v : withList[u"ext"].toArray())
        loaded.insert(v.toString());
    for (const auto &v : bare[u"ext"].toArray())
        builtIn.insert(v.toString());
    // An entry with a module is loaded from a file of its own; the others must already be part of
    // the library.
    for (const ktphp::Extension &e : profile().extensions) {
        listed.insert(QString::fromLatin1(e.name));
        if (e.module)
            shared.insert(QString::fromLatin1(e.name));
    }
    // Here + is the union and - the difference of sets. Everything loaded is either listed or
    // built in; what remains without the built-in part must be exactly the listed shared modules,
    // so a module too many fails just as one too few.
    EXPECT_EQ(loaded, listed + builtIn);
    EXPECT_EQ(loaded - builtIn, shared) << "the scan folder loads the listed shared modules";
    EXPECT_TRUE((listed - shared).subtract(builtIn).isEmpty()) << "every listed built-in is there";
    // Built into Debian's libphp beyond the list: Core always, pcntl and sodium.
    const QSet<QString> extra = builtIn - listed;
    EXPECT_TRUE(extra.contains(QStringLiteral("Core")));
    EXPECT_TRUE((extra - QSet<QString>{QStringLiteral("Core"), QStringLiteral("pcntl"), QStringLiteral("sodium")}).isEmpty())
        << QStringList(extra.values()).join(u',').toStdString();
}

TEST_F(RuntimeTest, HeadersAndMessagesThatAreNotUTF8)
{
    // The doubled backslashes leave the escapes to PHP, which turns them into single bytes that
    // are not valid UTF-8.
    const QString script = put(QStringLiteral("bytes.php"),
                               "<?php header(\"X-Bin: a\\xffb\"); error_log(\"bad \\xfe byte\"); echo 'done';");
    ASSERT_TRUE(get(script));
    EXPECT_EQ(output(), QByteArray("done"));
    // Header values and messages are held as text, so each invalid byte becomes U+FFFD and the
    // characters around it stay. The page's own output is kept as raw bytes.
    EXPECT_TRUE(rt->responseHeader().contains({QStringLiteral("X-Bin"), QStringLiteral("a\uFFFDb")}));
    ASSERT_EQ(rt->errors().size(), 1);
    EXPECT_EQ(rt->errors()[0].errorMessage, QStringLiteral("bad \uFFFD byte"));
}

TEST_F(RuntimeTest, ObjectsOfOneLibraryShareItsState)
{
    const QString script = put(QStringLiteral("c.php"), "<?php setcookie('k', 'v'); echo 'x';");
    ASSERT_TRUE(get(script));
    // Fills the shared state first; the emptiness checked below would mean nothing if there had
    // been no cookie and no script path to lose.
    ASSERT_EQ(rt->cookieDataCache().value(QStringLiteral("k")), QStringLiteral("v"));
    ASSERT_EQ(rt->phpFilePath(), script);

    // Creating an object has an effect on the ones already there: cookies, script path and status
    // go back to their start values in the first object too.
    const std::shared_ptr<KTPHPRuntime> second = TestParser::init();
    EXPECT_NE(second.get(), rt.get());
    EXPECT_TRUE(rt->cookieDataCache().isEmpty()) << "a new object empties the library's cookie cache";
    EXPECT_EQ(rt->phpFilePath(), QString());
    EXPECT_EQ(rt->httpStatus(), 0u);
    EXPECT_EQ(rt->phpStorePath(), std::optional<QString>(root())) << "the store path stays";
    EXPECT_EQ(rt->resultData(), std::optional<QByteArray>("x")) << "and so does the output";
    // Both objects hand out the same lock, because what it has to guard is the one library behind
    // them and not a single object.
    EXPECT_EQ(&second->objectLock(), &rt->objectLock());
    EXPECT_EQ(second->className(), QStringLiteral(KTPHP_TEST_CLASS_NAME));
    EXPECT_EQ(second->phpVersion(), QString::fromLatin1(profile().version));

    rt->resetCookieCache();
    EXPECT_TRUE(second->cookieDataCache().isEmpty());
}
