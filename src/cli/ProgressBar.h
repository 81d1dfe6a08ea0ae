#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace rizu::cli {

/** A one-line progress bar on stderr for long takes, drawn only when stderr
    is a terminal, so that logs and pipes receive no control characters.
    Redrawn at most ten times a second; the line is wiped when done. */
class ProgressBar
{
public:
    /** label: what is being done to what ("tuning take3.wav"). */
    ProgressBar(std::string label, double takeSeconds);
    ~ProgressBar();

    /** share: 0 to 1 of the take done. */
    void update(double share);

private:
    void wipe();

    std::string label;
    bool shown = false;
    bool drawn = false;
    juce::uint32 lastDrawMs = 0;
};

} // namespace rizu::cli
