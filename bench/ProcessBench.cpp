// Cost of the voice engine and of the whole block driver at 48 kHz stereo in
// 256-sample blocks. The counter "cpu_per_audio_s" is CPU seconds spent per
// second of audio: the fraction of one core the plug-in takes in real time.

#include "engine/VoiceEngine.h"
#include "processor/LiveProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSamples = 256;
constexpr int signalSamples = 48000; // one second, looped

// A voice-like test signal: a 196 Hz tone with harmonics, vibrato and a little noise.
std::vector<float> voiceSignal()
{
    std::vector<float> s(signalSamples);
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    double phase = 0.0;
    for (int i = 0; i < signalSamples; ++i)
    {
        const double hz = 196.0 * std::pow(2.0, 0.5 / 12.0 * std::sin(2.0 * M_PI * 5.5 * i / sampleRate));
        phase += 2.0 * M_PI * hz / sampleRate;
        s[(size_t) i] = (float) (0.3 * std::sin(phase) + 0.15 * std::sin(2 * phase) + 0.08 * std::sin(3 * phase))
                        + noise(random);
    }
    return s;
}

void reportRealTimeFraction(benchmark::State& state)
{
    const double audioSeconds = (double) state.iterations() * blockSamples / sampleRate;
    state.counters["cpu_per_audio_s"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void voiceEngineProcess(benchmark::State& state)
{
    const auto signal = voiceSignal();
    rizu::VoiceEngine engine;
    engine.prepare(2, sampleRate);
    std::vector<float> left(blockSamples), right(blockSamples);
    float* channels[2] = { left.data(), right.data() };
    int position = 0;
    for (auto _ : state)
    {
        std::copy(signal.begin() + position, signal.begin() + position + blockSamples, left.begin());
        std::copy(signal.begin() + position, signal.begin() + position + blockSamples, right.begin());
        engine.process(channels, 2, blockSamples);
        benchmark::DoNotOptimize(left.data());
        position = (position + blockSamples) % (signalSamples - blockSamples);
    }
    reportRealTimeFraction(state);
}
BENCHMARK(voiceEngineProcess);

void liveProcessorProcessBlock(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto signal = voiceSignal();
    rizu::LiveProcessor processor;
    processor.setRateAndBufferSizeDetails(sampleRate, blockSamples);
    processor.prepareToPlay(sampleRate, blockSamples);
    juce::AudioBuffer<float> buffer(2, blockSamples);
    juce::MidiBuffer midi;
    midi.ensureSize(1024);
    int position = 0;
    for (auto _ : state)
    {
        buffer.copyFrom(0, 0, signal.data() + position, blockSamples);
        buffer.copyFrom(1, 0, signal.data() + position, blockSamples);
        processor.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        position = (position + blockSamples) % (signalSamples - blockSamples);
    }
    reportRealTimeFraction(state);
}
BENCHMARK(liveProcessorProcessBlock);

} // namespace

BENCHMARK_MAIN();
