// The preview's address building and the script run's hand-over between its tasks, with a
// runtime double whose timing the test controls (the real PHP runs in the screen tests).
#include "app/preview/KTDownloadDestination.h"
#include "app/preview/KTPreviewURL.h"
#include "app/preview/KTRuntimeLock.h"
#include "app/preview/KTScriptRun.h"
#include "app/preview/KTSessionInspectorTableViewController.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

// file is appended to the root to give the absolute path; field is the text that displayString()
// must return for it.
struct UrlCase {
    const char *file;
    const char *field;
};

TEST(KTPreviewURL, EachSegmentNamesItself)
{
    const QString root = QStringLiteral("/home/u/.local/share/Quendle/filestore");
    // Characters that would end the path are encoded (# as %23, ? as %3F), while + = & , ; ( ) !
    // stay as they are. A percent sign in a name is encoded too: /%41.php becomes /%2541.php,
    // since otherwise it would be read as /A.php. Other characters are encoded byte by byte from
    // UTF-8, so é gives %C3%A9.
    const UrlCase cases[] = {
        {"/folder/my page.php", "http://127.0.0.1:8080/folder/my%20page.php"},
        {"/a#b.php", "http://127.0.0.1:8080/a%23b.php"},
        {"/what?.php", "http://127.0.0.1:8080/what%3F.php"},
        {"/100%.php", "http://127.0.0.1:8080/100%25.php"},
        {"/caf\xc3\xa9/\xe2\x82\xac.php", "http://127.0.0.1:8080/caf%C3%A9/%E2%82%AC.php"},
        {"/a+b/x=1&y,z;(1)!.php", "http://127.0.0.1:8080/a+b/x=1&y,z;(1)!.php"},
        {"/%41.php", "http://127.0.0.1:8080/%2541.php"},
        {"/index.php", "http://127.0.0.1:8080/index.php"},
        {"", "http://127.0.0.1:8080/"},
    };
    for (const UrlCase &c : cases) {
        const std::optional<QUrl> url = KTPreviewURL::urlForFile(
            QStringLiteral("http://127.0.0.1:8080"), root + QString::fromUtf8(c.file), root);
        ASSERT_TRUE(url.has_value()) << c.file;
        EXPECT_TRUE(url->isValid()) << c.file;
        EXPECT_EQ(KTPreviewURL::displayString(*url).toStdString(), c.field) << c.file;
        // The segments come back exactly as the file names were.
        const QString decoded = url->path(QUrl::FullyDecoded);
        // The empty case is the root itself, whose URL path is "/" rather than empty; *c.file is
        // then the terminating zero.
        EXPECT_EQ(decoded, *c.file ? QString::fromUtf8(c.file) : QStringLiteral("/")) << c.file;
        // An unencoded ? or # would move the rest of the name out of the path: /a#b.php would have
        // the path /a and the fragment b.php.
        EXPECT_TRUE(url->query().isEmpty()) << c.file;
        EXPECT_TRUE(url->fragment().isEmpty()) << c.file;
    }
}

TEST(KTPreviewURL, OnlyPathsInsideTheRoot)
{
    const QString root = QStringLiteral("/w/filestore");
    EXPECT_EQ(KTPreviewURL::relativePath(QStringLiteral("/w/filestore/a/b.php"), root), QStringLiteral("/a/b.php"));
    // A slash at the end of the root changes nothing: the result still begins with exactly one.
    EXPECT_EQ(KTPreviewURL::relativePath(QStringLiteral("/w/filestore/a/b.php"), root + QLatin1Char('/')), QStringLiteral("/a/b.php"));
    EXPECT_EQ(KTPreviewURL::relativePath(root, root), QStringLiteral("/"));
    // "/w/filestore2" begins with the root's text, so a bare prefix test would accept it. The
    // match has to end at a path separator.
    EXPECT_FALSE(KTPreviewURL::relativePath(QStringLiteral("/w/filestore2/b.php"), root));
    EXPECT_FALSE(KTPreviewURL::relativePath(QStringLiteral("/w/other.php"), root));
    // This path also begins with the root, but its ".." leads to /w/x.php, so the path has to be
    // resolved before it is compared.
    EXPECT_FALSE(KTPreviewURL::relativePath(QStringLiteral("/w/filestore/../x.php"), root));
    EXPECT_FALSE(KTPreviewURL::relativePath(QString(), root));
    const QUrl script = KTPreviewURL::urlForRelativePath(QStringLiteral("http://127.0.0.1"), QStringLiteral("/s p.php"));
    EXPECT_EQ(KTPreviewURL::displayString(script), QStringLiteral("http://127.0.0.1/s%20p.php"));
    // QUrl::port() returns -1 if the URL names no port, so none was added to a base without one.
    EXPECT_EQ(script.port(), -1);
}

// A runtime whose run writes the lines it is given, one per step, and logs the messages.
class ScriptedRuntime : public KTPHPRuntime {
public:
    // lines, messages, step and cookies can't be changed safely during a run, because writing to
    // them takes no lock. Tests set them before they start one; the atomics below may change at
    // any time.
    QStringList lines;
    QStringList messages;
    std::chrono::milliseconds step{50};
    // Counts the runs that were accepted; a refused call leaves it unchanged.
    std::atomic<int> runs{0};
    std::atomic<bool> refuse{false};
    std::atomic<bool> gate{true}; // a run waits here until gate is true

    void resetCookieCache() override {}
    void clearErrors() override { std::lock_guard l(m_state); m_errors.clear(); }
    QMap<QString, QString> cookies;
    QMap<QString, QString> cookieDataCache() const override { return cookies; }
    std::optional<QByteArray> resultData() const override { std::lock_guard l(m_state); return m_output; }
    std::uint64_t httpStatus() const override { return 200; }
    std::optional<QString> phpStorePath() const override { return QStringLiteral("/"); }
    void configurePHPStorePath(const QString &) override {}
    // Claims the runtime under m_state, then releases the lock while it works so that other
    // threads can read the growing output. A refusal returns false and leaves the earlier output
    // and errors as they were, which the tests of a busy runtime and a missing script rely on.
    bool execute() override
    {
        {
            std::lock_guard l(m_state);
            if (m_executing || refuse)
                return false;
            m_executing = true;
            m_output.reset();
            m_errors.clear();
            ++runs;
        }
        while (!gate)
            std::this_thread::sleep_for(5ms);
        for (const QString &line : lines) {
            {
                std::lock_guard l(m_state);
                // No value means that nothing has been written yet, and the first line turns that
                // into a byte array. A run without lines ends with no value.
                if (!m_output)
                    m_output = QByteArray();
                m_output->append(line.toUtf8() + '\n');
            }
            // Sleeps outside the locked block, so readers get in between two lines.
            std::this_thread::sleep_for(step);
        }
        // The messages are stored and m_executing is cleared under one lock, so a reader who sees
        // that the run has ended also finds its messages.
        std::lock_guard l(m_state);
        for (const QString &m : messages)
            m_errors.append(KTPHPErrorRecord{m, 0, QString()});
        m_executing = false;
        return true;
    }
    void abort() override {}
    KTPHPHeaderLines responseHeader() const override { return {}; }
    QList<KTPHPErrorRecord> errors() const override { std::lock_guard l(m_state); return m_errors; }
    QString phpFilePath() const override { std::lock_guard l(m_state); return m_path; }
    // A missing path is stored as an empty string, so phpFilePath() can't tell the two apart.
    void setPhpFilePath(const std::optional<QString> &p) override { std::lock_guard l(m_state); m_path = p.value_or(QString()); }
    std::optional<URLRequest> urlRequest() const override { std::lock_guard l(m_state); return m_request; }
    void setUrlRequest(const std::optional<URLRequest> &r) override { std::lock_guard l(m_state); m_request = r; }
    std::optional<QUrl> requestedURL() const override { std::lock_guard l(m_state); return m_url; }
    void setRequestedURL(const std::optional<QUrl> &u) override { std::lock_guard l(m_state); m_url = u; }
    bool isExecuting() const override { std::lock_guard l(m_state); return m_executing; }
    void setIsExecuting(bool e) override { std::lock_guard l(m_state); m_executing = e; }
    QString className() const override { return QStringLiteral("ScriptedRuntime"); }
    QString phpVersion() const override { return QStringLiteral("0"); }
    // Held by callers around a whole run or page request, whereas m_state is taken briefly inside
    // single methods. execute() doesn't take this lock itself, so keeping others out is the
    // caller's part.
    std::recursive_mutex &objectLock() override { return m_objectLock; }

    void setOutput(const QByteArray &bytes) { std::lock_guard l(m_state); m_output = bytes; }
    void setErrors(const QStringList &messages)
    {
        std::lock_guard l(m_state);
        m_errors.clear();
        for (const QString &m : messages)
            m_errors.append(KTPHPErrorRecord{m, 0, QString()});
    }

private:
    // Guards the fields below except m_objectLock. It is not recursive: a method holding it must
    // not call another that takes it, such as errors(). It is mutable because the const getters
    // lock it too.
    mutable std::mutex m_state;
    std::recursive_mutex m_objectLock;
    bool m_executing = false;
    std::optional<QByteArray> m_output;
    QList<KTPHPErrorRecord> m_errors;
    QString m_path;
    std::optional<URLRequest> m_request;
    std::optional<QUrl> m_url;
};

// Collects what a run reports, in order of arrival. The callbacks share ownership, so one that
// comes late still has a valid record to write to.
struct RunRecord {
    QStringList progress;
    QStringList finals;
    bool progressAfterFinal = false;
};

// Starts a run whose callbacks write to rec. The tests give timing as two values: the interval
// between looks at the output, then the longest wait for the runtime's lock.
static std::shared_ptr<KTScriptRun> startRun(const std::shared_ptr<ScriptedRuntime> &rt, const QString &script,
                                             const std::shared_ptr<RunRecord> &rec, KTScriptRun::Timing timing)
{
    KTScriptRun::Request request{script, QUrl::fromLocalFile(script), QUrl(QStringLiteral("http://127.0.0.1/s.php"))};
    return KTScriptRun::start(
        rt, request,
        [rec](const QString &t) {
            // The flag stays set once raised, so a test can check it after the event loop has
            // settled.
            if (!rec->finals.isEmpty())
                rec->progressAfterFinal = true;
            rec->progress << t;
        },
        [rec](const QString &t) { rec->finals << t; }, timing);
}

class ScriptRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so the tests can use rt
        // without a null check.
        ASSERT_TRUE(dir.isValid());
        script = dir.filePath(QStringLiteral("s.php"));
        ASSERT_TRUE(writeFile(script, "<?php"));
        rt = std::make_shared<ScriptedRuntime>();
    }
    QTemporaryDir dir;
    QString script;
    std::shared_ptr<ScriptedRuntime> rt;
    std::shared_ptr<RunRecord> rec = std::make_shared<RunRecord>();
};

TEST_F(ScriptRunTest, OutputGrowsThenTheFinalTextWithItsMessages)
{
    rt->lines = {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"), QStringLiteral("four")};
    rt->messages = {QStringLiteral("PHP Warning:  a in s.php on line 2"), QStringLiteral("PHP Notice:  b in s.php on line 3")};
    // Four lines at 100 ms each last about 400 ms. With a look every 40 ms several fall inside the
    // run, of which the test requires three.
    rt->step = 100ms;
    auto run = startRun(rt, script, rec, {40ms, 1000ms});
    ASSERT_TRUE(waitUntil([&] { return run->isFinished(); }));
    // The final text is a newline, the output with its own last newline, then a newline, "Errors:"
    // and the messages, one to a line.
    EXPECT_EQ(rec->finals, QStringList{QStringLiteral("\none\ntwo\nthree\nfour\n\nErrors:\nPHP Warning:  a in s.php on line 2\nPHP Notice:  b in s.php on line 3")});
    ASSERT_GE(rec->progress.size(), 3);
    // Each update carries the whole output so far and not just the new part, so every one begins
    // with the first line.
    for (const QString &p : rec->progress)
        EXPECT_TRUE(p.startsWith(QStringLiteral("\none\n"))) << p.toStdString();
    EXPECT_GT(rec->progress.last().size(), rec->progress.first().size());
    // The request the script sees: the fields set under the lock, a plain GET.
    EXPECT_EQ(rt->requestedURL(), QUrl::fromLocalFile(script));
    ASSERT_TRUE(rt->urlRequest().has_value());
    EXPECT_EQ(rt->urlRequest()->httpMethod(), QStringLiteral("GET"));
    EXPECT_TRUE(rt->urlRequest()->allHTTPHeaderFields().isEmpty());
    EXPECT_EQ(rt->urlRequest()->url(), QUrl(QStringLiteral("http://127.0.0.1/s.php")));
}

TEST_F(ScriptRunTest, AQuickRunShowsOnlyItsFinalText)
{
    rt->lines = {QStringLiteral("hi")};
    rt->step = 1ms;
    auto run = startRun(rt, script, rec, {300ms, 1000ms});
    ASSERT_TRUE(waitUntil([&] { return run->isFinished(); }));
    QTest::qWait(700); // the poll task's first look comes after the run
    EXPECT_TRUE(rec->progress.isEmpty());
    // Without messages the text has no "Errors:" part: just the leading newline and the output.
    EXPECT_EQ(rec->finals, QStringList{QStringLiteral("\nhi\n")});
}

TEST_F(ScriptRunTest, NoProgressAfterTheFinalText)
{
    // Many runs that end just around a poll: whatever order the updates reach the main
    // queue in, the final text stays the last one shown.
    rt->lines = {QStringLiteral("a"), QStringLiteral("b")};
    rt->step = 10ms;
    for (int i = 0; i < 40; ++i) {
        // Each round has its own record, so an update left over from an earlier round can't be
        // counted in this one.
        auto r = std::make_shared<RunRecord>();
        // The interval runs from 5 to 11 ms (i = 0 gives 5, i = 6 gives 11, i = 7 gives 5 again)
        // against a run of about 20 ms. The looks therefore fall differently around the end of the
        // run from round to round.
        auto run = startRun(rt, script, r, {std::chrono::milliseconds(5 + i % 7), 1000ms});
        ASSERT_TRUE(waitUntil([&] { return run->isFinished(); }));
        // An update still queued when the run finishes gets this time to arrive; checking at once
        // could miss it.
        QTest::qWait(30);
        EXPECT_FALSE(r->progressAfterFinal) << i;
        ASSERT_EQ(r->finals.size(), 1);
        EXPECT_EQ(r->finals.first(), QStringLiteral("\na\nb\n"));
    }
}

TEST_F(ScriptRunTest, ABusyRuntimeIsReportedNotAnotherRunsOutput)
{
    // A page request holds the runtime's lock for longer than the run waits.
    rt->setOutput("output of the page request");
    std::atomic<bool> release{false};
    std::atomic<bool> held{false};
    // The lock is recursive and keeps out other threads only, so a thread of its own plays the
    // page request.
    std::thread page([&] {
        std::lock_guard l(rt->objectLock());
        held = true;
        while (!release)
            std::this_thread::sleep_for(5ms);
    });
    // Starting the run earlier would be a race: it could get the lock before the page request
    // does.
    while (!held)
        std::this_thread::sleep_for(1ms);
    auto run = startRun(rt, script, rec, {20ms, 200ms});
    // EXPECT and not ASSERT, because returning here would destroy a thread that is still joinable,
    // which ends the program.
    EXPECT_TRUE(waitUntil([&] { return run->isFinished(); }));
    release = true;
    page.join();
    EXPECT_EQ(rec->finals, QStringList{KTScriptRun::busyText()});
    EXPECT_TRUE(rec->progress.isEmpty());
    // The wait for the lock ran out before execute() accepted anything, so the page request's
    // output was neither replaced nor shown.
    EXPECT_EQ(rt->runs, 0);

    // The runtime refusing the run (another run under way without the lock) reads the same.
    auto rec2 = std::make_shared<RunRecord>();
    // The lock is free this time, so the refusal comes from execute() itself. The page request's
    // output is still stored and must not be passed off as this run's.
    rt->refuse = true;
    auto run2 = startRun(rt, script, rec2, {20ms, 200ms});
    EXPECT_TRUE(waitUntil([&] { return run2->isFinished(); }));
    EXPECT_EQ(rec2->finals, QStringList{KTScriptRun::busyText()});
}

TEST_F(ScriptRunTest, ARunWaitsForAShortPageRequest)
{
    rt->lines = {QStringLiteral("mine")};
    std::atomic<bool> held{false};
    std::thread page([&] {
        std::lock_guard l(rt->objectLock());
        held = true;
        // The 150 ms are well inside the 2000 ms that the run is ready to wait, so it gets its
        // turn instead of reporting a busy runtime.
        std::this_thread::sleep_for(150ms);
        // Written just before the lock is released, so this is the output the waiting run finds.
        // execute() resets it, and no update may show it before then.
        rt->setOutput("theirs");
    });
    while (!held)
        std::this_thread::sleep_for(1ms);
    auto run = startRun(rt, script, rec, {20ms, 2000ms});
    EXPECT_TRUE(waitUntil([&] { return run->isFinished(); }));
    page.join();
    EXPECT_EQ(rec->finals, QStringList{QStringLiteral("\nmine\n")});
    for (const QString &p : rec->progress)
        EXPECT_FALSE(p.contains(QStringLiteral("theirs")));
}

TEST_F(ScriptRunTest, AMissingScriptShowsWhatTheRuntimeSays)
{
    // The runtime refuses a missing file and says so in its output.
    rt->refuse = true;
    rt->setOutput("ERROR: FILE NOT FOUND: /gone.php");
    KTScriptRun::Request request{QStringLiteral("/gone.php"), QUrl::fromLocalFile(QStringLiteral("/gone.php")), QUrl()};
    auto run = KTScriptRun::start(rt, request, [](const QString &) {}, [this](const QString &t) { rec->finals << t; }, {20ms, 200ms});
    EXPECT_TRUE(waitUntil([&] { return run->isFinished(); }));
    EXPECT_EQ(rec->finals, QStringList{QStringLiteral("\nERROR: FILE NOT FOUND: /gone.php")});
}

TEST(KTRuntimeLock, WaitsForTheLockWithoutBlockingTheEventLoop)
{
    auto rt = std::make_shared<ScriptedRuntime>();
    std::atomic<bool> release{false};
    std::atomic<bool> held{false};
    std::thread run([&] {
        std::lock_guard l(rt->objectLock());
        held = true;
        while (!release)
            std::this_thread::sleep_for(2ms);
    });
    while (!held)
        std::this_thread::sleep_for(1ms);
    QObject context;
    bool done = false;
    int ticks = 0;
    QTimer ticker;
    // The ticker runs on this thread's event loop, so its count grows only while that loop isn't
    // blocked.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(5);
    KTRuntimeLock::whenFree(&context, rt, [&](KTPHPRuntime &r) {
        // Held here: another thread cannot take it.
        std::atomic<bool> got{true};
        // The probe needs a thread of its own: the lock is recursive, so try_lock() would succeed
        // on the thread that holds it. If it does get the lock it gives it back, as only that
        // thread can. got starts as true, so the check passes only after a failed attempt.
        std::thread probe([&] { got = r.objectLock().try_lock(); if (got) r.objectLock().unlock(); });
        probe.join();
        EXPECT_FALSE(got);
        done = true;
    });
    // whenFree() has returned although the lock is taken, so it doesn't wait in the call itself.
    EXPECT_FALSE(done);
    // The event loop keeps running meanwhile; on a loaded machine its timer may fire late,
    // so the ticks are waited for rather than counted in a fixed time.
    EXPECT_TRUE(waitUntil([&] { return ticks > 5; }, 10s));
    EXPECT_FALSE(done);
    release = true;
    run.join();
    EXPECT_TRUE(waitUntil([&] { return done; }));

    // A context that goes away first drops the work.
    bool dropped = true;
    {
        std::atomic<bool> held2{false};
        std::atomic<bool> release2{false};
        std::thread run2([&] {
            std::lock_guard l(rt->objectLock());
            held2 = true;
            while (!release2)
                std::this_thread::sleep_for(2ms);
        });
        while (!held2)
            std::this_thread::sleep_for(1ms);
        auto *ctx = new QObject;
        KTRuntimeLock::whenFree(ctx, rt, [&](KTPHPRuntime &) { dropped = false; });
        // The context goes while the lock is still held, so the work can't have run yet. Releasing
        // first would let either come before the other.
        delete ctx;
        release2 = true;
        run2.join();
        // Turns the event loop after the release, so that work which had not been dropped would
        // get its chance to run and fail the test.
        QTest::qWait(80);
    }
    EXPECT_TRUE(dropped);
}

TEST(KTSessionInspectorSnapshot, RowsOfBothSections)
{
    ScriptedRuntime rt;
    {
        // Section 0 has the errors and section 1 the cookies; a section beyond them gives an empty
        // title and no rows. With nothing to list, each of the two keeps one row of placeholder
        // text, which counts neither as an error nor as a button.
        const auto s = KTSessionInspectorSnapshot::take(&rt);
        EXPECT_EQ(s.numberOfSections(), 2);
        EXPECT_EQ(s.titleForHeaderInSection(0), QStringLiteral("PHP ERRORS"));
        EXPECT_EQ(s.titleForHeaderInSection(1), QStringLiteral("SESSION AND COOKIES"));
        EXPECT_EQ(s.titleForHeaderInSection(2), QString());
        EXPECT_EQ(s.numberOfRowsInSection(0), 1);
        EXPECT_EQ(s.numberOfRowsInSection(1), 1);
        EXPECT_EQ(s.numberOfRowsInSection(2), 0);
        EXPECT_EQ(s.messageAtIndexPath(0, 0), QStringLiteral("No errors."));
        EXPECT_FALSE(s.isErrorRow(0, 0));
        EXPECT_EQ(s.messageAtIndexPath(1, 0), QStringLiteral("No session content."));
        EXPECT_FALSE(s.isButtonRow(1, 0));
        EXPECT_EQ(s.heightForRowAtIndexPath(1, 0), 60);
    }
    // One line, two lines and 4000 characters: the three messages cover a plain height, a greater
    // one and the upper limit.
    rt.setErrors({QStringLiteral("first"), QStringLiteral("second\nline"), QString(4000, QLatin1Char('x'))});
    rt.cookies = {{QStringLiteral("PHPSESSID"), QStringLiteral("abc")}, {QStringLiteral("path"), QStringLiteral("/")}};
    const auto s = KTSessionInspectorSnapshot::take(&rt);
    ASSERT_EQ(s.numberOfRowsInSection(0), 3);
    EXPECT_EQ(s.messageAtIndexPath(0, 0), QStringLiteral("first"));
    EXPECT_EQ(s.messageAtIndexPath(0, 1), QStringLiteral("second\nline"));
    for (int row = 0; row < 3; ++row)
        EXPECT_TRUE(s.isErrorRow(0, row));
    // No exact height is expected for a short text; it is only compared with 35 and with the
    // two-line row.
    const int one = s.heightForRowAtIndexPath(0, 0);
    EXPECT_GT(one, 35);
    EXPECT_GT(s.heightForRowAtIndexPath(0, 1), one); // two lines
    EXPECT_EQ(s.heightForRowAtIndexPath(0, 2), 1035); // never taller
    // Two cookies give three rows, because the button takes row 0 and pushes each cookie down by
    // one.
    ASSERT_EQ(s.numberOfRowsInSection(1), 3);
    EXPECT_TRUE(s.isButtonRow(1, 0));
    EXPECT_EQ(s.heightForRowAtIndexPath(1, 0), 60);
    // QMap sorts by key, and capitals come before small letters, so PHPSESSID precedes path
    // whatever the order of insertion.
    EXPECT_EQ(s.messageAtIndexPath(1, 1), QStringLiteral("Key: PHPSESSID\nValue: abc"));
    EXPECT_EQ(s.messageAtIndexPath(1, 2), QStringLiteral("Key: path\nValue: /"));
    // The rows are 0 to 2, so row 3 lies past the end and gives an empty text.
    EXPECT_EQ(s.messageAtIndexPath(1, 3), QString());
    // A null runtime is accepted and gives the placeholder row, as a runtime without errors does.
    EXPECT_EQ(KTSessionInspectorSnapshot::take(nullptr).numberOfRowsInSection(0), 1);
}

struct SuggestionCase {
    const char *suggested;
    const char *name; // nullptr: refused
};

TEST(KTDownloadDestination, OnlyTheLastPartOfASuggestedNameIsKept)
{
    const SuggestionCase cases[] = {
        {"report.csv", "report.csv"},
        {"../../evil.php", "evil.php"},
        {"/etc/passwd", "passwd"},
        {"a/b/c.txt", "c.txt"},
        {"..\\..\\win.ini", "win.ini"},
        {"my report (1).csv", "my report (1).csv"},
        {"", nullptr},
        {".", nullptr},
        {"..", nullptr},
        {"folder/", nullptr},
        {"a/..", nullptr},
    };
    for (const SuggestionCase &c : cases) {
        QString name, error;
        const bool ok = KTDownloadDestination::fileNameFromSuggestion(QString::fromUtf8(c.suggested), &name, &error);
        if (c.name) {
            EXPECT_TRUE(ok) << c.suggested;
            EXPECT_EQ(name, QString::fromUtf8(c.name)) << c.suggested;
        } else {
            EXPECT_FALSE(ok) << c.suggested;
            // A refusal has to come with a text that can be shown.
            EXPECT_FALSE(error.isEmpty()) << c.suggested;
        }
    }
}

TEST(KTDownloadDestination, AnExistingItemIsNeverReplaced)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    for (const char *taken : {"report.csv", "report 2.csv", "README", ".htaccess", "docs", "pack.tar.gz"})
        ASSERT_TRUE(writeFile(folder + QLatin1Char('/') + QString::fromUtf8(taken), "x"));
    // The target is never created. QFileInfo::exists() follows links and reports false here, so a
    // check by that alone would call the name free.
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/nowhere"), folder + QStringLiteral("/dangling.txt")));
    // The number goes before the last suffix only, hence "pack.tar 1.gz". A leading dot doesn't
    // begin a suffix, so .htaccess gets its number at the end.
    const struct {
        const char *name, *free;
    } cases[] = {
        {"new.csv", "new.csv"},
        {"report.csv", "report 1.csv"}, // gaps are filled first
        {"README", "README 1"},
        {".htaccess", ".htaccess 1"},
        {"docs", "docs 1"},
        {"pack.tar.gz", "pack.tar 1.gz"},
        {"dangling.txt", "dangling 1.txt"}, // a link that leads nowhere is an item too
    };
    for (const auto &c : cases)
        EXPECT_EQ(KTDownloadDestination::firstFreeName(folder, QString::fromUtf8(c.name)), QString::fromUtf8(c.free)) << c.name;
}

TEST(KTDownloadDestination, ADownloadGoesNextToThePageThatOfferedIt)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/filestore");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/shop/files")));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/shop/index.php"), "<?php"));
    const QUrl none;
    const QUrl zip(QStringLiteral("http://127.0.0.1:8080/shop/files/pack.zip"));
    // The page's folder comes first, and localhost counts as the same server as 127.0.0.1. Without
    // a page, or with about:blank, the folder comes from the download's own URL, which for the zip
    // is shop/files. The last four pages climb out, name a missing folder or belong elsewhere; as
    // they have no download URL either, the root is used.
    const struct {
        QUrl page, download;
        QString folder;
    } cases[] = {
        {QUrl(QStringLiteral("http://127.0.0.1:8080/shop/index.php?x=1")), zip, root + QStringLiteral("/shop")},
        {QUrl(QStringLiteral("http://localhost:8080/shop/")), zip, root + QStringLiteral("/shop")},
        {QUrl(QStringLiteral("http://127.0.0.1:8080/shop")), zip, root + QStringLiteral("/shop")}, // the folder's index.php
        {none, QUrl(QStringLiteral("http://127.0.0.1:8080/shop/export.php")), root + QStringLiteral("/shop")},
        {QUrl(QStringLiteral("about:blank")), zip, root + QStringLiteral("/shop/files")},
        {QUrl(QStringLiteral("http://127.0.0.1:8080/../../etc/x.php")), none, root},
        {QUrl(QStringLiteral("http://127.0.0.1:8080/gone/page.php")), none, root},
        {QUrl(QStringLiteral("https://example.com/shop/index.php")), none, root},
        {QUrl(QStringLiteral("file:///home/u/page.html")), none, root},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KTDownloadDestination::folderForDownload(c.page, c.download, root), c.folder) << c.page.toString().toStdString();

    QString path, error;
    // Joins the three rules: the page gives shop/, "../../index.php" is cut to "index.php", and as
    // that name is taken there the result is "index 1.php".
    ASSERT_TRUE(KTDownloadDestination::destinationPath(cases[0].page, zip, root, QStringLiteral("../../index.php"), &path, &error));
    EXPECT_EQ(path, root + QStringLiteral("/shop/index 1.php"));
    EXPECT_FALSE(KTDownloadDestination::destinationPath(cases[0].page, zip, root, QStringLiteral(".."), &path, &error));
    EXPECT_FALSE(error.isEmpty());
}
