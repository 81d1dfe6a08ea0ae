#pragma once

#include <cstdint>

namespace rizu
{

/** The engine's settings record: the tuning the block driver writes before
    every engine call, and the sample rate and channel count that only
    VoiceEngine::prepare sets. */
struct EngineSettings
{
    // From the plug-in's parameters, rewritten every block.
    std::uint16_t noteMask = 4095; // bit n = pitch class n, C = 0
    double speedMs = 20.0;
    double humanize = 0.0;  // 0..1
    double amount = 1.0;    // 0..1
    double rangeLowHz = 75.0;
    double rangeHighHz = 900.0;
    double transposeCents = 0.0;
    double leeway = 0.0;    // 0..1
    double formantSemitones = 0.0;

    // Fixed tuning, rewritten every block with the same values.
    double holdCents = 10.0;
    double smoothingScale = 1.2;
    double motionSlowCentsPerMs = 1.5;
    double motionFastCentsPerMs = 3.5;
    double motionSpanCentsPerMs = 4.5;
    double motionAmountFloor = 0.1;
    double motionSmoothingMs = 8.0;
    double noteDwellMs = 15.0;
    double pendingGain = 0.0;
    double easeCentsPerMs = 1.0;
    double slopeFollow = 0.5;
    double slopeWindowMs = 8.0;
    double octaveTolSettled = 0.03;
    double octaveTolEarly = 0.15;
    double octaveSettleMs = 50.0;
    double octaveHoldMs = 15.0;
    double yinThreshold = 0.15;
    double voicingStart = 0.22;
    double voicingHold = 0.35;
    double minRms = 0.0015;
    double windowFactor = 1.0;
    double preFilterHz = 2400.0;
    double refineWindowFactor = 0.75;
    double onsetThreshold = 0.1;
    double gateDb = -25.0;
    // The formant analysis: a noise floor of -60 dB and an order of one pole
    // pair per 1.5 kHz (rate / 750) keep the valleys and peaks of five
    // formants below 5 kHz; above about 220 Hz at 44.1 kHz the order is held
    // to 0.3 of the tracked period, so that a high voice's sparse harmonics
    // are not fitted one by one.
    double noiseFloor = 1e-6;
    double firLengthMs = 6.0;
    double maxCorrectionDb = 18.0;
    double maxFormantBoostDb = 14.0;
    double formantFadeStartHz = 4500.0;
    double filterSmoothingMs = 15.0;
    std::int32_t lpcOrderOverride = 0; // 0 = derive from the sample rate
    double lpcOrderPerPeriod = 0.3;     // the order's ceiling per sample of the tracked period; 0 = none

    // Owned by VoiceEngine::prepare; never written per block.
    double sampleRate = 44100.0;
    std::int32_t numChannels = 1;

    /** Writes the fixed tuning values again, leaving every parameter field,
        the sample rate and the channel count as they are. */
    void applyFixedTuning();
};

inline void EngineSettings::applyFixedTuning()
{
    const EngineSettings defaults;
    holdCents = defaults.holdCents;
    smoothingScale = defaults.smoothingScale;
    motionSlowCentsPerMs = defaults.motionSlowCentsPerMs;
    motionFastCentsPerMs = defaults.motionFastCentsPerMs;
    motionSpanCentsPerMs = defaults.motionSpanCentsPerMs;
    motionAmountFloor = defaults.motionAmountFloor;
    motionSmoothingMs = defaults.motionSmoothingMs;
    noteDwellMs = defaults.noteDwellMs;
    pendingGain = defaults.pendingGain;
    easeCentsPerMs = defaults.easeCentsPerMs;
    slopeFollow = defaults.slopeFollow;
    slopeWindowMs = defaults.slopeWindowMs;
    octaveTolSettled = defaults.octaveTolSettled;
    octaveTolEarly = defaults.octaveTolEarly;
    octaveSettleMs = defaults.octaveSettleMs;
    octaveHoldMs = defaults.octaveHoldMs;
    yinThreshold = defaults.yinThreshold;
    voicingStart = defaults.voicingStart;
    voicingHold = defaults.voicingHold;
    minRms = defaults.minRms;
    windowFactor = defaults.windowFactor;
    preFilterHz = defaults.preFilterHz;
    refineWindowFactor = defaults.refineWindowFactor;
    onsetThreshold = defaults.onsetThreshold;
    gateDb = defaults.gateDb;
    noiseFloor = defaults.noiseFloor;
    firLengthMs = defaults.firLengthMs;
    maxCorrectionDb = defaults.maxCorrectionDb;
    maxFormantBoostDb = defaults.maxFormantBoostDb;
    formantFadeStartHz = defaults.formantFadeStartHz;
    filterSmoothingMs = defaults.filterSmoothingMs;
    lpcOrderOverride = defaults.lpcOrderOverride;
    lpcOrderPerPeriod = defaults.lpcOrderPerPeriod;
}

/** Sizes derived from the sample rate by VoiceEngine::prepare. */
struct EngineSizes
{
    int decimation = 4;   // input samples per detector value
    int hopLength = 31;   // samples per analysis hop (about 0.7 ms)
    int lpcOrder = 24;
    int lpcWindow = 767;
    int filterHop = 64;   // samples between formant filter designs
    int firTaps = 265;

    /** The sizes for a settings record's sample rate and LPC override. */
    static EngineSizes derive(const EngineSettings& settings);
};

} // namespace rizu
