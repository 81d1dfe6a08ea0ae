#pragma once

#include "engine/EngineSettings.h"
#include "engine/SignalRings.h"

#include <array>
#include <vector>

namespace rizu
{

/** A short minimum-phase filter, redesigned every filter hop, that puts the
    voice's spectral envelope back where the shifter moved it from (or moves
    it as the formant control asks). */
class FormantFilter
{
public:
    void prepare(const EngineSettings& settings, const EngineSizes& sizes);
    void reset();

    /** Called every filter hop with the ratio the shifter reads at. */
    void designFormantFilter(const EngineSettings& settings, const SignalRings& rings, double ratio);

    /** Called on the first unvoiced hop after voiced ones. */
    void endOfVoicing();

    /** Filters one output sample of a channel. */
    float apply(int channel, float sample);

    /** Moves the shared history position on, once per sample after every channel. */
    void advance();


private:
    int taps = 0;
    std::vector<double> analysisWindow, analysisScratch;
    std::vector<double> envelope, correctionCurve, preEmphasisResponse;
    std::vector<double> currentFilter, nextFilter;
    std::array<std::vector<double>, 2> history; // doubled, so a tap run never wraps
    int historyIndex = 0;
    int crossfadeCount = 0;
};

} // namespace rizu
