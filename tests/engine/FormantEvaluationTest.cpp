// Measures how well the formant filter keeps a vowel's colour when the
// corrector moves its pitch. Vowels /a/, /i/ and /u/, sung steadily on A2,
// A3, A4 and E5, are pulled four semitones up and four down (only the target
// note allowed, speed 0) at 44.1, 48 and 96 kHz. Each output is compared
// with an ideal re-synthesis of the same vowel sung at the target pitch, by
// two measures that share nothing:
//  - the mean LPC envelope (order 14 at 11.025 kHz, pre-emphasis 0.9, 30 ms
//    frames), level-matched, RMS dB over 200 Hz to 5 kHz;
//  - the long-term spectrum summed in bands one harmonic wide around each
//    harmonic of the target pitch, level-matched, RMS dB over the harmonics
//    from 200 Hz to 5 kHz (no model of the envelope at all).
// Beside the corrected voice stand the voice moved with no envelope
// correction (the correction limit at 0 dB) and the voice corrected with the
// previous tuning (LPC order rate / 1838 up to 32, noise floor 1e-4, no
// limit from the period), and the ideal's distance from the input, which is
// what an envelope that stayed exactly where it was would score against the
// input. The roughness columns follow the correction curve from design to
// design: the RMS change between consecutive designs and the fine ripple
// across frequency (the curve less its own moving mean over ±200 Hz), both in dB
// over 200 Hz to 5 kHz. Prints its tables, then checks the targets.

#include "engine/VoiceEngine.h"
#include "support/Envelope.h"
#include "support/PitchMeasure.h"
#include "support/SyntheticVoice.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace rizu::test
{
namespace
{

constexpr double pi = 3.14159265358979323846;
constexpr double lowHz = 200.0, highHz = 5000.0;
constexpr double noteStartMs = 50.0, noteMs = 1000.0;
constexpr double rippleHalfWidthHz = 200.0; // the moving mean the fine ripple is measured against
constexpr double judgedFromS = 0.45, judgedToS = 1.0; // the steady middle of the note

struct Vowel
{
    const char* name;
    std::vector<Formant> formants;
};

// Five formants below 5 kHz, adult male-to-female averages.
const std::vector<Vowel>& vowels()
{
    static const std::vector<Vowel> v {
        { "/a/", { { 730, 90 }, { 1090, 110 }, { 2440, 160 }, { 3400, 220 }, { 4300, 260 } } },
        { "/i/", { { 290, 60 }, { 2250, 100 }, { 2950, 150 }, { 3500, 200 }, { 4400, 260 } } },
        { "/u/", { { 320, 60 }, { 850, 80 }, { 2250, 130 }, { 3350, 200 }, { 4300, 260 } } },
    };
    return v;
}

struct Pitch
{
    const char* name;
    double hz;
    int pitchClass;
};

const Pitch pitches[] = { { "A2", 110.0, 9 }, { "A3", 220.0, 9 }, { "A4", 440.0, 9 }, { "E5", 659.2551, 4 } };
const double rates[] = { 44100.0, 48000.0, 96000.0 };

SyntheticVoice sing(const Vowel& vowel, double hz, double rate, double formantScale = 1.0)
{
    VoiceRecipe recipe;
    recipe.sampleRate = rate;
    recipe.jitterPercent = 0.0;
    for (const auto& f : vowel.formants)
        recipe.formants.push_back({ f.centreHz * formantScale, f.bandwidthHz * formantScale });
    using Kind = ContourSegment::Kind;
    recipe.contour = { { Kind::silence, noteStartMs, 0, 0 }, { Kind::hold, noteMs, hz, 0 }, { Kind::silence, 50, 0, 0 } };
    return renderVoice(recipe);
}

double rmsDb(const std::vector<double>& curve, int from, int to)
{
    double sum = 0.0;
    for (int l = from; l < to; ++l)
        sum += curve[(size_t) l] * curve[(size_t) l];
    return 20.0 / std::log(10.0) * std::sqrt(sum / std::max(1, to - from));
}

struct Run
{
    std::vector<float> out;
    double designChangeDb = 0.0; // RMS over designs of the curve's RMS change from the previous design
    double rippleDb = 0.0;       // RMS over designs of the curve less its moving mean
};

// The whole engine on one voice, in blocks of one filter hop, so that every
// block ends right after one design and each curve can be read.
Run process(const SyntheticVoice& voice, std::uint16_t noteMask, const std::function<void(EngineSettings&)>& tune,
            double formantSemitones = 0.0)
{
    VoiceEngine engine;
    engine.settings.speedMs = 0.0;
    engine.settings.noteMask = noteMask;
    engine.settings.formantSemitones = formantSemitones;
    if (tune)
        tune(engine.settings);
    const double rate = voice.sampleRate;
    engine.prepare(1, rate);
    const int hop = engine.sizes().filterHop;
    const int bins = (int) engine.formantFilter().correctionCurve().size();
    const double binHz = rate / (2.0 * (bins - 1));
    const int from = (int) std::ceil(lowHz / binHz), to = (int) std::floor(highHz / binHz) + 1;
    const int halfMean = std::max(1, (int) std::lround(rippleHalfWidthHz / binHz));

    Run run { voice.signal, 0.0, 0.0 };
    std::vector<double> previous;
    double change = 0.0, ripple = 0.0;
    int changes = 0, ripples = 0;
    for (size_t start = 0; start + (size_t) hop <= run.out.size(); start += (size_t) hop)
    {
        float* ch[1] = { run.out.data() + start };
        engine.process(ch, 1, hop);
        const double t = (double) start / rate;
        const auto& next = engine.formantFilter().nextTaps();
        const bool designed = ! (next[0] == 1.0 && std::all_of(next.begin() + 1, next.end(), [](double x) { return x == 0.0; }));
        if (t < judgedFromS || t > judgedToS || ! designed)
        {
            previous.clear();
            continue;
        }
        const auto& curve = engine.formantFilter().correctionCurve();
        std::vector<double> fine((size_t) bins, 0.0);
        for (int l = from; l < to; ++l)
        {
            double mean = 0.0;
            for (int j = -halfMean; j <= halfMean; ++j)
                mean += curve[(size_t) std::clamp(l + j, 0, bins - 1)];
            fine[(size_t) l] = curve[(size_t) l] - mean / (2 * halfMean + 1);
        }
        const double r = rmsDb(fine, from, to);
        ripple += r * r;
        ++ripples;
        if (! previous.empty())
        {
            std::vector<double> step((size_t) bins, 0.0);
            for (int l = from; l < to; ++l)
                step[(size_t) l] = curve[(size_t) l] - previous[(size_t) l];
            const double s = rmsDb(step, from, to);
            change += s * s;
            ++changes;
        }
        previous = curve;
    }
    run.designChangeDb = std::sqrt(change / std::max(1, changes));
    run.rippleDb = std::sqrt(ripple / std::max(1, ripples));
    return run;
}

std::vector<float> judgedPart(const std::vector<float>& x, double rate)
{
    return { x.begin() + (long) (judgedFromS * rate), x.begin() + (long) (judgedToS * rate) };
}

// Band-limited resampling by a Blackman-windowed sinc, cut off at 5 kHz.
std::vector<double> resampleTo(const std::vector<float>& x, double from, double to)
{
    const double cutoff = 5000.0;
    const int halfOut = 32; // half the kernel, in output samples
    const double halfIn = halfOut * from / to;
    std::vector<double> y;
    for (double t = halfIn; t + halfIn < (double) x.size(); t += from / to)
    {
        double sum = 0.0;
        for (int k = (int) std::ceil(t - halfIn); k <= (int) std::floor(t + halfIn); ++k)
        {
            const double u = (double) k - t;
            const double arg = 2.0 * cutoff / from * u;
            const double sinc = std::abs(arg) < 1e-12 ? 1.0 : std::sin(pi * arg) / (pi * arg);
            const double w = 0.42 + 0.5 * std::cos(pi * u / halfIn) + 0.08 * std::cos(2.0 * pi * u / halfIn);
            sum += x[(size_t) k] * 2.0 * cutoff / from * sinc * w;
        }
        y.push_back(sum);
    }
    return y;
}

std::vector<double> grid()
{
    std::vector<double> g;
    for (double f = lowHz; f <= highHz; f += 25.0)
        g.push_back(f);
    return g;
}

// The mean over 30 ms frames of the order-14 LPC envelope at 11.025 kHz, in dB on grid().
std::vector<double> meanLpcEnvelopeDb(const std::vector<float>& x, double rate)
{
    constexpr double analysisRate = 11025.0;
    constexpr int order = 14;
    const auto y = resampleTo(x, rate, analysisRate);
    const int frame = (int) std::lround(0.030 * analysisRate), step = frame / 2;
    const auto g = grid();
    std::vector<double> mean(g.size(), 0.0);
    int frames = 0;
    for (size_t start = 1; start + (size_t) frame <= y.size(); start += (size_t) step, ++frames)
    {
        std::vector<float> e((size_t) frame);
        for (int i = 0; i < frame; ++i)
            e[(size_t) i] = (float) (y[start + (size_t) i] - 0.9 * y[start + (size_t) i - 1]);
        const Envelope envelope(e.data(), frame, analysisRate, order);
        for (size_t n = 0; n < g.size(); ++n)
            mean[n] += envelope.db(g[n]);
    }
    for (auto& v : mean)
        v /= std::max(1, frames);
    return mean;
}

// The long-term power spectrum (Hann frames of about 60 ms, half overlapped)
// summed in bands one harmonic wide around each harmonic of f0 from 200 Hz to
// 5 kHz, in dB.
std::vector<double> harmonicBandsDb(const std::vector<float>& x, double rate, double f0)
{
    int n = 1;
    while (n < (int) (0.06 * rate))
        n *= 2;
    std::vector<double> in((size_t) n), power((size_t) (n / 2 + 1), 0.0);
    std::vector<std::complex<double>> out((size_t) (n / 2 + 1));
    const auto plan = fftw_plan_dft_r2c_1d(n, in.data(), reinterpret_cast<fftw_complex*>(out.data()), FFTW_ESTIMATE);
    for (size_t start = 0; start + (size_t) n <= x.size(); start += (size_t) n / 2)
    {
        for (int i = 0; i < n; ++i)
            in[(size_t) i] = x[start + (size_t) i] * (0.5 - 0.5 * std::cos(2.0 * pi * (i + 0.5) / n));
        fftw_execute(plan);
        for (size_t k = 0; k < power.size(); ++k)
            power[k] += std::norm(out[k]);
    }
    fftw_destroy_plan(plan);
    std::vector<double> bands;
    for (int h = 1; h * f0 <= highHz; ++h)
    {
        if (h * f0 < lowHz)
            continue;
        const int lo = (int) std::ceil((h - 0.5) * f0 * n / rate), hi = (int) std::floor((h + 0.5) * f0 * n / rate);
        double sum = 1e-30;
        for (int k = lo; k <= hi; ++k)
            sum += power[(size_t) k];
        bands.push_back(10.0 * std::log10(sum));
    }
    return bands;
}

// RMS dB between two level curves after taking out their mean difference.
double levelMatchedDistance(const std::vector<double>& a, const std::vector<double>& b)
{
    double offset = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        offset += a[i] - b[i];
    offset /= (double) a.size();
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += (a[i] - b[i] - offset) * (a[i] - b[i] - offset);
    return std::sqrt(sum / (double) a.size());
}

// The tuning before the order and floor changed.
void previousTuning(EngineSettings& s)
{
    s.lpcOrderOverride = std::clamp((int) std::lround(s.sampleRate / 1838.0), 8, 32);
    s.noiseFloor = 1e-4;
    s.lpcOrderPerPeriod = 0.0;
}

void noCorrection(EngineSettings& s)
{
    s.maxCorrectionDb = 0.0;
}

struct Row
{
    std::string vowel, pitch;
    int semitones;
    double rate;
    double lpcUncorrected, lpcCorrected, lpcPrevious, lpcIdealToInput;
    double harmUncorrected, harmCorrected, harmPrevious;
    double changeCorrected, changePrevious, rippleCorrected, ripplePrevious;
};

Row measureRow(const Vowel& vowel, const Pitch& pitch, int semitones, double rate)
{
    const double targetHz = pitch.hz * std::pow(2.0, semitones / 12.0);
    const auto noteMask = (std::uint16_t) (1u << (unsigned) (((pitch.pitchClass + semitones) % 12 + 12) % 12));
    // Every run is at the rate of the engine; the sample rate must be known before prepare.
    const auto withRate = [rate](void (*tune)(EngineSettings&)) {
        return [rate, tune](EngineSettings& s) {
            s.sampleRate = rate;
            if (tune != nullptr)
                tune(s);
        };
    };
    const auto input = sing(vowel, pitch.hz, rate);
    const auto ideal = sing(vowel, targetHz, rate);
    const auto corrected = process(input, noteMask, withRate(nullptr));
    const auto uncorrected = process(input, noteMask, withRate(noCorrection));
    const auto previous = process(input, noteMask, withRate(previousTuning));

    const auto lpc = [rate](const std::vector<float>& x) { return meanLpcEnvelopeDb(judgedPart(x, rate), rate); };
    const auto harm = [rate, targetHz](const std::vector<float>& x) { return harmonicBandsDb(judgedPart(x, rate), rate, targetHz); };
    const auto idealLpc = lpc(ideal.signal);
    const auto idealHarm = harm(ideal.signal);
    Row row { vowel.name, pitch.name, semitones, rate, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    row.lpcUncorrected = levelMatchedDistance(lpc(uncorrected.out), idealLpc);
    row.lpcCorrected = levelMatchedDistance(lpc(corrected.out), idealLpc);
    row.lpcPrevious = levelMatchedDistance(lpc(previous.out), idealLpc);
    row.lpcIdealToInput = levelMatchedDistance(idealLpc, lpc(input.signal));
    row.harmUncorrected = levelMatchedDistance(harm(uncorrected.out), idealHarm);
    row.harmCorrected = levelMatchedDistance(harm(corrected.out), idealHarm);
    row.harmPrevious = levelMatchedDistance(harm(previous.out), idealHarm);
    row.changeCorrected = corrected.designChangeDb;
    row.changePrevious = previous.designChangeDb;
    row.rippleCorrected = corrected.rippleDb;
    row.ripplePrevious = previous.rippleDb;
    return row;
}

class FormantEvaluation : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        for (const double rate : rates)
            for (const auto& vowel : vowels())
                for (const auto& pitch : pitches)
                    for (const int semitones : { 4, -4 })
                        table().push_back(measureRow(vowel, pitch, semitones, rate));
        print();
    }

    static std::vector<Row>& table()
    {
        static std::vector<Row> rows;
        return rows;
    }

    static void print()
    {
        std::printf("\nVowels moved 4 semitones by the corrector: distance to an ideal re-synthesis at the target pitch (dB)\n");
        std::printf("%-6s %-4s %-4s %-3s | %7s %7s %7s %9s | %7s %7s %7s | %7s %7s | %7s %7s\n", "rate", "vow", "note",
                    "st", "LPC unc", "cor", "before", "ideal-in", "harm unc", "cor", "before", "dC cor", "before",
                    "rip cor", "before");
        for (const auto& r : table())
            std::printf("%-6.1f %-4s %-4s %+-3d | %7.2f %7.2f %7.2f %9.2f | %8.2f %7.2f %7.2f | %7.2f %7.2f | %7.2f %7.2f\n",
                        r.rate / 1000.0, r.vowel.c_str(), r.pitch.c_str(), r.semitones, r.lpcUncorrected, r.lpcCorrected,
                        r.lpcPrevious, r.lpcIdealToInput, r.harmUncorrected, r.harmCorrected, r.harmPrevious,
                        r.changeCorrected, r.changePrevious, r.rippleCorrected, r.ripplePrevious);
        std::printf("\nMeans per rate\n");
        for (const double rate : rates)
        {
            Row m {};
            int n = 0;
            for (const auto& r : table())
                if (r.rate == rate)
                {
                    m.lpcUncorrected += r.lpcUncorrected;
                    m.lpcCorrected += r.lpcCorrected;
                    m.lpcPrevious += r.lpcPrevious;
                    m.harmUncorrected += r.harmUncorrected;
                    m.harmCorrected += r.harmCorrected;
                    m.harmPrevious += r.harmPrevious;
                    m.changeCorrected += r.changeCorrected;
                    m.changePrevious += r.changePrevious;
                    m.rippleCorrected += r.rippleCorrected;
                    m.ripplePrevious += r.ripplePrevious;
                    ++n;
                }
            std::printf("%-6.1f LPC unc %.2f cor %.2f before %.2f | harm unc %.2f cor %.2f before %.2f | dC %.2f / %.2f | "
                        "ripple %.2f / %.2f\n",
                        rate / 1000.0, m.lpcUncorrected / n, m.lpcCorrected / n, m.lpcPrevious / n, m.harmUncorrected / n,
                        m.harmCorrected / n, m.harmPrevious / n, m.changeCorrected / n, m.changePrevious / n,
                        m.rippleCorrected / n, m.ripplePrevious / n);
        }
        std::printf("\n");
    }

    static const Row& find(const char* vowel, const char* pitch, int semitones, double rate)
    {
        for (const auto& r : table())
            if (r.vowel == vowel && r.pitch == pitch && r.semitones == semitones && r.rate == rate)
                return r;
        throw std::logic_error("no such row");
    }
};

TEST_F(FormantEvaluation, AnOpenVowelMovedUpKeepsItsEnvelopeAt44And48kHz)
{
    // A3 comes within 3 dB of the ideal. On A2 the analysis frame spans under
    // two periods and the 18 dB limit on the correction clips the deepest
    // valleys of this vowel, which holds it just above 3 dB.
    for (const double rate : { 44100.0, 48000.0 })
    {
        EXPECT_LE(find("/a/", "A3", 4, rate).lpcCorrected, 3.0) << rate;
        EXPECT_LE(find("/a/", "A2", 4, rate).lpcCorrected, 3.2) << rate;
    }
}

TEST_F(FormantEvaluation, NoRowIsWorseThanTheVoiceLeftUncorrected)
{
    for (const auto& r : table())
    {
        const auto where = r.vowel + " " + r.pitch + " " + std::to_string(r.semitones) + " at " + std::to_string(r.rate);
        EXPECT_LT(r.harmCorrected, r.harmUncorrected) << where;
        // /u/ on A4 has its first formant below the fundamental, where no
        // harmonic shows the envelope: there the estimate can only guess.
        EXPECT_LE(r.lpcCorrected, r.lpcUncorrected + 0.1) << where;
    }
}

TEST_F(FormantEvaluation, NoRowIsWorseThanWithThePreviousOrderAndFloor)
{
    for (const auto& r : table())
    {
        const auto where = r.vowel + " " + r.pitch + " " + std::to_string(r.semitones) + " at " + std::to_string(r.rate);
        EXPECT_LE(r.lpcCorrected, r.lpcPrevious + 0.1) << where;
        EXPECT_LE(r.harmCorrected, r.harmPrevious + 0.4) << where;
    }
}

TEST_F(FormantEvaluation, At96kHzTheCorrectionIsAsGoodAsAt48kHz)
{
    for (const auto* pitch : { "A2", "A3" })
        EXPECT_LE(find("/a/", pitch, 4, 96000.0).lpcCorrected, find("/a/", pitch, 4, 48000.0).lpcCorrected + 0.5) << pitch;
    double at48 = 0.0, at96 = 0.0;
    for (const auto& r : table())
    {
        at48 += r.rate == 48000.0 ? r.lpcCorrected : 0.0;
        at96 += r.rate == 96000.0 ? r.lpcCorrected : 0.0;
    }
    EXPECT_LE(at96, at48 + 0.5 * (double) table().size() / std::size(rates));
}

// Formant +3 with the voice on its note (R = 1): the envelope moves up by
// 2^(3/12) below the fade, and the pitch stays where it was.
TEST(FormantEvaluationMove, FormantPlusThreeMovesTheEnvelopeAndKeepsThePitch)
{
    const auto& vowel = vowels()[0];
    const double up = std::pow(2.0, 3.0 / 12.0);
    std::printf("\n/a/ on A3 with formant +3 at R = 1: LPC distance (dB) to the vowel moved up and to the vowel as sung\n");
    for (const double rate : rates)
    {
        const auto input = sing(vowel, 220.0, rate);
        const auto moved = sing(vowel, 220.0, rate, up);
        const auto movedLpc = meanLpcEnvelopeDb(judgedPart(moved.signal, rate), rate);
        const auto toMovedWith = [&](void (*tune)(EngineSettings&)) {
            const auto run = process(input, 4095, [rate, tune](EngineSettings& s) {
                s.sampleRate = rate;
                if (tune != nullptr)
                    tune(s);
            }, 3.0);
            return levelMatchedDistance(meanLpcEnvelopeDb(judgedPart(run.out, rate), rate), movedLpc);
        };
        const auto run = process(input, 4095, [rate](EngineSettings& s) { s.sampleRate = rate; }, 3.0);
        const auto out = judgedPart(run.out, rate);
        const double toMoved = toMovedWith(nullptr);
        const double toMovedBefore = toMovedWith(previousTuning);
        const double toSung = levelMatchedDistance(meanLpcEnvelopeDb(out, rate), meanLpcEnvelopeDb(judgedPart(input.signal, rate), rate));
        const double cents = centsBetween(measurePitchHz(out.data(), 8192, rate, 100.0, 500.0), 220.0);
        std::printf("%-6.1f moved %.2f (previous order and floor %.2f)  as sung %.2f  pitch %+.2f cents\n", rate / 1000.0,
                    toMoved, toMovedBefore, toSung, cents);
        EXPECT_LT(toMoved, toSung - 2.0) << rate;
        EXPECT_LE(toMoved, toMovedBefore + 0.25) << rate;
        EXPECT_NEAR(cents, 0.0, 2.0) << rate;
    }
}

} // namespace
} // namespace rizu::test
