// A strict validator of the built VST3 and LV2 binaries on JUCE's own hosting:
// what a host sees of the plug-in (name, parameters with their ranges and
// texts, MIDI, bus layouts, programs) and how it behaves under a host's abuse
// (six sample rates, odd and changing block sizes, automation while it plays,
// host bypass, state carried into a new instance, program changes, reset in
// the middle of a note, the editor opened and closed while audio runs). Every
// output sample must be finite and within ±1.
//
//     plugin_validator <VST3 binary> <LV2 binary> <LV2 URI> [--dump]
//
// --dump prints what each format shows of every parameter and program.
// RIZU_VALIDATOR_SECONDS sets the audio per rate and block size (default 0.5).
// Needs a display for the editors (xvfb-run). Exits 0 when both formats
// pass, 1 with one "FAIL" line otherwise.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

void ignoreXErrors();

namespace juce
{
// JUCE's own message pump, as its modal loops use it (they are off here).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{

struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

void require(bool condition, const juce::String& message)
{
    if (! condition)
        throw Failure(message.toStdString());
}

constexpr double sampleRates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
// 0 stands for a block size that changes on every block.
constexpr int blockSizes[] = { 1, 17, 64, 512, 4096, 0 };
constexpr int largestBlock = 4096;
// Blocks longer than the size announced in prepare, as hosts have sent them:
// announced, then sent.
constexpr std::pair<int, int> oversizedBlocks[] = { { 64, 4096 }, { 512, 1024 }, { 4096, 65536 }, { 512, 513 } };
// Rates a host moves to in the middle of a note, preparing again without a
// release first.
constexpr double reprepareRates[] = { 8000.0, 768000.0, 44100.0, 11025.0, 384000.0, 48000.0 };
constexpr int ownParameterCount = 10;

double secondsPerRun()
{
    if (const char* text = std::getenv("RIZU_VALIDATOR_SECONDS"))
        return juce::jlimit(0.05, 60.0, juce::String(text).getDoubleValue());
    return 0.5;
}

//==============================================================================
// What the plug-in declares, parameter by parameter.

struct TextAt
{
    float value; // in the parameter's own units
    const char* vst3Text;
};

struct ExpectedParameter
{
    const char* id;
    const char* name;
    float minimum, maximum, defaultValue;
    int steps;            // distinct values a host may set
    double skew;          // of the plug-in's own normalised range (VST3)
    juce::StringArray choices;
    std::vector<TextAt> texts;
};

const std::vector<ExpectedParameter>& expectedParameters()
{
    static const std::vector<ExpectedParameter> table {
        { "key", "Key", 0, 11, 0, 12, 1.0, { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" }, {} },
        { "scale", "Scale", 0, 2, 0, 3, 1.0, { "Chromatic", "Major", "Minor" }, {} },
        { "speed", "Speed", 0, 400, 40, 401, 0.30103, {}, { { 0, "0 ms" }, { 40, "40 ms" }, { 400, "400 ms" } } },
        { "humanize", "Humanize", 0, 100, 15, 101, 1.0, {}, { { 0, "0%" }, { 15, "15%" }, { 100, "100%" } } },
        { "amount", "Correction", 0, 100, 100, 101, 1.0, {}, { { 0, "0%" }, { 100, "100%" } } },
        { "voice", "Voice", 0, 2, 1, 3, 1.0, { "High", "Mid", "Low" }, {} },
        { "transpose", "Transpose", -12, 12, 0, 25, 1.0, {}, { { -12, "-12 st" }, { -3, "-3 st" }, { 0, "0 st" }, { 2, "+2 st" }, { 12, "+12 st" } } },
        { "leeway", "Leeway", 0, 100, 0, 101, 1.0, {}, { { 0, "0%" }, { 100, "100%" } } },
        { "formant", "Formant", -12, 12, 0, 241, 1.0, {}, { { -12, "-12 st" }, { -1.5f, "-1.5 st" }, { 0, "0 st" }, { 0.3f, "+0.3 st" }, { 12, "+12 st" } } },
        { "bypass", "Bypass", 0, 1, 0, 2, 1.0, {}, {} },
    };
    return table;
}

const juce::StringArray programNames { "Natural Lead", "Tight Pop", "Gentle Ballad", "Talk & Rap",
                                       "Hard Robot", "Robot Low Voice", "High Voice Natural",
                                       "Low Voice Natural", "Octave Down", "Deep", "Bright" };

// speed, humanize, amount, leeway, voice, formant, transpose of each program.
const float programValues[11][7] = {
    { 40, 15, 100, 0, 1, 0, 0 }, { 10, 0, 100, 0, 1, 0, 0 }, { 120, 50, 100, 30, 1, 0, 0 },
    { 20, 20, 100, 70, 1, 0, 0 }, { 0, 0, 100, 0, 1, 0, 0 }, { 0, 0, 100, 0, 2, 0, 0 },
    { 40, 15, 100, 0, 0, 0, 0 }, { 40, 15, 100, 0, 2, 0, 0 }, { 20, 0, 100, 0, 1, 0, -12 },
    { 40, 15, 100, 0, 1, -3, 0 }, { 40, 15, 100, 0, 1, 3, 0 },
};
const char* const programParameterIds[7] = { "speed", "humanize", "amount", "leeway", "voice", "formant", "transpose" };

/** A host's view of one of our parameters, with the normalisation that
    format uses: VST3 carries the plug-in's own (skewed) normalised range, an
    LV2 port its value in the parameter's units on a linear range. */
struct HostParameter
{
    juce::AudioProcessorParameter* parameter = nullptr;
    const ExpectedParameter* expected = nullptr;
    bool linear = false;

    float normalised(float value) const
    {
        const auto& e = *expected;
        const float proportion = (value - e.minimum) / (e.maximum - e.minimum);
        return linear ? proportion : (float) std::pow((double) proportion, e.skew);
    }

    float value() const
    {
        const auto& e = *expected;
        const double v = parameter->getValue();
        const double proportion = linear ? v : std::pow(v, 1.0 / e.skew);
        return (float) (e.minimum + proportion * (e.maximum - e.minimum));
    }

    void set(float value) const { parameter->setValue(normalised(value)); }
};

//==============================================================================
// Sound.

/** A sung-like voice that moves between notes, slightly off pitch, with
    vibrato, loud passages near full scale, quiet ones and short silences; the
    second channel sings a fifth above, so crossed channels would show. */
class VoiceSource
{
public:
    explicit VoiceSource(double rate, std::uint32_t seed = 1) : sampleRate(rate), random(seed) {}

    void fill(juce::AudioBuffer<float>& buffer, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i, ++position)
        {
            if (position % noteSamples() == 0)
                nextNote();
            const double t = (double) position / sampleRate;
            const double vibrato = std::pow(2.0, 0.25 * std::sin(2.0 * juce::MathConstants<double>::pi * 5.5 * t) / 12.0);
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            {
                const double hz = noteHz * vibrato * (ch == 0 ? 1.0 : 1.5);
                phases[(size_t) std::min(ch, 1)] += 2.0 * juce::MathConstants<double>::pi * hz / sampleRate;
                const double p = phases[(size_t) std::min(ch, 1)];
                double s = 0.0;
                for (int k = 1; k <= 6; ++k)
                    s += std::sin(k * p) / k;
                buffer.setSample(ch, i, (float) (gain * s / 1.9)); // the six partials peak near 1.85
            }
        }
    }

    long position = 0;

private:
    long noteSamples() const { return std::max(1L, (long) (0.3 * sampleRate)); }

    void nextNote()
    {
        // Off by up to 40 cents from a semitone, from G2 to G5.
        const int note = std::uniform_int_distribution<int>(43, 79)(random);
        const double cents = std::uniform_real_distribution<double>(-40.0, 40.0)(random);
        noteHz = 440.0 * std::pow(2.0, (note - 69 + cents / 100.0) / 12.0);
        const int kind = std::uniform_int_distribution<int>(0, 5)(random);
        // Silence, a voice just under full scale, a whisper, an ordinary level.
        gain = kind == 0 ? 0.0 : kind == 1 ? 0.99 : kind == 2 ? 0.03 : 0.3;
    }

    double sampleRate;
    std::mt19937 random;
    double noteHz = 220.0;
    double gain = 0.3;
    std::array<double, 2> phases {};
};

/** A steady tone with the voice's harmonics, for checks of pitch and MIDI. */
void steadyTone(juce::AudioBuffer<float>& buffer, int numSamples, double hz, double rate, long& position, float gain = 0.25f)
{
    for (int i = 0; i < numSamples; ++i)
    {
        const double p = 2.0 * juce::MathConstants<double>::pi * hz * (double) (position + i) / rate;
        double s = 0.0;
        for (int k = 1; k <= 6; ++k)
            s += std::sin(k * p) / k;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample(ch, i, (float) (gain * s));
    }
    position += numSamples;
}

/** The pitch of a periodic signal: the shortest lag whose autocorrelation
    comes close to the best one, refined between samples. */
double pitchOf(const float* x, int n, double rate)
{
    const int shortest = (int) (rate / 1000.0), longest = (int) (rate / 60.0);
    std::vector<double> r((size_t) longest + 2, 0.0);
    double best = 0.0;
    for (int lag = shortest - 1; lag <= longest + 1; ++lag)
    {
        double cross = 0.0, e0 = 0.0, e1 = 0.0;
        for (int i = 0; i + lag < n; ++i)
        {
            cross += (double) x[i] * x[i + lag];
            e0 += (double) x[i] * x[i];
            e1 += (double) x[i + lag] * x[i + lag];
        }
        r[(size_t) lag] = cross / std::sqrt(e0 * e1 + 1.0e-30);
        if (lag >= shortest && lag <= longest)
            best = std::max(best, r[(size_t) lag]);
    }
    for (int lag = shortest; lag <= longest; ++lag)
    {
        const double v = r[(size_t) lag];
        if (v >= 0.9 * best && v >= r[(size_t) lag - 1] && v >= r[(size_t) lag + 1])
        {
            const double a = r[(size_t) lag - 1], c = r[(size_t) lag + 1];
            const double denominator = a - 2.0 * v + c;
            const double shift = std::abs(denominator) > 1.0e-12 ? 0.5 * (a - c) / denominator : 0.0;
            return rate / (lag + shift);
        }
    }
    return 0.0;
}

double centsBetween(double hz, double referenceHz)
{
    return 1200.0 * std::log2(hz / referenceHz);
}

//==============================================================================
// Driving an instance.

struct Context
{
    juce::String format;
    juce::String step = "setup";

    juce::String where() const { return "[" + format + "] " + step + ": "; }
};

/** Processes one block in place and checks what came out. */
void processChecked(juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& block, juce::MidiBuffer& midi,
                    const Context& context, bool hostBypass = false)
{
    if (hostBypass)
        plugin.processBlockBypassed(block, midi);
    else
        plugin.processBlock(block, midi);
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
    {
        const auto* out = block.getReadPointer(ch);
        for (int i = 0; i < block.getNumSamples(); ++i)
            require(std::isfinite(out[i]) && std::abs(out[i]) <= 1.0f,
                    context.where() + "output sample " + juce::String(out[i]) + " at " + juce::String(i)
                        + " of channel " + juce::String(ch) + " in a block of " + juce::String(block.getNumSamples()));
    }
}

void pump(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue(true))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

/** Runs silence through the plug-in and lets the message thread run: LV2
    parameter changes and programs reach the plug-in, and come back from it,
    only while it processes; a VST3's edits reach the host on the message
    thread. */
void settle(juce::AudioPluginInstance& plugin, const Context& context, int blocks = 4)
{
    juce::AudioBuffer<float> silence(2, 256);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        silence.clear();
        midi.clear();
        processChecked(plugin, silence, midi, context);
        pump(5);
    }
}

juce::String realPath(const juce::File& file)
{
    char resolved[PATH_MAX];
    if (::realpath(file.getFullPathName().toRawUTF8(), resolved) == nullptr)
        return file.getFullPathName();
    return juce::String::fromUTF8(resolved);
}

class Validator
{
public:
    Validator(juce::AudioPluginFormatManager& m, const juce::PluginDescription& d, const juce::String& formatName,
              const juce::File& builtBinary, bool dumpOnly)
        : manager(m), description(d), binary(builtBinary), dump(dumpOnly)
    {
        context.format = formatName;
    }

    void run()
    {
        auto plugin = create(48000.0, 512);
        // The built binary, not a copy installed on the search path.
        require(juce::File("/proc/self/maps").loadFileAsString().contains(realPath(binary)),
                context.where() + "the plug-in was not loaded from " + binary.getFullPathName());
        findParameters(*plugin);
        if (dump)
        {
            dumpParameters(*plugin);
            return;
        }
        step("description");
        checkDescription(*plugin);
        step("parameters");
        checkParameters();
        step("bus layouts");
        checkBusLayouts(*plugin);
        step("programs");
        checkPrograms(*plugin);
        step("rates and block sizes");
        checkRatesAndBlockSizes(*plugin);
        step("blocks longer than announced");
        checkOversizedBlocks(*plugin);
        step("host habits");
        checkHostHabits(*plugin);
        step("MIDI in and out");
        checkMidi(*plugin);
        // An LV2 host has no reset to give: JUCE's LV2 host does nothing on
        // reset, and its LV2 client nothing on a deactivate and activate.
        step("reset in the middle of a note");
        if (context.format != "LV2")
            checkResetMidNote(*plugin);
        step("bypass");
        checkBypass(*plugin);
        step("state into a new instance");
        plugin = checkStateIntoNewInstance(std::move(plugin));
        step("editor while audio runs");
        checkEditorWhileAudioRuns(*plugin);
        std::cout << "plugin_validator: " << context.format << " passed: " << summary.joinIntoString("; ") << std::endl;
    }

private:
    void step(const juce::String& name) { context.step = name; }

    std::unique_ptr<juce::AudioPluginInstance> create(double rate, int block)
    {
        juce::String error;
        auto plugin = manager.createPluginInstance(description, rate, block, error);
        require(plugin != nullptr, context.where() + "cannot create an instance: " + error);
        return plugin;
    }

    /** Our ten parameters as the host sees them. VST3 keeps the plug-in's
        order, ours first and the wrapper's own after them; an LV2 host lists
        them by symbol, names each by a URI that ends in our ID, and adds the
        bundle's enable port as an eleventh. */
    void findParameters(juce::AudioPluginInstance& plugin)
    {
        const auto& all = plugin.getParameters();
        require(all.size() >= ownParameterCount,
                context.where() + "the host sees " + juce::String(all.size()) + " parameters, expected at least ten");
        const bool lv2 = context.format == "LV2";
        ours.clear();
        for (int i = 0; i < ownParameterCount; ++i)
        {
            const auto& expected = expectedParameters()[(size_t) i];
            juce::AudioProcessorParameter* found = lv2 ? nullptr : all[i];
            for (auto* candidate : all)
                if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(candidate);
                    lv2 && hosted != nullptr && hosted->getParameterID().fromLastOccurrenceOf(":", false, false) == expected.id)
                    found = candidate;
            require(found != nullptr, context.where() + "no parameter with the symbol " + expected.id);
            ours.push_back({ found, &expected, lv2 });
        }
        extraParameters.clear();
        for (auto* candidate : all)
            if (std::none_of(ours.begin(), ours.end(), [&](const HostParameter& p) { return p.parameter == candidate; }))
                extraParameters.add(candidate->getName(64));
        require(! lv2 || extraParameters.size() == 1,
                context.where() + "the LV2 shows more than our parameters and its enable port: " + extraParameters.joinIntoString(", "));
    }

    const HostParameter& parameter(const char* id) const
    {
        for (const auto& p : ours)
            if (juce::String(p.expected->id) == id)
                return p;
        throw Failure(std::string("no parameter ") + id);
    }

    void dumpParameters(juce::AudioPluginInstance& plugin)
    {
        for (const auto& p : ours)
        {
            auto* q = p.parameter;
            std::cout << context.format << " '" << q->getName(64) << "' label '" << q->getLabel() << "' steps "
                      << q->getNumSteps() << " discrete " << q->isDiscrete() << " bool " << q->isBoolean()
                      << " default " << q->getDefaultValue() << " texts";
            for (float v : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
                std::cout << " [" << v << ": '" << q->getText(v, 64) << "']";
            std::cout << std::endl;
        }
        std::cout << context.format << " extra parameters: " << extraParameters.size() << " first: "
                  << extraParameters.joinIntoString(", ").substring(0, 200) << std::endl;
        std::cout << context.format << " programs " << plugin.getNumPrograms() << ":";
        for (int i = 0; i < plugin.getNumPrograms(); ++i)
            std::cout << " '" << plugin.getProgramName(i) << "'";
        std::cout << " current " << plugin.getCurrentProgram() << std::endl;
    }

    void checkDescription(juce::AudioPluginInstance& plugin)
    {
        require(description.name == "Corvane Rizu" && plugin.getName() == "Corvane Rizu",
                context.where() + "the plug-in calls itself '" + plugin.getName() + "'");
        require(! description.isInstrument, context.where() + "the description calls the plug-in an instrument");
        require(plugin.acceptsMidi() && plugin.producesMidi(), context.where() + "the plug-in does not take and give MIDI");
        require(plugin.hasEditor(), context.where() + "the plug-in offers no editor");
        require(plugin.getTailLengthSeconds() == 0.0, context.where() + "the plug-in reports a tail");
        require(plugin.getTotalNumInputChannels() == 2 && plugin.getTotalNumOutputChannels() == 2,
                context.where() + "a new instance is not stereo in / stereo out");
        summary.add(juce::String(extraParameters.size()) + " parameters the format adds");
    }

    void checkParameters()
    {
        for (const auto& p : ours)
        {
            const auto& e = *p.expected;
            auto* q = p.parameter;
            const auto what = context.where() + "parameter " + e.id + ": ";
            require(q->getName(64) == e.name, what + "named '" + q->getName(64) + "'");
            // VST3 shows the float parameters as continuous; the plug-in itself
            // keeps them on their steps.
            if (q->isDiscrete())
                require(q->getNumSteps() == e.steps,
                    what + juce::String(q->getNumSteps()) + " steps, expected " + juce::String(e.steps));
            require(q->isDiscrete() || e.choices.isEmpty(), what + "a choice that is not discrete");
            // VST3 has no boolean kind: there Bypass is two steps, Off and On.
            const bool boolean = juce::String(e.id) == "bypass";
            require(q->isBoolean() == boolean || (! p.linear && boolean && q->getNumSteps() == 2),
                    what + "boolean is " + juce::String((int) q->isBoolean()));
            if (boolean)
                require(q->getText(0.0f, 64) == "Off" && q->getText(1.0f, 64) == "On",
                        what + "reads '" + q->getText(0.0f, 64) + "' and '" + q->getText(1.0f, 64) + "'");
            require(std::abs(q->getDefaultValue() - p.normalised(e.defaultValue)) < 1.0e-4f,
                    what + "default " + juce::String(q->getDefaultValue()) + ", expected "
                        + juce::String(p.normalised(e.defaultValue)));
            require(std::abs(p.value() - e.defaultValue) < 1.0e-3f,
                    what + "a new instance holds " + juce::String(p.value()) + ", expected the default "
                        + juce::String(e.defaultValue));

            // The ends of the range and the texts a host shows: the choice
            // names on both formats; the plug-in's own texts on VST3, the
            // value in its units on LV2, which carries no texts of its own.
            for (int k = 0; k < e.choices.size(); ++k)
            {
                const auto text = q->getText(p.normalised((float) k), 64);
                require(text == e.choices[k], what + "choice " + juce::String(k) + " reads '" + text + "', expected '"
                                                  + e.choices[k] + "'");
            }
            for (const auto& t : e.texts)
            {
                const auto text = q->getText(p.normalised(t.value), 64);
                if (p.linear)
                    require(std::abs(text.getFloatValue() - t.value) < 1.0e-3f && text.containsAnyOf("0123456789"),
                            what + juce::String(t.value) + " reads '" + text + "'");
                else
                    require(text == t.vst3Text, what + juce::String(t.value) + " reads '" + text + "', expected '" + t.vst3Text + "'");
            }
        }
    }

    void checkBusLayouts(juce::AudioPluginInstance& plugin)
    {
        // A disabled bus is not asked of the plug-in here: the VST3 wrapper
        // takes it in its stride (silence in, output ignored) whatever the
        // plug-in's own rule says.
        using Set = juce::AudioChannelSet;
        struct Case
        {
            Set in, out;
            bool accepted;
            const char* name;
        };
        const Case cases[] = {
            { Set::stereo(), Set::stereo(), true, "stereo / stereo" },
            { Set::mono(), Set::mono(), true, "mono / mono" },
            { Set::mono(), Set::stereo(), false, "mono / stereo" },
            { Set::stereo(), Set::mono(), false, "stereo / mono" },
            { Set::create5point1(), Set::create5point1(), false, "5.1 / 5.1" },
        };
        juce::StringArray accepted;
        for (const auto& c : cases)
        {
            auto layout = plugin.getBusesLayout();
            layout.inputBuses.getReference(0) = c.in;
            layout.outputBuses.getReference(0) = c.out;
            const bool takes = plugin.checkBusesLayoutSupported(layout);
            // An LV2 bundle declares its ports once: its one layout is stereo.
            const bool wanted = c.accepted && (context.format != "LV2" || c.in == Set::stereo());
            require(takes == wanted, context.where() + c.name + (takes ? " is accepted" : " is refused"));
            if (takes)
                accepted.add(c.name);
        }
        if (context.format == "VST3")
        {
            // A mono track really gets mono in and out, and back to stereo.
            auto layout = plugin.getBusesLayout();
            layout.inputBuses.getReference(0) = Set::mono();
            layout.outputBuses.getReference(0) = Set::mono();
            require(plugin.setBusesLayout(layout), context.where() + "setting mono in and out failed");
            plugin.prepareToPlay(48000.0, 512);
            juce::AudioBuffer<float> block(1, 512);
            juce::MidiBuffer midi;
            VoiceSource voice(48000.0);
            for (int b = 0; b < 200; ++b)
            {
                voice.fill(block, 512);
                processChecked(plugin, block, midi, context);
                midi.clear();
            }
            // A host changes the layout of a stopped plug-in only.
            plugin.releaseResources();
            layout.inputBuses.getReference(0) = Set::stereo();
            layout.outputBuses.getReference(0) = Set::stereo();
            require(plugin.setBusesLayout(layout), context.where() + "setting stereo back failed");
        }
        summary.add("layouts taken: " + accepted.joinIntoString(", "));
    }

    void checkPrograms(juce::AudioPluginInstance& plugin)
    {
        plugin.prepareToPlay(48000.0, 256);
        require(plugin.getNumPrograms() == programNames.size(),
                context.where() + juce::String(plugin.getNumPrograms()) + " programs, expected 11");
        juce::StringArray names;
        for (int i = 0; i < plugin.getNumPrograms(); ++i)
            names.add(plugin.getProgramName(i));
        if (context.format == "VST3")
            require(names == programNames, context.where() + "programs are " + names.joinIntoString(", "));
        else
            for (const auto& name : programNames)
                require(names.contains(name), context.where() + "no program '" + name + "' among " + names.joinIntoString(", "));

        // Key, scale and bypass belong to the song, not to a program.
        parameter("key").set(5);
        parameter("scale").set(2);
        settle(plugin, context);
        // Backwards, so every change really moves something.
        for (int i = names.size() - 1; i >= 0; --i)
        {
            const int row = programNames.indexOf(names[i]);
            plugin.setCurrentProgram(i);
            settle(plugin, context);
            require(plugin.getCurrentProgram() == i,
                    context.where() + "after program " + juce::String(i) + " the current program is "
                        + juce::String(plugin.getCurrentProgram()));
            for (int k = 0; k < 7; ++k)
            {
                const float got = parameter(programParameterIds[k]).value();
                require(std::abs(got - programValues[row][k]) < 0.06f,
                        context.where() + "program '" + names[i] + "' left " + programParameterIds[k] + " at "
                            + juce::String(got) + ", expected " + juce::String(programValues[row][k]));
            }
            require(std::abs(parameter("key").value() - 5) < 1.0e-3f && std::abs(parameter("scale").value() - 2) < 1.0e-3f
                        && parameter("bypass").value() < 0.5f,
                    context.where() + "program '" + names[i] + "' moved key, scale or bypass");
        }
        plugin.setCurrentProgram(names.indexOf(programNames[0]));
        parameter("key").set(0);
        parameter("scale").set(0);
        settle(plugin, context);
        summary.add("11 programs");
    }

    void checkRatesAndBlockSizes(juce::AudioPluginInstance& plugin)
    {
        std::mt19937 random(7);
        const double seconds = secondsPerRun();
        long blocksRun = 0;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        for (const double rate : sampleRates)
        {
            for (const int size : blockSizes)
            {
                step("rate " + juce::String(rate) + " Hz, block " + (size == 0 ? juce::String("changing") : juce::String(size)));
                plugin.releaseResources();
                plugin.prepareToPlay(rate, size == 0 ? largestBlock : size);
                VoiceSource voice(rate, (std::uint32_t) (rate + size));
                juce::AudioBuffer<float> block(2, largestBlock);
                juce::MidiBuffer midi;
                const long total = (long) (seconds * rate);
                // Zero-length blocks included: hosts send them to pass parameters or MIDI alone.
                std::uniform_int_distribution<int> anySize(0, largestBlock);
                std::uniform_real_distribution<float> anyValue(0.0f, 1.0f);
                for (long done = 0; done < total; ++blocksRun)
                {
                    const int n = (int) std::min<long>(total - done, size == 0 ? anySize(random) : size);
                    block.setSize(2, n, false, false, true);
                    voice.fill(block, n);
                    // Automation: about every 20 ms one of our parameters
                    // jumps anywhere, bypass included, as a host's lane would.
                    if (anyValue(random) < (float) (n / (0.02 * rate)))
                        ours[(size_t) std::uniform_int_distribution<int>(0, ownParameterCount - 1)(random)].parameter->setValue(anyValue(random));
                    midi.clear();
                    processChecked(plugin, block, midi, context);
                    done += n;
                }
            }
        }
        step("rates and block sizes");
        for (const auto& p : ours)
            p.parameter->setValue(p.parameter->getDefaultValue());
        plugin.prepareToPlay(48000.0, 512);
        settle(plugin, context);
        summary.add(juce::String(blocksRun) + " blocks at 6 rates and 6 block sizes in "
                    + juce::String((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0, 1) + " s");
    }

    /** Plays a steady tone at 48 kHz in 256-sample blocks and collects the
        MIDI the plug-in sends. */
    struct ToneRun
    {
        std::vector<juce::MidiMessage> sent;
        std::vector<float> lastOutput;
    };

    ToneRun playTone(juce::AudioPluginInstance& plugin, double hz, double seconds, long& position,
                     const juce::MidiBuffer& midiIn = {})
    {
        ToneRun run;
        juce::AudioBuffer<float> block(2, 256);
        juce::MidiBuffer midi;
        const int blocks = (int) (seconds * 48000.0 / 256);
        for (int b = 0; b < blocks; ++b)
        {
            steadyTone(block, 256, hz, 48000.0, position);
            midi.clear();
            if (b == 0)
                midi.addEvents(midiIn, 0, -1, 0);
            processChecked(plugin, block, midi, context);
            for (const auto metadata : midi)
                run.sent.push_back(metadata.getMessage());
            if (b >= blocks - 16)
                run.lastOutput.insert(run.lastOutput.end(), block.getReadPointer(0), block.getReadPointer(0) + 256);
        }
        return run;
    }

    /** A steady A3 in blocks of `sent` samples after a prepare that announced
        `announced`: it must come out finite and within full scale, still
        corrected, with its MIDI note. */
    void checkOversizedBlocks(juce::AudioPluginInstance& plugin)
    {
        juce::StringArray held;
        for (const auto& [announced, sent] : oversizedBlocks)
        {
            step("blocks of " + juce::String(sent) + " after announcing " + juce::String(announced));
            plugin.releaseResources();
            plugin.prepareToPlay(48000.0, announced);
            juce::AudioBuffer<float> block(2, sent);
            juce::MidiBuffer midi;
            long position = 0;
            bool noteOn57 = false;
            double energy = 0.0;
            const int blocks = std::max(3, 48000 / sent);
            for (int b = 0; b < blocks; ++b)
            {
                steadyTone(block, sent, 220.0, 48000.0, position);
                midi.clear();
                processChecked(plugin, block, midi, context);
                for (const auto metadata : midi)
                    noteOn57 = noteOn57 || (metadata.getMessage().isNoteOn() && metadata.getMessage().getNoteNumber() == 57);
                if (b == blocks - 1)
                    for (int i = 0; i < sent; ++i)
                        energy += (double) block.getSample(0, i) * block.getSample(0, i);
            }
            require(energy > 0.001 * sent, context.where() + "the output fell silent");
            require(noteOn57, context.where() + "no note-on 57 for the A3");
            held.add(juce::String(announced) + "/" + juce::String(sent));
        }
        plugin.releaseResources();
        plugin.prepareToPlay(48000.0, 512);
        settle(plugin, context);
        summary.add("longer blocks than announced held: " + held.joinIntoString(", "));
    }

    /** What hosts do that the rules do not forbid: a new rate in the middle
        of a note without a release, blocks of no samples, the state set
        between blocks while a note plays, a flood of MIDI, and a voice after
        a long silence. The note must be found again after each. */
    void checkHostHabits(juce::AudioPluginInstance& plugin)
    {
        // Whether the plug-in's MIDI output has note 57 sounding, followed
        // across every block run here.
        bool sounding = false;
        const auto follow = [&](const juce::MidiBuffer& midi)
        {
            for (const auto metadata : midi)
            {
                const auto m = metadata.getMessage();
                if (m.isNoteOnOrOff() && m.getNoteNumber() == 57)
                    sounding = m.isNoteOn();
                else if (m.isNoteOn())
                    sounding = false; // another note took over
            }
        };
        // Plays an A3 for the given seconds; true when its note sounds at the end.
        const auto sing = [&](double rate, double seconds, long& position, const std::function<void(int)>& everyBlock)
        {
            juce::AudioBuffer<float> block(2, 256);
            juce::MidiBuffer midi;
            for (int b = 0; b < (int) (seconds * rate / 256); ++b)
            {
                steadyTone(block, 256, 220.0, rate, position);
                midi.clear();
                if (everyBlock)
                    everyBlock(b);
                processChecked(plugin, block, midi, context);
                follow(midi);
            }
            return sounding;
        };

        plugin.prepareToPlay(48000.0, 256);
        long position = 0;
        require(sing(48000.0, 0.3, position, {}), context.where() + "no note-on 57 for the A3");
        for (const double rate : reprepareRates)
        {
            step("prepared again at " + juce::String(rate) + " Hz in the middle of a note");
            plugin.prepareToPlay(rate, 256);
            require(sing(rate, 0.3, position, {}), context.where() + "the A3 was not found again");
        }

        step("blocks of no samples");
        plugin.prepareToPlay(48000.0, 256);
        juce::AudioBuffer<float> empty(2, 0);
        for (int b = 0; b < 8; ++b)
        {
            juce::MidiBuffer midi;
            midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, b), 0);
            processChecked(plugin, empty, midi, context);
            follow(midi);
        }
        require(sing(48000.0, 0.3, position, {}), context.where() + "the A3 was not found after empty blocks");

        step("state set between blocks while a note plays");
        juce::MemoryBlock state;
        plugin.getStateInformation(state);
        require(sing(48000.0, 0.5, position, [&](int b) {
                    if (b % 8 == 3)
                        plugin.setStateInformation(state.getData(), (int) state.getSize());
                }),
                context.where() + "the A3 was not found while the state was set");

        step("a flood of MIDI");
        juce::MidiBuffer flood;
        // 4,000 events: every note struck and let go at once, on every channel.
        for (int k = 0; k < 2000; ++k)
        {
            flood.addEvent(juce::MidiMessage::noteOn(1 + k % 16, k % 128, (juce::uint8) 64), (k / 8) % 256);
            flood.addEvent(juce::MidiMessage::noteOff(1 + k % 16, k % 128), (k / 8) % 256);
        }
        std::vector<juce::uint8> sysex(64 * 1024, 0x11);
        flood.addEvent(juce::MidiMessage::createSysExMessage(sysex.data(), (int) sysex.size()), 100);
        {
            juce::AudioBuffer<float> block(2, 256);
            for (int b = 0; b < 4; ++b)
            {
                steadyTone(block, 256, 220.0, 48000.0, position);
                juce::MidiBuffer midi(flood);
                processChecked(plugin, block, midi, context);
                follow(midi);
            }
        }
        require(sing(48000.0, 0.3, position, {}), context.where() + "the A3 was not found after the flood");

        step("a voice after a long silence");
        {
            juce::AudioBuffer<float> silence(2, 4096);
            silence.clear();
            juce::MidiBuffer midi;
            const int blocks = (int) (std::max(4.0, 20.0 * secondsPerRun()) * 48000.0 / 4096);
            for (int b = 0; b < blocks; ++b)
            {
                silence.clear();
                midi.clear();
                processChecked(plugin, silence, midi, context);
                follow(midi);
            }
        }
        require(! sounding, context.where() + "a note still sounds in the silence");
        require(sing(48000.0, 0.3, position, {}), context.where() + "the A3 after the silence was not found");
        summary.add("re-prepared at " + juce::String((int) std::size(reprepareRates))
                    + " rates mid-note, empty blocks, state while playing, a MIDI flood, a voice after silence");
    }

    void checkMidi(juce::AudioPluginInstance& plugin)
    {
        plugin.prepareToPlay(48000.0, 256);
        parameter("speed").set(0);
        parameter("humanize").set(0);
        settle(plugin, context);
        long position = 0;

        // A held C on channel 2 pulls a voice sung on A3 up to C4, and the
        // note the voice now sings leaves on channel 1; the C itself is
        // consumed, not passed through.
        juce::MidiBuffer hold;
        hold.addEvent(juce::MidiMessage::noteOn(2, 60, (juce::uint8) 90), 0);
        auto held = playTone(plugin, 220.0, 1.0, position, hold);
        const double pulled = pitchOf(held.lastOutput.data(), (int) held.lastOutput.size(), 48000.0);
        require(std::abs(centsBetween(pulled, 261.63)) < 25.0,
                context.where() + "with C held the voice sung on A3 comes out at " + juce::String(pulled, 1) + " Hz, not C4");
        bool noteOn60 = false;
        for (const auto& m : held.sent)
        {
            require(m.getChannel() == 1, context.where() + "MIDI on channel " + juce::String(m.getChannel())
                                             + " came out: " + m.getDescription());
            noteOn60 = noteOn60 || (m.isNoteOn() && m.getNoteNumber() == 60);
        }
        require(noteOn60, context.where() + "no note-on 60 for the voice pulled to C4");

        juce::MidiBuffer release;
        release.addEvent(juce::MidiMessage::allNotesOff(2), 0);
        auto released = playTone(plugin, 220.0, 1.0, position, release);
        const double free = pitchOf(released.lastOutput.data(), (int) released.lastOutput.size(), 48000.0);
        require(std::abs(centsBetween(free, 220.0)) < 25.0,
                context.where() + "after all notes off the voice sung on A3 comes out at " + juce::String(free, 1) + " Hz");
        bool noteOn57 = false;
        for (const auto& m : released.sent)
            noteOn57 = noteOn57 || (m.isNoteOn() && m.getNoteNumber() == 57);
        require(noteOn57, context.where() + "no note-on 57 for the voice back on A3");
        summary.add("held C4 pulls A3 to " + juce::String(pulled, 1) + " Hz");
    }

    void checkResetMidNote(juce::AudioPluginInstance& plugin)
    {
        long position = 0;
        auto sung = playTone(plugin, 440.0, 0.5, position);
        bool on = false;
        for (const auto& m : sung.sent)
            on = on || (m.isNoteOn() && m.getNoteNumber() == 69 && m.getChannel() == 1);
        require(on, context.where() + "a steady A4 gave no note-on 69");

        plugin.reset();
        juce::AudioBuffer<float> block(2, 256);
        juce::MidiBuffer midi;
        steadyTone(block, 256, 440.0, 48000.0, position);
        processChecked(plugin, block, midi, context);
        bool off = false;
        for (const auto metadata : midi)
            off = off || (metadata.getMessage().isNoteOff() && metadata.getMessage().getNoteNumber() == 69);
        require(off, context.where() + "the block after reset carries no note-off for 69");

        auto again = playTone(plugin, 440.0, 0.5, position);
        on = false;
        for (const auto& m : again.sent)
            on = on || (m.isNoteOn() && m.getNoteNumber() == 69);
        require(on, context.where() + "after reset the still sung A4 gives no note-on 69 again");
        parameter("speed").set(40);
        parameter("humanize").set(15);
        settle(plugin, context);
    }

    /** Plays the voice with bypass on; after the 10 ms fade and a block the
        output must be the input itself. */
    void bypassed(juce::AudioPluginInstance& plugin, bool hostBypass, const juce::String& how)
    {
        VoiceSource voice(48000.0, 5);
        juce::AudioBuffer<float> block(2, 256), input(2, 256);
        juce::MidiBuffer midi;
        for (int b = 0; b < 100; ++b)
        {
            voice.fill(block, 256);
            input.makeCopyOf(block);
            midi.clear();
            processChecked(plugin, block, midi, context, hostBypass);
            if (b < 3)
                continue;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    require(block.getSample(ch, i) == input.getSample(ch, i),
                            context.where() + how + ": the output is not the dry input in block " + juce::String(b));
            for (const auto metadata : midi)
                require(! metadata.getMessage().isNoteOn(), context.where() + how + ": a note-on while bypassed");
        }
        // Back on: the voice is processed again.
        for (int b = 0; b < 20; ++b)
        {
            voice.fill(block, 256);
            midi.clear();
            processChecked(plugin, block, midi, context);
        }
    }

    void checkBypass(juce::AudioPluginInstance& plugin)
    {
        // JUCE's LV2 host bypasses through the bundle's enable port, which
        // it shows as its bypass parameter; processBlockBypassed alone would
        // leave the plug-in running.
        if (auto* enable = plugin.getBypassParameter(); context.format == "LV2" && enable != nullptr)
        {
            enable->setValue(1.0f);
            bypassed(plugin, false, "host bypass");
            enable->setValue(0.0f);
        }
        else
        {
            bypassed(plugin, true, "host bypass");
        }
        parameter("bypass").set(1);
        settle(plugin, context, 1);
        bypassed(plugin, false, "the Bypass parameter");
        parameter("bypass").set(0);
        settle(plugin, context);
    }

    std::unique_ptr<juce::AudioPluginInstance> checkStateIntoNewInstance(std::unique_ptr<juce::AudioPluginInstance> plugin)
    {
        // Every parameter away from its default.
        const std::pair<const char*, float> values[] = { { "key", 9 }, { "scale", 2 }, { "speed", 25 }, { "humanize", 30 },
                                                         { "amount", 80 }, { "voice", 2 }, { "transpose", -3 },
                                                         { "leeway", 10 }, { "formant", 1.5f } };
        for (const auto& [id, value] : values)
            parameter(id).set(value);
        settle(*plugin, context);
        std::vector<float> saved;
        for (const auto& p : ours)
            saved.push_back(p.parameter->getValue());
        juce::MemoryBlock state;
        plugin->getStateInformation(state);
        require(state.getSize() > 0, context.where() + "the saved state is empty");

        const auto reference = renderFresh(*plugin);
        plugin.reset();

        // Played for a moment first, as the saved one was: a new instance
        // fades in from the dry voice over its first 10 ms.
        auto restored = create(48000.0, 256);
        findParameters(*restored);
        restored->prepareToPlay(48000.0, 256);
        settle(*restored, context);
        restored->setStateInformation(state.getData(), (int) state.getSize());
        settle(*restored, context);
        for (size_t i = 0; i < ours.size(); ++i)
            require(std::abs(ours[i].parameter->getValue() - saved[i]) < 1.0e-5f,
                    context.where() + ours[i].expected->id + " restored as " + juce::String(ours[i].parameter->getValue())
                        + ", saved " + juce::String(saved[i]));
        const auto again = renderFresh(*restored);
        require(again.size() == reference.size(), context.where() + "renders of different length");
        for (size_t i = 0; i < again.size(); ++i)
            require(again[i] == reference[i], context.where() + "the restored instance's output differs from the saved one's at sample "
                                                  + juce::String((int) i) + ": " + juce::String(again[i]) + " against "
                                                  + juce::String(reference[i]));
        for (const auto& p : ours)
            p.parameter->setValue(p.parameter->getDefaultValue());
        settle(*restored, context);
        summary.add("state of " + juce::String((int) state.getSize()) + " bytes restores into a new instance with identical output");
        return restored;
    }

    /** The plug-in prepared afresh and fed the same voice: one channel of the output. */
    std::vector<float> renderFresh(juce::AudioPluginInstance& plugin)
    {
        plugin.releaseResources();
        plugin.prepareToPlay(48000.0, 256);
        VoiceSource voice(48000.0, 9);
        juce::AudioBuffer<float> block(2, 256);
        juce::MidiBuffer midi;
        std::vector<float> out;
        for (int b = 0; b < 150; ++b)
        {
            voice.fill(block, 256);
            midi.clear();
            processChecked(plugin, block, midi, context);
            out.insert(out.end(), block.getReadPointer(1), block.getReadPointer(1) + 256);
        }
        return out;
    }

    /** The editor opened and closed again and again on the message thread
        while another thread plays the voice, as a host's audio callback. */
    void checkEditorWhileAudioRuns(juce::AudioPluginInstance& plugin)
    {
        plugin.prepareToPlay(48000.0, 256);
        std::atomic<bool> stop { false };
        std::atomic<long> blocks { 0 };
        std::string audioFailure;
        std::thread audio([&]
        {
            try
            {
                VoiceSource voice(48000.0, 11);
                juce::AudioBuffer<float> block(2, 256);
                juce::MidiBuffer midi;
                while (! stop.load())
                {
                    voice.fill(block, 256);
                    midi.clear();
                    processChecked(plugin, block, midi, context);
                    ++blocks;
                    // About real time: the message thread gets its share.
                    std::this_thread::sleep_for(std::chrono::milliseconds(4));
                }
            }
            catch (const Failure& failure)
            {
                audioFailure = failure.what();
            }
        });

        constexpr int openings = 6;
        int shown = 0;
        for (int i = 0; i < openings && audioFailure.empty(); ++i)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor(plugin.createEditorIfNeeded());
            if (editor == nullptr)
                break;
            editor->setVisible(true);
            editor->addToDesktop(0);
            shown += editor->isShowing() ? 1 : 0;
            pump(250);
            editor.reset();
            pump(50);
        }
        stop = true;
        audio.join();
        require(audioFailure.empty(), juce::String(audioFailure));
        require(shown == openings, context.where() + "the editor was shown " + juce::String(shown) + " of "
                                       + juce::String(openings) + " times");
        require(blocks > 100, context.where() + "the audio thread ran only " + juce::String(blocks.load()) + " blocks");
        summary.add("editor opened " + juce::String(openings) + " times over " + juce::String(blocks.load()) + " blocks");
    }

    juce::AudioPluginFormatManager& manager;
    juce::PluginDescription description;
    juce::File binary;
    bool dump;
    Context context;
    std::vector<HostParameter> ours;
    juce::StringArray extraParameters;
    juce::StringArray summary;
};

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 4)
    {
        std::cerr << "usage: plugin_validator <VST3 binary> <LV2 binary> <LV2 URI> [--dump]" << std::endl;
        return 2;
    }
    const bool dump = argc > 4 && juce::String(argv[4]) == "--dump";

    ignoreXErrors();
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    const juce::File vst3Binary(juce::String::fromUTF8(argv[1]));
    const juce::File lv2Binary(juce::String::fromUTF8(argv[2]));
    const juce::String lv2Uri(juce::String::fromUTF8(argv[3]));
    const auto start = juce::Time::getMillisecondCounterHiRes();

    try
    {
        require(vst3Binary.existsAsFile(), "no VST3 binary at " + vst3Binary.getFullPathName());
        require(lv2Binary.existsAsFile(), "no LV2 binary at " + lv2Binary.getFullPathName());

        juce::AudioPluginFormatManager manager;
        manager.addFormat(new juce::VST3PluginFormat());
        manager.addFormat(new juce::LV2PluginFormat());

        for (int i = 0; i < manager.getNumFormats(); ++i)
        {
            auto& format = *manager.getFormat(i);
            juce::String identifier;
            juce::File binary;
            if (format.getName() == "VST3")
            {
                // <bundle>.vst3/Contents/<arch>/<binary>
                identifier = vst3Binary.getParentDirectory().getParentDirectory().getParentDirectory().getFullPathName();
                binary = vst3Binary;
            }
            else
            {
                format.searchPathsForPlugins(juce::FileSearchPath(lv2Binary.getParentDirectory().getParentDirectory().getFullPathName()),
                                             false, false);
                identifier = lv2Uri;
                binary = lv2Binary;
            }
            juce::OwnedArray<juce::PluginDescription> types;
            format.findAllTypesForFile(types, identifier);
            require(types.size() == 1, "[" + format.getName() + "] expected one plug-in at " + identifier + ", found "
                                           + juce::String(types.size()));
            Validator validator(manager, *types.getFirst(), format.getName(), binary, dump);
            validator.run();
        }
    }
    catch (const Failure& failure)
    {
        std::cout << "plugin_validator: FAIL " << failure.what() << std::endl;
        return 1;
    }

    std::cout << "plugin_validator: both formats passed in "
              << juce::String((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0, 1) << " s" << std::endl;
    return 0;
}
