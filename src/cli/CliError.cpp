/*
 * Turns SIGINT and SIGTERM into a flag that work loops poll, and ends a stuck process the hard
 * way. watchForInterrupt blocks both signals and leaves a detached thread waiting for them. The
 * first signal sets interruptFlag; a second one, or the grace running out, calls forceExit.
 * forceExit deletes the registered temporaries and exits, but only after any CommitGuard has been
 * released. Messages go to a thread's own sink or above the progress bar, and each thread tracks
 * the inputs it works on for the interrupt message.
 */
#include "CliError.h"

#include "ProgressBar.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <set>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace rizu::cli {

namespace {

// Long enough for the render loops to notice the flag and unwind; short
// enough that Ctrl-C feels immediate when something is stuck.
constexpr auto unwindGrace = std::chrono::milliseconds(1500);

// Set once by the watcher and never cleared; readers only need the flag itself, so a relaxed load
// is enough.
std::atomic<bool> interruptFlag{false};
// The first caller of claimFinalMessage wins, so the interrupt line is printed once, whether
// forceExit or a thread unwinding normally gets there first.
std::atomic<bool> finalMessageClaimed{false};

// Guards temporaries and inputsInProgress, which worker threads change and forceExit reads from
// the watcher thread.
std::mutex registryMutex;
std::set<std::string>& temporaries()
{
    static std::set<std::string> paths;
    return paths;
}
// A multiset, because two threads may work on inputs shown by the same name; each WorkingOn
// removes only one copy.
std::multiset<std::string>& inputsInProgress()
{
    static std::multiset<std::string> inputs;
    return inputs;
}

// Renames in progress; the watcher waits for them before it ends the process.
std::recursive_mutex& commitMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

// Thread-local, so a sink installed for one worker never captures another thread's messages.
thread_local std::function<void(const std::string&)> messageSink;
thread_local std::string currentInput;
thread_local std::string lastInput;

std::string oneLine(const std::string& message)
{
    // Parser messages may span lines; the user gets one per failure.
    auto line = message;
    for (auto& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    // A message ending in a newline leaves a trailing space: "bad\n" becomes "bad " and then
    // "bad".
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return "rizu: " + line;
}

void emit(const std::string& message)
{
    const auto line = oneLine(message);
    if (messageSink)
    {
        messageSink(line);
        return;
    }
    ProgressBar::printAbove(line);
}

std::string inputsText()
{
    std::string text;
    for (const auto& input : inputsInProgress())
        text += (text.empty() ? "" : ", ") + input;
    return text;
}

/** Ends the process the hard way: only what a stuck process can still do. */
[[noreturn]] void forceExit()
{
    // Taken before the registry lock, so the exit waits for a commit under way and never deletes a
    // temporary mid-rename.
    const std::lock_guard<std::recursive_mutex> commits(commitMutex());
    std::string message;
    {
        const std::lock_guard<std::mutex> lock(registryMutex);
        for (const auto& path : temporaries())
            ::unlink(path.c_str());
        message = oneLine(interruptedMessage(inputsText())) + "\n";
    }
    if (claimFinalMessage())
        (void) !::write(STDERR_FILENO, message.data(), message.size());
    ::_exit(exitInterrupted);
}

void watchSignals(sigset_t signals)
{
    int signal = 0;
    // If sigwait fails, the flag is never set and no forced exit follows.
    if (sigwait(&signals, &signal) != 0)
        return;
    interruptFlag.store(true);

    // A second signal ends the process at once; otherwise the grace runs out.
    std::thread([signals]() mutable {
        int again = 0;
        if (sigwait(&signals, &again) == 0)
            forceExit();
    }).detach();
    std::this_thread::sleep_for(unwindGrace);
    forceExit();
}

} // namespace

void reportError(const std::string& message)
{
    emit(message);
}

void reportWarning(const std::string& message)
{
    emit(message);
}

ScopedMessageSink::ScopedMessageSink(std::function<void(const std::string&)> sink) : previous(std::move(messageSink))
{
    messageSink = std::move(sink);
}

ScopedMessageSink::~ScopedMessageSink()
{
    messageSink = std::move(previous);
}

void watchForInterrupt()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Only this thread and threads it creates afterwards inherit the block, so this must run
    // before workers start, or a worker could take the default fatal action.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(watchSignals, signals).detach();
}

bool claimFinalMessage()
{
    return !finalMessageClaimed.exchange(true);
}

bool wasInterrupted()
{
    return interruptFlag.load(std::memory_order_relaxed);
}

std::string interruptedMessage(const std::string& inputs)
{
    if (inputs.empty())
        return "interrupted; nothing was written";
    return "interrupted while working on " + inputs + "; nothing of it was written";
}

void throwIfInterrupted()
{
    // Prefers this thread's current input and falls back to the last one it opened.
    if (wasInterrupted())
        throw CliError(exitInterrupted, interruptedMessage(currentInput.empty() ? lastInput : currentInput));
}

void noteInputOpened(const std::string& input)
{
    lastInput = input;
}

std::string lastInputOpened()
{
    return lastInput;
}

std::string inputInWork()
{
    if (!currentInput.empty())
        return currentInput;
    return lastInput.empty() ? std::string("the input") : lastInput;
}

WorkingOn::WorkingOn(const std::string& input) : previous(currentInput)
{
    currentInput = input;
    const std::lock_guard<std::mutex> lock(registryMutex);
    inputsInProgress().insert(input);
}

WorkingOn::~WorkingOn()
{
    {
        const std::lock_guard<std::mutex> lock(registryMutex);
        // Looks up currentInput, which is still this object's input as long as nested scopes end
        // in reverse order.
        const auto found = inputsInProgress().find(currentInput);
        if (found != inputsInProgress().end())
            inputsInProgress().erase(found);
    }
    currentInput = previous;
}

void registerTemporary(const std::string& path)
{
    const std::lock_guard<std::mutex> lock(registryMutex);
    temporaries().insert(path);
}

void forgetTemporary(const std::string& path)
{
    const std::lock_guard<std::mutex> lock(registryMutex);
    // Called after a rename or a deletion, so forceExit only unlinks temporaries that are still
    // staged.
    temporaries().erase(path);
}

CommitGuard::CommitGuard()
{
    // Held for the whole rename phase; forceExit blocks on it.
    commitMutex().lock();
}

CommitGuard::~CommitGuard()
{
    commitMutex().unlock();
}

} // namespace rizu::cli
