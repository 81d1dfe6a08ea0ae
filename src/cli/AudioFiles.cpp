#include "AudioFiles.h"

#include "CliError.h"

#include <filesystem>

namespace rizu::cli {

namespace {

/** Lets an AudioFormatWriter own something it can delete while the real
    stream stays with us. */
class BorrowedStream : public juce::OutputStream
{
public:
    explicit BorrowedStream(juce::OutputStream& target) : destination(target) {}

    void flush() override { destination.flush(); }
    bool setPosition(juce::int64 newPosition) override { return destination.setPosition(newPosition); }
    juce::int64 getPosition() override { return destination.getPosition(); }
    bool write(const void* data, size_t numBytes) override { return destination.write(data, numBytes); }

private:
    juce::OutputStream& destination;
};

CliError writeFailure(const juce::File& target, const juce::Result& status)
{
    const auto reason = status.failed() ? status.getErrorMessage().toStdString() : std::string("write failed");
    return fileError("cannot write " + shown(target) + ": " + reason);
}

// FLAC's own tool defaults to level 5: most of the size gain, little time.
constexpr int flacCompressionLevel = 5;

} // namespace

juce::File resolved(const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
}

std::string shown(const juce::File& file)
{
    const auto here = juce::File::getCurrentWorkingDirectory();
    return (file.isAChildOf(here) ? file.getRelativePathFrom(here) : file.getFullPathName()).toStdString();
}

std::unique_ptr<juce::AudioFormat> outputFormatFor(const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();
    if (extension == ".wav")
        return std::make_unique<juce::WavAudioFormat>();
    if (extension == ".aif" || extension == ".aiff")
        return std::make_unique<juce::AiffAudioFormat>();
    if (extension == ".flac")
        return std::make_unique<juce::FlacAudioFormat>();
    return nullptr;
}

bool sameFile(const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;
    std::error_code error;
    return a.exists() && b.exists() &&
           std::filesystem::equivalent(a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error);
}

std::unique_ptr<juce::AudioFormatReader> openInput(juce::AudioFormatManager& formats, const juce::File& file)
{
    if (file.isDirectory())
        throw fileError(shown(file) + " is a folder, not an audio file");
    if (!file.existsAsFile())
        throw fileError("cannot find " + shown(file));
    if (!file.hasReadAccess())
        throw fileError("cannot read " + shown(file) + ": permission denied");

    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        throw fileError("cannot read " + shown(file) + " as audio (WAV, AIFF or FLAC)");
    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw fileError(shown(file) + " has " + std::to_string(reader->numChannels) +
                        " channels; only mono and stereo are supported");
    if (!(reader->sampleRate > 0.0))
        throw fileError(shown(file) + " has no valid sample rate");
    return reader;
}

void requireFolder(const juce::File& folder)
{
    if (!folder.exists())
        throw fileError("folder " + shown(folder) + " does not exist");
    if (!folder.isDirectory())
        throw fileError(shown(folder) + " is not a folder");
}

AtomicAudioWriter::AtomicAudioWriter(const juce::File& targetFile, double sampleRate, int numChannels) :
    target(targetFile), temporary(targetFile)
{
    auto format = outputFormatFor(target);
    if (format == nullptr)
        throw usageError("cannot write " + shown(target) + ": use .wav, .aif, .aiff or .flac");
    requireFolder(target.getParentDirectory());
    if (target.isDirectory())
        throw fileError(shown(target) + " is a folder");

    stream = std::make_unique<juce::FileOutputStream>(temporary.getFile());
    if (stream->failedToOpen())
        throw fileError("cannot write to " + shown(target.getParentDirectory()) + ": " +
                        stream->getStatus().getErrorMessage().toStdString());

    auto borrowed = std::make_unique<BorrowedStream>(*stream);
    const int quality = dynamic_cast<juce::FlacAudioFormat*>(format.get()) != nullptr ? flacCompressionLevel : 0;
    writer.reset(
        format->createWriterFor(borrowed.get(), sampleRate, (unsigned int) numChannels, bitsPerSample, {}, quality));
    if (writer == nullptr)
        throw fileError("cannot write " + std::to_string(numChannels) + "-channel " +
                        format->getFormatName().toStdString() + " at " + std::to_string((int) sampleRate) + " Hz");
    borrowed.release(); // now the writer's
}

AtomicAudioWriter::~AtomicAudioWriter()
{
    // The writer writes its last header into the stream, which must still be
    // open; the temporary file (a member declared earlier) goes last.
    writer.reset();
    stream.reset();
}

void AtomicAudioWriter::write(const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (!writer->writeFromAudioSampleBuffer(buffer, startSample, numSamples) || stream->getStatus().failed())
        throw writeFailure(target, stream->getStatus());
}

void AtomicAudioWriter::commit()
{
    writer.reset();
    stream->flush();
    const auto status = stream->getStatus();
    stream.reset();
    if (status.failed())
        throw writeFailure(target, status);
    if (!temporary.overwriteTargetFileWithTemporary())
        throw fileError("cannot replace " + shown(target));
}

} // namespace rizu::cli
