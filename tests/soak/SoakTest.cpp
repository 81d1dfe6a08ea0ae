// Minutes of hostile material through the block driver, as a careless host
// and a bad input chain would deliver it: sung phrases, noise, silence,
// full-scale square waves, DC, signals at denormal level and bursts of NaN
// and infinity, in random block sizes (empty ones too) at three sample rates,
// with random automation, MIDI and floods of it, host bypass, the editor and
// the key finder coming and going, the state set and the rate changed between
// blocks in the middle of whatever plays; and after minutes of it a long
// silence, then a voice, which must be tracked at once. Nothing non-finite or over full scale may leave, the delay must stay
// short, the audio thread must never touch the heap and memory must not grow.
//
// RIZU_SOAK_SECONDS sets the seconds of material (default 60; 600 for the
// full soak).

#include "support/AllocationTrap.h"
#include "support/SyntheticVoice.h"

#include "processor/LiveProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <unistd.h>

namespace rizu
{
namespace
{

constexpr int largestBlock = 4096;
constexpr float maxLatencyMs = 25.0f;
// Growth of the resident size the soak tolerates: pages the allocator or
// the test's own bookkeeping may still touch, far below any leak per block.
constexpr double residentSlackBytes = 4.0 * 1024 * 1024;

double soakSeconds()
{
    if (const char* text = std::getenv("RIZU_SOAK_SECONDS"))
        return std::max(1.0, std::atof(text));
    return 60.0;
}

double residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    double pages = 0.0, resident = 0.0;
    statm >> pages >> resident;
    return resident * (double) sysconf(_SC_PAGESIZE);
}

/** The material: stretches of one kind after another, each a random length. */
class Material
{
public:
    enum class Kind
    {
        voice,
        noise,
        silence,
        square,
        dc,
        denormal,
        nonFinite,
        count
    };

    Material(double sampleRate, std::uint32_t seed) : rate(sampleRate), random(seed)
    {
        for (auto type : { test::VoiceType::low, test::VoiceType::mid, test::VoiceType::high })
            voices.push_back(test::renderVoice(test::standardPhrase(type, rate)).signal);
        next();
    }

    /** Fills both channels; the channels differ where the kind allows. */
    void fill(juce::AudioBuffer<float>& buffer, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            if (left-- <= 0)
                next();
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.setSample(c, i, sample(c));
            ++t;
        }
    }

    std::map<Kind, long> samplesOf;

private:
    void next()
    {
        kind = (Kind) std::uniform_int_distribution<int>(0, (int) Kind::count - 1)(random);
        // 5 ms to 2 s; bursts of NaN and infinity are short, as a glitch is.
        const double seconds = kind == Kind::nonFinite ? std::uniform_real_distribution<double>(0.0001, 0.02)(random)
                                                       : std::uniform_real_distribution<double>(0.005, 2.0)(random);
        left = std::max(1L, (long) (seconds * rate));
        samplesOf[kind] += left;
        level = (float) std::pow(10.0, std::uniform_real_distribution<double>(-60.0, 0.0)(random) / 20.0);
        hz = std::uniform_real_distribution<double>(30.0, 3000.0)(random);
        voice = &voices[(size_t) std::uniform_int_distribution<int>(0, (int) voices.size() - 1)(random)];
        offset = std::uniform_int_distribution<long>(0, (long) voice->size() - 1)(random);
        sign = random() % 2 == 0 ? 1.0f : -1.0f;
    }

    float sample(int channel)
    {
        switch (kind)
        {
            case Kind::voice:
            {
                // Louder than sung, to near full scale at times.
                const float v = (*voice)[(size_t) ((offset + t) % (long) voice->size())];
                return std::clamp(v * 10.0f * level, -1.0f, 1.0f);
            }
            case Kind::noise:
                return level * std::uniform_real_distribution<float>(-1.0f, 1.0f)(random);
            case Kind::silence:
                return 0.0f;
            case Kind::square:
                return std::fmod((double) t * hz / rate, 1.0) < 0.5 ? 1.0f : -1.0f;
            case Kind::dc:
                return sign * (level > 0.5f ? 1.0f : level);
            case Kind::denormal:
                // Subnormal floats, and the smallest normal ones.
                return sign * std::numeric_limits<float>::denorm_min() * (float) (1 + (t + channel) % 1000)
                       * (t % 3 == 0 ? 1.0e6f : 1.0f);
            case Kind::nonFinite:
            {
                switch ((t + channel) % 4)
                {
                    case 0: return std::numeric_limits<float>::quiet_NaN();
                    case 1: return std::numeric_limits<float>::infinity();
                    case 2: return -std::numeric_limits<float>::infinity();
                    default: return 0.5f;
                }
            }
            case Kind::count:
                break;
        }
        return 0.0f;
    }

    double rate;
    std::mt19937 random;
    std::vector<std::vector<float>> voices;
    const std::vector<float>* voice = nullptr;
    Kind kind = Kind::silence;
    long left = 0, t = 0, offset = 0;
    float level = 0.1f, sign = 1.0f;
    double hz = 100.0;
};

TEST(Soak, HostileMaterialStaysFiniteBoundedQuickAndOffTheHeap)
{
    const double totalSeconds = soakSeconds();
    const double rates[] = { 48000.0, 44100.0, 96000.0 };
    LiveProcessor processor;
    std::mt19937 random(2024);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    juce::AudioBuffer<float> buffer(2, largestBlock);
    juce::MidiBuffer midi;
    midi.ensureSize(4096);
    auto& parameters = processor.getParameters();

    long blocks = 0, allocations = 0, badSamples = 0;
    float worstLatencyMs = 0.0f, loudest = 0.0f;
    double residentAfterWarmUp = 0.0;
    const double secondsPerRate = totalSeconds / (double) std::size(rates);
    // All material is made before the first block, so that the resident size
    // measured after the warm-up moves with the processing alone.
    std::vector<Material> materials;
    materials.reserve(std::size(rates));
    for (size_t r = 0; r < std::size(rates); ++r)
        materials.emplace_back(rates[r], (std::uint32_t) (r + 1));
    const std::vector<juce::uint8> sysex(64 * 1024, 0x11);
    const double otherRates[] = { 8000.0, 22050.0, 192000.0, 768000.0 };
    juce::MemoryBlock savedState;
    processor.getStateInformation(savedState);

    for (size_t r = 0; r < std::size(rates); ++r)
    {
        const double rate = rates[r];
        processor.setRateAndBufferSizeDetails(rate, largestBlock);
        processor.prepareToPlay(rate, largestBlock);
        auto& material = materials[r];
        const long total = (long) (secondsPerRate * rate);
        for (long done = 0; done < total; ++blocks)
        {
            // Now and then a block of no samples, as hosts send to pass MIDI or parameters alone.
            const int n = unit(random) < 0.01f ? 0
                          : (int) std::min<long>(total - done, std::uniform_int_distribution<int>(1, largestBlock)(random));
            buffer.setSize(2, n, false, false, true);
            material.fill(buffer, n);

            // A host's automation lane: now and then any parameter anywhere.
            if (unit(random) < 0.2f)
                parameters[(int) (unit(random) * 9.999f)]->setValue(unit(random));
            if (unit(random) < 0.05f)
                midi.addEvent(juce::MidiMessage::noteOn(1 + (int) (unit(random) * 15), (int) (unit(random) * 127),
                                                        (juce::uint8) (1 + unit(random) * 126)),
                              (int) (unit(random) * (float) (n - 1)));
            if (unit(random) < 0.02f)
                midi.addEvent(juce::MidiMessage::allNotesOff(1), 0);
            if (unit(random) < 0.005f)
                processor.editorOpen = ! processor.editorOpen;
            if (unit(random) < 0.002f)
                processor.startKeyFinder();
            if (unit(random) < 0.001f)
                processor.reset();
            // A flood: thousands of events and a long sysex in one block.
            if (unit(random) < 0.002f)
            {
                for (int k = 0; k < 4000; ++k)
                    midi.addEvent(juce::MidiMessage::noteOn(1 + k % 16, k % 128, (juce::uint8) (1 + k % 127)),
                                  n > 0 ? k % n : 0);
                midi.addEvent(juce::MidiMessage::createSysExMessage(sysex.data(), (int) sysex.size()), 0);
                midi.addEvent(juce::MidiMessage::allNotesOff(1), std::max(0, n - 1));
            }
            // The host restores a project's state between blocks, on the audio thread.
            if (unit(random) < 0.002f)
                processor.setStateInformation(savedState.getData(), (int) savedState.getSize());
            // Prepared again at another rate without a release, mid-material;
            // the material plays on at its own rate, as a host's would.
            if (unit(random) < 0.0005f)
            {
                const double other = otherRates[(size_t) (unit(random) * 3.999f)];
                processor.setRateAndBufferSizeDetails(other, largestBlock);
                processor.prepareToPlay(other, largestBlock);
                processor.setRateAndBufferSizeDetails(rate, largestBlock);
                processor.prepareToPlay(rate, largestBlock);
            }
            const bool hostBypass = unit(random) < 0.03f;

            {
                test::AllocationTrap trap;
                if (hostBypass)
                    processor.processBlockBypassed(buffer, midi);
                else
                    processor.processBlock(buffer, midi);
                allocations += (long) trap.count();
            }
            midi.clear();

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                {
                    const float s = buffer.getSample(c, i);
                    if (! std::isfinite(s) || std::abs(s) > 1.0f)
                        ++badSamples;
                    else
                        loudest = std::max(loudest, std::abs(s));
                }
            worstLatencyMs = std::max(worstLatencyMs, processor.latencyMs.load());
            EXPECT_EQ(processor.getLatencySamples(), 0);
            done += n;
            if (r == 0 && residentAfterWarmUp == 0.0 && done > total / 10)
                residentAfterWarmUp = residentBytes();
        }
    }

    // Then a long silence and a voice: the voice is tracked within 300 ms.
    const double rate = rates[0];
    processor.setRateAndBufferSizeDetails(rate, largestBlock);
    processor.prepareToPlay(rate, largestBlock);
    for (auto* p : parameters)
        p->setValue(p->getDefaultValue());
    processor.customNoteMask = -1;
    buffer.setSize(2, 512, false, false, true);
    const long silent = (long) (std::max(2.0, totalSeconds / 6.0) * rate);
    for (long done = 0; done < silent; done += 512)
    {
        buffer.clear();
        midi.clear();
        processor.processBlock(buffer, midi);
    }
    long voicedAfter = -1;
    for (long t = 0; t < (long) rate && voicedAfter < 0; t += 512)
    {
        for (int i = 0; i < 512; ++i)
        {
            const double x = 2.0 * M_PI * 196.0 * (double) (t + i) / rate;
            const auto v = (float) (0.2 * std::sin(x) + 0.08 * std::sin(2.0 * x) + 0.04 * std::sin(3.0 * x));
            buffer.setSample(0, i, v);
            buffer.setSample(1, i, v);
        }
        midi.clear();
        processor.processBlock(buffer, midi);
        if (processor.voiceEngine().voiced())
            voicedAfter = t + 512;
    }
    EXPECT_GE(voicedAfter, 0) << "a voice after " << silent / rate << " s of silence was never tracked";
    EXPECT_LE(voicedAfter, (long) (0.3 * rate)) << "a voice after silence was tracked late";

    EXPECT_EQ(badSamples, 0) << "samples non-finite or over full scale";
    EXPECT_EQ(allocations, 0) << "heap allocations inside processBlock";
    EXPECT_LT(worstLatencyMs, maxLatencyMs);
    EXPECT_GT(worstLatencyMs, 0.0f) << "the engine never reported its delay";
    EXPECT_GT(loudest, 0.5f) << "the material never came through loud";
    const double growth = residentBytes() - residentAfterWarmUp;
#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
    // A sanitiser's allocator keeps freed blocks in quarantine, so the
    // resident size says nothing there; the allocation count above still does.
    EXPECT_LT(growth, residentSlackBytes) << "resident size grew by " << growth / 1048576.0 << " MiB";
#endif
    std::cout << "soak: " << totalSeconds << " s of material in " << blocks << " blocks, worst delay " << worstLatencyMs
              << " ms, loudest output " << loudest << ", resident growth " << growth / 1048576.0 << " MiB" << std::endl;
}

} // namespace
} // namespace rizu
