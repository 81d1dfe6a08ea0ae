/*
 * Keeps every live progress bar on one process-wide board. Its mutex guards the list of bars and
 * the count of drawn lines, so bars on several threads draw one block on stderr. A bar joins the
 * board in its constructor only when it is shown. On update it redraws the whole block at most
 * once per redrawMs, and on destruction it leaves the board and redraws the bars that remain. Each
 * redraw moves the cursor up over the lines drawn last, clears to the end of the screen and prints
 * every bar again. printAbove uses the same erase to place its line above the block.
 */
#include "ProgressBar.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace rizu::cli {

namespace {

// Shorter takes finish before a bar would be worth reading.
constexpr double shortestTakeSeconds = 5.0;
constexpr juce::uint32 redrawMs = 100;
constexpr int barCells = 30;

} // namespace

/** The lines on screen: one per bar alive, in the order they started. */
struct ProgressBoard
{
    std::mutex mutex;
    std::vector<ProgressBar*> bars;
    int linesDrawn = 0;
    juce::uint32 lastDrawMs = 0;

    static ProgressBoard& get()
    {
        static ProgressBoard board;
        return board;
    }

    void erase()
    {
        if (linesDrawn > 0)
            std::fprintf(stderr, "\033[%dA\r\033[J", linesDrawn);
        linesDrawn = 0;
    }

    void draw()
    {
        for (const auto* bar : bars)
        {
            const double share = std::clamp(bar->share, 0.0, 1.0);
            // A share of 0.5 fills 15 of the 30 cells and prints 50%; shares outside 0-1 are
            // clamped first.
            const int filled = (int) (share * barCells);
            std::string cells((size_t) filled, '#');
            cells.append((size_t) (barCells - filled), '-');
            std::fprintf(stderr, "\r\033[K%s [%s] %3d%%\n", bar->label.c_str(), cells.c_str(), (int) (share * 100.0));
        }
        linesDrawn = (int) bars.size();
        lastDrawMs = juce::Time::getMillisecondCounter();
        std::fflush(stderr);
    }
};

ProgressBar::ProgressBar(std::string whatIsDone, double takeSeconds) :
    label(std::move(whatIsDone)), shown(takeSeconds > shortestTakeSeconds && isatty(STDERR_FILENO) != 0)
{
    if (!shown)
        return;
    auto& board = ProgressBoard::get();
    const std::lock_guard<std::mutex> lock(board.mutex);
    board.bars.push_back(this);
}

ProgressBar::~ProgressBar()
{
    if (!shown)
        return;
    auto& board = ProgressBoard::get();
    const std::lock_guard<std::mutex> lock(board.mutex);
    board.bars.erase(std::remove(board.bars.begin(), board.bars.end(), this), board.bars.end());
    if (board.linesDrawn > 0)
    {
        board.erase();
        board.draw();
    }
}

void ProgressBar::update(double newShare)
{
    if (!shown)
        return;
    auto& board = ProgressBoard::get();
    const std::lock_guard<std::mutex> lock(board.mutex);
    share = newShare;
    // The throttle applies only once something is on screen, so the first update always draws.
    if (board.linesDrawn > 0 && juce::Time::getMillisecondCounter() - board.lastDrawMs < redrawMs)
        return;
    board.erase();
    board.draw();
}

void ProgressBar::printAbove(const std::string& line, bool toStdout)
{
    auto& board = ProgressBoard::get();
    const std::lock_guard<std::mutex> lock(board.mutex);
    const bool redraw = board.linesDrawn > 0;
    board.erase();
    std::fflush(stderr);
    if (toStdout)
        std::cout << line << std::flush;
    else
        std::cerr << line << std::endl;
    if (redraw)
        board.draw();
}

} // namespace rizu::cli
