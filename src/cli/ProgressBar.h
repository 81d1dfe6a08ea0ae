#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace rizu::cli {

/** A progress line on stderr for a long take, drawn only when stderr is a
    terminal, so that logs and pipes receive no control characters. Every
    bar alive at once (takes tuned in parallel) gets a line of its own in
    one block at the bottom of the terminal; the block is redrawn at most
    ten times a second and a bar's line goes when the bar does. Any thread
    may own a bar. */
class ProgressBar
{
public:
    /** label: what is being done to what ("tuning take3.wav"). */
    ProgressBar(std::string label, double takeSeconds);
    ~ProgressBar();

    /** share: 0 to 1 of the take done. */
    void update(double share);

    /** Prints a whole line on stderr (or, with toStdout, on stdout) above
        the bars, so the two never tangle. */
    static void printAbove(const std::string& line, bool toStdout = false);

    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

private:
    friend struct ProgressBoard;

    std::string label;
    bool shown = false;
    double share = 0.0;
};

} // namespace rizu::cli
