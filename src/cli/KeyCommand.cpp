/*
 * Registers the `key` subcommand and runs it. `run` sets the chosen parameters on a fresh
 * LiveProcessor as a host would, then opens the input and wraps it in a TakeSource. It passes that
 * source to findKey with a progress bar, then prints the key on one stdout line.
 */
#include "KeyCommand.h"

#include "AudioFiles.h"
#include "ParameterArguments.h"
#include "TakeRender.h"
#include "TakeSource.h"

#include <iostream>

namespace rizu::cli {

KeyCommand::KeyCommand(CLI::App& app)
{
    command = app.add_subcommand("key", "Find the key and scale of a sung recording");
    command->add_option("IN", inputPath, "Recording to listen to: WAV, AIFF or FLAC, mono or stereo")
        ->type_name("FILE")
        ->required();
    command->add_option("--voice", voiceText, "Voice range: High, Mid or Low (default Mid)")->type_name("VALUE");
    command
        ->add_option("--transpose", transposeText,
                     "Semitones the voice will be moved by: the key found is that of the moved voice (default 0)")
        ->type_name("VALUE");
    addBlockOption(*command, blockSamples);
    command->footer("The key finder commits once the key has been clear for 10 s of singing (from 15 s on), or at "
                    "40 s; a shorter recording gets its best guess, marked as such, and under 3 s of singing it does "
                    "not judge at all (exit status 1).\n\n"
                    "Example:\n"
                    "  rizu key verse.wav");
}

void KeyCommand::run()
{
    LiveProcessor processor;
    // Only flags the user gave are applied; the rest keep the processor's defaults. The flag name
    // is passed along so a bad value's message names it, for example "--transpose".
    for (const auto& [id, text] : {std::pair{"voice", &voiceText}, std::pair{"transpose", &transposeText}})
        if (!text->empty())
            setAsHost(*findParameter(processor, id),
                      parseParameterValue(*findParameter(processor, id), *text, std::string("--") + id));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto input = resolved(inputPath);
    // Names the input in interruption messages until run returns.
    const WorkingOn working(shown(input));
    const auto reader = openInput(formats, input, "listening to what is there");
    TakeSource source(*reader, reader->sampleRate);
    // The bar's total is in seconds of audio: 441000 samples at 44100 Hz gives 10 s.
    ProgressBar progress("finding the key of " + shown(input), (double) source.lengthSamples() / source.sampleRate());
    const auto key = requireJudgedKey(findKey(processor, source, blockSamples, &progress), shown(input));
    std::cout << keyName(processor, key);
    // An uncommitted key gets a suffix, for example "(best guess from 7.3 s of singing; not yet
    // clear enough to commit)".
    if (!key.committed)
        std::cout << " (best guess from " << juce::String(key.singingSeconds, 1)
                  << " s of singing; not yet clear enough to commit)";
    std::cout << std::endl;
}

} // namespace rizu::cli
