#include "TakeSource.h"

#include "CliError.h"

#include <cmath>

namespace rizu::cli {

namespace {

// A fourth-order Butterworth low-pass, as two sections, a little under the
// new Nyquist frequency: the voice's partials above it would alias.
constexpr double antiAliasShareOfRate = 0.45;
constexpr double butterworthQ[2] = {0.54119610, 1.3065630};

} // namespace

TakeSource::TakeSource(juce::AudioFormatReader& fileReader, double sampleRate) :
    reader(fileReader), rate(sampleRate), channels((int) fileReader.numChannels), length(fileReader.lengthInSamples),
    resampled(sampleRate != fileReader.sampleRate)
{
    if (!resampled)
        return;

    fileSamplesPerSample = reader.sampleRate / rate;
    length = (juce::int64) std::llround((double) reader.lengthInSamples / fileSamplesPerSample);
    interpolators.resize((size_t) channels);
    if (fileSamplesPerSample > 1.0)
    {
        for (int c = 0; c < channels; ++c)
            for (const double q : butterworthQ)
            {
                antiAlias.emplace_back();
                antiAlias.back().setCoefficients(
                    juce::IIRCoefficients::makeLowPass(reader.sampleRate, antiAliasShareOfRate * rate, q));
            }
    }

    // The interpolator answers a fixed number of file samples late, and the
    // low-pass delays the voice's partials by about the sum of 1 / (Q ω) of
    // its sections; those first output samples are dropped so the take
    // keeps its timing.
    double lateFileSamples = juce::WindowedSincInterpolator::getBaseLatency();
    if (!antiAlias.empty())
        for (const double q : butterworthQ)
            lateFileSamples +=
                reader.sampleRate / (q * juce::MathConstants<double>::twoPi * antiAliasShareOfRate * rate);
    const int lateSamples = (int) std::lround(lateFileSamples / fileSamplesPerSample);
    if (lateSamples > 0)
    {
        juce::AudioBuffer<float> dropped(channels, lateSamples);
        readResampled(dropped, lateSamples);
    }
}

void TakeSource::read(juce::AudioBuffer<float>& block, juce::int64 position, int numSamples)
{
    if (resampled)
    {
        readResampled(block, numSamples);
        return;
    }
    if (!reader.read(&block, 0, numSamples, position, true, true))
        throw fileError("cannot read " + inputInWork() + " past sample " + std::to_string(position));
}

void TakeSource::fillPending(int wanted)
{
    if (pending.getNumSamples() < wanted)
        pending.setSize(channels, wanted, true, true, false);
    const int missing = wanted - pendingCount;
    if (missing <= 0)
        return;
    scratch.setSize(channels, missing, false, false, true);
    // Past the end the reader gives silence, which lets the interpolator run out.
    if (!reader.read(&scratch, 0, missing, filePosition, true, true))
        throw fileError("cannot read " + inputInWork() + " past sample " + std::to_string(filePosition));
    filePosition += missing;
    for (int c = 0; c < channels; ++c)
    {
        if (!antiAlias.empty())
            for (int s = 0; s < 2; ++s)
                antiAlias[(size_t) (2 * c + s)].processSamples(scratch.getWritePointer(c), missing);
        pending.copyFrom(c, pendingCount, scratch, c, 0, missing);
    }
    pendingCount = wanted;
}

void TakeSource::readResampled(juce::AudioBuffer<float>& block, int numSamples)
{
    fillPending((int) std::ceil(numSamples * fileSamplesPerSample) + 4);
    int used = 0;
    for (int c = 0; c < channels; ++c)
        used = interpolators[(size_t) c].process(fileSamplesPerSample, pending.getReadPointer(c),
                                                 block.getWritePointer(c), numSamples);
    for (int c = 0; c < channels; ++c)
    {
        auto* data = pending.getWritePointer(c);
        std::copy(data + used, data + pendingCount, data);
    }
    pendingCount -= used;
}

} // namespace rizu::cli
