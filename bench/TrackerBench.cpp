// Cost of the pitch tracker alone (pre-filter, running difference function,
// detection and refinement), in 256-sample blocks, on the low synthetic voice
// and on its breath noise alone, at 44.1, 48 and 96 kHz, in each voice range.
// The Low range has the longest lags, so the dearest running updates. Noise
// above the level floor keeps the tracker unvoiced yet ungated, so every hop
// runs the quick-onset search as well. "cpu_per_audio_s" is CPU seconds
// spent per second of audio.

#include "engine/PitchTracker.h"
#include "support/SyntheticVoice.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

constexpr int blockSamples = 256;
constexpr double rangesHz[3][2] = { { 110.0, 1300.0 }, { 75.0, 900.0 }, { 55.0, 600.0 } }; // High, Mid, Low

void runTracker(benchmark::State& state, const std::vector<float>& signal, double sampleRate, int range)
{
    rizu::EngineSettings settings;
    settings.sampleRate = sampleRate;
    settings.rangeLowHz = rangesHz[range][0];
    settings.rangeHighHz = rangesHz[range][1];
    const auto sizes = rizu::EngineSizes::derive(settings);
    rizu::SignalRings rings;
    rings.allocate();
    rizu::PitchTracker tracker;
    tracker.prepare(settings, sizes);
    tracker.reset(settings);

    std::size_t position = 0;
    int hopCounter = 0, voicedHops = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < blockSamples; ++i)
        {
            // What the engine does per sample before rendering: the mono ring, the
            // input stage, and the detection once per hop.
            const float mono = signal[position + (std::size_t) i];
            rings.mono[(std::size_t) (rings.writeCount & rizu::SignalRings::mask)] = mono;
            ++rings.writeCount;
            tracker.pushSample(mono, rings.writeCount);
            if (++hopCounter >= sizes.hopLength)
            {
                hopCounter = 0;
                tracker.detectPitch(settings, rings);
                voicedHops = tracker.voiced() ? voicedHops + 1 : 0;
                tracker.voicedHops = voicedHops;
            }
        }
        benchmark::DoNotOptimize(tracker.pitchCents());
        position += blockSamples;
        if (position + blockSamples > signal.size())
            position = 0;
    }
    const double audioSeconds = (double) state.iterations() * blockSamples / sampleRate;
    state.counters["cpu_per_audio_s"] =
        benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Arguments: sample rate, voice range (0 High, 1 Mid, 2 Low).
void trackerOnLowVoice(benchmark::State& state)
{
    const auto sampleRate = (double) state.range(0);
    const auto voice = rizu::test::renderVoice(rizu::test::standardPhrase(rizu::test::VoiceType::low, sampleRate));
    runTracker(state, voice.signal, sampleRate, (int) state.range(1));
}
BENCHMARK(trackerOnLowVoice)
    ->ArgNames({ "rate", "range" })
    ->ArgsProduct({ { 44100, 48000, 96000 }, { 0, 1, 2 } })
    ->Unit(benchmark::kMicrosecond);

void trackerOnBreathNoise(benchmark::State& state)
{
    const auto sampleRate = (double) state.range(0);
    auto recipe = rizu::test::standardPhrase(rizu::test::VoiceType::low, sampleRate);
    recipe.breathDb = -20.0;
    runTracker(state, rizu::test::renderVoice(recipe).breath, sampleRate, (int) state.range(1));
}
BENCHMARK(trackerOnBreathNoise)
    ->ArgNames({ "rate", "range" })
    ->ArgsProduct({ { 44100, 48000, 96000 }, { 2 } })
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
