#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>

namespace rizu::cli {

/** A path given on the command line, taken from the current folder. */
juce::File resolved(const std::string& path);

/** A path as the user should see it in a message. */
std::string shown(const juce::File& file);

/** The format family a file name asks for (.wav, .aif/.aiff, .flac), or
    null for anything else. */
std::unique_ptr<juce::AudioFormat> outputFormatFor(const juce::File& file);

/** True for two names of the same file: the same resolved path, or, when
    both exist, the same file reached through a link. */
bool sameFile(const juce::File& a, const juce::File& b);

/** Opens an audio file for reading; throws a file CliError when it is missing,
    not audio, or has more channels than the processor takes (mono or stereo). */
std::unique_ptr<juce::AudioFormatReader> openInput(juce::AudioFormatManager& formats, const juce::File& file);

/** Checks that a folder exists and is a folder; throws a file CliError if not. */
void requireFolder(const juce::File& folder);

/** Writes an audio file so that it appears whole or not at all: samples go
    to a temporary file beside the target, which replaces the target only in
    commit(). Destroying the writer without a commit deletes the temporary
    file and leaves any existing target as it was. */
class AtomicAudioWriter
{
public:
    static constexpr int bitsPerSample = 24;

    AtomicAudioWriter(const juce::File& target, double sampleRate, int numChannels);
    ~AtomicAudioWriter();

    void write(const juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    /** Finishes the file (header, flush to disk) and moves it over the target. */
    void commit();

private:
    juce::File target;
    juce::TemporaryFile temporary;
    // Ours, not the writer's: its status after the writer's last header
    // update tells whether the whole file reached the disk.
    std::unique_ptr<juce::FileOutputStream> stream;
    std::unique_ptr<juce::AudioFormatWriter> writer;

    JUCE_DECLARE_NON_COPYABLE(AtomicAudioWriter)
};

} // namespace rizu::cli
