#include "ProgressBar.h"

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace rizu::cli {

namespace {

// Shorter takes finish before a bar would be worth reading.
constexpr double shortestTakeSeconds = 5.0;
constexpr juce::uint32 redrawMs = 100;
constexpr int barCells = 30;

} // namespace

ProgressBar::ProgressBar(std::string whatIsDone, double takeSeconds) :
    label(std::move(whatIsDone)), shown(takeSeconds > shortestTakeSeconds && isatty(STDERR_FILENO) != 0)
{}

ProgressBar::~ProgressBar()
{
    wipe();
}

void ProgressBar::update(double share)
{
    if (!shown)
        return;
    const auto now = juce::Time::getMillisecondCounter();
    if (drawn && now - lastDrawMs < redrawMs)
        return;
    lastDrawMs = now;
    drawn = true;

    share = std::clamp(share, 0.0, 1.0);
    const int filled = (int) (share * barCells);
    std::string bar((size_t) filled, '#');
    bar.append((size_t) (barCells - filled), '-');
    std::fprintf(stderr, "\r\033[K%s [%s] %3d%%", label.c_str(), bar.c_str(), (int) (share * 100.0));
    std::fflush(stderr);
}

void ProgressBar::wipe()
{
    if (!drawn)
        return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn = false;
}

} // namespace rizu::cli
