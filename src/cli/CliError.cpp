#include "CliError.h"

#include <csignal>
#include <iostream>

namespace rizu::cli {

namespace {

volatile std::sig_atomic_t interruptSignal = 0;

void raiseInterruptFlag(int signal)
{
    interruptSignal = signal;
}

} // namespace

void reportError(const std::string& message)
{
    // Parser messages may span lines; the user gets one per failure.
    auto line = message;
    for (auto& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    std::cerr << "rizu: " << line << std::endl;
}

void watchForInterrupt()
{
    std::signal(SIGINT, raiseInterruptFlag);
    std::signal(SIGTERM, raiseInterruptFlag);
}

void throwIfInterrupted()
{
    if (interruptSignal != 0)
        throw CliError(exitInterrupted, "interrupted; the take being tuned was not written");
}

} // namespace rizu::cli
