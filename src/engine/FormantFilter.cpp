#include "engine/FormantFilter.h"

#include <algorithm>

namespace rizu
{

void FormantFilter::prepare(const EngineSettings& settings, const EngineSizes& sizes)
{
    (void) settings;
    taps = sizes.firTaps;
    analysisWindow.assign((size_t) sizes.lpcWindow, 0.0);
    analysisScratch.assign((size_t) sizes.lpcWindow, 0.0);
    envelope.assign(513, 0.0);
    correctionCurve.assign(513, 0.0);
    preEmphasisResponse.assign(513, 0.0);
    currentFilter.assign((size_t) taps, 0.0);
    nextFilter.assign((size_t) taps, 0.0);
    for (auto& h : history)
        h.assign((size_t) (2 * taps), 0.0);
}

void FormantFilter::reset()
{
    std::fill(currentFilter.begin(), currentFilter.end(), 0.0);
    std::fill(nextFilter.begin(), nextFilter.end(), 0.0);
    if (taps > 0)
        currentFilter[0] = nextFilter[0] = 1.0;
    for (auto& h : history)
        std::fill(h.begin(), h.end(), 0.0);
    historyIndex = 0;
    crossfadeCount = 0;
}

void FormantFilter::designFormantFilter(const EngineSettings& settings, const SignalRings& rings, double ratio)
{
    // The envelope analysis is not built yet; the filter stays the identity.
    (void) settings;
    (void) rings;
    (void) ratio;
}

void FormantFilter::endOfVoicing() {}

float FormantFilter::apply(int channel, float sample)
{
    // Keep the history current so that a designed filter starts on real signal.
    auto& h = history[(size_t) channel];
    h[(size_t) historyIndex] = h[(size_t) (historyIndex + taps)] = sample;
    // The identity filter: the first tap is 1, every other tap 0.
    return sample;
}

void FormantFilter::advance()
{
    if (++historyIndex == taps)
        historyIndex = 0;
}

} // namespace rizu
