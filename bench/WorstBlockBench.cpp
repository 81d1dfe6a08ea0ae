// The worst blocks of the whole block driver. A live plug-in is judged by
// its slowest block, which an average hides: this drives
// LiveProcessor::processBlock block by block over a minute of sung material
// that makes every path of the engine work (low, mid and high voices, each
// transposed down and up ten semitones, so that splices jump both ways; note
// onsets after silence, slides, an octave leap, vibrato, breath noise, and a
// change of voice range and transposition every ten seconds), and times each
// block with the thread's CPU clock.
//
// On a virtual machine a block's CPU time can include time the host stole
// (10 to 50 ms at once), and other work on the machine disturbs the caches:
// the same input goes through a fresh processor several times and each
// block keeps its least time. Prints, per setting, the median, the 99.9th
// percentile and the largest block time as a share of the block's duration.
//
//   rizu_worst_block [--passes N] [--seconds S] [--top K] [--gate]
//                    [--rate HZ --block SAMPLES] [--mono] [--memory]
//
// --top K lists the K slowest blocks with where they fall in the material;
// --gate exits 1 when a 99.9th percentile is over 25 % or a maximum over 50 %;
// --rate and --block measure that one setting instead of the three standard
// ones (96 kHz / 64, 48 kHz / 32, 44.1 kHz / 16); --mono runs the processor
// with mono buses. The mean is of each block's least time. --memory prints
// instead what each further prepared instance adds to the heap and to the
// resident set, at 48 and 96 kHz.

#include "processor/LiveProcessor.h"
#include "support/SyntheticVoice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <unistd.h>
#include <string>
#include <vector>

namespace
{

constexpr double percentileGate = 25.0; // per cent of the block's duration
constexpr double maximumGate = 50.0;

struct Setting
{
    double rate;
    int blockSamples;
};

/** Ten seconds of one voice at one transposition, sung in its own range. */
struct Segment
{
    rizu::test::VoiceType voice;
    float transposeSemitones;
};

const Segment segments[] = {
    { rizu::test::VoiceType::low, -10.0f },  { rizu::test::VoiceType::low, 10.0f },
    { rizu::test::VoiceType::mid, -10.0f },  { rizu::test::VoiceType::mid, 10.0f },
    { rizu::test::VoiceType::high, -10.0f }, { rizu::test::VoiceType::high, 10.0f },
};
constexpr int segmentCount = (int) (sizeof(segments) / sizeof(segments[0]));

/** The "voice" choice's index for a voice type: High, Mid, Low. */
float voiceChoice(rizu::test::VoiceType voice)
{
    switch (voice)
    {
        case rizu::test::VoiceType::high: return 0.0f;
        case rizu::test::VoiceType::mid: return 1.0f;
        case rizu::test::VoiceType::low: return 2.0f;
    }
    return 1.0f;
}

/** The material: each segment's standard phrase with breath noise, repeated to fill its share of the time. */
std::vector<float> material(double rate, double seconds, std::vector<long>& segmentStarts)
{
    const auto total = (long) (seconds * rate);
    const long perSegment = total / segmentCount;
    std::vector<float> out((size_t) total, 0.0f);
    segmentStarts.clear();
    for (int s = 0; s < segmentCount; ++s)
    {
        auto recipe = rizu::test::standardPhrase(segments[s].voice, rate);
        recipe.breathDb = -24.0;
        const auto phrase = rizu::test::renderVoice(recipe).signal;
        const long start = s * perSegment;
        const long end = s + 1 == segmentCount ? total : start + perSegment;
        segmentStarts.push_back(start);
        for (long i = start; i < end; ++i)
            out[(size_t) i] = phrase[(size_t) ((i - start) % (long) phrase.size())];
    }
    return out;
}

double threadSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

void setParameter(rizu::LiveProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

/** One pass over the material through a fresh processor; the CPU time of each block. */
std::vector<double> timePass(const Setting& setting, const std::vector<float>& signal, const std::vector<long>& starts,
                             bool mono)
{
    const int b = setting.blockSamples;
    rizu::LiveProcessor processor;
    if (mono)
    {
        auto layout = processor.getBusesLayout();
        layout.inputBuses.getReference(0) = juce::AudioChannelSet::mono();
        layout.outputBuses.getReference(0) = juce::AudioChannelSet::mono();
        if (! processor.setBusesLayout(layout))
        {
            std::fprintf(stderr, "the processor refused mono buses\n");
            std::exit(2);
        }
    }
    processor.setRateAndBufferSizeDetails(setting.rate, b);
    processor.prepareToPlay(setting.rate, b);
    const int channels = mono ? 1 : 2;
    juce::AudioBuffer<float> buffer(channels, b);
    juce::MidiBuffer midi;
    midi.ensureSize(1024);

    const long blocks = (long) signal.size() / b;
    std::vector<double> times((size_t) blocks);
    int segment = -1;
    for (long k = 0; k < blocks; ++k)
    {
        const long first = k * b;
        // A new segment: the host automates the range and the transposition.
        if (segment + 1 < segmentCount && first >= starts[(size_t) (segment + 1)])
        {
            ++segment;
            setParameter(processor, "voice", voiceChoice(segments[segment].voice));
            setParameter(processor, "transpose", segments[segment].transposeSemitones);
        }
        buffer.copyFrom(0, 0, signal.data() + first, b);
        if (channels > 1)
            buffer.copyFrom(1, 0, signal.data() + first, b, 0.9f);
        const double before = threadSeconds();
        processor.processBlock(buffer, midi);
        times[(size_t) k] = threadSeconds() - before;
        midi.clear();
    }
    processor.releaseResources();
    return times;
}

double residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    double pages = 0.0, resident = 0.0;
    statm >> pages >> resident;
    return resident * (double) sysconf(_SC_PAGESIZE);
}

/** Heap and resident bytes that each of several further prepared, running processors adds. */
void printMemoryPerInstance()
{
    constexpr int instances = 8;
    std::printf("| %-36s | %16s | %16s |\n", "memory per extra instance (stereo)", "heap", "resident");
    std::printf("|%s|%s|%s|\n", "--------------------------------------", "-----------------:", "-----------------:");
    for (double rate : { 48000.0, 96000.0 })
    {
        // One instance first, so that what all instances share is already there.
        std::vector<std::unique_ptr<rizu::LiveProcessor>> processors;
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        const auto start = [&]
        {
            processors.push_back(std::make_unique<rizu::LiveProcessor>());
            auto& p = *processors.back();
            p.setRateAndBufferSizeDetails(rate, 256);
            p.prepareToPlay(rate, 256);
            for (int i = 0; i < 40; ++i)
            {
                buffer.clear();
                buffer.setSample(0, i, 0.5f);
                p.processBlock(buffer, midi);
            }
        };
        // In use from the heap, and in blocks the allocator mapped on their own.
        const auto heapBytes = []
        {
            const auto m = mallinfo2();
            return (double) m.uordblks + (double) m.hblkhd;
        };
        start();
        const double heapBefore = heapBytes();
        const double residentBefore = residentBytes();
        for (int i = 0; i < instances; ++i)
            start();
        const double heap = (heapBytes() - heapBefore) / instances;
        const double resident = (residentBytes() - residentBefore) / instances;
        char name[64];
        std::snprintf(name, sizeof(name), "%g kHz", rate / 1000.0);
        std::printf("| %-36s | %13.0f kB | %13.0f kB |\n", name, heap / 1024.0, resident / 1024.0);
    }
}

struct Options
{
    int passes = 5;
    double seconds = 60.0;
    int top = 0;
    bool gate = false;
    bool mono = false;
    bool memory = false;
    double rate = 0.0; // with block: one setting of one's own
    int block = 0;
};

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i)
    {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--passes") == 0 && hasValue)
            o.passes = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--seconds") == 0 && hasValue)
            o.seconds = std::max(1.0, std::atof(argv[++i]));
        else if (std::strcmp(argv[i], "--top") == 0 && hasValue)
            o.top = std::max(0, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--gate") == 0)
            o.gate = true;
        else if (std::strcmp(argv[i], "--mono") == 0)
            o.mono = true;
        else if (std::strcmp(argv[i], "--memory") == 0)
            o.memory = true;
        else if (std::strcmp(argv[i], "--rate") == 0 && hasValue)
            o.rate = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--block") == 0 && hasValue)
            o.block = std::atoi(argv[++i]);
        else
        {
            std::fprintf(stderr, "usage: %s [--passes N] [--seconds S] [--top K] [--gate] [--rate HZ --block SAMPLES] [--mono] [--memory]\n",
                         argv[0]);
            std::exit(2);
        }
    }
    if ((o.rate > 0.0) != (o.block > 0) || (o.rate > 0.0 && (o.rate < 8000.0 || o.block > 8192)))
    {
        std::fprintf(stderr, "--rate (8000 Hz or more) and --block (up to 8192) go together\n");
        std::exit(2);
    }
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    if (options.memory)
    {
        printMemoryPerInstance();
        return 0;
    }
    std::vector<Setting> settings { { 96000.0, 64 }, { 48000.0, 32 }, { 44100.0, 16 } };
    if (options.rate > 0.0)
        settings = { { options.rate, options.block } };

    std::printf("| %-36s | %8s | %16s | %16s | %16s | %16s |\n",
                options.mono ? "worst blocks (mono, min of passes)" : "worst blocks (stereo, min of passes)", "blocks",
                "mean", "median", "99.9th pct", "maximum");
    std::printf("|%s|%s|%s|%s|%s|%s|\n", "--------------------------------------", "---------:", "-----------------:",
                "-----------------:", "-----------------:", "-----------------:");
    bool failed = false;
    for (const auto& setting : settings)
    {
        std::vector<long> starts;
        const auto signal = material(setting.rate, options.seconds, starts);
        std::vector<double> least;
        for (int p = 0; p < options.passes; ++p)
        {
            const auto times = timePass(setting, signal, starts, options.mono);
            if (least.empty())
                least = times;
            else
                for (size_t k = 0; k < least.size(); ++k)
                    least[k] = std::min(least[k], times[k]);
        }

        const double blockSeconds = setting.blockSamples / setting.rate;
        auto sorted = least;
        std::sort(sorted.begin(), sorted.end());
        const auto n = sorted.size();
        const double median = sorted[n / 2];
        const double p999 = sorted[std::min(n - 1, (size_t) std::ceil(0.999 * (double) n) - 1)];
        const double maximum = sorted.back();
        double mean = 0.0;
        for (double t : sorted)
            mean += t / (double) n;
        const auto share = [&](double t) { return 100.0 * t / blockSeconds; };
        char name[64];
        std::snprintf(name, sizeof(name), "%g kHz / %d samples (%.3f ms)", setting.rate / 1000.0,
                      setting.blockSamples, 1000.0 * blockSeconds);
        std::printf("| %-36s | %8zu | %7.1f us %5.1f %% | %7.1f us %5.1f %% | %7.1f us %5.1f %% | %7.1f us %5.1f %% |\n",
                    name, n, 1e6 * mean, share(mean), 1e6 * median, share(median), 1e6 * p999, share(p999),
                    1e6 * maximum, share(maximum));
        if (share(p999) > percentileGate || share(maximum) > maximumGate)
            failed = true;

        if (options.top > 0)
        {
            std::vector<size_t> order(n);
            for (size_t k = 0; k < n; ++k)
                order[k] = k;
            std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return least[a] > least[b]; });
            for (int i = 0; i < options.top && i < (int) n; ++i)
            {
                const size_t k = order[(size_t) i];
                const long sample = (long) k * setting.blockSamples;
                int segment = 0;
                while (segment + 1 < segmentCount && sample >= starts[(size_t) (segment + 1)])
                    ++segment;
                std::printf("    %6.1f us  at %7.3f s  (%s voice, %+g semitones)\n", 1e6 * least[k],
                            sample / setting.rate, rizu::test::nameOf(segments[segment].voice).c_str(),
                            (double) segments[segment].transposeSemitones);
            }
        }
    }
    if (options.gate && failed)
    {
        std::printf("worst blocks: over %g %% at the 99.9th percentile or %g %% at the maximum\n", percentileGate,
                    maximumGate);
        return 1;
    }
    return 0;
}
