/*
 * Hands work from worker threads to the main thread. `runOnMainThread` queues a pointer to a
 * Handover on its own stack, then sleeps on the shared condition variable. `serveMainThreadUntil`
 * runs the work, stores any exception and sets done. One mutex guards the queue and every done
 * flag.
 */
#include "MainThread.h"

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

namespace rizu::cli {

namespace {

struct Handover
{
    // Points at the caller's function; valid because the caller waits until done.
    const std::function<void()>* work = nullptr;
    std::exception_ptr failure;
    bool done = false;
};

std::mutex mutex;
std::condition_variable changed;
std::deque<Handover*> waiting;

bool onMainThread()
{
    const auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    // With no MessageManager, every thread counts as main and work runs inline.
    return messages == nullptr || messages->isThisTheMessageThread();
}

} // namespace

void runOnMainThread(const std::function<void()>& work)
{
    if (onMainThread())
    {
        work();
        return;
    }
    Handover handover;
    handover.work = &work;
    std::unique_lock<std::mutex> lock(mutex);
    waiting.push_back(&handover);
    changed.notify_all();
    // All waiters share one condition variable, so each rechecks its own done flag.
    changed.wait(lock, [&handover] { return handover.done; });
    if (handover.failure)
        std::rethrow_exception(handover.failure);
}

void serveMainThreadUntil(const std::function<bool()>& finished)
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;)
    {
        while (!waiting.empty())
        {
            auto* handover = waiting.front();
            waiting.pop_front();
            // Unlocked while work runs, so other workers can queue meanwhile.
            lock.unlock();
            try
            {
                (*handover->work)();
            }
            catch (...)
            {
                handover->failure = std::current_exception();
            }
            lock.lock();
            handover->done = true;
            changed.notify_all();
        }
        // Asked only with the queue drained and the lock held.
        if (finished())
            return;
        changed.wait(lock);
    }
}

void wakeMainThread()
{
    const std::lock_guard<std::mutex> lock(mutex);
    changed.notify_all();
}

} // namespace rizu::cli
