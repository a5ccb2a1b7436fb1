// The per-build tables of all four runtime builds, and the conf.d each one ships.

#include "KTPHPBuildProfile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QStringList>

using namespace ktphp;

namespace {

// Keeps the table's order, which the tests compare by position.
QStringList iniNames(const BuildProfile &p)
{
    QStringList names;
    for (const IniOverride &o : p.iniOverrides)
        names << QString::fromLatin1(o.name);
    return names;
}

// Reads the module names from the ini file shipped for this build's version, in file order.
// Anything besides extension lines, comments and blank lines fails the test.
QStringList shippedModules(const BuildProfile &p)
{
    QStringList modules;
    QFile f(QStringLiteral(QUENDLE_RUNTIME_DATA "/%1/conf.d/20-quendle-extensions.ini").arg(QLatin1StringView(p.version)));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
    for (const QByteArray &line : f.readAll().split('\n')) {
        // "extension=" is 10 characters long, so mid(10) leaves the module: "extension=pdo" gives
        // "pdo".
        if (line.startsWith("extension="))
            modules << QString::fromLatin1(line.mid(10).trimmed());
        else
            EXPECT_TRUE(line.isEmpty() || line.startsWith(';')) << line.toStdString();
    }
    return modules;
}

} // namespace

class BuildProfileTest : public ::testing::TestWithParam<int> {
protected:
    // Dereferences without a check, so the parameter must be a tag that buildProfile knows; it
    // returns null for others.
    const BuildProfile &p() const { return *buildProfile(GetParam()); }
};

TEST_P(BuildProfileTest, NamesTheBuild)
{
    // Has to be a fatal check, since p() below would follow a null pointer.
    ASSERT_NE(buildProfile(GetParam()), nullptr);
    const QString tag = QString::number(GetParam());
    EXPECT_EQ(QString::fromLatin1(p().className), QStringLiteral("KTPHP%1Parser").arg(tag));
    // The first two digits of the tag make the version: 820 gives "8.2".
    EXPECT_EQ(QString::fromLatin1(p().version), QStringLiteral("%1.%2").arg(tag[0]).arg(tag[1]));
    // The open failure names the build's own class; where it goes raw, it is 36 bytes.
    EXPECT_TRUE(QString::fromLatin1(p().openFailureText).startsWith(QString::fromLatin1(p().className) + QStringLiteral(": ")));
    if (p().openFailureReport == OpenFailureReport::RawStderr) {
        // strlen leaves out the terminating zero, so these are the bytes of the text alone.
        EXPECT_EQ(std::strlen(p().openFailureText), 36u);
    }
}

TEST_P(BuildProfileTest, IniOverridesKeepTheirOrder)
{
    const QStringList names = iniNames(p());
    const QStringList common = {QStringLiteral("session.use_only_cookies"), QStringLiteral("openssl.cafile"),
                                QStringLiteral("open_basedir"), QStringLiteral("date.timezone"),
                                QStringLiteral("log_errors"), QStringLiteral("display_errors")};
    // The two limits are in the 7.3 table only. With them taken out, the remaining names must
    // match the common list in the same order for each build.
    QStringList withoutLimits = names;
    withoutLimits.removeAll(QStringLiteral("upload_max_filesize"));
    withoutLimits.removeAll(QStringLiteral("memory_limit"));
    EXPECT_EQ(withoutLimits, common);
    EXPECT_EQ(names.last(), QStringLiteral("display_errors")) << "nothing may turn it back on";
    // A fixed override carries its value in the table; one from another source must leave it null.
    for (const IniOverride &o : p().iniOverrides)
        EXPECT_EQ(o.source == IniSource::Fixed, o.value != nullptr) << o.name;
}

TEST_P(BuildProfileTest, ShippedScanFolderLoadsTheTablesModulesInDependencyOrder)
{
    QStringList modules;
    // An extension without a module name is built in and has no line in the ini file, so it is
    // skipped.
    for (const Extension &e : p().extensions) {
        if (e.module)
            modules << QString::fromLatin1(e.module);
    }
    const QStringList shipped = shippedModules(p());
    // Compares order as well as content, so a change to the table has to be made in the shipped
    // file at the same place.
    EXPECT_EQ(shipped, modules);
    auto before = [&](const char *need, const char *user) {
        EXPECT_LT(shipped.indexOf(QLatin1StringView(need)), shipped.indexOf(QLatin1StringView(user))) << need << " before " << user;
    };
    // PHP loads extensions in the order of the file, and a module that needs another one has to
    // come after it. These pairs name both sides, such as mysqlnd and the two modules that use it.
    before("mysqlnd", "mysqli");
    before("mysqlnd", "pdo_mysql");
    before("pdo", "pdo_mysql");
    before("pdo", "pdo_sqlite");
    before("xml", "soap");
    before("dom", "xmlreader");
}

INSTANTIATE_TEST_SUITE_P(Builds, BuildProfileTest, ::testing::Values(820, 810, 800, 730));

TEST(BuildProfiles, DifferOnlyWhereTheBuildsDo)
{
    const BuildProfile &b82 = *buildProfile(820), &b81 = *buildProfile(810), &b80 = *buildProfile(800), &b73 = *buildProfile(730);
    // A tag with no build gives null, not the nearest profile.
    EXPECT_EQ(buildProfile(740), nullptr);

    // A set compares the names without regard to order, but it also swallows duplicates. That's
    // why the sizes are compared with the tables further down.
    auto names = [](const BuildProfile &p) {
        QSet<QString> s;
        for (const Extension &e : p.extensions)
            s.insert(QString::fromLatin1(e.name));
        return s;
    };
    const QSet<QString> list = {
        "date", "libxml", "openssl", "pcre", "sqlite3", "zlib", "calendar", "ctype", "curl", "dom", "exif", "fileinfo",
        "filter", "ftp", "gd", "hash", "json", "mbstring", "mysqlnd", "mysqli", "standard", "SPL", "PDO", "pdo_mysql",
        "pdo_sqlite", "Phar", "posix", "Reflection", "session", "SimpleXML", "soap", "tokenizer", "xml", "xmlreader",
        "xmlwriter", "zip"};
    // The random extension is new in PHP 8.2, so it appears in this build alone.
    EXPECT_EQ(names(b82), list + QSet<QString>{QStringLiteral("random")});
    EXPECT_EQ(names(b81), list);
    EXPECT_EQ(names(b80), list);
    EXPECT_EQ(names(b73), list);
    for (const BuildProfile *p : {&b82, &b81, &b80, &b73})
        EXPECT_EQ(names(*p).size(), static_cast<qsizetype>(p->extensions.size())) << p->version << ": no duplicates";

    // 8.1 and 8.2 open the script by its name in its folder, 8.0 and 7.3 by its absolute path.
    EXPECT_FALSE(b82.scriptByAbsolutePath);
    EXPECT_FALSE(b81.scriptByAbsolutePath);
    EXPECT_TRUE(b80.scriptByAbsolutePath);
    EXPECT_TRUE(b73.scriptByAbsolutePath);
    EXPECT_EQ(b82.openFailureReport, OpenFailureReport::LogLine);
    EXPECT_EQ(b81.openFailureReport, OpenFailureReport::LogLine);
    EXPECT_EQ(b80.openFailureReport, OpenFailureReport::RawStderr);
    EXPECT_EQ(b73.openFailureReport, OpenFailureReport::RawStderr);

    // The texts are compared exactly: 8.2 and 8.1 differ only in the first letter.
    EXPECT_STREQ(b82.startupFailedText, "Startup failed.");
    EXPECT_STREQ(b81.startupFailedText, "startup failed.");
    EXPECT_STREQ(b80.startupFailedText, "startup failed.");
    EXPECT_STREQ(b73.startupFailedText, "REQUEST STARTUP FAILED.");

    // Only 7.3 sets the ini overrides before the request start-up, raises the limits, leaves
    // request_uri unset, keeps quiet about a failed script and shows a 32-bit read count.
    for (const BuildProfile *p : {&b82, &b81, &b80}) {
        EXPECT_FALSE(p->iniBeforeRequestStartup);
        // Six is the common list without the two limits.
        EXPECT_EQ(p->iniOverrides.size(), 6u);
        EXPECT_TRUE(p->setsRequestURI);
        EXPECT_TRUE(p->reportsExecuteFailure);
        EXPECT_FALSE(p->streamErrorCount32Bit);
    }
    EXPECT_TRUE(b73.iniBeforeRequestStartup);
    EXPECT_FALSE(b73.setsRequestURI);
    EXPECT_FALSE(b73.reportsExecuteFailure);
    EXPECT_TRUE(b73.streamErrorCount32Bit);
    // The limits sit after openssl.cafile and before open_basedir. Pinning the positions first
    // means that the entries 2 and 3 read below are these two.
    EXPECT_EQ(iniNames(b73).indexOf(QStringLiteral("upload_max_filesize")), 2);
    EXPECT_EQ(iniNames(b73).indexOf(QStringLiteral("memory_limit")), 3);
    EXPECT_STREQ(b73.iniOverrides[2].value, "100M");
    EXPECT_STREQ(b73.iniOverrides[3].value, "1G");

    // json is built into PHP 8 and a module of its own in the 7.3 packaging.
    auto module = [](const BuildProfile &p, const char *name) -> const char * {
        // Null means built in, so an extension that isn't in the table gets the word "missing";
        // otherwise a lost json entry would pass for a built-in one.
        for (const Extension &e : p.extensions) {
            if (std::strcmp(e.name, name) == 0)
                return e.module;
        }
        return "missing";
    };
    EXPECT_EQ(module(b82, "json"), nullptr);
    EXPECT_STREQ(module(b73, "json"), "json");
}
