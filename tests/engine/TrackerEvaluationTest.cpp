// Measures the pitch tracker inside the whole voice engine against synthetic
// voices whose F0 is known sample by sample, and runs it once on a recorded
// voice. Every case prints its row of the table before any target is checked.

#include "engine/VoiceEngine.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace rizu::test
{
namespace
{

constexpr int blockSamples = 256;

// Whether a hop should be voiced is judged at the last sample its detection
// saw. Its pitch is judged against the nominal F0 (without jitter) at the
// point the estimate describes: the period is refined on a window of 0.75
// periods ending a period back, so the estimate speaks of the signal about
// 0.875 periods before the hop. The note targeting compensates exactly that
// lag from the pitch slope, so scoring it here as error would count it twice.
// With jitter the tracker reports each period's own length, which moves the
// median by about 0.6 of the jitter's per-period spread; the clean phrases
// are therefore jitter-free, and the jittered ones are reported beside them.
constexpr double describedPeriods = 0.875;
//
// Where the truth is not scored. At the first hops of a note the window
// still holds mostly silence, and around a note's end it holds both; there a
// voiced or unvoiced answer says nothing about the tracker beyond its delay,
// which the onset columns measure on their own. The same holds after a leap
// inside a note, where the window spans both periods and the octave hold
// keeps the old octave on purpose for a while; the leap column shows how long.
constexpr double afterOnsetMs = 40.0;       // voicing and pitch, from a note's start
constexpr double aroundTransitionMs = 20.0; // voicing and pitch, before a start and on both sides of an end
constexpr double afterLeapMs = 40.0;        // pitch only

// A hop counts as steady when the truth has not moved over this span, about
// the longest window the tracker looks at; the median error is shown for
// steady and moving pitch apart as well: jitter weighs on the first, the
// window's lag on the second.
constexpr double steadyMs = 30.0;

constexpr double grossErrorCents = 50.0;
// An error this large means the tracker took a multiple or a fraction of the period.
constexpr double octaveErrorCents = 1000.0;

struct HopReading
{
    std::size_t sample; // the last input sample the detection saw
    bool voiced;
    double cents;
};

/** Runs the signal through a fresh engine in 256-sample blocks, each cut at
    the hop boundaries so that every detection can be read. */
std::vector<HopReading> trackSignal(const std::vector<float>& signal, double sampleRate, VoiceRange range)
{
    VoiceEngine engine;
    engine.settings.rangeLowHz = range.lowHz;
    engine.settings.rangeHighHz = range.highHz;
    engine.prepare(1, sampleRate);
    const auto hop = (std::size_t) engine.sizes().hopLength;

    std::vector<HopReading> readings;
    readings.reserve(signal.size() / hop + 1);
    std::vector<float> block(blockSamples);
    for (std::size_t start = 0; start < signal.size(); start += blockSamples)
    {
        const std::size_t count = std::min<std::size_t>(blockSamples, signal.size() - start);
        std::copy_n(signal.begin() + (std::ptrdiff_t) start, count, block.begin());
        std::size_t done = 0;
        while (done < count)
        {
            // The engine detects after every hopLength-th sample counted from reset.
            const std::size_t position = start + done;
            const std::size_t chunk = std::min(hop - position % hop, count - done);
            float* channels[1] = { block.data() + done };
            engine.process(channels, 1, (int) chunk);
            done += chunk;
            if ((start + done) % hop == 0)
                readings.push_back({ start + done - 1, engine.voiced(), engine.pitchCents() });
        }
    }
    return readings;
}

double centsOf(double hz)
{
    return 1200.0 * std::log2(hz / 440.0) + 6900.0;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const auto rank = (std::size_t) std::ceil(fraction * (double) values.size());
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

struct Scores
{
    int scoredVoiced = 0;
    int scoredUnvoiced = 0;
    double recallPercent = 0.0;
    double falseVoicedPercent = 0.0;
    double grossErrorPercent = 0.0;
    double medianCents = 0.0;
    double p95Cents = 0.0;
    double medianSteadyCents = 0.0; // on hops whose truth has not moved for steadyMs
    double medianMovingCents = 0.0; // the rest: vibrato and slides
    int heldOctaveErrors = 0;
    double onsetMeanMs = 0.0;
    double onsetMaxMs = 0.0;
    double leapSettleMaxMs = 0.0;
    double tailRiseMaxCents = 0.0; // the largest rise above the truth in a note's last hops
};

Scores scoreReadings(const SyntheticVoice& voice, const std::vector<HopReading>& readings)
{
    const double rate = voice.sampleRate;
    const auto samplesOf = [rate](double ms) { return (std::int64_t) std::llround(ms * 0.001 * rate); };

    std::vector<bool> voicingCare(voice.signal.size(), true);
    std::vector<bool> held(voice.signal.size(), false);
    const auto clear = [](std::vector<bool>& mask, std::int64_t from, std::int64_t to) {
        for (auto i = std::max<std::int64_t>(from, 0); i < std::min<std::int64_t>(to, (std::int64_t) mask.size()); ++i)
            mask[(std::size_t) i] = false;
    };
    for (const auto& note : voice.notes)
    {
        const auto begin = (std::int64_t) note.begin;
        const auto end = (std::int64_t) note.end;
        clear(voicingCare, begin - samplesOf(aroundTransitionMs), begin + samplesOf(afterOnsetMs));
        clear(voicingCare, end - samplesOf(aroundTransitionMs), end + samplesOf(aroundTransitionMs));
    }
    auto pitchCare = voicingCare;
    for (const auto leap : voice.leaps)
        clear(pitchCare, (std::int64_t) leap, (std::int64_t) leap + samplesOf(afterLeapMs));
    for (const auto& span : voice.heldSpans)
        std::fill(held.begin() + (std::ptrdiff_t) span.begin, held.begin() + (std::ptrdiff_t) span.end, true);

    // A note's end is not scored above, but what the tracker says there still
    // reaches the correction: a pitch that rises as the note dies away pulls
    // the voice after it. The truth there is the note's last pitch.
    std::vector<std::size_t> tailEnd(voice.signal.size(), 0);
    for (const auto& note : voice.notes)
    {
        const auto from = (std::size_t) std::max<std::int64_t>((std::int64_t) note.end - samplesOf(aroundTransitionMs),
                                                               (std::int64_t) note.begin);
        const auto to = std::min(voice.signal.size(), note.end + (std::size_t) samplesOf(aroundTransitionMs));
        std::fill(tailEnd.begin() + (std::ptrdiff_t) from, tailEnd.begin() + (std::ptrdiff_t) to, note.end);
    }

    Scores s;
    int hits = 0, falseVoiced = 0, gross = 0;
    std::vector<double> goodErrors, steadyErrors, movingErrors;
    const auto steadySpan = (std::size_t) samplesOf(steadyMs);
    for (const auto& r : readings)
    {
        const double truthHz = voice.truthHz[r.sample];
        const bool truthVoiced = truthHz > 0.0;
        if (r.voiced && tailEnd[r.sample] > 0)
        {
            const double lastHz = voice.truthHz[std::min(r.sample, tailEnd[r.sample] - 1)];
            s.tailRiseMaxCents = std::max(s.tailRiseMaxCents, r.cents - centsOf(lastHz));
        }
        if (voicingCare[r.sample])
        {
            if (truthVoiced)
            {
                ++s.scoredVoiced;
                hits += r.voiced ? 1 : 0;
            }
            else
            {
                ++s.scoredUnvoiced;
                falseVoiced += r.voiced ? 1 : 0;
            }
        }
        if (! truthVoiced || ! r.voiced || ! pitchCare[r.sample])
            continue;
        const auto back = (std::size_t) std::lround(describedPeriods * rate / truthHz);
        const double describedHz = r.sample >= back && voice.truthHz[r.sample - back] > 0.0f
                                       ? (double) voice.truthHz[r.sample - back]
                                       : truthHz;
        const double error = r.cents - centsOf(describedHz);
        if (std::abs(error) > grossErrorCents)
            ++gross;
        else
        {
            goodErrors.push_back(std::abs(error));
            const bool steady = r.sample >= steadySpan && voice.truthHz[r.sample - steadySpan] == truthHz;
            (steady ? steadyErrors : movingErrors).push_back(std::abs(error));
        }
        if (held[r.sample] && std::abs(error) > octaveErrorCents)
            ++s.heldOctaveErrors;
    }
    s.recallPercent = 100.0 * hits / std::max(1, s.scoredVoiced);
    s.falseVoicedPercent = 100.0 * falseVoiced / std::max(1, s.scoredUnvoiced);
    s.grossErrorPercent = 100.0 * gross / std::max(1, s.scoredVoiced);
    s.medianCents = percentile(goodErrors, 0.5);
    s.p95Cents = percentile(goodErrors, 0.95);
    s.medianSteadyCents = percentile(steadyErrors, 0.5);
    s.medianMovingCents = percentile(movingErrors, 0.5);

    // Onset delay: from the note's first sample to the end of its first voiced hop.
    const auto firstHopFrom = [&readings](std::size_t sample) {
        return std::lower_bound(readings.begin(), readings.end(), sample,
                                [](const HopReading& r, std::size_t at) { return r.sample < at; });
    };
    double onsetSumMs = 0.0;
    for (const auto& note : voice.notes)
    {
        std::size_t found = note.end;
        for (auto r = firstHopFrom(note.begin); r != readings.end() && r->sample < note.end; ++r)
        {
            if (r->voiced)
            {
                found = r->sample + 1;
                break;
            }
        }
        const double delayMs = 1000.0 * (double) (found - note.begin) / rate;
        onsetSumMs += delayMs;
        s.onsetMaxMs = std::max(s.onsetMaxMs, delayMs);
    }
    s.onsetMeanMs = onsetSumMs / (double) std::max<std::size_t>(1, voice.notes.size());

    for (const auto leap : voice.leaps)
    {
        std::size_t settled = voice.signal.size();
        for (auto r = firstHopFrom(leap); r != readings.end(); ++r)
        {
            if (r->voiced && voice.truthHz[r->sample] > 0.0f
                && std::abs(r->cents - centsOf(voice.truthHz[r->sample])) <= grossErrorCents)
            {
                settled = r->sample + 1;
                break;
            }
        }
        s.leapSettleMaxMs = std::max(s.leapSettleMaxMs, 1000.0 * (double) (settled - leap) / rate);
    }
    return s;
}

struct EvaluationCase
{
    VoiceType voice;
    double sampleRate;
    std::optional<double> breathDb;
    double jitterPercent = 0.0;
    bool weakFundamental = false; // the weak-fundamental phrase instead of the standard one

    std::string name() const
    {
        std::string n = nameOf(voice) + (weakFundamental ? "_weakf0_" : "_")
                        + std::to_string((int) std::lround(sampleRate / 100.0));
        if (jitterPercent > 0.0)
            n += "_jitter" + std::to_string((int) std::lround(jitterPercent * 10.0)) + "permille";
        if (breathDb)
            n += "_breath" + std::to_string((int) std::lround(-*breathDb)) + "dB";
        return n;
    }
};

void PrintTo(const EvaluationCase& c, std::ostream* os)
{
    *os << c.name();
}

const std::vector<EvaluationCase>& evaluationCases()
{
    static const std::vector<EvaluationCase> cases = [] {
        std::vector<EvaluationCase> c;
        for (const double rate : { 44100.0, 48000.0 })
            for (const auto voice : { VoiceType::low, VoiceType::mid, VoiceType::high })
                c.push_back({ voice, rate, std::nullopt });
        for (const auto voice : { VoiceType::low, VoiceType::mid, VoiceType::high })
            c.push_back({ voice, 44100.0, std::nullopt, 0.5 });
        for (const auto voice : { VoiceType::low, VoiceType::mid, VoiceType::high })
            c.push_back({ voice, 44100.0, -20.0, 0.5 });
        for (const auto rate : { 44100.0, 48000.0 })
            c.push_back({ VoiceType::mid, rate, std::nullopt, 0.0, true });
        return c;
    }();
    return cases;
}

void printTable(const std::vector<std::pair<EvaluationCase, Scores>>& rows)
{
    std::printf("\nPitch tracker on the standard phrases (256-sample blocks, read every hop)\n");
    std::printf("%-29s %6s %6s %7s %7s %7s %6s %6s %7s %7s %4s %7s %7s %7s %6s\n", "case", "voiced", "unvcd", "recall%",
                "falseV%", "gross%", "medC", "p95C", "steadyC", "movingC", "oct", "onsetMs", "onsetMx", "leapMs",
                "tailC");
    for (const auto& [c, s] : rows)
        std::printf("%-29s %6d %6d %7.2f %7.2f %7.3f %6.2f %6.2f %7.2f %7.2f %4d %7.1f %7.1f %7.1f %6.1f\n",
                    c.name().c_str(), s.scoredVoiced, s.scoredUnvoiced, s.recallPercent, s.falseVoicedPercent,
                    s.grossErrorPercent, s.medianCents, s.p95Cents, s.medianSteadyCents, s.medianMovingCents,
                    s.heldOctaveErrors, s.onsetMeanMs, s.onsetMaxMs, s.leapSettleMaxMs, s.tailRiseMaxCents);
    std::printf("voiced/unvcd: scored hops. gross: voiced by both and more than %.0f cents off, per truth-voiced\n"
                "hop. medC/p95C: |error| on the other voiced-by-both hops; steadyC/movingC: its median where the\n"
                "truth held still for %.0f ms / moved. oct: held-note hops more than %.0f cents off. onsetMs/onsetMx:\n"
                "mean/max from a note's first sample to the end of its first voiced hop. leapMs: octave jump to the\n"
                "first hop within %.0f cents. tailC: the largest rise above a note's last pitch %.0f ms either side\n"
                "of its end. weakf0: the weak-fundamental phrase.\n\n",
                grossErrorCents, steadyMs, octaveErrorCents, grossErrorCents, aroundTransitionMs);
    std::fflush(stdout);
}

class TrackerEvaluation : public ::testing::TestWithParam<EvaluationCase>
{
public:
    static void SetUpTestSuite()
    {
        std::vector<std::pair<EvaluationCase, Scores>> rows;
        for (const auto& c : evaluationCases())
        {
            auto recipe =
                c.weakFundamental ? weakFundamentalPhrase(c.sampleRate) : standardPhrase(c.voice, c.sampleRate);
            recipe.breathDb = c.breathDb;
            recipe.jitterPercent = c.jitterPercent;
            const auto voice = renderVoice(recipe);
            const auto readings = trackSignal(voice.signal, c.sampleRate, rangeFor(c.voice));
            rows.emplace_back(c, scoreReadings(voice, readings));
            results()[c.name()] = rows.back().second;
        }
        printTable(rows);
    }

    static std::map<std::string, Scores>& results()
    {
        static std::map<std::string, Scores> scores;
        return scores;
    }
};

TEST_P(TrackerEvaluation, MeetsTheTargets)
{
    const auto& c = GetParam();
    const auto found = results().find(c.name());
    ASSERT_NE(found, results().end());
    const auto& s = found->second;
    ASSERT_GT(s.scoredVoiced, 1000);
    ASSERT_GT(s.scoredUnvoiced, 500);

    EXPECT_EQ(s.heldOctaveErrors, 0);
    EXPECT_LE(s.onsetMaxMs, 30.0);
    if (c.breathDb)
    {
        EXPECT_LT(s.grossErrorPercent, 2.0);
        return;
    }
    EXPECT_LT(s.grossErrorPercent, 0.5);
    // Vibrato and the estimate's lag alone move a note's last hops by some tens of cents.
    EXPECT_LT(s.tailRiseMaxCents, 50.0);
    if (c.jitterPercent == 0.0)
    {
        EXPECT_LT(s.medianCents, 2.0);
    }
}

INSTANTIATE_TEST_SUITE_P(StandardPhrases, TrackerEvaluation, ::testing::ValuesIn(evaluationCases()),
                         [](const ::testing::TestParamInfo<EvaluationCase>& param) { return param.param.name(); });

// ---------------------------------------------------------------------------
// A recorded voice speaking two words: consonants, breaths and a free pitch
// contour that the synthetic phrases lack.

struct WavMono16
{
    int sampleRate = 0;
    std::vector<float> samples;
};

std::uint32_t littleEndian(const std::vector<unsigned char>& bytes, std::size_t at, int size)
{
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | bytes[at + (std::size_t) i];
    return v;
}

/** Reads a 16-bit PCM mono RIFF file; leaves samples empty when it is anything else. */
WavMono16 readWavMono16(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    WavMono16 wav;
    if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF"
        || std::string(bytes.begin() + 8, bytes.begin() + 12) != "WAVE")
        return wav;

    bool formatOk = false;
    for (std::size_t at = 12; at + 8 <= bytes.size();)
    {
        const std::string id(bytes.begin() + (std::ptrdiff_t) at, bytes.begin() + (std::ptrdiff_t) at + 4);
        const std::size_t size = littleEndian(bytes, at + 4, 4);
        const std::size_t body = at + 8;
        if (body + size > bytes.size())
            break;
        if (id == "fmt " && size >= 16)
        {
            const auto format = littleEndian(bytes, body, 2);
            const auto channels = littleEndian(bytes, body + 2, 2);
            const auto bits = littleEndian(bytes, body + 14, 2);
            wav.sampleRate = (int) littleEndian(bytes, body + 4, 4);
            formatOk = format == 1 && channels == 1 && bits == 16;
        }
        else if (id == "data" && formatOk)
        {
            for (std::size_t i = 0; i + 1 < size; i += 2)
                wav.samples.push_back((float) (std::int16_t) littleEndian(bytes, body + i, 2) / 32768.0f);
        }
        at = body + size + (size & 1); // chunks are padded to even sizes
    }
    return wav;
}

TEST(RecordedVoice, SpeechIsVoicedInASpeakingRange)
{
    const auto wav = readWavMono16("/usr/share/sounds/alsa/Front_Center.wav");
    ASSERT_EQ(wav.sampleRate, 48000);
    ASSERT_GT(wav.samples.size(), 48000u);

    const auto readings = trackSignal(wav.samples, wav.sampleRate, rangeFor(VoiceType::mid));

    // Speech: hops whose last 30 ms are within 35 dB of the loudest such stretch;
    // silence: those 60 dB or more below it.
    const auto window = (std::size_t) (0.030 * wav.sampleRate);
    std::vector<double> levels;
    for (const auto& r : readings)
    {
        const std::size_t from = r.sample + 1 >= window ? r.sample + 1 - window : 0;
        double sum = 0.0;
        for (std::size_t i = from; i <= r.sample; ++i)
            sum += (double) wav.samples[i] * wav.samples[i];
        levels.push_back(std::sqrt(sum / (double) window));
    }
    const double loudest = *std::max_element(levels.begin(), levels.end());
    int speech = 0, voicedSpeech = 0, silent = 0, voicedSilent = 0;
    std::vector<double> voicedHz;
    for (std::size_t i = 0; i < readings.size(); ++i)
    {
        const bool isSpeech = levels[i] >= loudest * std::pow(10.0, -35.0 / 20.0);
        const bool isSilent = levels[i] <= loudest * std::pow(10.0, -60.0 / 20.0);
        speech += isSpeech ? 1 : 0;
        silent += isSilent ? 1 : 0;
        if (! readings[i].voiced)
            continue;
        voicedSpeech += isSpeech ? 1 : 0;
        voicedSilent += isSilent ? 1 : 0;
        voicedHz.push_back(440.0 * std::pow(2.0, (readings[i].cents - 6900.0) / 1200.0));
    }
    const double voicedShare = 100.0 * voicedSpeech / std::max(1, speech);
    const double medianHz = percentile(voicedHz, 0.5);
    std::printf("\nRecorded voice (Front_Center.wav, Mid range): %d speech hops, %.1f %% voiced; "
                "%d silent hops, %d voiced; median voiced pitch %.1f Hz (%.0f..%.0f Hz for 5..95 %%)\n\n",
                speech, voicedShare, silent, voicedSilent, medianHz, percentile(voicedHz, 0.05),
                percentile(voicedHz, 0.95));
    std::fflush(stdout);

    EXPECT_GT(speech, 500);
    EXPECT_GT(voicedShare, 30.0);
    EXPECT_LT(voicedShare, 95.0);
    EXPECT_EQ(voicedSilent, 0);
    EXPECT_GE(medianHz, 80.0);
    EXPECT_LE(medianHz, 300.0);
}

} // namespace
} // namespace rizu::test
