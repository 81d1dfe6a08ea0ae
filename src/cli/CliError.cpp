#include "CliError.h"

#include <csignal>

namespace rizu::cli {

namespace {

volatile std::sig_atomic_t interruptSignal = 0;

void raiseInterruptFlag(int signal)
{
    interruptSignal = signal;
}

} // namespace

void watchForInterrupt()
{
    std::signal(SIGINT, raiseInterruptFlag);
    std::signal(SIGTERM, raiseInterruptFlag);
}

void throwIfInterrupted()
{
    if (interruptSignal != 0)
        throw CliError(exitInterrupted, "interrupted; nothing written");
}

} // namespace rizu::cli
