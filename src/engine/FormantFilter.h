#pragma once

#include "engine/EngineSettings.h"
#include "engine/SignalRings.h"

#include <algorithm>
#include <array>
#include <complex>
#include <vector>

namespace rizu
{

/** A short minimum-phase filter, redesigned every filter hop, that puts back
    the voice's spectral envelope where the shifter moved it from, or moves it
    as the formant control asks. The envelope comes from linear prediction at
    the point the shifter reads; the correction curve becomes a filter through
    the real cepstrum, and each new filter is crossfaded in over one hop. */
class FormantFilter
{
public:
    static constexpr int fftSize = 1024;
    static constexpr int bins = fftSize / 2 + 1; // 513

    FormantFilter();
    ~FormantFilter();
    FormantFilter(const FormantFilter&) = delete;
    FormantFilter& operator=(const FormantFilter&) = delete;

    /** Sizes every buffer, builds the window and the FFT plans. */
    void prepare(const EngineSettings& settings, const EngineSizes& sizes);

    /** Both filters to the identity, histories cleared, ratios to 1. */
    void reset();

    /** What the design needs to know of the engine at this sample. */
    struct Reading
    {
        const SignalRings& rings;
        double readDelay; // the main reader's delay, samples
        bool voiced;
        double periodSamples = 0.0; // the tracked period, 0 while none is known
    };

    /** The filter clock, once per sample: redesigns every filter hop. */
    void tick(const EngineSettings& settings, const Reading& reading, double ratio);

    /** Redesigns the next filter for the pitch ratio R and hands the previous one over. */
    void designFormantFilter(const EngineSettings& settings, const Reading& reading, double ratio);

    /** On the first unvoiced hop after voiced ones: the pitch correction ends at once. */
    void endOfVoicing(const EngineSettings& settings, const Reading& reading);

    /** Filters one output sample of each of the first `channels` channels, in
        place, and moves on to the next sample. */
    void apply(float* samples, int channels);

    const std::vector<double>& currentTaps() const { return currentFilter; }
    const std::vector<double>& nextTaps() const { return nextFilter; }
    /** The natural-log correction curve of the last full design, 513 bins. */
    const std::vector<double>& correctionCurve() const { return correction; }
    /** The natural-log envelope of the last full design, 513 bins. */
    const std::vector<double>& envelope() const { return envelopeLog; }
    double pitchRatio() const { return formantPitchRatio; }
    double shiftRatio() const { return formantShiftRatio; }

private:
    void filterSample(float* samples, int channels);
    void advance();
    void setIdentity(std::vector<double>& filter, bool& isIdentity);
    bool analyse(const EngineSettings& settings, const Reading& reading);
    int orderFor(const EngineSettings& settings, const Reading& reading) const;
    void buildCorrection(const EngineSettings& settings, double g, double h);
    void buildMinimumPhase();
    double envelopeAt(double index) const
    {
        // index in bins, 0 … 512, linear between neighbours.
        const int i = std::min((int) index, bins - 2);
        const double frac = index - i;
        return envelopeLog[(size_t) i] + frac * (envelopeLog[(size_t) (i + 1)] - envelopeLog[(size_t) i]);
    }
    void reverseInto(const std::vector<double>& filter, std::vector<double>& reversed);
    void updateStep();

    double sampleRate = 44100.0;
    int taps = 0;
    double preEmphasis = 0.9;         // per sample, 0.9 up to 48 kHz
    double bandwidthExpansion = 0.995; // per predictor coefficient, 0.995 up to 48 kHz
    int hop = 64;
    int order = 24; // the largest order; a design may use fewer for a short period
    int window = 767;

    double formantPitchRatio = 1.0;
    double formantShiftRatio = 1.0;
    int filterClock = 0;
    int filterFade = 0;

    std::vector<double> currentFilter, nextFilter;
    std::vector<double> taper;                         // per tap: 1, then the last 16 fade out
    std::vector<double> currentReversed, nextReversed; // taps in history order, for forward dot products
    std::vector<double> reversedStep;                  // nextReversed - currentReversed, once per design
    bool currentIdentity = true, nextIdentity = true;
    std::array<std::vector<double>, 2> history; // written twice so the newest taps are contiguous
    int historyIndex = 0;

    std::vector<double> analysisWindow, frame, autocorrelation, predictor;
    std::vector<double> reversedAutocorrelation; // the lags p … 0, for Levinson-Durbin
    std::vector<double> lagWindow;   // the 60 Hz Gaussian lag window, per lag up to the largest order
    std::vector<float> frameInput;   // the frame's samples and the one before, straight from the ring
    std::vector<double> preEmphasisResponse, envelopeLog, shiftedLog, correction;
    std::vector<double> expMagnitude, expAngle; // scratch of the complex exponential
    std::vector<double> moveFade;               // per bin: 1 below the fade start, 0 from 2.5 kHz above
    double fadeStartHz = -1.0;
    int loudFrom = 0, loudTo = 0;               // the bins from 80 Hz to 10 kHz

    // FFT work areas (FFTW-aligned) and plans, made in prepare.
    double* realBuffer = nullptr;
    std::complex<double>* spectrum = nullptr;
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
    // The autocorrelation's transforms, made only where some order uses them.
    int correlationSize = 0;      // a power of two of at least lpcWindow + lpcOrder + 1
    int correlationFromOrder = 0; // orders from this one take the transform
    double* correlationBuffer = nullptr;
    std::complex<double>* correlationSpectrum = nullptr;
    void* correlationForwardPlan = nullptr;
    void* correlationInversePlan = nullptr;
    void releasePlans();
};

} // namespace rizu
