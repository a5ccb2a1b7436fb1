#pragma once

#include "KTPHPRuntime.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

struct KTPHPRuntimeBuild;

// Runtime selection: holds the one active runtime object. Runtime index: 0, 1 and 2 select
// PHP 7.3, 3 selects 8.0, 4 selects 8.1 and 5 selects 8.2; an index whose runtime is not part
// of this build selects the newest runtime that is.
class KTPHPParser {
public:
    KTPHPParser() = delete;

    // The active runtime object, or nullptr (with the PANIC log line) when none is active.
    static std::shared_ptr<KTPHPRuntime> sharedParser();
    // Replaces the active runtime object by a new one for the index; an index outside 0 to 5
    // leaves none. Callers hand the workspace root to the new object afterwards.
    static void switchToPHPVersion(qint64 index);

    // The build that the index selects among builds, and the log line of the switch; nullptr
    // for an index outside 0 to 5 or when builds is empty.
    static const KTPHPRuntimeBuild *runtimeBuildForIndex(qint64 index, const std::vector<KTPHPRuntimeBuild> &builds,
                                                         QString *logLine);
};
