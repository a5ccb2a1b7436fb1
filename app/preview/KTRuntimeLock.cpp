/*
 * Tries the lock without blocking and, when it is taken, lets a timer repeat the whole call.
 */
#include "app/preview/KTRuntimeLock.h"

#include <QPointer>
#include <QTimer>

void KTRuntimeLock::whenFree(QObject *context, std::shared_ptr<KTPHPRuntime> runtime,
                             std::function<void(KTPHPRuntime &)> work, int retryMs)
{
    if (!context || !runtime)
        return;
    std::recursive_mutex &lock = runtime->objectLock();
    if (lock.try_lock()) {
        // Already locked by try_lock(); adopting it makes sure it is released, even if work
        // throws.
        std::lock_guard guard(lock, std::adopt_lock);
        work(*runtime);
        return;
    }
    QTimer::singleShot(retryMs, context, [context, runtime = std::move(runtime), work = std::move(work), retryMs]() mutable {
        whenFree(context, std::move(runtime), std::move(work), retryMs);
    });
}
