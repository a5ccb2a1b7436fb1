#pragma once

#include "runtime/include/KTPHPRuntime.h"

#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// One "Run as Script": a poll task and a run task on the global background queue. The run
// task holds the runtime object's lock from setting the request fields to reading the
// results, so no page request of the local server can slip in between, and has PHP run on the
// runtime library's own thread; the poll task shows the output so far once a second while this
// run (and no other) is under way.
class KTScriptRun : public std::enable_shared_from_this<KTScriptRun> {
public:
    struct Request {
        QString scriptPath;  // absolute path of the script
        QUrl requestedURL;   // file URL of the script (with the query), as execute() wants it
        QUrl requestURL;     // the address the script sees as its GET request
    };
    using Update = std::function<void(const QString &text)>;

    struct Timing {
        std::chrono::milliseconds pollInterval{1000};
        // How long the run waits for a page request to release the runtime before it reports
        // the runtime busy.
        std::chrono::milliseconds lockWait{3000};
    };

    // progress and finished are called on the main thread; finished once, progress never
    // after it. The tasks keep the run alive until they end.
    static std::shared_ptr<KTScriptRun> start(std::shared_ptr<KTPHPRuntime> runtime, Request request,
                                              Update progress, Update finished, Timing timing);
    static std::shared_ptr<KTScriptRun> start(std::shared_ptr<KTPHPRuntime> runtime, Request request,
                                              Update progress, Update finished)
    {
        return start(std::move(runtime), std::move(request), std::move(progress), std::move(finished), Timing());
    }

    bool isFinished() const { return m_finalDelivered; } // main thread

    // Ends the run if it is still going (any thread): PHP stops the script as its own time
    // limit would, and the run finishes through its normal path, the error in the list. A
    // run that has not started yet does not start.
    void stop();

    // "\n" and the output decoded as UTF-8 (nothing when there is no output).
    static QString outputText(const std::optional<QByteArray> &output);
    // The output text, then "\nErrors:\n" and one message a line when PHP logged any.
    static QString finalText(const std::optional<QByteArray> &output, const QList<KTPHPErrorRecord> &errors);
    static QString busyText();

private:
    enum Phase { Waiting, Running, Done };

    KTScriptRun(std::shared_ptr<KTPHPRuntime> runtime, Request request, Update progress, Update finished, Timing timing);
    void poll();
    void run();
    void deliverProgress();
    void deliverFinal(const QString &text);

    const std::shared_ptr<KTPHPRuntime> m_runtime;
    const Request m_request;
    const Update m_progress;
    const Update m_finished;
    const Timing m_timing;
    std::atomic<int> m_phase{Waiting};
    std::atomic<bool> m_stopped{false};
    bool m_finalDelivered = false; // main thread only
};
