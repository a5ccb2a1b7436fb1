#pragma once

#include "runtime/include/KTPHPRuntime.h"

#include <QObject>

#include <functional>
#include <memory>

// The runtime object's lock (the one the request router holds around every PHP request),
// taken from the main thread without ever waiting on it there: when a run holds it, the work
// is retried a little later from the event loop, so the window stays responsive however long
// the run takes.
class KTRuntimeLock {
public:
    // Runs work(runtime) on the main thread while holding runtime's object lock, as soon as
    // the lock is free. Dropped when context is destroyed first. Runs at once when free.
    static void whenFree(QObject *context, std::shared_ptr<KTPHPRuntime> runtime,
                         std::function<void(KTPHPRuntime &)> work, int retryMs = 20);
};
