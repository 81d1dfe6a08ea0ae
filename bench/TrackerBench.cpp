// Cost of the whole voice engine, mono in 256-sample blocks, on the low
// synthetic voice in the Low range (the longest lags, so the dearest
// detection) and on its breath noise alone. Noise above the level floor keeps
// the tracker unvoiced yet ungated, so every hop runs the quick-onset search
// as well. "cpu_per_audio_s" is CPU seconds spent per second of audio.

#include "engine/VoiceEngine.h"
#include "support/SyntheticVoice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace
{

constexpr int blockSamples = 256;

void runEngine(benchmark::State& state, const std::vector<float>& signal, double sampleRate)
{
    const auto range = rizu::test::rangeFor(rizu::test::VoiceType::low);
    rizu::VoiceEngine engine;
    engine.settings.rangeLowHz = range.lowHz;
    engine.settings.rangeHighHz = range.highHz;
    engine.prepare(1, sampleRate);

    std::vector<float> block(blockSamples);
    float* channels[1] = { block.data() };
    std::size_t position = 0;
    for (auto _ : state)
    {
        std::copy_n(signal.begin() + (std::ptrdiff_t) position, blockSamples, block.begin());
        engine.process(channels, 1, blockSamples);
        benchmark::DoNotOptimize(block.data());
        position += blockSamples;
        if (position + blockSamples > signal.size())
            position = 0;
    }
    const double audioSeconds = (double) state.iterations() * blockSamples / sampleRate;
    state.counters["cpu_per_audio_s"] =
        benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

rizu::test::SyntheticVoice lowVoiceWithBreath(double sampleRate)
{
    auto recipe = rizu::test::standardPhrase(rizu::test::VoiceType::low, sampleRate);
    recipe.breathDb = -20.0;
    return rizu::test::renderVoice(recipe);
}

void trackerOnLowVoice(benchmark::State& state)
{
    const auto sampleRate = (double) state.range(0);
    const auto voice = rizu::test::renderVoice(rizu::test::standardPhrase(rizu::test::VoiceType::low, sampleRate));
    runEngine(state, voice.signal, sampleRate);
}
BENCHMARK(trackerOnLowVoice)->Arg(44100)->Arg(48000)->Arg(96000)->Unit(benchmark::kMicrosecond);

void trackerOnBreathNoise(benchmark::State& state)
{
    const auto sampleRate = (double) state.range(0);
    runEngine(state, lowVoiceWithBreath(sampleRate).breath, sampleRate);
}
BENCHMARK(trackerOnBreathNoise)->Arg(44100)->Arg(48000)->Arg(96000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
