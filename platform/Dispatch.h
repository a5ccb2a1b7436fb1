#pragma once

#include <functional>

// The main queue (the Qt event loop of the main thread) and the global background queue
// (Qt's global thread pool).
class Dispatch {
public:
    // Runs fn later on the main thread, in posting order.
    static void main(std::function<void()> fn);
    // Runs fn on the main thread after ms milliseconds.
    static void mainAfter(int ms, std::function<void()> fn);
    // Runs fn on a background thread.
    static void global(std::function<void()> fn);
    static bool isMainThread();
};
