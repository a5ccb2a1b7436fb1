/*
 * Chooses a PHP runtime by index and holds the one object in use. switchToPHPVersion() takes the
 * old object out, asks runtimeBuildForIndex() for a build, creates the new object from it and
 * stores that for sharedParser() to hand out. Before the first switch, and between taking out and
 * storing, sharedParser() answers nullptr.
 */
#include "app/server/KTPHPParser.h"

#include "KTPHPRuntimes.h"
#include "platform/Log.h"

#include <mutex>

namespace {
struct IndexEntry {
    int tag;
    const char *version;
};
// The runtime index as the settings store it.
constexpr IndexEntry kIndexTable[] = {
    {730, "7.3"}, {730, "7.3"}, {730, "7.3"}, {800, "8.0"}, {810, "8.1"}, {820, "8.2"},
};

// Guards the pointer only. A switch destroys and creates runtimes outside it, so sharedParser()
// waits for neither.
std::mutex gSelectedParserMutex;
std::shared_ptr<KTPHPRuntime> gSelectedParser;
} // namespace

std::shared_ptr<KTPHPRuntime> KTPHPParser::sharedParser()
{
    {
        std::lock_guard lock(gSelectedParserMutex);
        if (gSelectedParser)
            return gSelectedParser;
    }
    Log::error(QStringLiteral("KTPHPParser"),
               QStringLiteral("PANIC: KTPHPParser needs to be switched to a specific runtime before sharedParser can be used!"));
    return nullptr;
}

const KTPHPRuntimeBuild *KTPHPParser::runtimeBuildForIndex(qint64 index, const std::vector<KTPHPRuntimeBuild> &builds,
                                                           QString *logLine)
{
    // A negative index turns into a huge unsigned number, so this one comparison refuses both -1
    // and 6.
    if (static_cast<quint64>(index) >= std::size(kIndexTable))
        return nullptr;
    const IndexEntry &wanted = kIndexTable[index];
    const KTPHPRuntimeBuild *newest = nullptr;
    for (const auto &build : builds) {
        if (build.tag == wanted.tag) {
            if (logLine)
                *logLine = QStringLiteral("Switching to %1").arg(QLatin1String(wanted.version));
            return &build;
        }
        // Kept in case no tag matches: with builds 730 and 820, index 4 wants 810 and gets 820.
        if (!newest || build.tag > newest->tag)
            newest = &build;
    }
    if (newest && logLine) {
        *logLine = QStringLiteral("Switching to %1 (PHP %2 is not part of this build)")
                       .arg(QLatin1String(newest->version), QLatin1String(wanted.version));
    }
    return newest;
}

void KTPHPParser::switchToPHPVersion(qint64 index)
{
    std::shared_ptr<KTPHPRuntime> previous;
    {
        std::lock_guard lock(gSelectedParserMutex);
        previous.swap(gSelectedParser);
    }
    // The old object goes before the new one is made: creating an instance re-creates its
    // library's state. A request still running on it keeps its own reference.
    previous.reset();

    QString line;
    const KTPHPRuntimeBuild *build = runtimeBuildForIndex(index, availableRuntimeBuilds(), &line);
    if (!build) {
        // An index outside the table ends without a log line; one inside it finds no build only
        // when the list is empty.
        if (static_cast<quint64>(index) < std::size(kIndexTable))
            Log::error(QStringLiteral("KTPHPParser"), QStringLiteral("No PHP runtime is part of this build"));
        return;
    }
    std::shared_ptr<KTPHPRuntime> runtime = build->create();
    {
        std::lock_guard lock(gSelectedParserMutex);
        gSelectedParser = runtime;
    }
    Log::write(line);
}
