#include "AudioFiles.h"

#include "CliError.h"

#include <FLAC/stream_decoder.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <random>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

/** A file input that remembers whether a read came back short: the reader
    pads such a read with silence, which is how a header that promises more
    than the file holds would go unnoticed. */
class WatchedInput : public juce::InputStream
{
public:
    explicit WatchedInput(const juce::File& file) : input(file) {}

    bool openedOk() const { return input.openedOk(); }
    juce::Result status() const { return input.getStatus(); }

    juce::int64 getTotalLength() override { return input.getTotalLength(); }
    bool isExhausted() override { return input.isExhausted(); }
    juce::int64 getPosition() override { return input.getPosition(); }
    bool setPosition(juce::int64 position) override { return input.setPosition(position); }
    int read(void* destination, int maxBytes) override
    {
        const int got = input.read(destination, maxBytes);
        if (got < maxBytes)
            cameShort = true;
        return got;
    }

    bool cameShort = false;

private:
    juce::FileInputStream input;
};

std::string errnoText(int error)
{
    return std::strerror(error);
}

std::string secondsText(double seconds)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::fixed << std::setprecision(2) << seconds << " s";
    return text.str();
}

/** Whether sample frame `position` lies wholly inside the file. */
bool framePresent(juce::AudioFormatReader& reader, WatchedInput& input, juce::int64 position)
{
    int first = 0, second = 0;
    int* destinations[2] = {&first, &second};
    input.cameShort = false;
    reader.read(destinations, (int) std::min(2u, reader.numChannels), position, 1, true);
    return !input.cameShort;
}

/** The frames of an uncompressed file (WAV, AIFF) that are really there: a
    binary search for the first frame the file cannot supply. */
juce::int64 uncompressedFramesPresent(juce::AudioFormatReader& reader, WatchedInput& input)
{
    const auto declared = reader.lengthInSamples;
    if (declared <= 0 || framePresent(reader, input, declared - 1))
        return declared;
    juce::int64 low = 0, high = declared - 1; // high is known to be missing
    while (low < high)
    {
        const auto middle = low + (high - low) / 2;
        if (framePresent(reader, input, middle))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

/** The samples a FLAC file's frames really hold, decoded once; -1 when the
    decoder cannot start. A frame cut short by the end of the file counts
    for nothing, as a reader cannot give it either. */
juce::int64 flacSamplesPresent(const juce::File& file)
{
    struct Count
    {
        juce::int64 samples = 0;
    } count;
    auto* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        return -1;
    const auto onFrame = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[],
                            void* data) {
        static_cast<Count*>(data)->samples += frame->header.blocksize;
        return wasInterrupted() ? FLAC__STREAM_DECODER_WRITE_STATUS_ABORT : FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto onError = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    juce::int64 result = -1;
    if (FLAC__stream_decoder_init_file(decoder, file.getFullPathName().toRawUTF8(), onFrame, nullptr, onError,
                                       &count) == FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
        FLAC__stream_decoder_process_until_end_of_stream(decoder);
        FLAC__stream_decoder_finish(decoder);
        result = count.samples;
    }
    FLAC__stream_decoder_delete(decoder);
    throwIfInterrupted();
    return result;
}

/** A length a recorder writes while it does not yet know the real one: the
    largest a 32-bit size field can hold, or none at all. */
bool declaresUnknownLength(const juce::AudioFormatReader& reader)
{
    if (reader.lengthInSamples == 0)
        return true;
    const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) reader.bitsPerSample / 8;
    return bytesPerFrame > 0 && reader.lengthInSamples == (juce::int64) 0xffffffffu / bytesPerFrame;
}

const char* const kinds[] = {"a symbolic link", "a FIFO", "a character device", "a block device", "a socket"};

std::string kindOf(mode_t mode)
{
    if (S_ISLNK(mode))
        return kinds[0];
    if (S_ISFIFO(mode))
        return kinds[1];
    if (S_ISCHR(mode))
        return kinds[2];
    if (S_ISBLK(mode))
        return kinds[3];
    if (S_ISSOCK(mode))
        return kinds[4];
    return "not a regular file";
}

// FLAC's own tool defaults to level 5: most of the size gain, little time.
constexpr int flacCompressionLevel = 5;
constexpr size_t outputBufferBytes = 1 << 16;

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

std::string specialFileKind(const juce::File& file, bool followLinks)
{
    struct stat status
    {};
    const auto path = file.getFullPathName().toStdString();
    if ((followLinks ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status)) != 0)
        return {};
    if (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))
        return {};
    return kindOf(status.st_mode);
}

void requireRegularInput(const juce::File& file, const std::string& what)
{
    struct stat status
    {};
    if (::stat(file.getFullPathName().toRawUTF8(), &status) != 0)
    {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            throw fileError("cannot find " + shown(file));
        throw fileError("cannot read " + shown(file) + ": " + errnoText(error));
    }
    if (S_ISDIR(status.st_mode))
        throw fileError(shown(file) + " is a folder, not " + what);
    if (!S_ISREG(status.st_mode))
        throw fileError("cannot read " + shown(file) + ": it is " + kindOf(status.st_mode) + ", not " + what);
    if (::access(file.getFullPathName().toRawUTF8(), R_OK) != 0)
        throw fileError("cannot read " + shown(file) + ": " + errnoText(errno));
}

std::unique_ptr<juce::AudioFormatReader> openInput(juce::AudioFormatManager& formats, const juce::File& file,
                                                   const std::string& action)
{
    requireRegularInput(file, "an audio file");
    noteInputOpened(shown(file));

    std::unique_ptr<juce::AudioFormatReader> reader;
    WatchedInput* input = nullptr;
    for (int i = 0; i < formats.getNumKnownFormats() && reader == nullptr; ++i)
    {
        auto* format = formats.getKnownFormat(i);
        if (!format->canHandleFile(file))
            continue;
        auto stream = std::make_unique<WatchedInput>(file);
        if (!stream->openedOk())
            throw fileError("cannot read " + shown(file) + ": " + stream->status().getErrorMessage().toStdString());
        input = stream.get();
        reader.reset(format->createReaderFor(stream.release(), true));
    }
    if (reader == nullptr)
        throw fileError("cannot read " + shown(file) + " as audio (WAV, AIFF or FLAC)");
    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw fileError(shown(file) + " has " + std::to_string(reader->numChannels) +
                        " channels; only mono and stereo are supported");
    if (!(reader->sampleRate > 0.0))
        throw fileError(shown(file) + " has no valid sample rate");

    // Only what the file holds is read: a header's length that runs past
    // the end would otherwise be rendered as silence for as long as it says.
    const auto declared = reader->lengthInSamples;
    juce::int64 present = declared;
    if (dynamic_cast<juce::FlacAudioFormat*>(formats.findFormatForFileExtension(file.getFileExtension())) != nullptr)
    {
        const auto decoded = flacSamplesPresent(file);
        if (decoded >= 0)
            present = declared > 0 ? std::min(declared, decoded) : decoded;
    }
    else
    {
        present = uncompressedFramesPresent(*reader, *input);
    }
    if (present < declared && !declaresUnknownLength(*reader))
        reportWarning(shown(file) + " holds " + secondsText((double) present / reader->sampleRate) + " of the " +
                      secondsText((double) declared / reader->sampleRate) + " its header declares; " + action);
    reader->lengthInSamples = present;
    return reader;
}

void requireFolder(const juce::File& folder)
{
    if (!folder.exists())
        throw fileError("folder " + shown(folder) + " does not exist");
    if (!folder.isDirectory())
        throw fileError(shown(folder) + " is not a folder");
}

//==============================================================================

/** Buffered writes to a file descriptor that keep the system's reason for a
    failure: a full disk reads "No space left on device", not "write failed". */
class StagedFile::Output : public juce::OutputStream
{
public:
    explicit Output(int descriptor) : fd(descriptor) { buffer.reserve(outputBufferBytes); }
    ~Output() override { ::close(fd); }

    bool write(const void* data, size_t numBytes) override
    {
        if (!error.empty())
            return false;
        const auto* bytes = static_cast<const char*>(data);
        if (buffer.size() + numBytes > outputBufferBytes && !drain())
            return false;
        if (numBytes >= outputBufferBytes)
        {
            if (!writeAll(bytes, numBytes))
                return false;
        }
        else
        {
            buffer.insert(buffer.end(), bytes, bytes + numBytes);
        }
        position += (juce::int64) numBytes;
        return true;
    }

    void flush() override { drain(); }

    bool setPosition(juce::int64 newPosition) override
    {
        if (!drain())
            return false;
        if (::lseek(fd, (off_t) newPosition, SEEK_SET) < 0)
        {
            error = errnoText(errno);
            return false;
        }
        position = newPosition;
        return true;
    }

    juce::int64 getPosition() override { return position; }

    /** Every byte to the disk; false with the reason kept when one failed. */
    bool sync()
    {
        if (!drain())
            return false;
        if (::fsync(fd) != 0)
            error = errnoText(errno);
        return error.empty();
    }

    std::string error; // empty while every write went through

private:
    bool drain()
    {
        if (!error.empty())
            return false;
        const bool ok = writeAll(buffer.data(), buffer.size());
        buffer.clear();
        return ok;
    }

    bool writeAll(const char* bytes, size_t numBytes)
    {
        while (numBytes > 0)
        {
            const auto written = ::write(fd, bytes, numBytes);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
            {
                // A short write is followed by one that names the cause.
                error = written < 0 ? errnoText(errno) : std::string("the file system took no more bytes");
                return false;
            }
            bytes += written;
            numBytes -= (size_t) written;
        }
        return true;
    }

    int fd;
    std::vector<char> buffer;
    juce::int64 position = 0;
};

StagedFile::StagedFile(const juce::File& target) : targetFile(target)
{
    const auto folder = target.getParentDirectory();
    const auto stem = target.getFileNameWithoutExtension() + "_temp";
    // Takes on several threads stage files at once; each thread draws its
    // own names (the shared juce::Random is not made for that).
    thread_local std::mt19937 random{std::random_device{}()};
    int fd = -1;
    int error = 0;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        temporaryFile =
            folder.getChildFile(stem + juce::String::toHexString((int) random()) + target.getFileExtension());
        fd = ::open(temporaryFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        error = fd < 0 ? errno : 0;
        if (fd < 0 && error != EEXIST)
            break;
    }
    if (fd < 0)
        throw fileError("cannot write " + shown(target) + ": " + errnoText(error));
    registerTemporary(temporaryFile.getFullPathName().toStdString());
    output = std::make_unique<Output>(fd);
}

StagedFile::~StagedFile()
{
    output.reset();
    if (!committed)
    {
        ::unlink(temporaryFile.getFullPathName().toRawUTF8());
        forgetTemporary(temporaryFile.getFullPathName().toStdString());
    }
}

juce::OutputStream& StagedFile::stream()
{
    return *output;
}

void StagedFile::finish()
{
    if (!output->sync())
        throw fileError("cannot write " + shown(targetFile) + ": " + output->error);
}

void StagedFile::commit()
{
    const auto kind = specialFileKind(targetFile, false);
    if (!kind.empty())
        throw fileError("cannot write " + shown(targetFile) + ": it is " + kind + "; only regular files are replaced");
    if (::rename(temporaryFile.getFullPathName().toRawUTF8(), targetFile.getFullPathName().toRawUTF8()) != 0)
        throw fileError("cannot replace " + shown(targetFile) + ": " + errnoText(errno));
    committed = true;
    forgetTemporary(temporaryFile.getFullPathName().toStdString());
}

StagedFile& TakeOutputs::stage(const juce::File& target)
{
    files.push_back(std::make_unique<StagedFile>(target));
    return *files.back();
}

void TakeOutputs::write(StagedFile& file, const juce::MemoryBlock& content)
{
    if (!file.stream().write(content.getData(), content.getSize()))
    {
        file.finish(); // throws, naming the cause
        throw fileError("cannot write " + shown(file.target()));
    }
}

void TakeOutputs::commitAll()
{
    for (auto& file : files)
        file->finish();
    // Nothing is renamed once an interruption has arrived, and a forced
    // exit waits for renames under way: all of a take's outputs, or none.
    const CommitGuard guard;
    throwIfInterrupted();
    for (auto& file : files)
        file->commit();
}

//==============================================================================

namespace {

std::unique_ptr<StagedFile> stagedAudioFile(const juce::File& target)
{
    if (outputFormatFor(target) == nullptr)
        throw usageError("cannot write " + shown(target) + ": use .wav, .aif, .aiff or .flac");
    requireFolder(target.getParentDirectory());
    if (target.isDirectory())
        throw fileError(shown(target) + " is a folder");
    return std::make_unique<StagedFile>(target);
}

} // namespace

AtomicAudioWriter::AtomicAudioWriter(const juce::File& target, double sampleRate, int numChannels) :
    ownFile(stagedAudioFile(target)), file(*ownFile)
{
    open(sampleRate, numChannels);
}

AtomicAudioWriter::AtomicAudioWriter(StagedFile& staged, double sampleRate, int numChannels) : file(staged)
{
    open(sampleRate, numChannels);
}

void AtomicAudioWriter::open(double sampleRate, int numChannels)
{
    auto format = outputFormatFor(file.target());
    if (format == nullptr)
        throw usageError("cannot write " + shown(file.target()) + ": use .wav, .aif, .aiff or .flac");
    auto borrowed = std::make_unique<BorrowedStream>(file.stream());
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
    // open; the staged file (declared earlier) goes last.
    writer.reset();
}

void AtomicAudioWriter::write(const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (!writer->writeFromAudioSampleBuffer(buffer, startSample, numSamples))
    {
        file.finish(); // throws, naming the cause, when the disk refused
        throw fileError("cannot write " + shown(file.target()) + ": the encoder refused the samples");
    }
}

void AtomicAudioWriter::finish()
{
    writer.reset();
    file.finish();
}

void AtomicAudioWriter::commit()
{
    finish();
    jassert(ownFile != nullptr);
    if (ownFile != nullptr)
        ownFile->commit();
}

} // namespace rizu::cli
