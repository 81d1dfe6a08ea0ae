/*
 * Defines the plug-in's parameters, buses and fixed properties, and makes the key finder's
 * decisions. The constructor builds the parameter tree from layout(), caches the raw values read
 * once per block, and starts a 500 ms timer whose ticks call keyFinderStep. startKeyFinder resets
 * the shared weights; keyFinderStep keeps the leading key until keyCommitDue allows it, then
 * writes "key" and "scale" as host gestures. Any change to those two parameters, the finder's own
 * included, clears the keyboard's custom note set through parameterChanged.
 */
#include "processor/LiveProcessor.h"

#include "processor/KeyFinder.h" // Key finder
#include "processor/ParameterText.h"

namespace rizu
{

namespace
{

juce::AudioProcessorValueTreeState::ParameterLayout layout()
{
    using Float = juce::AudioParameterFloat;
    using Choice = juce::AudioParameterChoice;
    using Attributes = juce::AudioParameterFloatAttributes;

    // The label is the trimmed unit and the text keeps the unit as given, so " ms" labels "ms" and
    // shows "40 ms". Only string literals are passed, so the captured pointer stays valid.
    const auto rounded = [](const char* unit)
    {
        return Attributes().withLabel(juce::String(unit).trim()).withStringFromValueFunction(
            [unit](float v, int) { return roundedText(v, unit); });
    };
    const auto semitones = Attributes().withLabel("st").withStringFromValueFunction(
        [](float v, int) { return signedSemitoneText(v); });

    juce::AudioProcessorValueTreeState::ParameterLayout l;
    // Index 0 is C, matching the pitch-class numbering of KeyCandidate::tonic, so keyFinderStep
    // can write a tonic straight in.
    l.add(std::make_unique<Choice>(juce::ParameterID { "key", 1 }, "Key",
                                   juce::StringArray { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" }, 0));
    // Indices 1 and 2 match KeyCandidate::scale (1 major, 2 minor); 0 adds Chromatic, which the
    // key finder never picks.
    l.add(std::make_unique<Choice>(juce::ParameterID { "scale", 1 }, "Scale",
                                   juce::StringArray { "Chromatic", "Major", "Minor" }, 0));
    // The skew puts 40 ms at the middle of the normalised range.
    l.add(std::make_unique<Float>(juce::ParameterID { "speed", 1 }, "Speed",
                                  juce::NormalisableRange<float>(0.0f, 400.0f, 1.0f, 0.30103f), 40.0f, rounded(" ms")));
    l.add(std::make_unique<Float>(juce::ParameterID { "humanize", 1 }, "Humanize",
                                  juce::NormalisableRange<float>(0.0f, 100.0f, 1.0f, 1.0f), 15.0f, rounded("%")));
    l.add(std::make_unique<Float>(juce::ParameterID { "amount", 1 }, "Correction",
                                  juce::NormalisableRange<float>(0.0f, 100.0f, 1.0f, 1.0f), 100.0f, rounded("%")));
    l.add(std::make_unique<Choice>(juce::ParameterID { "voice", 1 }, "Voice",
                                   juce::StringArray { "High", "Mid", "Low" }, 1));
    l.add(std::make_unique<Float>(juce::ParameterID { "transpose", 1 }, "Transpose",
                                  juce::NormalisableRange<float>(-12.0f, 12.0f, 1.0f, 1.0f), 0.0f, semitones));
    l.add(std::make_unique<Float>(juce::ParameterID { "leeway", 1 }, "Leeway",
                                  juce::NormalisableRange<float>(0.0f, 100.0f, 1.0f, 1.0f), 0.0f, rounded("%")));
    l.add(std::make_unique<Float>(juce::ParameterID { "formant", 1 }, "Formant",
                                  juce::NormalisableRange<float>(-12.0f, 12.0f, 0.1f, 1.0f), 0.0f, semitones));
    l.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID { "bypass", 2 }, "Bypass", false));
    return l;
}

} // namespace

LiveProcessor::LiveProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "CorvaneLive", layout())
{
    // Cached once, so per-block reads are atomic loads with no lookup by ID; "bypass" is reached
    // through bypassParameter instead.
    raw.key = parameters.getRawParameterValue("key");
    raw.scale = parameters.getRawParameterValue("scale");
    raw.speed = parameters.getRawParameterValue("speed");
    raw.humanize = parameters.getRawParameterValue("humanize");
    raw.amount = parameters.getRawParameterValue("amount");
    raw.voice = parameters.getRawParameterValue("voice");
    raw.transpose = parameters.getRawParameterValue("transpose");
    raw.leeway = parameters.getRawParameterValue("leeway");
    raw.formant = parameters.getRawParameterValue("formant");

    // Reserved here, in the constructor, so the storage exists before any block needs it.
    spareMidi.ensureSize(midiReserveBytes);

    startTimer(500);
    // Only these two IDs are listened to, so only key and scale changes reset customNoteMask.
    parameters.addParameterListener("key", this);
    parameters.addParameterListener("scale", this);
    bypassParameter = dynamic_cast<juce::AudioParameterBool*>(parameters.getParameter("bypass"));
}

LiveProcessor::~LiveProcessor()
{
    // The timer stops before the listeners go, so no keyFinderStep runs while the object is being
    // torn down.
    stopTimer();
    parameters.removeParameterListener("key", this);
    parameters.removeParameterListener("scale", this);
}

const juce::String LiveProcessor::getName() const
{
    return "Corvane Rizu";
}

void LiveProcessor::releaseResources() {}

void LiveProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The flag is raised only for the duration of this call, so a direct processBlock call from
    // the host always sees it false.
    processingBypassed = true;
    processBlock(buffer, midi);
    processingBypassed = false;
}

double LiveProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool LiveProcessor::acceptsMidi() const
{
    return true;
}

bool LiveProcessor::producesMidi() const
{
    return true;
}

// createEditor is defined where the plug-in is put together (src/plugin), so
// that the processor never depends on the window.

bool LiveProcessor::hasEditor() const
{
    return true;
}

// Presets and state: programs, user presets and the saved state are in
// ProcessorPresets.cpp.

bool LiveProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    if (layouts.inputBuses.isEmpty() || layouts.outputBuses.isEmpty())
        return false;
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    // Input and output must match and be mono or stereo; mono in with stereo out is refused.
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

// Key finder
// The audio thread adds sung time to the weights; the decisions are taken
// here, on the message thread, which alone owns the candidate.
void LiveProcessor::startKeyFinder()
{
    for (auto& weight : keyFinderWeights)
        weight.store(0.0f, std::memory_order_relaxed);
    keyFinderSeconds.store(0.0f, std::memory_order_relaxed);
    // -1 is never a tonic, so the first judged result always counts as a new leader and sets
    // keyFinderSince, even though keyFinderScale keeps its last value.
    keyFinderKey = -1;
    keyFinderSince = 0.0;
    keyFinderRestartPending.store(true, std::memory_order_release);
    // Last, so the audio thread never adds to the weights of an earlier listening.
    keyFinderActive.store(true, std::memory_order_release);
}

bool LiveProcessor::keyFinderStep()
{
    // Nothing is judged while the restart flag is still up, so weights from before a restart are
    // not read.
    if (! keyFinderActive.load(std::memory_order_acquire) || keyFinderRestartPending.load(std::memory_order_acquire))
        return false;
    const double seconds = keyFinderSeconds.load(std::memory_order_acquire);
    if (seconds < keyFinderFirstSeconds)
        return false;

    std::array<float, 12> weights {};
    for (size_t i = 0; i < weights.size(); ++i)
        weights[i] = keyFinderWeights[i].load(std::memory_order_acquire);
    const auto best = bestKey(weights);
    // A change of leader restarts its lead clock at the current singing time. For example, a
    // leader taken at 12 s of singing has been leading for 10 s only at 22 s.
    if (best.tonic != keyFinderKey || best.scale != keyFinderScale)
    {
        keyFinderKey = best.tonic;
        keyFinderScale = best.scale;
        keyFinderSince = seconds;
    }
    if (! keyCommitDue(seconds, keyFinderSince))
        return false;

    // Cleared before the parameters change, so later ticks return false at once.
    keyFinderActive.store(false, std::memory_order_release);
    customNoteMask.store(-1);
    // As a host gesture each, so the host records the change like a user's.
    for (const auto& [id, value] : { std::pair { "key", best.tonic }, std::pair { "scale", best.scale } })
    {
        auto* parameter = parameters.getParameter(id);
        parameter->beginChangeGesture();
        // A choice's 0..1 value spreads its indices evenly: scale 2 of 0..2 is 1.0, and tonic 7 of
        // 0..11 is 7/11.
        parameter->setValueNotifyingHost(parameter->convertTo0to1((float) value));
        parameter->endChangeGesture();
    }
    return true;
}

void LiveProcessor::timerCallback()
{
    keyFinderStep();
}

void LiveProcessor::parameterChanged(const juce::String&, float)
{
    // Clears the keyboard's set whenever "key" or "scale" changes, from the host, the editor or
    // the key finder.
    customNoteMask.store(-1);
}

} // namespace rizu
