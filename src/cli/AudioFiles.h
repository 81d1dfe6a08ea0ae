#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>
#include <vector>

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

/** Refuses an input before anything opens it: missing, a folder, or not a
    regular file (a FIFO would block the open, a device never ends). A link
    to a regular file is fine. what: "an audio file", "a MIDI file". Throws a
    file CliError naming the path. */
void requireRegularInput(const juce::File& file, const std::string& what);

/** "a FIFO", "a character device", ...: what a path is when it is neither a
    regular file nor a folder; empty for those and for missing paths.
    followLinks false names a symbolic link as such. */
std::string specialFileKind(const juce::File& file, bool followLinks);

/** Opens an audio file for reading; throws a file CliError when it is missing,
    not a regular file, not audio, or has more channels than the processor
    takes (mono or stereo). The reader's length is what the file really
    holds: a header that declares more (a recorder still writing, a copy cut
    short) is not trusted. When the header declared a length and the file
    holds less, a one-line warning says so, ending in "; " + action, such
    as "tuning what is there". */
std::unique_ptr<juce::AudioFormatReader> openInput(juce::AudioFormatManager& formats, const juce::File& file,
                                                   const std::string& action = "using what is there");

/** Checks that a folder exists and is a folder; throws a file CliError if not. */
void requireFolder(const juce::File& folder);

/** An output's bytes, written to a temporary file beside the target from
    the moment this object exists (so a folder that cannot take a file fails
    before any work is done), moved over the target only in commit().
    Destroying it without a commit deletes the temporary file and leaves any
    existing target as it was; so does a forced exit after an interrupt.
    Write errors name their cause ("No space left on device"). */
class StagedFile
{
public:
    explicit StagedFile(const juce::File& target);
    ~StagedFile();

    const juce::File& target() const { return targetFile; }
    const juce::File& temporary() const { return temporaryFile; }

    /** Where the bytes go; buffered. A failed write leaves failed() true. */
    juce::OutputStream& stream();

    /** Flushes every byte to the disk; throws a file CliError naming the
        target and the cause if any write failed. */
    void finish();

    /** Renames the finished temporary over the target, refusing once more
        a target that has meanwhile become something other than a regular
        file. */
    void commit();

    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

private:
    class Output;

    juce::File targetFile;
    juce::File temporaryFile;
    std::unique_ptr<Output> output;
    bool committed = false;
};

/** Every output of one take: each is staged up front, and they are moved
    into place together by commitAll(), once every one of them is complete.
    Until then nothing the user sees has changed. */
class TakeOutputs
{
public:
    /** Stages one more output; throws a file CliError if its folder will
        not take a file. */
    StagedFile& stage(const juce::File& target);

    /** Writes a whole side file into its staged temporary. */
    void write(StagedFile& file, const juce::MemoryBlock& content);

    /** Finishes every output, then renames each into place. */
    void commitAll();

private:
    std::vector<std::unique_ptr<StagedFile>> files;
};

/** Writes an audio file so that it appears whole or not at all: samples go
    to a staged temporary file beside the target, which replaces the target
    only on commit. Destroying the writer without a commit deletes the
    temporary file and leaves any existing target as it was. */
class AtomicAudioWriter
{
public:
    static constexpr int bitsPerSample = 24;

    /** A writer with a staged file of its own, committed by commit(). */
    AtomicAudioWriter(const juce::File& target, double sampleRate, int numChannels);
    /** A writer into a staged file that its owner commits (TakeOutputs). */
    AtomicAudioWriter(StagedFile& staged, double sampleRate, int numChannels);
    ~AtomicAudioWriter();

    void write(const juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    /** Completes the file: the writer's last header, then every byte to disk. */
    void finish();

    /** Finishes the file and moves it over the target (own staged file only). */
    void commit();

private:
    void open(double sampleRate, int numChannels);

    std::unique_ptr<StagedFile> ownFile;
    StagedFile& file;
    std::unique_ptr<juce::AudioFormatWriter> writer;

    JUCE_DECLARE_NON_COPYABLE(AtomicAudioWriter)
};

} // namespace rizu::cli
