#include "NotesCommand.h"

#include "AudioFiles.h"
#include "ParameterArguments.h"
#include "SideFiles.h"
#include "TakeLog.h"
#include "TakeRender.h"
#include "TakeSource.h"

#include <iostream>

namespace rizu::cli {

NotesCommand::NotesCommand(CLI::App& app, LiveProcessor& referenceProcessor) : reference(referenceProcessor)
{
    command = app.add_subcommand("notes", "Turn a sung melody into a MIDI file of its notes");
    command->add_option("IN", inputPath, "Recording of the melody: WAV, AIFF or FLAC, mono or stereo")
        ->type_name("FILE")
        ->required();
    command->add_option("-o,--output", outputPath, "The MIDI file to write")->type_name("FILE.mid")->required();
    command->add_flag("-f,--force", force, "Replace the MIDI file if it already exists");
    addBlockOption(*command, blockSamples);
    settings.addOptions(*command, reference, false);
    command->footer("The notes are those the plug-in sends to its MIDI output: the corrected pitch, once it has "
                    "held steady for a few frames.\n\n"
                    "Examples:\n"
                    "  rizu notes hum.wav -o hum.mid\n"
                    "  rizu notes bass-line.wav -o bass.mid --voice low");
}

void NotesCommand::run()
{
    settings.validate();
    const auto input = resolved(inputPath);
    const auto output = resolved(outputPath);
    if (sameFile(input, output))
        throw usageError("the output " + shown(output) + " is the input file; choose another name");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto reader = openInput(formats, input);
    checkOutputTarget(output, force);
    if (blockSamples > TakeLog::longestBlock(reader->sampleRate))
        throw usageError("--block " + std::to_string(blockSamples) + " is too long to follow every frame at " +
                         std::to_string((int) reader->sampleRate) + " Hz; use at most " +
                         std::to_string(TakeLog::longestBlock(reader->sampleRate)));

    LiveProcessor processor;
    settings.apply(processor);
    TakeSource source(*reader, reader->sampleRate);
    TakeLog log(processor, source.sampleRate());
    ProgressBar progress("finding the notes of " + shown(input), (double) source.lengthSamples() / source.sampleRate());
    TakeRender render;
    render.blockSamples = blockSamples;
    render.log = &log;
    render.progress = &progress;
    renderTake(processor, source, render);
    replaceWhole(output, midiFileOf(log.notes(), source.sampleRate()));
}

} // namespace rizu::cli
