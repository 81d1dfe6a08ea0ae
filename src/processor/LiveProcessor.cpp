#include "processor/LiveProcessor.h"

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

    const auto rounded = [](const char* unit)
    {
        return Attributes().withLabel(juce::String(unit).trim()).withStringFromValueFunction(
            [unit](float v, int) { return roundedText(v, unit); });
    };
    const auto semitones = Attributes().withLabel("st").withStringFromValueFunction(
        [](float v, int) { return signedSemitoneText(v); });

    juce::AudioProcessorValueTreeState::ParameterLayout l;
    l.add(std::make_unique<Choice>(juce::ParameterID { "key", 1 }, "Key",
                                   juce::StringArray { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" }, 0));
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
    raw.key = parameters.getRawParameterValue("key");
    raw.scale = parameters.getRawParameterValue("scale");
    raw.speed = parameters.getRawParameterValue("speed");
    raw.humanize = parameters.getRawParameterValue("humanize");
    raw.amount = parameters.getRawParameterValue("amount");
    raw.voice = parameters.getRawParameterValue("voice");
    raw.transpose = parameters.getRawParameterValue("transpose");
    raw.leeway = parameters.getRawParameterValue("leeway");
    raw.formant = parameters.getRawParameterValue("formant");

    startTimer(500);
    parameters.addParameterListener("key", this);
    parameters.addParameterListener("scale", this);
    bypassParameter = dynamic_cast<juce::AudioParameterBool*>(parameters.getParameter("bypass"));
}

LiveProcessor::~LiveProcessor()
{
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

juce::AudioProcessorEditor* LiveProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor(*this);
}

bool LiveProcessor::hasEditor() const
{
    return true;
}

// Factory programs arrive with the preset table; until then there is one
// unnamed program.
int LiveProcessor::getNumPrograms()
{
    return 1;
}

int LiveProcessor::getCurrentProgram()
{
    return 0;
}

void LiveProcessor::setCurrentProgram(int) {}

const juce::String LiveProcessor::getProgramName(int)
{
    return {};
}

void LiveProcessor::changeProgramName(int, const juce::String&) {}

void LiveProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    auto state = parameters.copyState();
    state.setProperty("custom", (int) customNoteMask.load(), nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary(*xml, destination);
}

void LiveProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // A foreign or damaged blob changes nothing.
    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName(parameters.state.getType()))
        return;
    const auto tree = juce::ValueTree::fromXml(*xml);
    if (! tree.isValid())
        return;
    const int custom = tree.getProperty("custom", -1);
    parameters.replaceState(tree);
    customNoteMask.store(custom >= 1 && custom <= 4095 ? custom : -1);
}

bool LiveProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    if (layouts.inputBuses.isEmpty() || layouts.outputBuses.isEmpty())
        return false;
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

void LiveProcessor::keyFinderStep()
{
    // The key finder's decisions come with the key finder; nothing listens yet.
}

void LiveProcessor::timerCallback()
{
    keyFinderStep();
}

void LiveProcessor::parameterChanged(const juce::String&, float)
{
    customNoteMask.store(-1);
}

} // namespace rizu
