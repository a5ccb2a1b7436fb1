#include "app/preview/KTScriptRun.h"

#include "app/server/KTPHPRunner.h"
#include "platform/Dispatch.h"
#include "platform/URLRequest.h"

#include <QFileInfo>
#include <QStringList>

#include <thread>

KTScriptRun::KTScriptRun(std::shared_ptr<KTPHPRuntime> runtime, Request request, Update progress, Update finished, Timing timing)
    : m_runtime(std::move(runtime)), m_request(std::move(request)), m_progress(std::move(progress)),
      m_finished(std::move(finished)), m_timing(timing)
{
}

std::shared_ptr<KTScriptRun> KTScriptRun::start(std::shared_ptr<KTPHPRuntime> runtime, Request request,
                                                Update progress, Update finished, Timing timing)
{
    std::shared_ptr<KTScriptRun> self(new KTScriptRun(std::move(runtime), std::move(request),
                                                      std::move(progress), std::move(finished), timing));
    // The poll task first: its first sleep lets the run start before it looks.
    Dispatch::global([self] { self->poll(); });
    Dispatch::global([self] { self->run(); });
    return self;
}

QString KTScriptRun::outputText(const std::optional<QByteArray> &output)
{
    return QStringLiteral("\n") + (output ? QString::fromUtf8(*output) : QString());
}

QString KTScriptRun::finalText(const std::optional<QByteArray> &output, const QList<KTPHPErrorRecord> &errors)
{
    QString text = outputText(output);
    if (!errors.isEmpty()) {
        QStringList messages;
        for (const KTPHPErrorRecord &e : errors)
            messages << e.errorMessage;
        text += QStringLiteral("\nErrors:\n") + messages.join(QLatin1Char('\n'));
    }
    return text;
}

QString KTScriptRun::busyText()
{
    return QStringLiteral("\nThe PHP runtime is busy with another run. Try again when it has finished.");
}

void KTScriptRun::poll()
{
    for (;;) {
        std::this_thread::sleep_for(m_timing.pollInterval);
        const int phase = m_phase.load();
        if (phase == Done)
            return;
        if (phase == Running && m_runtime->isExecuting()) {
            auto self = shared_from_this();
            Dispatch::main([self] { self->deliverProgress(); });
        }
    }
}

void KTScriptRun::deliverProgress()
{
    // The output counts only when it was read while this run held the runtime: Running
    // before and after the read, and Done is set before the lock is let go.
    if (m_finalDelivered || m_phase.load() != Running || !m_runtime->isExecuting())
        return;
    const std::optional<QByteArray> output = m_runtime->resultData();
    if (m_phase.load() != Running)
        return;
    m_progress(outputText(output));
}

void KTScriptRun::deliverFinal(const QString &text)
{
    auto self = shared_from_this();
    Dispatch::main([self, text] {
        self->m_finalDelivered = true;
        self->m_finished(text);
    });
}

void KTScriptRun::stop()
{
    m_stopped = true;
    // Only while this run holds the runtime: abort() would end anybody's run.
    if (m_phase.load() == Running)
        m_runtime->abort();
}

void KTScriptRun::run()
{
    KTPHPRunner runner(m_runtime);
    if (runner.lock([this] { return m_stopped.load(); }, m_timing.lockWait) != KTPHPRunner::Entry::Entered) {
        m_phase = Done;
        deliverFinal(m_stopped ? QStringLiteral("\n") : busyText());
        return;
    }
    // A run that someone started without the lock.
    if (m_runtime->isExecuting()) {
        m_phase = Done;
        runner.unlock();
        deliverFinal(busyText());
        return;
    }

    m_phase = Running;
    if (m_stopped) { // stopped before it began: it does not begin
        m_phase = Done;
        runner.unlock();
        deliverFinal(QStringLiteral("\n"));
        return;
    }

    QString text;
    try {
        // GET, no fields, no body
        const bool ran = runner.run(m_request.scriptPath, m_request.requestedURL, URLRequest(m_request.requestURL));
        // execute() refuses without touching the output when another run is under way; a
        // missing script is refused too, but then the output says so.
        if (!ran && QFileInfo::exists(m_request.requestedURL.toLocalFile()))
            text = busyText();
        else
            text = finalText(runner.resultData(), runner.errors());
    } catch (const KTPHPNamedFailure &failure) {
        text = QStringLiteral("\n") + failure.name() + QStringLiteral(": ") + failure.reason();
    } catch (const std::exception &failure) {
        text = QStringLiteral("\n") + QString::fromUtf8(failure.what());
    }
    m_phase = Done;
    runner.unlock();
    deliverFinal(text);
}
