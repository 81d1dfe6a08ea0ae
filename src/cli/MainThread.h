#pragma once

#include <functional>

namespace rizu::cli {

/** Runs work on the main (message) thread and returns when it is done,
    passing on what it throws. On the main thread itself the work runs at
    once; from a worker it waits until the main thread, inside
    serveMainThreadUntil, gets to it. Processors are made, prepared,
    released and destroyed this way, as a host does on its message thread,
    and pictures are drawn this way, so worker threads only render. */
void runOnMainThread(const std::function<void()>& work);

/** On the main thread: runs the work workers hand over until finished()
    is true. Call wakeMainThread after anything that may change its answer. */
void serveMainThreadUntil(const std::function<bool()>& finished);

/** Makes serveMainThreadUntil ask finished() again. */
void wakeMainThread();

} // namespace rizu::cli
