#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace rizu::cli {

/** Exit codes the tool promises: 0 done, 1 a file could not be read or
    written, 2 the command line was wrong, 130 the user interrupted. */
enum ExitCode
{
    exitDone = 0,
    exitFileError = 1,
    exitUsageError = 2,
    exitInterrupted = 130
};

/** A failure the user caused or can fix, reported as one line on stderr.
    Everything that stops the tool early throws one of these, so that
    destructors remove temporary files on the way out. */
class CliError : public std::runtime_error
{
public:
    CliError(ExitCode code, const std::string& message) : std::runtime_error(message), exitCode(code) {}

    const ExitCode exitCode;
};

inline CliError usageError(const std::string& message)
{
    return {exitUsageError, message};
}

inline CliError fileError(const std::string& message)
{
    return {exitFileError, message};
}

/** Prints "rizu: " and the message, made one line, on stderr (or into the
    calling thread's message sink, when one is set). */
void reportError(const std::string& message);

/** A warning that does not stop the run, shown like an error line. */
void reportWarning(const std::string& message);

/** While alive, reportError and reportWarning on this thread hand their
    finished lines ("rizu: ...") to the sink instead of stderr: a take tuned
    on a worker thread keeps its messages until its turn to print. */
class ScopedMessageSink
{
public:
    explicit ScopedMessageSink(std::function<void(const std::string& line)> sink);
    ~ScopedMessageSink();

private:
    std::function<void(const std::string&)> previous;
};

/** Starts the interruption watcher: SIGINT and SIGTERM are blocked in this
    thread and every thread started after it, and a thread of its own waits
    for them. The first one raises a flag that long loops poll, so the tool
    unwinds, deleting its temporary files, and exits with 130. Should it
    still be running a moment later (stuck in a system call), the watcher
    deletes every registered temporary file itself, prints the one line and
    ends the process with 130; so does a second signal. Call once, early in
    main, before any other thread starts. */
void watchForInterrupt();

/** True for the first caller only: the one who prints the run's last
    error line (main, or the watcher when it ends the process itself). */
bool claimFinalMessage();

/** True once a watched signal arrived. */
bool wasInterrupted();

/** Throws the interruption as a CliError once a watched signal arrived,
    naming the input this thread works on. */
void throwIfInterrupted();

/** The line for an interrupted run that was working on these inputs. */
std::string interruptedMessage(const std::string& inputs);

/** Names the input this thread works on, for interruption messages, until
    destroyed or replaced. */
class WorkingOn
{
public:
    explicit WorkingOn(const std::string& input);
    ~WorkingOn();

    WorkingOn(const WorkingOn&) = delete;
    WorkingOn& operator=(const WorkingOn&) = delete;

private:
    std::string previous;
};

/** The last input this thread opened, for messages about a failure that
    happened while it was being worked on; empty before the first. */
void noteInputOpened(const std::string& input);
std::string lastInputOpened();

/** The input this thread works on (WorkingOn), else the last it opened,
    else "the input": the file a message about reading should name. */
std::string inputInWork();

/** Temporary files the watcher deletes if it has to end the process. */
void registerTemporary(const std::string& path);
void forgetTemporary(const std::string& path);

/** Held while a take's outputs are renamed into place, so that a forced
    exit never leaves some of them renamed and others not. */
class CommitGuard
{
public:
    CommitGuard();
    ~CommitGuard();

    CommitGuard(const CommitGuard&) = delete;
    CommitGuard& operator=(const CommitGuard&) = delete;
};

} // namespace rizu::cli
