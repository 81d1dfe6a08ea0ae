#include "TuneCommand.h"

#include "AudioFiles.h"
#include "CliError.h"
#include "DemoPhrase.h"
#include "OfflineRender.h"
#include "PitchMeasure.h"

#include <cmath>
#include <iomanip>
#include <iostream>
#include <sstream>

namespace rizu::cli {

namespace {

constexpr int maxBlockSamples = 65536;
const char* const demoDryName = "rizu-demo-dry.wav";
const char* const demoTunedName = "rizu-demo-tuned.wav";

juce::File resolved(const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
}

std::string settingOf(juce::AudioProcessor& processor, const std::string& parameterID)
{
    for (const auto& [id, text] : currentSettings(processor))
        if (id == parameterID)
            return text;
    return "?";
}

void printSettings(juce::AudioProcessor& processor)
{
    for (const auto& [id, text] : currentSettings(processor))
        std::cout << id << " = " << text << '\n';
}

/** "E4 +32 ct": the nearest note and the distance from it, in whole cents. */
std::string offsetCell(const std::optional<double>& midiPitch)
{
    if (!midiPitch)
        return "no pitch";
    const int nearest = (int) std::lround(*midiPitch);
    const int cents = (int) std::lround((*midiPitch - nearest) * 100.0);
    std::ostringstream cell;
    cell << std::left << std::setw(4) << noteName(nearest) << ' ' << std::right << std::setw(3) << std::showpos << cents
         << " ct";
    return cell.str();
}

} // namespace

TuneCommand::TuneCommand(CLI::App& app, juce::AudioProcessor& processorToDrive) : processor(processorToDrive)
{
    command = app.add_subcommand("tune", "Tune a recording through the pitch corrector, or hear it on a built-in "
                                         "phrase with --demo");
    command->add_option("IN", inputPath, "Recording to tune: WAV, AIFF or FLAC, mono or stereo")->type_name("FILE");
    command
        ->add_option("-o,--output", outputPath,
                     "Where to write: a .wav, .aif, .aiff or .flac file (24-bit, the input's rate and channels); "
                     "with --demo, a folder (default: the current one)")
        ->type_name("PATH");
    command->add_flag("--demo", demo,
                      "Tune a built-in sung phrase instead of a file: writes rizu-demo-dry.wav and "
                      "rizu-demo-tuned.wav and prints each note's offset before and after (key C, scale Major "
                      "unless given)");
    command
        ->add_option("--block", blockSamples,
                     "Samples per processing block, like a host's buffer size: 1 to " +
                         std::to_string(maxBlockSamples) + " (default " + std::to_string(blockSamples) + ")")
        ->type_name("N")
        ->check(CLI::Range(1, maxBlockSamples).description(""));
    command->add_flag("-v,--verbose", verbose, "Print every setting as the processor reports it, and what was written");
    parameterArguments.addOptions(*command, processor);
    command->footer("Examples:\n"
                    "  rizu tune take3.wav -o take3-tuned.wav --key A --scale minor --speed 20\n"
                    "  rizu tune --demo");
}

void TuneCommand::run()
{
    parameterArguments.validate();
    checkArguments();
    if (demo)
        tuneDemo();
    else
        tuneFile();
}

void TuneCommand::checkArguments()
{
    if (demo && !inputPath.empty())
        throw usageError("--demo makes its own recording; drop the input file " + inputPath);
    if (!demo && inputPath.empty())
        throw usageError("tune needs a file to tune (rizu tune IN -o OUT) or --demo");
    if (!demo && outputPath.empty())
        throw usageError("tune needs an output file: -o OUT");
    if (!demo && outputFormatFor(resolved(outputPath)) == nullptr)
        throw usageError("cannot write " + outputPath + ": the output must end in .wav, .aif, .aiff or .flac");
}

void TuneCommand::tuneFile()
{
    const auto inFile = resolved(inputPath);
    const auto outFile = resolved(outputPath);
    if (sameFile(inFile, outFile))
        throw usageError("the output " + shown(outFile) + " is the input file; choose another name");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto reader = openInput(formats, inFile);
    const int numChannels = (int) reader->numChannels;
    AtomicAudioWriter writer(outFile, reader->sampleRate, numChannels);

    parameterArguments.applyGiven();
    if (verbose)
        printSettings(processor);

    RenderStreams streams;
    streams.sampleRate = reader->sampleRate;
    streams.numChannels = numChannels;
    streams.lengthSamples = reader->lengthInSamples;
    streams.read = [&](juce::AudioBuffer<float>& block, juce::int64 position, int numSamples) {
        if (!reader->read(&block, 0, numSamples, position, true, true))
            throw fileError("cannot read " + shown(inFile) + " past sample " + std::to_string(position));
    };
    streams.write = [&](const juce::AudioBuffer<float>& block, int startSample, int numSamples) {
        writer.write(block, startSample, numSamples);
    };
    renderOffline(processor, streams, blockSamples);
    writer.commit();

    if (verbose)
        std::cout << "wrote " << shown(outFile) << ": " << reader->lengthInSamples << " samples, " << reader->sampleRate
                  << " Hz, " << numChannels << " channel(s), " << AtomicAudioWriter::bitsPerSample << "-bit\n";
}

void TuneCommand::tuneDemo()
{
    const auto folder = outputPath.empty() ? juce::File::getCurrentWorkingDirectory() : resolved(outputPath);
    requireFolder(folder);
    const auto dryFile = folder.getChildFile(demoDryName);
    const auto tunedFile = folder.getChildFile(demoTunedName);

    const DemoPhrase phrase;
    const auto dry = phrase.render();
    const int length = dry.getNumSamples();
    juce::AudioBuffer<float> tuned(1, length);

    // Both writers first: an unwritable folder fails before any rendering.
    AtomicAudioWriter dryWriter(dryFile, DemoPhrase::sampleRate, 1);
    AtomicAudioWriter tunedWriter(tunedFile, DemoPhrase::sampleRate, 1);

    // The demo's key and scale fit its phrase; anything on the command line wins.
    setFromText(processor, "key", "C");
    setFromText(processor, "scale", "Major");
    parameterArguments.applyGiven();
    if (verbose)
        printSettings(processor);

    int written = 0;
    RenderStreams streams;
    streams.sampleRate = DemoPhrase::sampleRate;
    streams.numChannels = 1;
    streams.lengthSamples = length;
    streams.read = [&](juce::AudioBuffer<float>& block, juce::int64 position, int numSamples) {
        block.copyFrom(0, 0, dry, 0, (int) position, numSamples);
    };
    streams.write = [&](const juce::AudioBuffer<float>& block, int startSample, int numSamples) {
        tuned.copyFrom(0, written, block, 0, startSample, numSamples);
        written += numSamples;
    };
    renderOffline(processor, streams, blockSamples);
    jassert(written == length);

    dryWriter.write(dry, 0, length);
    tunedWriter.write(tuned, 0, length);
    dryWriter.commit();
    tunedWriter.commit();

    std::cout << "Demo phrase, tuned in " << settingOf(processor, "key") << " " << settingOf(processor, "scale")
              << ": each note's distance from the nearest note,\n"
              << "measured over the middle half of the note.\n\n";
    const auto row = [](const std::string& note, const std::string& dryCell, const std::string& tunedCell) {
        std::cout << std::left << std::setw(6) << note << ' ' << std::setw(12) << dryCell << ' ' << tunedCell << '\n';
    };
    row("note", "dry", "tuned");
    for (const auto& note : phrase.notes())
    {
        // The middle half: away from the onset scoop and the release.
        const int first = (int) std::lround((note.startSeconds + 0.25 * note.lengthSeconds) * DemoPhrase::sampleRate);
        const int count = (int) std::lround(0.5 * note.lengthSeconds * DemoPhrase::sampleRate);
        const auto dryPitch = measurePitch(dry.getReadPointer(0, first), count, DemoPhrase::sampleRate);
        const auto tunedPitch = measurePitch(tuned.getReadPointer(0, first), count, DemoPhrase::sampleRate);
        row(noteName(note.midiNote), offsetCell(dryPitch), offsetCell(tunedPitch));
    }
    std::cout << "\nwrote " << shown(dryFile) << " and " << shown(tunedFile) << '\n';
}

} // namespace rizu::cli
