#include "engine/FormantFilter.h"

#include "engine/VectorMath.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace rizu
{

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double dbToLogAmplitude = 0.11513; // ln(10) / 20
constexpr double fadeWidthHz = 2500.0;
constexpr int tailTaps = 16;

// The transforms' plans, chosen once by FFTW's patient planner for FFTW 3.3.10
// on x86-64 with AVX2 (scripts/fftw-wisdom.c prints them). Measuring at run
// time would let two runs choose different plans, whose results differ in
// the last bits, and a tuned file would not come out the same twice. Where
// this wisdom does not apply (another FFTW or processor) the planner's
// estimate is used, as it always was.
constexpr const char* transformWisdom = R"((fftw-3.3.10 fftw_wisdom #x458a31c8 #x92381c4c #x4f974889 #xcd46f97e
  (fftw_codelet_hc2cbdftv_32_avx 0 #x10048 #x10048 #x0 #x48973cb4 #x08442929 #xc06ecb0d #xaa8b176e)
  (fftw_codelet_r2cb_2 2 #x10048 #x10048 #x0 #xb1af1821 #xf6786111 #x3c417635 #xd6275149)
  (fftw_codelet_r2cb_2 2 #x10048 #x10048 #x0 #x5d9982c2 #x96a9518d #x942f8257 #x9a5961e0)
  (fftw_codelet_hc2cfdftv_2_avx 0 #x11048 #x11048 #x0 #xdc38cc14 #x0d1c6e3c #xc0ae48bf #xa0e0eb5a)
  (fftw_codelet_r2cbIII_2 2 #x10048 #x10048 #x0 #xe56cd49c #xfdd7cbd9 #xa56dc8e9 #xc8d06420)
  (fftw_codelet_r2cbIII_32 2 #x10048 #x10048 #x0 #xd805220a #x70eb75c5 #xf8b07842 #x2db1316f)
  (fftw_codelet_t2fv_32_avx 0 #x11048 #x11048 #x0 #x9208a52b #x2d2ad097 #x6067ffe4 #xcda7baf8)
  (fftw_codelet_t3fv_32_avx 0 #x11048 #x11048 #x0 #x52d2c729 #xd90ebce1 #x6bd78c14 #x22b31d6d)
  (fftw_codelet_n2fv_64_avx 0 #x11048 #x11048 #x0 #x7ecb5339 #x1e78ef88 #x6f2ab1db #x3337ceee)
  (fftw_codelet_r2cbIII_2 2 #x10048 #x10048 #x0 #x3faca4ae #xcb2f22cd #x322ac24c #x2175b72b)
  (fftw_codelet_t2fv_32_avx 0 #x11048 #x11048 #x0 #x5ccd11b9 #x43ed8830 #x7233cc84 #xe3e53a93)
  (fftw_codelet_hc2cbdftv_2_avx 0 #x10048 #x10048 #x0 #xb3c36222 #xd3045967 #x26629977 #x6119e479)
  (fftw_codelet_n2bv_16_avx 0 #x10048 #x10048 #x0 #xac7c1bc3 #x6b16a080 #x30780c41 #x93fe203d)
  (fftw_codelet_n1bv_128_avx 0 #x10048 #x10048 #x0 #x2e6a8d88 #xa3b93962 #x552ab8fe #x3865c030)
  (fftw_codelet_n2fv_16_avx 0 #x11048 #x11048 #x0 #xceb78709 #x256b5ce3 #x1e7977c0 #x7e59d943)
  (fftw_codelet_n2bv_16_avx 0 #x10048 #x10048 #x0 #x44e49825 #xf16e70d9 #x113d8862 #xcea0f6fd)
  (fftw_codelet_t2bv_32_avx 0 #x10048 #x10048 #x0 #xd530cc8e #x44e0c4d3 #xab78c6ba #x1fc2a17f)
  (fftw_codelet_r2cf_2 2 #x11048 #x11048 #x0 #x6f5d40e3 #x02501563 #x153b8f39 #xffdc1a66)
  (fftw_codelet_r2cfII_2 2 #x11048 #x11048 #x0 #xfcde69de #xb320f2f0 #xf9c513b9 #x0388aa6b)
  (fftw_codelet_r2cfII_2 2 #x11048 #x11048 #x0 #x326e1847 #x46d0d5f5 #xb2f15e22 #xf96e89af)
  (fftw_codelet_r2cf_2 2 #x11048 #x11048 #x0 #x5e097b05 #x6e0d6250 #xbd8a700a #xb202d582)
  (fftw_codelet_r2cfII_2 2 #x11048 #x11048 #x0 #x6e5132eb #x80cf1f87 #x62d8f14f #x169bb56f)
  (fftw_codelet_r2cf_2 2 #x11048 #x11048 #x0 #x96022fcd #x29ef0675 #x1b46036f #x81e6cbd5)
  (fftw_codelet_t2bv_64_avx 0 #x10048 #x10048 #x0 #x7e441cca #x725d70fe #x87b09622 #x9ea388de)
  (fftw_codelet_hc2cfdftv_2_avx 0 #x11048 #x11048 #x0 #x2b2224fd #xc6d31fc1 #xf08ddb32 #xd3726977)
  (fftw_codelet_n2fv_32_avx 0 #x11048 #x11048 #x0 #xfacc7de5 #x6d194dae #x7a176acb #x2f7c1f25)
  (fftw_codelet_hc2cfdftv_2_avx 0 #x11048 #x11048 #x0 #x4fc99822 #xf85b48fc #x7d0a0313 #x81834ad0)
  (fftw_codelet_r2cb_32 2 #x10048 #x10048 #x0 #x450865fd #xc847e4bc #x015c96d8 #xe85e4003)
  (fftw_codelet_hc2cbdftv_2_avx 0 #x10048 #x10048 #x0 #x6bea041a #xfe11dc0b #xefdc575d #xabb615e3)
))";

// FFTW's planner is not reentrant; several plug-in instances may prepare at once.
void preparePlanner()
{
    static std::once_flag once;
    std::call_once(once, [] {
        fftw_make_planner_thread_safe();
        fftw_import_wisdom_from_string(transformWisdom);
    });
}

/** A plan from the wisdom above, or else the estimated one. */
template <typename Make>
void* makePlan(Make make)
{
    if (auto* plan = make(FFTW_PATIENT | FFTW_WISDOM_ONLY))
        return plan;
    return make(FFTW_ESTIMATE);
}

using vectormath::dot;
} // namespace

FormantFilter::FormantFilter() = default;

FormantFilter::~FormantFilter()
{
    releasePlans();
}

void FormantFilter::releasePlans()
{
    if (forwardPlan != nullptr)
        fftw_destroy_plan((fftw_plan) forwardPlan);
    if (inversePlan != nullptr)
        fftw_destroy_plan((fftw_plan) inversePlan);
    if (correlationForwardPlan != nullptr)
        fftw_destroy_plan((fftw_plan) correlationForwardPlan);
    if (correlationInversePlan != nullptr)
        fftw_destroy_plan((fftw_plan) correlationInversePlan);
    fftw_free(realBuffer);
    fftw_free(spectrum);
    fftw_free(correlationBuffer);
    fftw_free(correlationSpectrum);
    forwardPlan = inversePlan = correlationForwardPlan = correlationInversePlan = nullptr;
    realBuffer = correlationBuffer = nullptr;
    spectrum = correlationSpectrum = nullptr;
}

void FormantFilter::prepare(const EngineSettings& settings, const EngineSizes& sizes)
{
    sampleRate = settings.sampleRate;
    taps = sizes.firTaps;
    hop = sizes.filterHop;
    order = sizes.lpcOrder;
    window = sizes.lpcWindow;

    currentFilter.assign((size_t) taps, 0.0);
    taper.resize((size_t) taps);
    for (int n = 0; n < taps; ++n)
        taper[(size_t) n] = n < taps - tailTaps ? 1.0 : 0.5 + 0.5 * std::cos(pi * (n - taps + tailTaps + 1) / (tailTaps + 1));
    nextFilter.assign((size_t) taps, 0.0);
    currentReversed.assign((size_t) taps, 0.0);
    nextReversed.assign((size_t) taps, 0.0);
    reversedStep.assign((size_t) taps, 0.0);
    for (auto& h : history)
        h.assign((size_t) (2 * taps), 0.0);

    // Hann window over the analysis frame.
    analysisWindow.resize((size_t) window);
    for (int i = 0; i < window; ++i)
        analysisWindow[(size_t) i] = 0.5 - 0.5 * std::cos(2.0 * pi * (i + 0.5) / window);
    frame.assign((size_t) window, 0.0);
    frameInput.assign((size_t) window + 1, 0.0f);
    lagWindow.resize((size_t) (order + 1));
    for (int l = 0; l <= order; ++l)
    {
        const double seconds = l / sampleRate;
        lagWindow[(size_t) l] = std::exp(-71061.15168784336 * seconds * seconds);
    }
    autocorrelation.assign((size_t) (order + 1), 0.0);
    reversedAutocorrelation.assign((size_t) (order + 1), 0.0);
    predictor.assign((size_t) (order + 1), 0.0);

    // The pre-emphasis 1 - 0.9 z^-1 and the bandwidth expansion 0.995^m are
    // per sample: above 48 kHz both are held to what they are at 48 kHz in Hz
    // (the zero's corner near 800 Hz, peaks widened by about 76 Hz), or the
    // expansion would flatten the formant peaks twice as much at 96 kHz.
    const double perSampleAt48k = std::min(1.0, 48000.0 / sampleRate);
    preEmphasis = std::pow(0.9, perSampleAt48k);
    bandwidthExpansion = std::pow(0.995, perSampleAt48k);
    // The response of the pre-emphasis, to take it out of the envelope.
    preEmphasisResponse.resize(bins);
    for (int l = 0; l < bins; ++l)
        preEmphasisResponse[(size_t) l] = std::log(std::abs(1.0 - preEmphasis * std::polar(1.0, -pi * l / (bins - 1.0))));
    envelopeLog.assign(bins, 0.0);
    shiftedLog.assign(bins, 0.0);
    moveFade.assign(bins, 0.0);
    expMagnitude.assign(bins, 0.0);
    expAngle.assign(bins, 0.0);
    fadeStartHz = -1.0; // the fade is built at the first design
    correction.assign(bins, 0.0);

    releasePlans();
    preparePlanner();
    realBuffer = fftw_alloc_real(fftSize);
    spectrum = reinterpret_cast<std::complex<double>*>(fftw_alloc_complex(bins));
    auto* fftwSpectrum = reinterpret_cast<fftw_complex*>(spectrum);
    // Every transform here is of a real signal or of a Hermitian spectrum.
    forwardPlan = makePlan([&](unsigned flags) { return fftw_plan_dft_r2c_1d(fftSize, realBuffer, fftwSpectrum, flags); });
    inversePlan = makePlan([&](unsigned flags) { return fftw_plan_dft_c2r_1d(fftSize, fftwSpectrum, realBuffer, flags); });

    // The autocorrelation through a transform long enough for the frame and
    // every lag, from the order where summing (order + 1) lags over the frame
    // would take longer than a pair of real transforms: about 3 N log2 N
    // multiply-adds, as the direct sums wait on memory and the transforms do not.
    correlationSize = 1;
    while (correlationSize < window + order + 1)
        correlationSize *= 2;
    const double transformCost = 3.0 * correlationSize * std::log2((double) correlationSize);
    correlationFromOrder = (int) std::ceil(transformCost / window) - 1;
    if (correlationFromOrder <= order)
    {
        correlationBuffer = fftw_alloc_real((size_t) correlationSize);
        correlationSpectrum = reinterpret_cast<std::complex<double>*>(fftw_alloc_complex((size_t) correlationSize / 2 + 1));
        auto* correlationFftw = reinterpret_cast<fftw_complex*>(correlationSpectrum);
        correlationForwardPlan = makePlan(
            [&](unsigned flags) { return fftw_plan_dft_r2c_1d(correlationSize, correlationBuffer, correlationFftw, flags); });
        correlationInversePlan = makePlan(
            [&](unsigned flags) { return fftw_plan_dft_c2r_1d(correlationSize, correlationFftw, correlationBuffer, flags); });
    }
    else
        correlationFromOrder = order + 1; // never
}

void FormantFilter::setIdentity(std::vector<double>& filter, bool& isIdentity)
{
    std::fill(filter.begin(), filter.end(), 0.0);
    if (! filter.empty())
        filter[0] = 1.0;
    isIdentity = true;
}

void FormantFilter::reverseInto(const std::vector<double>& filter, std::vector<double>& reversed)
{
    std::reverse_copy(filter.begin(), filter.end(), reversed.begin());
}

void FormantFilter::updateStep()
{
    for (size_t i = 0; i < reversedStep.size(); ++i)
        reversedStep[i] = nextReversed[i] - currentReversed[i];
}

void FormantFilter::reset()
{
    formantPitchRatio = formantShiftRatio = 1.0;
    filterClock = 0;
    filterFade = 0;
    setIdentity(currentFilter, currentIdentity);
    setIdentity(nextFilter, nextIdentity);
    reverseInto(currentFilter, currentReversed);
    reverseInto(nextFilter, nextReversed);
    updateStep();
    for (auto& h : history)
        std::fill(h.begin(), h.end(), 0.0);
    historyIndex = 0;
}

void FormantFilter::tick(const EngineSettings& settings, const Reading& reading, double ratio)
{
    if (++filterClock >= hop)
    {
        filterClock = 0;
        designFormantFilter(settings, reading, ratio);
    }
}

void FormantFilter::designFormantFilter(const EngineSettings& settings, const Reading& reading, double ratio)
{
    // Smooth both ratios geometrically so the filter does not jump with the ratio.
    const double shiftTarget = std::pow(2.0, settings.formantSemitones / 12.0);
    if (settings.filterSmoothingMs > 0.0)
    {
        const double beta = 1.0 - std::exp(-hop / (settings.filterSmoothingMs * 0.001 * sampleRate));
        formantPitchRatio = std::exp(std::log(formantPitchRatio) + beta * (std::log(ratio) - std::log(formantPitchRatio)));
        formantShiftRatio = std::exp(std::log(formantShiftRatio) + beta * (std::log(shiftTarget) - std::log(formantShiftRatio)));
    }
    else
    {
        formantPitchRatio = ratio;
        formantShiftRatio = shiftTarget;
    }
    const double g = formantPitchRatio;
    const double h = formantShiftRatio;

    // Hand-over: the filter that was fading in is now fully in effect.
    std::swap(currentFilter, nextFilter);
    std::swap(currentReversed, nextReversed);
    std::swap(currentIdentity, nextIdentity);
    filterFade = 0;

    // Unvoiced sound is filtered only when a formant move is asked for.
    const bool noMove = std::abs(std::log(h)) < 0.0002;
    if ((! reading.voiced && noMove) || (std::abs(std::log(g)) < 0.0002 && noMove) || ! analyse(settings, reading))
    {
        setIdentity(nextFilter, nextIdentity);
        reverseInto(nextFilter, nextReversed);
        updateStep();
        return;
    }
    buildCorrection(settings, g, h);
    buildMinimumPhase();
    reverseInto(nextFilter, nextReversed);
    updateStep();
}

bool FormantFilter::analyse(const EngineSettings& settings, const Reading& reading)
{
    // The frame ends at the sample the main reader is at; pre-emphasised and windowed.
    const std::int64_t t = reading.rings.writeCount - (std::int64_t) std::round(reading.readDelay) - window;
    const auto first = (size_t) ((t - 1) & SignalRings::mask);
    const auto count = (size_t) window + 1;
    const auto head = std::min(count, (size_t) SignalRings::length - first);
    std::copy_n(reading.rings.mono.data() + first, head, frameInput.data());
    std::copy_n(reading.rings.mono.data(), count - head, frameInput.data() + head);

    // Autocorrelation under a 60 Hz Gaussian lag window: as the inverse
    // transform of the frame's power spectrum, zero-padded so that no lag
    // wraps around, or summed directly, four lags at a time, for the low
    // orders of high voices, where that costs less.
    const int p = orderFor(settings, reading);
    const bool transformed = p >= correlationFromOrder;
    vectormath::preEmphasise(frameInput.data(), preEmphasis, analysisWindow.data(),
                             transformed ? correlationBuffer : frame.data(), window);
    int l = 0;
    if (transformed)
    {
        std::fill(correlationBuffer + window, correlationBuffer + correlationSize, 0.0);
        fftw_execute((fftw_plan) correlationForwardPlan);
        vectormath::powerSpectrum(correlationSpectrum, correlationSize / 2 + 1);
        fftw_execute((fftw_plan) correlationInversePlan);
        const double scale = 1.0 / correlationSize;
        for (; l <= p; ++l)
            autocorrelation[(size_t) l] = correlationBuffer[l] * scale;
    }
    for (; l + 3 <= p; l += 4)
        vectormath::autocorrelation4(frame.data(), window, l, autocorrelation.data() + l);
    for (; l <= p; ++l)
        autocorrelation[(size_t) l] = dot(frame.data(), frame.data() + l, window - l);
    for (l = 0; l <= p; ++l)
        autocorrelation[(size_t) l] *= lagWindow[(size_t) l];
    if (autocorrelation[0] < 1e-9)
        return false; // silence
    autocorrelation[0] *= 1.0 + settings.noiseFloor;

    // Levinson-Durbin: the predictor A(z) = 1 + sum a_m z^-m.
    auto& a = predictor;
    std::reverse_copy(autocorrelation.begin(), autocorrelation.begin() + p + 1, reversedAutocorrelation.begin());
    if (vectormath::levinsonDurbin(autocorrelation.data(), reversedAutocorrelation.data(), a.data(), p) < p)
        return false; // unstable
    // Bandwidth expansion keeps the formant peaks from growing too sharp.
    double expansion = 1.0;
    for (int m = 1; m <= p; ++m)
    {
        expansion *= bandwidthExpansion;
        a[(size_t) m] *= expansion;
    }

    // The envelope in natural-log amplitude, with the pre-emphasis taken out.
    std::fill(realBuffer, realBuffer + fftSize, 0.0);
    std::copy(a.begin(), a.begin() + p + 1, realBuffer);
    fftw_execute((fftw_plan) forwardPlan);
    vectormath::negativeLogMagnitude(spectrum, preEmphasisResponse.data(), envelopeLog.data(), bins);
    return true;
}

int FormantFilter::orderFor(const EngineSettings& settings, const Reading& reading) const
{
    // A voice's harmonics sample its envelope once per F0: with fewer of them
    // than the predictor has poles, a long predictor fits the harmonics
    // themselves. So a voiced design uses at most 0.3 poles per sample of the
    // period (about 0.6 per harmonic below the Nyquist frequency); low and mid
    // voices keep the full order, unvoiced sound always has it.
    if (settings.lpcOrderPerPeriod <= 0.0 || ! reading.voiced || reading.periodSamples <= 0.0)
        return order;
    return std::clamp((int) std::lround(settings.lpcOrderPerPeriod * reading.periodSamples), std::min(8, order), order);
}

void FormantFilter::buildCorrection(const EngineSettings& settings, double g, double h)
{
    // The fade of the formant move above 4.5 kHz depends only on the rate and its start.
    if (fadeStartHz != settings.formantFadeStartHz)
    {
        fadeStartHz = settings.formantFadeStartHz;
        loudFrom = bins;
        loudTo = 0;
        for (int l = 0; l < bins; ++l)
        {
            const double f = sampleRate * l / fftSize;
            moveFade[(size_t) l] = f <= fadeStartHz ? 1.0
                                   : f >= fadeStartHz + fadeWidthHz ? 0.0
                                                                    : 0.5 + 0.5 * std::cos(pi * (f - fadeStartHz) / fadeWidthHz);
            if (f >= 80.0 && f <= 10000.0)
            {
                loudFrom = std::min(loudFrom, l);
                loudTo = l + 1;
            }
        }
    }

    const double limit = settings.maxCorrectionDb * dbToLogAmplitude;
    const double boostLimit = settings.maxFormantBoostDb * dbToLogAmplitude;
    vectormath::correctionCurve(envelopeLog.data(), moveFade.data(), 1.0 / g, 1.0 / h, limit, boostLimit,
                                shiftedLog.data(), correction.data(), bins);
    double powerShifted = 0.0, powerCorrected = 0.0;
    if (loudTo > loudFrom)
        vectormath::envelopePowers(shiftedLog.data() + loudFrom, correction.data() + loudFrom, loudTo - loudFrom,
                                   powerShifted, powerCorrected);
    // Between 80 Hz and 10 kHz the filtered voice keeps the power the shifted voice would have.
    const double offset = powerShifted > 0.0 && powerCorrected > 0.0 ? 0.5 * std::log(powerCorrected / powerShifted) : 0.0;
    for (auto& c : correction)
        c -= offset;
}

void FormantFilter::buildMinimumPhase()
{
    // The real cepstrum of the (real, even) log spectrum …
    for (int l = 0; l < bins; ++l)
        spectrum[l] = { correction[(size_t) l], 0.0 };
    fftw_execute((fftw_plan) inversePlan);
    const double scale = 1.0 / fftSize;
    // … folded onto its causal half gives the minimum-phase log spectrum …
    realBuffer[0] *= scale;
    for (int l = 1; l < fftSize / 2; ++l)
        realBuffer[l] *= 2.0 * scale;
    realBuffer[fftSize / 2] *= scale;
    std::fill(realBuffer + fftSize / 2 + 1, realBuffer + fftSize, 0.0);
    fftw_execute((fftw_plan) forwardPlan);
    // … whose exponential is the filter's spectrum.
    vectormath::complexExp(spectrum, bins, expMagnitude.data(), expAngle.data());
    fftw_execute((fftw_plan) inversePlan);

    // The last taps fade out, so the truncated response ends smoothly.
    for (int n = 0; n < taps; ++n)
        nextFilter[(size_t) n] = realBuffer[n] * scale * taper[(size_t) n];
    nextIdentity = false;
}

void FormantFilter::endOfVoicing(const EngineSettings& settings, const Reading& reading)
{
    formantPitchRatio = 1.0;
    if (std::abs(settings.formantSemitones) > 0.001)
    {
        // The formant move alone is in effect at once, without a crossfade.
        designFormantFilter(settings, reading, 1.0);
        currentFilter = nextFilter;
        currentReversed = nextReversed;
        currentIdentity = nextIdentity;
        updateStep();
        filterClock = 0;
    }
    else
    {
        setIdentity(currentFilter, currentIdentity);
        setIdentity(nextFilter, nextIdentity);
        reverseInto(currentFilter, currentReversed);
        reverseInto(nextFilter, nextReversed);
        updateStep();
    }
}

void FormantFilter::apply(float* samples, int channels)
{
    filterSample(samples, channels);
    advance();
}

void FormantFilter::filterSample(float* samples, int channels)
{
    for (int c = 0; c < channels; ++c)
    {
        auto& h = history[(size_t) c];
        h[(size_t) historyIndex] = h[(size_t) (historyIndex + taps)] = samples[c];
    }
    if (currentIdentity && nextIdentity)
        return; // both filters pass the newest sample alone

    // The newest taps values sit at historyIndex + 1 … historyIndex + taps, oldest
    // first. The taps move from the current filter to the next one by the
    // step formed at the design; an identity filter takes the same pass.
    const auto newest = [this](int c) { return &history[(size_t) c][(size_t) (historyIndex + 1)]; };
    const double weight = (double) (filterFade + 1) / hop;
    if (channels == 2)
    {
        double left = 0.0, right = 0.0;
        vectormath::crossfadeFir2(currentReversed.data(), reversedStep.data(), weight, newest(0), newest(1), taps, left,
                                  right);
        samples[0] = (float) left;
        samples[1] = (float) right;
        return;
    }
    for (int c = 0; c < channels; ++c)
        samples[c] = (float) vectormath::crossfadeFir(currentReversed.data(), reversedStep.data(), weight, newest(c), taps);
}

void FormantFilter::advance()
{
    if (filterFade < hop - 1)
        ++filterFade;
    if (++historyIndex == taps)
        historyIndex = 0;
}

} // namespace rizu
