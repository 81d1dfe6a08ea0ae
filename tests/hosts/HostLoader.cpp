// Loads the built VST3 and LV2 binaries through JUCE's own hosting, the way a
// host application would, and checks what a host relies on: the description,
// parameters and their texts, a state round trip, the latency it reports, the
// bus layouts it takes and the voice coming through.
//
//     host_loader <VST3 binary> <LV2 binary> <LV2 URI>
//     host_loader --installed <LV2 URI>
//
// With --installed, the plug-ins are looked for where a host looks by default
// (~/.vst3, /usr/lib/vst3, /usr/local/lib/vst3; ~/.lv2, /usr/lib/lv2, ...), as
// an installed package puts them, and the same checks run on what is found.
//
// Exits 0 when both formats pass, 1 with one "FAIL" line otherwise.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int maxBlockSize = 512;
constexpr int numChannels = 2;

// Hosts rarely hand out the size they announced; mixed sizes, down to a
// single sample, catch state that goes wrong across block boundaries.
constexpr int blockSizes[] = { 512, 100, 256, 1, 480, 33, 7 };

const juce::StringArray parameterNames { "Key", "Scale", "Speed", "Humanize", "Correction",
                                         "Voice", "Transpose", "Leeway", "Formant", "Bypass" };

struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

void require(bool condition, const juce::String& message)
{
    if (! condition)
        throw Failure(message.toStdString());
}

/** A sung-like tone: a few harmonics with a slow vibrato, a different pitch on
    each channel so that swapped or summed channels show up. */
juce::AudioBuffer<float> makeVoice(int numSamples)
{
    const double fundamentals[numChannels] = { 196.0, 261.6 };
    const int fade = (int) (0.01 * sampleRate);
    juce::AudioBuffer<float> voice(numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        double phase = 0.0;
        auto* out = voice.getWritePointer(ch);
        for (int i = 0; i < numSamples; ++i)
        {
            const double t = i / sampleRate;
            const double cents = 20.0 * std::sin(2.0 * juce::MathConstants<double>::pi * 5.5 * t);
            phase += 2.0 * juce::MathConstants<double>::pi * fundamentals[ch] * std::pow(2.0, cents / 1200.0) / sampleRate;
            double s = 0.0;
            for (int k = 1; k <= 8; ++k)
                s += std::sin(k * phase) / k;
            const double envelope = std::min({ 1.0, (double) i / fade, (double) (numSamples - 1 - i) / fade });
            out[i] = (float) (0.25 * envelope * s);
        }
    }
    return voice;
}

void writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), sampleRate, (unsigned int) audio.getNumChannels(), 24, {}, 0));
    require(writer != nullptr, "cannot write " + file.getFullPathName());
    require(writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()), "cannot write " + file.getFullPathName());
}

juce::AudioBuffer<float> readWav(const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
    require(reader != nullptr, "cannot read " + file.getFullPathName());
    require(reader->numChannels == numChannels && reader->sampleRate == sampleRate,
            "unexpected format in " + file.getFullPathName());
    juce::AudioBuffer<float> audio(numChannels, (int) reader->lengthInSamples);
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

juce::String realPath(const juce::File& file)
{
    char resolved[PATH_MAX];
    if (::realpath(file.getFullPathName().toRawUTF8(), resolved) == nullptr)
        return file.getFullPathName();
    return juce::String::fromUTF8(resolved);
}

/** True when the given binary is mapped into this process, which tells the
    built artefact from another copy installed somewhere on the search path. */
bool isMapped(const juce::File& binary)
{
    return juce::File("/proc/self/maps").loadFileAsString().contains(realPath(binary));
}

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName(64) == name)
            return parameter;
    return nullptr;
}

/** Runs the audio through the plug-in in place, in blocks of mixed size. */
void process(juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& audio)
{
    const int channels = audio.getNumChannels();
    juce::AudioBuffer<float> block(channels, maxBlockSize);
    juce::MidiBuffer midi;

    for (int start = 0, index = 0; start < audio.getNumSamples(); ++index)
    {
        const int n = std::min(blockSizes[index % (int) std::size(blockSizes)], audio.getNumSamples() - start);
        block.setSize(channels, n, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            block.copyFrom(ch, 0, audio, ch, start, n);
        midi.clear();
        plugin.processBlock(block, midi);
        for (int ch = 0; ch < channels; ++ch)
            audio.copyFrom(ch, start, block, ch, 0, n);
        start += n;
    }
}

/** LV2 parameter changes travel with the audio, so a change is only in the
    plug-in once it has processed something. */
void settle(juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> silence(plugin.getTotalNumInputChannels(), 4 * maxBlockSize);
    silence.clear();
    process(plugin, silence);
}

struct Match
{
    int lag = 0;
    double correlation = -1.0;
    double gainDb = 0.0;
};

/** The lag at which the output best matches the input, and how well and how
    loud it matches there. The first 50 ms are left out. */
Match bestMatch(const float* input, const float* output, int numSamples)
{
    const int from = (int) (0.05 * sampleRate);
    constexpr int maxLag = 256;
    Match best;

    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double cross = 0.0, inEnergy = 0.0, outEnergy = 0.0;
        for (int i = from; i < numSamples; ++i)
        {
            const double x = input[i - lag], y = output[i];
            cross += x * y;
            inEnergy += x * x;
            outEnergy += y * y;
        }
        const double correlation = cross / std::sqrt(inEnergy * outEnergy + 1.0e-30);
        if (correlation > best.correlation)
            best = { lag, correlation, 10.0 * std::log10((outEnergy + 1.0e-30) / (inEnergy + 1.0e-30)) };
    }
    return best;
}

/** Plays the voice through the plug-in and checks that it comes out whole:
    finite, on every channel of its own, late by a few samples at most and at
    about the same level. Returns what it measured. */
juce::String passThrough(juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input)
{
    auto output = input;
    process(plugin, output);
    plugin.releaseResources();

    for (int ch = 0; ch < output.getNumChannels(); ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
            require(std::isfinite(output.getSample(ch, i)),
                    "non-finite output at sample " + juce::String(i) + " of channel " + juce::String(ch));

    juce::String report;
    for (int ch = 0; ch < output.getNumChannels(); ++ch)
    {
        const auto match = bestMatch(input.getReadPointer(ch), output.getReadPointer(ch), input.getNumSamples());
        const auto where = juce::String(input.getNumChannels()) + "-channel, channel " + juce::String(ch) + ": ";
        require(match.correlation > 0.95,
                where + "output does not follow the input (best correlation "
                    + juce::String(match.correlation, 3) + " at lag " + juce::String(match.lag) + ")");
        require(match.lag <= 64, where + "the voice comes out " + juce::String(match.lag) + " samples late");
        require(std::abs(match.gainDb) < 3.0, where + "level changed by " + juce::String(match.gainDb, 2) + " dB");
        report << " [lag " << match.lag << ", corr " << juce::String(match.correlation, 4)
               << ", gain " << juce::String(match.gainDb, 2) << " dB]";
    }
    return report;
}

void checkPlugin(juce::AudioPluginFormatManager& manager, juce::AudioPluginFormat& format,
                 const juce::String& identifier, const juce::File& binary, const juce::AudioBuffer<float>& input)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, identifier);
    require(types.size() == 1, "expected one plug-in at " + identifier + ", found " + juce::String(types.size()));

    const auto& description = *types.getFirst();
    require(description.name == "Corvane Rizu", "description names the plug-in '" + description.name + "'");
    require(! description.isInstrument, "the description calls the plug-in an instrument");
    require(description.numInputChannels == 2 && description.numOutputChannels == 2,
            "the description has " + juce::String(description.numInputChannels) + " in / "
                + juce::String(description.numOutputChannels) + " out, expected 2 / 2");

    juce::String error;
    auto plugin = manager.createPluginInstance(description, sampleRate, maxBlockSize, error);
    require(plugin != nullptr, "cannot create an instance: " + error);
    require(isMapped(binary), "the instance was not loaded from " + binary.getFullPathName());
    require(plugin->acceptsMidi() && plugin->producesMidi(), "the instance does not take and give MIDI");
    require(plugin->getTotalNumInputChannels() == 2 && plugin->getTotalNumOutputChannels() == 2,
            "the instance is not stereo in / stereo out");

    for (const auto& name : parameterNames)
        require(findParameter(*plugin, name) != nullptr, "no parameter named '" + name + "'");

    plugin->prepareToPlay(sampleRate, maxBlockSize);

    // Correction off also makes the pass-through check below independent of
    // what the engine does to pitch.
    auto* amount = findParameter(*plugin, "Correction");
    auto* key = findParameter(*plugin, "Key");
    const float keyOfG = 7.0f / 11.0f;
    amount->setValue(0.0f);
    key->setValue(keyOfG);
    settle(*plugin);

    juce::MemoryBlock state;
    plugin->getStateInformation(state);
    require(state.getSize() > 0, "the saved state is empty");

    amount->setValue(1.0f);
    key->setValue(0.0f);
    settle(*plugin);
    require(amount->getValue() > 0.99f && key->getValue() < 0.01f, "parameter changes did not take");

    plugin->setStateInformation(state.getData(), (int) state.getSize());
    settle(*plugin);
    require(std::abs(amount->getValue()) < 1.0e-3f && std::abs(key->getValue() - keyOfG) < 1.0e-3f,
            "restoring the state gave Correction " + juce::String(amount->getValue()) + " and Key "
                + juce::String(key->getValue()) + ", saved were 0 and " + juce::String(keyOfG));
    // The host's text comes from what the binary declares (LV2 scale points,
    // VST3 parameter strings), not from our code.
    require(key->getCurrentValueAsText() == "G",
            "the host shows Key " + juce::String(keyOfG) + " as '" + key->getCurrentValueAsText() + "', expected 'G'");

    const auto stereo = passThrough(*plugin, input);
    require(plugin->getLatencySamples() == 0,
            "the plug-in reports " + juce::String(plugin->getLatencySamples()) + " samples of latency, expected 0 (it looks nothing ahead)");

    juce::String mono = " fixed by the bundle";
    if (format.getName() == "VST3")
    {
        // An LV2 bundle declares its ports once; a VST3 host negotiates them,
        // and a mono track asks for mono in and out.
        auto layout = plugin->getBusesLayout();
        layout.outputBuses.getReference(0) = juce::AudioChannelSet::mono();
        require(! plugin->checkBusesLayoutSupported(layout), "the plug-in accepts stereo in with mono out");
        layout.inputBuses.getReference(0) = juce::AudioChannelSet::mono();
        require(plugin->setBusesLayout(layout), "the plug-in refuses mono in and out");
        juce::AudioBuffer<float> monoInput(1, input.getNumSamples());
        monoInput.copyFrom(0, 0, input, 0, 0, input.getNumSamples());
        plugin->prepareToPlay(sampleRate, maxBlockSize);
        mono = passThrough(*plugin, monoInput);
    }

    std::cout << "host_loader: " << format.getName() << " ok: stereo" << stereo << " mono" << mono << "; "
              << plugin->getParameters().size() << " parameters, state " << state.getSize() << " bytes" << std::endl;
}

struct TemporaryFolder
{
    TemporaryFolder()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("rizu-host-loader", ""))
    {
        require(folder.createDirectory(), "cannot create " + folder.getFullPathName());
    }

    ~TemporaryFolder()
    {
        folder.deleteRecursively();
    }

    juce::File folder;
};

/** The VST3 bundle a host finds in its default folders, and the binary inside it. */
juce::File findInstalledVst3(juce::AudioPluginFormat& format)
{
    const auto found = format.searchPathsForPlugins(format.getDefaultLocationsToSearch(), true, false);
    juce::StringArray ours;
    for (const auto& identifier : found)
        if (juce::File(identifier).getFileName() == "Corvane Rizu.vst3")
            ours.add(identifier);
    require(ours.size() == 1, "a host's default VST3 folders hold " + juce::String(ours.size())
                                  + " copies of Corvane Rizu.vst3, expected one: " + ours.joinIntoString(", "));
    const juce::File bundle(ours[0]);
    const auto binaries = bundle.getChildFile("Contents").findChildFiles(juce::File::findFiles, true, "*.so");
    require(binaries.size() == 1, "no single binary inside " + bundle.getFullPathName());
    return binaries.getFirst();
}

/** The LV2 binary lilv found for the URI in the default folders JUCE's host loaded. */
juce::File findInstalledLv2(juce::AudioPluginFormat& format, const juce::String& uri)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, uri);
    require(types.size() == 1, "a host's default LV2 folders hold no plug-in " + uri);
    for (const auto& folder : format.getDefaultLocationsToSearch().findChildFiles(juce::File::findDirectories, false, "*.lv2"))
        if (folder.getFileName() == "Corvane Rizu.lv2")
            for (const auto& binary : folder.findChildFiles(juce::File::findFiles, false, "*.so"))
                return binary;
    throw Failure(("no Corvane Rizu.lv2 bundle with a binary in " + format.getDefaultLocationsToSearch().toString()).toStdString());
}

} // namespace

int main(int argc, char* argv[])
{
    const bool installed = argc == 3 && juce::String(argv[1]) == "--installed";
    if (argc != 4 && ! installed)
    {
        std::cerr << "usage: host_loader <VST3 binary> <LV2 binary> <LV2 URI>\n"
                     "       host_loader --installed <LV2 URI>" << std::endl;
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    juce::File vst3Binary, lv2Binary;
    if (! installed)
    {
        vst3Binary = juce::File(juce::String::fromUTF8(argv[1]));
        lv2Binary = juce::File(juce::String::fromUTF8(argv[2]));
    }
    const juce::String lv2Uri(juce::String::fromUTF8(argv[argc - 1]));
    const juce::String formats[] = { "VST3", "LV2" };
    juce::String current = "setup";

    try
    {
        TemporaryFolder temporary;
        const auto wavFile = temporary.folder.getChildFile("voice.wav");
        writeWav(wavFile, makeVoice((int) (1.5 * sampleRate)));
        const auto input = readWav(wavFile);

        juce::AudioPluginFormatManager manager;
        manager.addFormat(new juce::VST3PluginFormat());
        manager.addFormat(new juce::LV2PluginFormat());

        for (const auto& name : formats)
        {
            current = name;
            juce::AudioPluginFormat* format = nullptr;
            for (int i = 0; i < manager.getNumFormats(); ++i)
                if (manager.getFormat(i)->getName() == name)
                    format = manager.getFormat(i);
            require(format != nullptr, "JUCE was built without " + name + " hosting");

            if (name == "VST3")
            {
                if (installed)
                    vst3Binary = findInstalledVst3(*format);
                require(vst3Binary.existsAsFile(), "no VST3 binary at " + vst3Binary.getFullPathName());
                // <bundle>.vst3/Contents/<arch>/<binary>
                const auto bundle = vst3Binary.getParentDirectory().getParentDirectory().getParentDirectory();
                checkPlugin(manager, *format, bundle.getFullPathName(), vst3Binary, input);
            }
            else
            {
                if (installed)
                {
                    lv2Binary = findInstalledLv2(*format, lv2Uri);
                }
                else
                {
                    require(lv2Binary.existsAsFile(), "no LV2 binary at " + lv2Binary.getFullPathName());
                    // Only the folder holding the built bundle is added to the
                    // world; isMapped() still guards against an installed copy.
                    const auto bundleParent = lv2Binary.getParentDirectory().getParentDirectory();
                    format->searchPathsForPlugins(juce::FileSearchPath(bundleParent.getFullPathName()), false, false);
                }
                checkPlugin(manager, *format, lv2Uri, lv2Binary, input);
            }
            if (installed)
                std::cout << "host_loader: " << name << " found at " << (name == "VST3" ? vst3Binary : lv2Binary).getFullPathName() << std::endl;
        }
    }
    catch (const Failure& failure)
    {
        std::cout << "host_loader: FAIL [" << current << "] " << failure.what() << std::endl;
        return 1;
    }

    std::cout << "host_loader: both formats passed" << std::endl;
    return 0;
}
