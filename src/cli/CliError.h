#pragma once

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

/** Prints "rizu: " and the message, made one line, on stderr. */
void reportError(const std::string& message);

/** Installs SIGINT and SIGTERM handlers that only raise a flag; long loops
    poll it, so an interrupted run still deletes its temporary files. */
void watchForInterrupt();

/** Throws the interruption as a CliError once a watched signal arrived. */
void throwIfInterrupted();

} // namespace rizu::cli
