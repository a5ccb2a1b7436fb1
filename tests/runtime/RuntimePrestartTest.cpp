// A module started ahead of its run: used only while what its start-up read is unchanged,
// and then indistinguishable from one started for the run.

#include "RuntimeTestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <functional>
#include <thread>

namespace {

// The printed precision tells which ini file the module read when it started. With no file setting
// it, PHP's default of 14 shows.
const char kShowIni[] = "<?php echo ini_get('precision');";

// Rewrites a file in place (same inode) and sets its modification time.
void rewrite(const QString &path, const QByteArray &bytes, const QDateTime &modified)
{
    // A failed assertion here only leaves this function; the calling test carries on.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
    ASSERT_TRUE(f.flush()); // a later flush would set the time anew
    ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
}

} // namespace

// Adds the parking step to the runs of RuntimeTest: after runAndPrestart a started module waits,
// and the next get() either uses it or discards it.
class RuntimePrestartTest : public RuntimeTest {
protected:
    // A run as the PHP thread makes it: answer, shut down, start the next module.
    QByteArray runAndPrestart(const QString &script)
    {
        // The request, script and URL have to be in place before the run, which reads them.
        rt->setUrlRequest(makeRequest(QStringLiteral("GET"), QStringLiteral("http://127.0.0.1:8080/x.php")));
        rt->setPhpFilePath(script);
        rt->setRequestedURL(QUrl::fromLocalFile(script));
        // This is an EXPECT because the function returns a value, and a fatal assertion works only
        // in functions returning void.
        EXPECT_TRUE(rt->executeAnsweringFirst());
        // Taken before the shut-down and the next start-up, so that it is this run's output and
        // nothing later.
        const QByteArray out = output();
        rt->finishRun();
        rt->prestart();
        return out;
    }
};

TEST_F(RuntimePrestartTest, ParkedModuleIsDiscardedWhenWhatItsStartUpReadChanges)
{
    // One way for a parked module to go stale. The script name is relative to the root, and the
    // expected text is what a freshly started module would print.
    struct Case {
        const char *name;
        std::function<void()> before; // files in place for the first run
        std::function<void()> change; // made while the module is parked
        const char *nextScript;                            // the run that follows
        QByteArray expected;
    };
    // Far enough ahead to differ from the time the file got when it was first written. The edited
    // files keep their size, so the time alone gives the change away.
    const QDateTime later = QDateTime::currentDateTime().addSecs(5);
    // In each row the expected precision differs from the 11 the parked module may have read, so a
    // stale module shows in the output. Without a php.ini the value is 14, and php-embed.ini is
    // preferred over php.ini, which gives 15.
    const std::vector<Case> cases = {
        {"php.ini edited, same size, new time",
         [this] { put(QStringLiteral("a/php.ini"), "precision=11\n"); },
         [this, later] { rewrite(root() + QStringLiteral("/a/php.ini"), "precision=12\n", later); },
         "a/show.php", "12"},
        {"php.ini removed",
         [this] { put(QStringLiteral("a/php.ini"), "precision=11\n"); },
         [this] { ASSERT_TRUE(QFile::remove(root() + QStringLiteral("/a/php.ini"))); },
         "a/show.php", "14"},
        {"php.ini added", [] {},
         [this] { put(QStringLiteral("a/php.ini"), "precision=13\n"); }, "a/show.php", "13"},
        {"php-embed.ini appears",
         [this] { put(QStringLiteral("a/php.ini"), "precision=11\n"); },
         [this] { put(QStringLiteral("a/php-embed.ini"), "precision=15\n"); }, "a/show.php", "15"},
        {"next script in another folder",
         [this] {
             // No file changes here. The module was started for folder a, and a script in folder b
             // needs the php.ini next to it, so 12 is expected.
             put(QStringLiteral("a/php.ini"), "precision=11\n");
             put(QStringLiteral("b/php.ini"), "precision=12\n");
             put(QStringLiteral("b/show.php"), kShowIni);
         },
         [] {}, "b/show.php", "12"},
        // The scan folder is listed when a module starts; a parked one is checked by the
        // folder's own stamp.
        {"ini added to the scan folder",
         [this] {
             // Files in the scan folder are read in name order, so 20-b.ini comes last and its 16
             // replaces the 11.
             put(QStringLiteral("scan/10-a.ini"), "precision=11\n");
             qputenv("PHP_INI_SCAN_DIR", QFile::encodeName(root() + QStringLiteral("/scan")));
         },
         [this] { put(QStringLiteral("scan/20-b.ini"), "precision=16\n"); }, "a/show.php", "16"},
        {"ini of the scan folder edited, same size, new time",
         [this] {
             // Rewriting a file in place leaves the folder's own time alone, so the folder's stamp
             // can't reveal this edit; the stamps of the files in it have to be compared too.
             put(QStringLiteral("scan/10-a.ini"), "precision=11\n");
             qputenv("PHP_INI_SCAN_DIR", QFile::encodeName(root() + QStringLiteral("/scan")));
         },
         [this, later] { rewrite(root() + QStringLiteral("/scan/10-a.ini"), "precision=17\n", later); },
         "a/show.php", "17"},
        {"another scan folder",
         [this] {
             // Both folders exist before the first run and stay untouched. Only the variable
             // changes, so its value is part of what a parked module depends on.
             put(QStringLiteral("scan/10-a.ini"), "precision=11\n");
             put(QStringLiteral("scan2/10-a.ini"), "precision=18\n");
             qputenv("PHP_INI_SCAN_DIR", QFile::encodeName(root() + QStringLiteral("/scan")));
         },
         [this] { qputenv("PHP_INI_SCAN_DIR", QFile::encodeName(root() + QStringLiteral("/scan2"))); },
         "a/show.php", "18"},
    };
    // The variable belongs to the whole process, so the original is kept, put back before each row
    // and restored at the end.
    const QByteArray shippedScanDir = qgetenv("PHP_INI_SCAN_DIR");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qputenv("PHP_INI_SCAN_DIR", shippedScanDir);
        // Clears the previous row's ini files, which would otherwise decide this row's precision.
        ASSERT_TRUE(QDir(root()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(root()));
        const QString first = put(QStringLiteral("a/show.php"), kShowIni);
        c.before();
        runAndPrestart(first);
        c.change();
        const QString next = root() + QLatin1Char('/') + QLatin1String(c.nextScript);
        // The first run after the change meets the parked module. It leaves none behind, so the
        // second run starts its own, and both must print the same.
        ASSERT_TRUE(get(next));
        const QByteArray ahead = output();
        EXPECT_EQ(ahead, c.expected);
        // The same run with a module started for it.
        ASSERT_TRUE(get(next));
        EXPECT_EQ(output(), ahead);
    }
    qputenv("PHP_INI_SCAN_DIR", shippedScanDir);
}

TEST_F(RuntimePrestartTest, ParkedModuleIsUsedWhileNothingItReadChanged)
{
    const QString ini = put(QStringLiteral("php.ini"), "precision=11\n");
    const QString script = put(QStringLiteral("show.php"), kShowIni);
    // A time that survives the round trip through QDateTime's milliseconds.
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 60);
    rewrite(ini, "precision=11\n", modified);
    runAndPrestart(script);
    // Changed behind the module's back: same inode, size and time, so the parked module stays.
    rewrite(ini, "precision=12\n", modified);
    // The file now says 12, so an 11 can only come from the module that was started before the
    // rewrite.
    ASSERT_TRUE(get(script));
    EXPECT_EQ(output(), QByteArray("11"));
    ASSERT_TRUE(get(script));
    EXPECT_EQ(output(), QByteArray("12")) << "a run without a parked module reads the file anew";
}

TEST_F(RuntimePrestartTest, WhatTheStartUpReportedGoesToTheRunThatUsesTheModule)
{
    // Logging brings the warning into the run's error records, while display_startup_errors=0
    // keeps it out of the output, which must be exactly "ok".
    put(QStringLiteral("php.ini"), "log_errors=1\ndisplay_startup_errors=0\nextension=quendle_no_such_extension\n");
    const QString script = put(QStringLiteral("ok.php"), "<?php echo 'ok';");
    auto startUpWarnings = [this] {
        // Counts instead of just looking, so that a warning delivered twice fails the test as well
        // as a lost one.
        int n = 0;
        for (const KTPHPErrorRecord &e : rt->errors())
            n += e.errorMessage.contains(QLatin1String("quendle_no_such_extension"));
        return n;
    };
    ASSERT_TRUE(get(script));
    ASSERT_EQ(startUpWarnings(), 1) << "the start-up names the missing extension";

    // This call starts PHP again and so raises the warning again. That one has to wait for the
    // next run, where it is expected once.
    runAndPrestart(script);
    EXPECT_EQ(startUpWarnings(), 1) << "the finished run's list gets nothing of the next start-up";
    ASSERT_TRUE(get(script));
    EXPECT_EQ(output(), QByteArray("ok"));
    EXPECT_EQ(startUpWarnings(), 1);
}

TEST_F(RuntimePrestartTest, RequestTimeIsTheRunsOwn)
{
    const QString script = put(QStringLiteral("time.php"), "<?php printf('%.3f', $_SERVER['REQUEST_TIME_FLOAT']);");
    runAndPrestart(script);
    // The parked module is now at least 0.3 seconds old, so a request time taken at its start-up
    // would fall well short of "before". The 0.002 allows for rounding to milliseconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double before = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    ASSERT_TRUE(get(script));
    EXPECT_GE(output().toDouble(), before - 0.002) << output().toStdString();
}

TEST_F(RuntimePrestartTest, StopWhileAModuleIsParkedLeavesTheNextRunAlone)
{
    // The loop gives a stop left over from before the run a chance to take effect before "ok" is
    // printed.
    const QString script = put(QStringLiteral("ok.php"), "<?php for ($i = 0; $i < 100000; $i++) {} echo 'ok';");
    runAndPrestart(script);
    EXPECT_FALSE(rt->isExecuting()) << "a parked module is no run under way";
    // No run is under way, so this must have no effect, neither now nor as a pending stop for the
    // run that follows.
    rt->abort();
    ASSERT_TRUE(get(script));
    EXPECT_EQ(output(), QByteArray("ok"));
    EXPECT_TRUE(rt->errors().isEmpty()) << rt->errors().value(0).errorMessage.toStdString();
}
