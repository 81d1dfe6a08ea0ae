// The rizu tool as a user meets it: the built binary, run in a scratch
// folder on real audio files, judged by its exit code, what it prints and
// the files it leaves behind.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string_view>
#include <thread>

namespace {

// Path of the built tool, set at compile time through RIZU_CLI_BINARY. Every fixture asserts that
// it exists before running it.
const juce::File rizuBinary{RIZU_CLI_BINARY};

// The exit codes the tests expect: 2 for bad usage, 1 for a file that cannot be read or written,
// and 130, which is 128 plus SIGINT's number. The interrupt tests expect 130 for SIGTERM too.
constexpr int usageExit = 2;
constexpr int fileExit = 1;
constexpr int interruptedExit = 130;
// The default limit in finish. A run still going after it is killed and counted as a failure.
constexpr auto runTimeout = std::chrono::seconds(120);
// A refusal is immediate; a run that blocks (in open() on a FIFO, or
// rendering a length a header made up) is caught by this limit instead.
constexpr auto refusalTimeout = std::chrono::seconds(30);

// Low and in tune (A2, E3), one per channel, so that a corrector leaves
// them as they are and a swapped or dropped channel shows.
constexpr double channelHz[2] = {110.0, 164.81};
// Test tones peak at half of full scale, leaving room for a tuner to raise the level a little
// without clipping.
constexpr float toneLevel = 0.5f;

// The processor may delay the voice by a few milliseconds; the output must
// match the input at some delay in this range.
constexpr int maxDelaySamples = 64;

// exitCode stays -1 when finish gives up on a run that did not end.
struct RunResult
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Splits at each newline; a final newline adds no empty line, and a carriage return stays part of
// its line.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// True only for an exact whole-line match, so "speed = 20 ms" does not match "speed = 200 ms".
bool hasLine(const std::string& text, const std::string& wanted)
{
    const auto lines = linesOf(text);
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

// Picks the writer by extension, ignoring case. .flac gives FLAC, .aif or .aiff gives AIFF, and
// anything else falls back to WAV.
std::unique_ptr<juce::AudioFormat> formatFor(const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();
    if (extension == ".flac")
        return std::make_unique<juce::FlacAudioFormat>();
    if (extension == ".aif" || extension == ".aiff")
        return std::make_unique<juce::AiffAudioFormat>();
    return std::make_unique<juce::WavAudioFormat>();
}

// Channel c plays channelHz[c % 2], so a third channel repeats the first channel's tone
// (three.wav).
juce::AudioBuffer<float> makeTone(int numChannels, int numSamples, double sampleRate)
{
    juce::AudioBuffer<float> tone(numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            tone.setSample(c, i,
                           toneLevel * (float) std::sin(2.0 * juce::MathConstants<double>::pi * channelHz[c % 2] * i /
                                                        sampleRate));
    return tone;
}

// Same ownership handling as in the other test file: a failed writer leaves the stream with the
// unique_ptr, and a created writer takes it over.
void writeAudio(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits)
{
    auto format = formatFor(file);
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    ASSERT_TRUE(stream->openedOk()) << file.getFullPathName();
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format->createWriterFor(stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
    ASSERT_NE(writer, nullptr) << file.getFullPathName();
    stream.release(); // the writer's now
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()));
}

// What loadAudio read back: the format's own name (such as "WAV file"), the rate, the bit depth
// from the header, and all the samples.
struct LoadedAudio
{
    juce::String formatName;
    double sampleRate = 0.0;
    int bits = 0;
    juce::AudioBuffer<float> samples;
};

// Lets the registered formats detect the file and reads it all at once into a buffer sized from
// the header's length. A file no format accepts gives nullopt.
std::optional<LoadedAudio> loadAudio(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        return std::nullopt;
    LoadedAudio loaded;
    loaded.formatName = reader->getFormatName();
    loaded.sampleRate = reader->sampleRate;
    loaded.bits = (int) reader->bitsPerSample;
    loaded.samples.setSize((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read(&loaded.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    return loaded;
}

/** Normalised correlation of out[i + delay] with in[i]. */
double correlationAt(const float* out, const float* in, int numSamples, int delay)
{
    double cross = 0.0, outEnergy = 0.0, inEnergy = 0.0;
    for (int i = 0; i + delay < numSamples; ++i)
    {
        cross += (double) out[i + delay] * in[i];
        outEnergy += (double) out[i + delay] * out[i + delay];
        inEnergy += (double) in[i] * in[i];
    }
    return cross / std::sqrt(std::max(outEnergy * inEnergy, 1.0e-30));
}

struct Alignment
{
    int delay = 0;
    double correlation = -1.0;
};

// Tries every delay from 0 to maxDelaySamples and keeps the highest correlation. The comparison is
// strict, so on a tie the smaller delay wins.
Alignment bestAlignment(const float* out, const float* in, int numSamples)
{
    Alignment best;
    for (int delay = 0; delay <= maxDelaySamples; ++delay)
        if (const double r = correlationAt(out, in, numSamples, delay); r > best.correlation)
            best = {delay, r};
    return best;
}

// Mean power in dB. A sine of amplitude 0.5 has mean square 0.125, about -9.0 dB. The 1e-20 term
// floors silence at -200 dB, and max(1, n) keeps an empty span from dividing by zero.
double rmsDb(const float* samples, int numSamples)
{
    double sum = 0.0;
    for (int i = 0; i < numSamples; ++i)
        sum += (double) samples[i] * samples[i];
    return 10.0 * std::log10(sum / std::max(1, numSamples) + 1.0e-20);
}

/** Every file and folder under a folder with a digest of its contents, so
    a comparison catches a new file (output, stray temporary) as well as a
    changed one. */
std::map<juce::String, juce::String> snapshot(const juce::File& folder)
{
    // Searches recursively without following symbolic links, so a link is recorded as a link, not
    // as its target's contents.
    std::map<juce::String, juce::String> entries;
    for (const auto& entry :
         folder.findChildFiles(juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
    {
        const auto name = entry.getRelativePathFrom(folder);
        struct stat status
        {};
        // lstat looks at the entry itself, so a FIFO is recognised without opening it and a link
        // to a FIFO is not taken for one.
        if (lstat(entry.getFullPathName().toRawUTF8(), &status) == 0 && S_ISFIFO(status.st_mode))
            entries[name] = "fifo"; // never opened: that would block
        else if (entry.isSymbolicLink())
            entries[name] = "link to " + entry.getLinkedTarget().getFullPathName();
        else if (entry.isDirectory())
            entries[name] = "folder";
        else
        {
            juce::MemoryBlock content;
            entry.loadFileAsData(content);
            const std::string_view bytes(static_cast<const char*>(content.getData()), content.getSize());
            // Size plus std::hash of the bytes. The hash is only compared with others made in the
            // same process, which is all a before-and-after check needs.
            entries[name] = juce::String(content.getSize()) + " bytes, hash " +
                            juce::String::toHexString((juce::int64) std::hash<std::string_view>()(bytes));
        }
    }
    return entries;
}

/** A scratch folder per test. rizu runs in `work`; its stdout and stderr are
    captured beside it, so they never appear among the files it wrote. */
class RizuTool : public ::testing::Test
{
protected:
    // Runs before each test. It gives the test its own root and an empty work folder inside it.
    void SetUp() override
    {
        ASSERT_TRUE(rizuBinary.existsAsFile()) << "missing " << rizuBinary.getFullPathName();
        // Made in one step: the cases run in parallel processes.
        auto pattern = juce::File::getSpecialLocation(juce::File::tempDirectory)
                           .getChildFile("rizu-cli-test-XXXXXX")
                           .getFullPathName()
                           .toStdString();
        // mkdtemp fills in the XXXXXX and creates the folder in one call, so two test processes
        // can never pick the same folder.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // After mkdtemp, the pattern string holds the real name of the folder it made.
        root = juce::File(pattern);
        work = root.getChildFile("work");
        ASSERT_TRUE(work.createDirectory().wasOk());
    }

    // Restores write permission on every folder first. A read-only one such as "locked" would
    // otherwise stop deleteRecursively from removing what is inside it.
    void TearDown() override
    {
        for (const auto& folder : root.findChildFiles(juce::File::findDirectories, true))
            chmod(folder.getFullPathName().toRawUTF8(), 0755);
        root.deleteRecursively();
    }

    /** Saves a user preset as the plug-in keeps it, in the presets folder
        under a data folder of this test's own, and returns that data folder
        (for XDG_DATA_HOME). */
    juce::File saveUserPreset(const juce::String& name, const juce::String& attributes) const
    {
        // The data folder sits under root, not work, so snapshot(work) never sees the preset.
        const auto data = root.getChildFile("data");
        const auto presets = data.getChildFile("Corvane/Corvane Rizu/Presets");
        EXPECT_TRUE(presets.createDirectory().wasOk());
        // The preset file is a single XML element carrying the given attributes, with CRLF line
        // ends. The tool must read it by name from this folder.
        EXPECT_TRUE(presets.getChildFile(name + ".clpreset")
                        .replaceWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<CorvaneLivePreset name=\""
                                         + name + "\" " + attributes + "/>\r\n"));
        return data;
    }

    /** inChild runs in the child just before the tool starts (limits, signals). */
    pid_t start(const std::vector<std::string>& args, const std::function<void()>& inChild = {}) const
    {
        // Captured output goes beside work, in root, so it never shows up in a snapshot of work.
        const auto outPath = root.getChildFile("stdout.txt").getFullPathName().toStdString();
        const auto errPath = root.getChildFile("stderr.txt").getFullPathName().toStdString();
        const auto workPath = work.getFullPathName().toStdString();
        const auto binary = rizuBinary.getFullPathName().toStdString();
        // The argv pointers point into strings that live until start returns, which covers the
        // fork and the exec in the child. execv needs the array to end in a null pointer.
        std::vector<char*> argv{const_cast<char*>(binary.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);

        // The parent returns the child's pid at once; finish or an explicit kill decides what
        // happens next.
        const pid_t pid = fork();
        if (pid == 0)
        {
            const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // 126 means the redirection or chdir failed and 127 means execv failed. A test
            // expecting 1 or 2 then fails on the code.
            if (out < 0 || err < 0 || chdir(workPath.c_str()) != 0)
                _exit(126);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            // inChild runs after the redirection and chdir, just before exec. Resource limits and
            // ignored signals it sets carry over into the tool.
            if (inChild)
                inChild();
            execv(binary.c_str(), argv.data());
            _exit(127);
        }
        return pid;
    }

    // Polls every 2 ms without blocking until the child exits or the deadline passes. Past the
    // deadline it kills and reaps the child, records a failure, and returns exitCode -1 with no
    // output.
    RunResult finish(pid_t pid, std::chrono::seconds timeout = runTimeout) const
    {
        RunResult result;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (waitpid(pid, &status, WNOHANG) == 0)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "rizu did not finish";
                return result;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // A child ended by a signal maps to 128 plus the signal's number: SIGKILL (9) gives 137. A
        // normal exit gives its own code.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.out = root.getChildFile("stdout.txt").loadFileAsString().toStdString();
        result.err = root.getChildFile("stderr.txt").loadFileAsString().toStdString();
        return result;
    }

    // Start and wait with the default two-minute limit.
    RunResult run(const std::vector<std::string>& args) const { return finish(start(args)); }

    // root holds work, the captured stdout.txt and stderr.txt, and any data folder. work is the
    // child's current folder.
    juce::File root;
    juce::File work;
};

// Checks the shape every refusal must have: exactly one stderr line, starting with "rizu: " and
// holding the fragment, and nothing on stdout. The ASSERT on the line count returns first, so
// lines[0] always exists below it.
void expectOneErrorLine(const RunResult& result, const std::string& fragment)
{
    const auto lines = linesOf(result.err);
    ASSERT_EQ(lines.size(), 1u) << "stderr:\n" << result.err;
    // rfind from position 0 returning 0 is a starts-with test.
    EXPECT_EQ(lines[0].rfind("rizu: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(fragment), std::string::npos) << lines[0];
    EXPECT_EQ(result.out, "");
}

//==============================================================================
// Errors: one line, the right exit code, and the folder exactly as it was.

struct ErrorCase
{
    // name becomes part of the test name and is what PrintTo shows.
    const char* name;
    std::vector<std::string> args; // "{work}" stands for the work folder's absolute path
    int exitCode;
    const char* fragment; // part of the stderr line
    // Set only for the case that writes into the read-only "locked" folder, which is skipped when
    // the user can write there anyway.
    bool needsReadOnlyFolder = false;
};

// Test names, not bytes, when gtest prints a case.
void PrintTo(const ErrorCase& errorCase, std::ostream* out)
{
    *out << errorCase.name;
}

// Each case names files that RizuToolErrors::SetUp makes in work, and a fragment the single stderr
// line must contain. Every case runs twice, with and without an existing out.wav.
const ErrorCase errorCases[] = {
    {"MissingInput", {"tune", "nope.wav", "-o", "out.wav"}, fileExit, "nope.wav"},
    {"InputNotAudio", {"tune", "notes.txt", "-o", "out.wav"}, fileExit, "notes.txt"},
    {"InputIsAFolder", {"tune", "sub", "-o", "out.wav"}, fileExit, "sub"},
    {"ThreeChannelInput", {"tune", "three.wav", "-o", "out.wav"}, fileExit, "3 channels"},
    {"UnknownOption", {"tune", "in.wav", "-o", "out.wav", "--colour", "red"}, usageExit, "--colour"},
    {"UnknownSubcommand", {"retune", "in.wav"}, usageExit, "retune"},
    {"SeveralInputsIntoAFile", {"tune", "in.wav", "-o", "out.wav", "more.wav"}, usageExit, "more.wav"},
    {"SeveralInputsResultIntoAFile",
     {"tune", "in.wav", "in.wav", "-o", "sub", "--pitch-csv", "p.csv"},
     usageExit,
     "--pitch-csv"},
    {"SeveralInputsOntoOneName", {"tune", "in.wav", "sub/../in.wav", "-o", "sub"}, usageExit, "in.wav"},
    {"KeyName", {"tune", "in.wav", "-o", "out.wav", "--key", "H"}, usageExit, "--key"},
    {"KeyIndexPastLast", {"tune", "in.wav", "-o", "out.wav", "--key", "12"}, usageExit, "--key"},
    {"KeyFractionalIndex", {"tune", "in.wav", "-o", "out.wav", "--key", "2.5"}, usageExit, "--key"},
    {"ScaleName", {"tune", "in.wav", "-o", "out.wav", "--scale", "dorian"}, usageExit, "--scale"},
    {"VoiceName", {"tune", "in.wav", "-o", "out.wav", "--voice", "tenor"}, usageExit, "--voice"},
    {"SpeedAboveRange", {"tune", "in.wav", "-o", "out.wav", "--speed", "401"}, usageExit, "--speed"},
    {"HumanizeBelowRange", {"tune", "in.wav", "-o", "out.wav", "--humanize", "-1"}, usageExit, "--humanize"},
    {"AmountNotANumber", {"tune", "in.wav", "-o", "out.wav", "--amount", "lots"}, usageExit, "--amount"},
    {"LeewayNotFinite", {"tune", "in.wav", "-o", "out.wav", "--leeway", "inf"}, usageExit, "--leeway"},
    {"TransposeOffStep", {"tune", "in.wav", "-o", "out.wav", "--transpose", "1.5"}, usageExit, "--transpose"},
    {"TransposeBelowRange", {"tune", "in.wav", "-o", "out.wav", "--transpose", "-13"}, usageExit, "--transpose"},
    {"FormantAboveRange", {"tune", "in.wav", "-o", "out.wav", "--formant", "12.1"}, usageExit, "--formant"},
    {"FormantOffStep", {"tune", "in.wav", "-o", "out.wav", "--formant", "1.55"}, usageExit, "--formant"},
    {"BypassWord", {"tune", "in.wav", "-o", "out.wav", "--bypass", "maybe"}, usageExit, "--bypass"},
    {"BlockZero", {"tune", "in.wav", "-o", "out.wav", "--block", "0"}, usageExit, "--block"},
    {"BlockNotANumber", {"tune", "in.wav", "-o", "out.wav", "--block", "big"}, usageExit, "--block"},
    {"OptionTwice", {"tune", "in.wav", "-o", "out.wav", "--key", "A", "--key", "B"}, usageExit, "--key"},
    {"NoOutputGiven", {"tune", "in.wav"}, usageExit, "-o"},
    {"NoInputGiven", {"tune", "-o", "out.wav"}, usageExit, "--demo"},
    {"DemoWithInput", {"tune", "--demo", "in.wav"}, usageExit, "in.wav"},
    {"OutputIsInput", {"tune", "in.wav", "-o", "in.wav"}, usageExit, "input"},
    {"OutputIsInputByFullPath", {"tune", "in.wav", "-o", "{work}/in.wav"}, usageExit, "input"},
    {"OutputIsInputThroughDotDot", {"tune", "in.wav", "-o", "sub/../in.wav"}, usageExit, "input"},
    {"OutputIsInputThroughLink", {"tune", "in.wav", "-o", "link.wav"}, usageExit, "input"},
    {"OutputFolderMissing", {"tune", "in.wav", "-o", "missing/out.wav"}, fileExit, "missing"},
    {"OutputFolderIsAFile", {"tune", "in.wav", "-o", "notes.txt/out.wav"}, fileExit, "notes.txt"},
    {"OutputIntoTheInputsFolder", {"tune", "in.wav", "-o", "."}, usageExit, "input"},
    {"OutputExists", {"tune", "in.wav", "-o", "old.wav"}, fileExit, "--force"},
    {"MidiOutExists", {"tune", "in.wav", "-o", "new.wav", "--midi-out", "old.mid"}, fileExit, "old.mid"},
    {"MidiOutIsTheInput", {"tune", "in.wav", "-o", "out.wav", "--midi-out", "in.wav"}, usageExit, "input"},
    {"CsvFolderMissing", {"tune", "in.wav", "-o", "new.wav", "--pitch-csv", "missing/p.csv"}, fileExit, "missing"},
    {"ResultOntoALaterInput", {"tune", "notes.txt", "in.wav", "-o", "."}, usageExit, "in.wav"},
    {"MidiOutOntoMidiIn",
     {"tune", "in.wav", "-o", "new.wav", "--midi", "old.mid", "--midi-out", "old.mid", "-f"},
     usageExit,
     "old.mid"},
    {"NoteSetName", {"tune", "in.wav", "-o", "out.wav", "--notes", "C,H"}, usageExit, "--notes"},
    {"NoteSetEmpty", {"tune", "in.wav", "-o", "out.wav", "--notes", ","}, usageExit, "--notes"},
    {"PresetName", {"tune", "in.wav", "-o", "out.wav", "--preset", "Nope"}, usageExit, "--preset"},
    {"MidiInMissing", {"tune", "in.wav", "-o", "out.wav", "--midi", "nope.mid"}, fileExit, "nope.mid"},
    {"MidiInNotMidi", {"tune", "in.wav", "-o", "out.wav", "--midi", "notes.txt"}, fileExit, "notes.txt"},
    {"FindKeyWithKey", {"tune", "in.wav", "-o", "out.wav", "--find-key", "--key", "G"}, usageExit, "--find-key"},
    {"RateTooLow", {"tune", "in.wav", "-o", "out.wav", "--rate", "100"}, usageExit, "--rate"},
    {"DemoWithResults", {"tune", "--demo", "--summary"}, usageExit, "--demo"},
    {"NotesMissingInput", {"notes", "nope.wav", "-o", "out.mid"}, fileExit, "nope.wav"},
    {"NotesInputNotAudio", {"notes", "notes.txt", "-o", "out.mid"}, fileExit, "notes.txt"},
    {"NotesOutputExists", {"notes", "in.wav", "-o", "old.mid"}, fileExit, "--force"},
    {"NotesWithoutOutput", {"notes", "in.wav"}, usageExit, "--output"},
    {"NotesBadSpeed", {"notes", "in.wav", "-o", "out.mid", "--speed", "fast"}, usageExit, "--speed"},
    {"NotesCsvExists", {"notes", "in.wav", "-o", "out.mid", "--notes-csv", "notes.txt"}, fileExit, "notes.txt"},
    {"NotesCsvIsTheMidiFile", {"notes", "in.wav", "-o", "out.mid", "--notes-csv", "out.mid"}, usageExit, "--notes-csv"},
    {"NotesCsvIsTheInput", {"notes", "in.wav", "-o", "out.mid", "--notes-csv", "in.wav", "-f"}, usageExit, "in.wav"},
    {"NotesCsvFolderMissing", {"notes", "in.wav", "-o", "out.mid", "--notes-csv", "missing/n.csv"}, fileExit,
     "missing"},
    {"KeyMissingInput", {"key", "nope.wav"}, fileExit, "nope.wav"},
    {"KeyBadVoice", {"key", "in.wav", "--voice", "tenor"}, usageExit, "--voice"},
    {"KeyOfSilence", {"key", "quiet.wav"}, fileExit, "no sung pitch"},
    {"OutputFolderReadOnly", {"tune", "in.wav", "-o", "locked/out.wav"}, fileExit, "locked", true},
    {"OutputExtension", {"tune", "in.wav", "-o", "out.mp3"}, usageExit, "out.mp3"},
    {"OutputWithoutExtension", {"tune", "in.wav", "-o", "out"}, usageExit, "cannot write out:"},
    {"DemoFolderMissing", {"tune", "--demo", "-o", "missing"}, fileExit, "missing"},
    {"DemoFolderIsAFile", {"tune", "--demo", "-o", "notes.txt"}, fileExit, "notes.txt"},
    // Inputs that are not regular files are refused before anything opens
    // them: open() on a FIFO would wait for a writer that never comes.
    {"InputIsAFifo", {"tune", "pipe.wav", "-o", "out.wav"}, fileExit, "pipe.wav: it is a FIFO"},
    {"InputIsADevice", {"tune", "/dev/zero", "-o", "out.wav"}, fileExit, "/dev/zero: it is a character device"},
    {"MidiInIsAFifo", {"tune", "in.wav", "-o", "out.wav", "--midi", "pipe.mid"}, fileExit, "pipe.mid: it is a FIFO"},
    {"NotesInputIsAFifo", {"notes", "pipe.wav", "-o", "out.mid"}, fileExit, "pipe.wav: it is a FIFO"},
    {"KeyInputIsAFifo", {"key", "pipe.wav"}, fileExit, "pipe.wav: it is a FIFO"},
    // Outputs that are not regular files are never replaced, even forced.
    {"OutputIsAFifo", {"tune", "in.wav", "-o", "pipe.wav", "--force"}, fileExit, "pipe.wav: it is a FIFO"},
    {"NotesOutputIsADevice",
     {"notes", "in.wav", "-o", "/dev/null", "--force"},
     fileExit,
     "/dev/null: it is a character"},
    {"MidiOutIsADevice", {"tune", "in.wav", "-o", "new.wav", "--midi-out", "/dev/full", "-f"}, fileExit, "/dev/full"},
    {"PitchCsvIsADevice", {"tune", "in.wav", "-o", "new.wav", "--pitch-csv", "/dev/null", "-f"}, fileExit, "/dev/null"},
    {"OutputIsASymlink",
     {"tune", "in.wav", "-o", "other.wav", "--force"},
     fileExit,
     "other.wav: it is a symbolic link"},
    {"OutputIsADanglingSymlink", {"tune", "in.wav", "-o", "dangling.wav"}, fileExit, "symbolic link"},
    // A take's outputs go together: one that cannot be written stops the
    // take before its audio is replaced.
    {"SideFolderMissing", {"tune", "in.wav", "-o", "new.wav", "--pitch-csv", "newdir/"}, fileExit, "newdir/"},
    {"OutputFolderMissingWithSlash", {"tune", "in.wav", "-o", "newdir/"}, fileExit, "newdir/"},
    {"RollWhereNoFileCanBeMade", {"tune", "in.wav", "-o", "new.wav", "--roll", "/proc/x.png"}, fileExit, "/proc/x.png"},
    {"NotesCsvWhereNoFileCanBeMade", {"notes", "in.wav", "-o", "new.mid", "--notes-csv", "/proc/x.csv"}, fileExit,
     "/proc/x.csv"},
    {"NotesIntoAFolder", {"notes", "in.wav", "-o", "sub/"}, usageExit, "sub/"},
    {"BlockTooLongForTheFrameLog",
     {"tune", "in.wav", "a8k.wav", "-o", "sub", "--block", "65536", "--summary"},
     usageExit,
     "a8k.wav"},
    {"DemoAtAnotherRate", {"tune", "--demo", "--rate", "48000"}, usageExit, "--rate"},
    {"KeyFromTooLittleSinging", {"key", "short.wav"}, fileExit, "not enough singing to judge"},
    {"FindKeyFromTooLittleSinging",
     {"tune", "short.wav", "-o", "out.wav", "--find-key", "--force"},
     fileExit,
     "short.wav: not enough singing to judge"},
    {"PresetOfYoursMissing", {"tune", "in.wav", "-o", "out.wav", "--preset", "user:Tight Pop"}, usageExit, "yours"},
    {"FactoryPresetMissing", {"tune", "in.wav", "-o", "out.wav", "--preset", "factory:My Own"}, usageExit, "factory"},
    {"JobsZero", {"tune", "in.wav", "-o", "out.wav", "-j", "0"}, usageExit, "-j"},
};

// The bool parameter says whether out.wav exists before the run, so each refusal is also checked
// not to touch an earlier take.
class RizuToolErrors : public RizuTool, public ::testing::WithParamInterface<std::tuple<ErrorCase, bool>>
{
protected:
    void SetUp() override
    {
        RizuTool::SetUp();
        // in.wav is a 0.1 s mono tone at 44.1 kHz; three.wav is the same length with three
        // channels.
        writeAudio(work.getChildFile("in.wav"), makeTone(1, 4410, 44100.0), 44100.0, 16);
        writeAudio(work.getChildFile("three.wav"), makeTone(3, 4410, 44100.0), 44100.0, 16);
        juce::AudioBuffer<float> silence(1, 44100);
        silence.clear();
        writeAudio(work.getChildFile("quiet.wav"), silence, 44100.0, 16);
        // Text files with audio and MIDI names stand for earlier outputs that must survive.
        // notes.txt is the input that is not audio.
        work.getChildFile("old.wav").replaceWithText("an earlier take");
        work.getChildFile("old.mid").replaceWithText("earlier notes");
        work.getChildFile("notes.txt").replaceWithText("not audio\n");
        work.getChildFile("sub").createDirectory();
        // A folder named like an audio file.
        work.getChildFile("folder.wav").createDirectory();
        work.getChildFile("locked").createDirectory();
        // Read-only for the owner too; TearDown restores write permission so the folder can be
        // removed.
        chmod(work.getChildFile("locked").getFullPathName().toRawUTF8(), 0555);
        // The File object is the target and the argument is the link to create. So link.wav points
        // to in.wav, other.wav to old.wav, and dangling.wav to nowhere.wav, which does not exist.
        ASSERT_TRUE(work.getChildFile("in.wav").createSymbolicLink(work.getChildFile("link.wav"), false));
        ASSERT_TRUE(work.getChildFile("old.wav").createSymbolicLink(work.getChildFile("other.wav"), false));
        ASSERT_TRUE(work.getChildFile("nowhere.wav").createSymbolicLink(work.getChildFile("dangling.wav"), false));
        // Two FIFOs with audio and MIDI names. snapshot records them without opening them, since
        // opening one would wait for a writer.
        for (const char* fifo : {"pipe.wav", "pipe.mid"})
            ASSERT_EQ(mkfifo(work.getChildFile(fifo).getFullPathName().toRawUTF8(), 0644), 0);
        // a8k.wav is 0.5 s at 8 kHz, for the block-length case. short.wav is a 1 s steady tone,
        // for the "not enough singing" cases.
        writeAudio(work.getChildFile("a8k.wav"), makeTone(1, 4000, 8000.0), 8000.0, 16);
        writeAudio(work.getChildFile("short.wav"), makeTone(1, 44100, 44100.0), 44100.0, 16);
    }
};

TEST_P(RizuToolErrors, FailsWithOneLineAndTouchesNoFile)
{
    const auto& [errorCase, outputExists] = GetParam();
    // A user such as root gets write access even to a 0555 folder, so the read-only case cannot be
    // shown there and is skipped.
    if (errorCase.needsReadOnlyFolder && access(work.getChildFile("locked").getFullPathName().toRawUTF8(), W_OK) == 0)
    {
        GTEST_SKIP() << "a read-only folder is writable for this user (root)";
    }
    if (outputExists)
    {
        // The existing out.wav does not change what a case expects. The snapshot must still show
        // it unchanged after the refusal.
        ASSERT_TRUE(work.getChildFile("out.wav").replaceWithText("an earlier take"));
    }

    std::vector<std::string> args;
    // Replaces "{work}" with the work folder's absolute path, so cases can name the input by its
    // full path.
    for (const auto& a : errorCase.args)
        args.push_back(juce::String(a).replace("{work}", work.getFullPathName()).toStdString());

    const auto before = snapshot(work);
    // The shorter limit turns a run that blocks, such as one opening a FIFO, into a failure
    // instead of a hang.
    const auto result = finish(start(args), refusalTimeout);
    EXPECT_EQ(result.exitCode, errorCase.exitCode);
    expectOneErrorLine(result, errorCase.fragment);
    // The snapshot covers every file, folder, link and FIFO in work, so any output, temporary file
    // or removal shows up.
    EXPECT_EQ(snapshot(work), before) << "rizu changed, added or removed a file";
}

INSTANTIATE_TEST_SUITE_P(Cases, RizuToolErrors, ::testing::Combine(::testing::ValuesIn(errorCases), ::testing::Bool()),
                         [](const auto& testInfo) {
                             return std::string(std::get<0>(testInfo.param).name) +
                                    (std::get<1>(testInfo.param) ? "_OverExistingOutput" : "_NoOutputYet");
                         });

//==============================================================================
// Help and the bare command.

TEST_F(RizuTool, BareCommandPrintsHelpAndFails)
{
    // With no arguments, the usage goes to stderr and the exit code is 2.
    const auto result = run({});
    EXPECT_EQ(result.exitCode, usageExit);
    EXPECT_NE(result.err.find("Usage: rizu"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("tune"), std::string::npos) << result.err;
}

TEST_F(RizuTool, HelpListsTheSubcommands)
{
    const auto result = run({"--help"});
    EXPECT_EQ(result.exitCode, 0);
    for (const char* command : {"tune", "notes", "key"})
        EXPECT_TRUE(std::regex_search(result.out, std::regex(std::string("\\n  ") + command + " +[A-Z]")))
            << command << " missing from\n"
            << result.out;
    EXPECT_EQ(result.err, "");
}

TEST_F(RizuTool, TuneHelpListsEveryOption)
{
    const auto result = run({"tune", "--help"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    // Each option only has to appear somewhere in the help text.
    for (const char* option :
         {"--output", "--demo",      "--block",    "--key",      "--scale",     "--speed",   "--humanize", "--amount",
          "--voice",  "--transpose", "--leeway",   "--formant",  "--bypass",    "--force",   "--rate",     "--preset",
          "--notes",  "--midi",      "--find-key", "--midi-out", "--pitch-csv", "--summary", "--jobs"})
        EXPECT_NE(result.out.find(option), std::string::npos) << option << " missing from\n" << result.out;
}

TEST_F(RizuTool, NotesAndKeyHaveTheirOwnHelp)
{
    for (const auto& args : {std::vector<std::string>{"notes", "--help"}, std::vector<std::string>{"key", "--help"}})
    {
        const auto result = run(args);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
        // Each subcommand's help must begin its usage with its own name.
        EXPECT_NE(result.out.find("Usage: rizu " + args[0] + " [OPTIONS] IN"), std::string::npos) << result.out;
    }
}

TEST_F(RizuTool, NotesHelpListsItsOptions)
{
    const auto result = run({"notes", "--help"});
    EXPECT_EQ(result.exitCode, 0);
    for (const char* option : {"--output", "--notes-csv", "--live", "--force", "--block", "--voice", "--transpose"})
        EXPECT_NE(result.out.find(option), std::string::npos) << option << " missing from\n" << result.out;
}

//==============================================================================
// Settings: what the processor reports after the tool set them.

struct SettingsCase
{
    const char* name;
    std::vector<std::string> args;
    // Each line must appear whole among the --verbose output lines.
    std::vector<std::string> expectedLines;
};

void PrintTo(const SettingsCase& settingsCase, std::ostream* out)
{
    *out << settingsCase.name;
}

// Cases for the settings the processor reports. Indices count from 0 in each list as the tool
// orders it: key 3 is Eb, scale 1 is Major, voice 0 is High. In PresetThenOptions a later option
// overrides the preset's speed while its other values stay.
const SettingsCase settingsCases[] = {
    {"Defaults",
     {},
     {"key = C", "scale = Chromatic", "speed = 40 ms", "humanize = 15%", "amount = 100%", "voice = Mid",
      "transpose = 0 st", "leeway = 0%", "formant = 0 st", "bypass = Off"}},
    {"ChoiceNamesInAnyCase",
     {"--key", "a", "--scale", "MINOR", "--voice", "low", "--bypass", "on"},
     {"key = A", "scale = Minor", "voice = Low", "bypass = On"}},
    {"ChoiceIndices",
     {"--key", "3", "--scale", "1", "--voice", "0", "--bypass", "1"},
     {"key = Eb", "scale = Major", "voice = High", "bypass = On"}},
    {"Numbers",
     {"--speed", "20", "--humanize", "10", "--amount", "55", "--transpose", "-2", "--leeway", "30", "--formant", "1.5"},
     {"speed = 20 ms", "humanize = 10%", "amount = 55%", "transpose = -2 st", "leeway = 30%", "formant = +1.5 st"}},
    {"FactoryPreset", {"--preset", "hard robot"}, {"speed = 0 ms", "humanize = 0%", "voice = Mid"}},
    {"PresetThenOptions",
     {"--preset", "Octave Down", "--speed", "30"},
     {"speed = 30 ms", "transpose = -12 st", "humanize = 0%"}},
    {"RangeEnds",
     {"--speed", "400", "--humanize", "0", "--transpose", "+12", "--formant", "-12"},
     {"speed = 400 ms", "humanize = 0%", "transpose = +12 st", "formant = -12 st"}},
};

class RizuToolSettings : public RizuTool, public ::testing::WithParamInterface<SettingsCase>
{};

TEST_P(RizuToolSettings, ReachTheProcessor)
{
    // Each case tunes its own fresh in.wav, a 0.1 s tone.
    writeAudio(work.getChildFile("in.wav"), makeTone(1, 4410, 44100.0), 44100.0, 16);
    // --verbose makes the tool print each setting as "name = value", which hasLine then looks for.
    std::vector<std::string> args{"tune", "in.wav", "-o", "out.wav", "--verbose"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());

    const auto result = run(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const auto& line : GetParam().expectedLines)
        EXPECT_TRUE(hasLine(result.out, line)) << "no line \"" << line << "\" in\n" << result.out;
    // The run must still write its audio, not only report the settings.
    EXPECT_TRUE(work.getChildFile("out.wav").existsAsFile());
}

INSTANTIATE_TEST_SUITE_P(Cases, RizuToolSettings, ::testing::ValuesIn(settingsCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

//==============================================================================
// Round trips: the output has the input's rate, channels and length, in the
// family its name asks for, and carries the input's audio.

struct RoundTripCase
{
    const char* name;
    const char* inName;
    double sampleRate;
    int numChannels;
    int inBits;
    int numSamples;
    std::vector<std::string> extraArgs;
    const char* outName;
    const char* outFormatName;
    bool bypassed = false; // then the output must be the input, sample for sample
};

void PrintTo(const RoundTripCase& roundTrip, std::ostream* out)
{
    *out << roundTrip.name;
}

// Most lengths leave a short last block at the given --block. For example, 30011 samples in blocks
// of 1000 end with a block of 11. Only the Bypassed case requires sample-exact output.
const RoundTripCase roundTripCases[] = {
    {"MonoWav", "voice.wav", 44100.0, 1, 16, 44100 + 77, {}, "tuned.wav", "WAV file"},
    {"StereoWav48k", "duet.wav", 48000.0, 2, 24, 30011, {"--block", "1000"}, "tuned.wav", "WAV file"},
    {"StereoFlac", "take.flac", 22050.0, 2, 16, 22050 + 5, {}, "tuned.flac", "FLAC file"},
    {"MonoFlac96k", "take.flac", 96000.0, 1, 24, 50000, {"--block", "4096"}, "tuned.flac", "FLAC file"},
    {"StereoAiffOneSampleBlocks", "take.aiff", 44100.0, 2, 16, 20000, {"--block", "1"}, "tuned.aif", "AIFF file"},
    {"WavToFlac", "take.wav", 32000.0, 1, 24, 16000, {"--block", "333"}, "tuned.flac", "FLAC file"},
    {"FlacToWav", "take.flac", 44100.0, 2, 16, 12345, {}, "tuned.wav", "WAV file"},
    {"Bypassed", "voice.wav", 44100.0, 2, 16, 20000, {"--bypass", "on"}, "tuned.wav", "WAV file", true},
};

class RizuToolRoundTrip : public RizuTool, public ::testing::WithParamInterface<RoundTripCase>
{};

TEST_P(RizuToolRoundTrip, KeepsFormatAndAudio)
{
    const auto& c = GetParam();
    // The input is written at inBits and read back, so the comparison uses the quantised values
    // the tool actually reads.
    const auto input = makeTone(c.numChannels, c.numSamples, c.sampleRate);
    writeAudio(work.getChildFile(c.inName), input, c.sampleRate, c.inBits);
    const auto written = loadAudio(work.getChildFile(c.inName));
    ASSERT_TRUE(written.has_value());

    std::vector<std::string> args{"tune", c.inName, "-o", c.outName};
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    const auto result = run(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");

    const auto output = loadAudio(work.getChildFile(c.outName));
    ASSERT_TRUE(output.has_value()) << "cannot read " << c.outName;
    EXPECT_EQ(output->formatName, juce::String(c.outFormatName));
    EXPECT_EQ(output->sampleRate, c.sampleRate);
    // The output is always 24-bit, whatever depth the input had.
    EXPECT_EQ(output->bits, 24);
    ASSERT_EQ(output->samples.getNumChannels(), c.numChannels);
    // Rate, channel count and length must all match the input exactly.
    ASSERT_EQ(output->samples.getNumSamples(), c.numSamples);

    const auto& in = written->samples; // the input as the tool read it
    for (int channel = 0; channel < c.numChannels; ++channel)
    {
        SCOPED_TRACE("channel " + std::to_string(channel));
        const float* outSamples = output->samples.getReadPointer(channel);
        const float* inSamples = in.getReadPointer(channel);
        if (c.bypassed)
        {
            for (int i = 0; i < c.numSamples; ++i)
            {
                // In bypass the output must equal the input within 1e-4. ASSERT stops at the first
                // bad sample instead of reporting thousands.
                ASSERT_NEAR(outSamples[i], inSamples[i], 1.0e-4f) << "sample " << i;
            }
            continue;
        }
        // A tuned take may come out delayed by up to maxDelaySamples; at the best delay it must
        // still correlate above 0.99 with the input.
        const auto alignment = bestAlignment(outSamples, inSamples, c.numSamples);
        EXPECT_GT(alignment.correlation, 0.99) << "best at a delay of " << alignment.delay;
        // Level: an in-tune tone comes out as loud as it went in.
        EXPECT_NEAR(rmsDb(outSamples, c.numSamples), rmsDb(inSamples, c.numSamples), 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RizuToolRoundTrip, ::testing::ValuesIn(roundTripCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

//==============================================================================

TEST_F(RizuTool, InterruptedRunLeavesNoFileBehind)
{
    // Long enough, at one sample per block, to be caught mid-render.
    writeAudio(work.getChildFile("long.wav"), makeTone(2, 48000 * 60, 48000.0), 48000.0, 16);
    // The earlier out.wav must survive the interrupted --force run unchanged.
    ASSERT_TRUE(work.getChildFile("out.wav").replaceWithText("an earlier take"));
    const auto before = snapshot(work);

    const pid_t pid = start({"tune", "long.wav", "-o", "out.wav", "--block", "1", "--force"});
    // The temporary file is created before rendering starts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits up to 30 s for a file whose name begins with out_temp, the sign that rendering has
    // begun. If none appears, the signal is sent anyway at the deadline.
    while (work.findChildFiles(juce::File::findFiles, false, "out_temp*").isEmpty() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(pid, SIGINT);

    const auto result = finish(pid);
    EXPECT_EQ(result.exitCode, interruptedExit);
    expectOneErrorLine(result, "interrupted");
    // An equal snapshot means the temporary file was removed and out.wav was left as it was.
    EXPECT_EQ(snapshot(work), before);
}

//==============================================================================

TEST_F(RizuTool, DemoWritesBothTakesAndATable)
{
    // The second run writes into this folder, given by -o.
    ASSERT_TRUE(work.getChildFile("takes").createDirectory().wasOk());
    // Where the files go: the current folder by default, else the folder given.
    const std::vector<std::pair<std::vector<std::string>, juce::File>> runs{
        {{"tune", "--demo"}, work},
        {{"tune", "--demo", "-o", "takes"}, work.getChildFile("takes")},
    };
    for (const auto& [args, folder] : runs)
    {
        SCOPED_TRACE(folder.getFullPathName().toStdString());
        const auto result = run(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");

        const auto dry = loadAudio(folder.getChildFile("rizu-demo-dry.wav"));
        const auto tuned = loadAudio(folder.getChildFile("rizu-demo-tuned.wav"));
        ASSERT_TRUE(dry.has_value());
        ASSERT_TRUE(tuned.has_value());
        // Both takes must be mono at 44.1 kHz and 4 to 6 s long.
        for (const auto* take : {&*dry, &*tuned})
        {
            EXPECT_EQ(take->sampleRate, 44100.0);
            EXPECT_EQ(take->samples.getNumChannels(), 1);
            EXPECT_GE(take->samples.getNumSamples(), 4 * 44100);
            EXPECT_LE(take->samples.getNumSamples(), 6 * 44100);
        }
        // Tuning keeps the length exactly and the overall level within 3 dB.
        ASSERT_EQ(tuned->samples.getNumSamples(), dry->samples.getNumSamples());
        const int length = dry->samples.getNumSamples();
        EXPECT_NEAR(rmsDb(tuned->samples.getReadPointer(0), length), rmsDb(dry->samples.getReadPointer(0), length),
                    3.0);

        // The notes of the dry take, found by level alone: sound between silences.
        int notesHeard = 0;
        bool sounding = false;
        // Counts a note at each quiet-to-loud change of 10 ms windows above -40 dB. For example,
        // windows loud, loud, quiet, loud give 2. A last partial window is ignored.
        const int windowSamples = 441; // 10 ms
        for (int start = 0; start + windowSamples <= length; start += windowSamples)
        {
            const bool loud = rmsDb(dry->samples.getReadPointer(0, start), windowSamples) > -40.0;
            notesHeard += loud && !sounding ? 1 : 0;
            sounding = loud;
        }

        // "C4     C4    +3 ct  C4    +3 ct": the note, then the nearest
        // note and offset before and after tuning.
        const std::regex row(R"(^([A-G][#b]?\d)\s+([A-G][#b]?\d)\s+([+-]\d+) ct\s+([A-G][#b]?\d)\s+([+-]\d+) ct\s*$)");
        // Every table row must name a note of C major; the octave digit is dropped before the
        // lookup.
        const std::vector<std::string> cMajor{"C", "D", "E", "F", "G", "A", "B"};
        int rows = 0;
        int offNotes = 0;
        int dryDistance = 0;
        int tunedDistance = 0;
        for (const auto& line : linesOf(result.out))
        {
            std::smatch m;
            if (!std::regex_match(line, m, row))
                continue;
            ++rows;
            const auto name = m[1].str();
            // Drops the single octave digit: "C4" becomes "C", while "F#4" becomes "F#", which is
            // not in the list.
            EXPECT_NE(std::find(cMajor.begin(), cMajor.end(), name.substr(0, name.size() - 1)), cMajor.end()) << line;
            // Held off by less than half a semitone, so nearest to its own note.
            EXPECT_EQ(m[2].str(), name) << line;
            EXPECT_EQ(m[4].str(), name) << line;
            // std::stoi accepts the leading + or - of the printed offsets.
            const int dryCents = std::stoi(m[3].str());
            const int tunedCents = std::stoi(m[5].str());
            // Counts notes the dry take holds between 20 and 40 cents off; at least one must exist
            // for the tuning to have anything to show.
            offNotes += std::abs(dryCents) >= 20 && std::abs(dryCents) <= 40 ? 1 : 0;
            // Tuning never takes a note further from its pitch...
            EXPECT_LE(std::abs(tunedCents), std::abs(dryCents) + 5) << line;
            // Summed distances from pitch before and after tuning, compared as a whole after the
            // loop.
            dryDistance += std::abs(dryCents);
            tunedDistance += std::abs(tunedCents);
        }
        // ...and brings the phrase as a whole much closer.
        EXPECT_LT(tunedDistance, dryDistance / 2) << result.out;
        // One table row per note heard in the dry take's levels, and at least three of them.
        EXPECT_EQ(rows, notesHeard) << result.out;
        EXPECT_GE(rows, 3) << result.out;
        EXPECT_GE(offNotes, 1) << "no note held 20 to 40 cents off:\n" << result.out;
    }
}

//==============================================================================
// Sung takes: a voice made here, a bright harmonic tone with vibrato, and
// what the tool makes of it.

struct SungNote
{
    // The pitch as a MIDI note; offsetCents moves it off that note.
    int midiNote;
    double startSeconds;
    double lengthSeconds;
    double offsetCents = 0.0;
};

/** Each note's harmonics up to 5 kHz at 1/k, with a 5.5 Hz vibrato of 10
    cents and 30 ms fades, so that the notes stand apart. */
juce::AudioBuffer<float> sing(const std::vector<SungNote>& notes, double totalSeconds, double sampleRate)
{
    // All notes go into one mono buffer; a note running past its end is cut there.
    constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;
    constexpr double fadeSeconds = 0.03;
    // The buffer holds totalSeconds at the given rate, rounded to the nearest sample.
    juce::AudioBuffer<float> voice(1, (int) std::lround(totalSeconds * sampleRate));
    voice.clear();
    for (const auto& note : notes)
    {
        const int first = (int) std::lround(note.startSeconds * sampleRate);
        const int count = (int) std::lround(note.lengthSeconds * sampleRate);
        double phase = 0.0;
        // Stops at the note's end or the buffer's end, whichever comes first.
        for (int i = 0; i < count && first + i < voice.getNumSamples(); ++i)
        {
            const double t = i / sampleRate;
            // Pitch in cents, 100 per MIDI note, so note 69 at 6900 cents is 440 Hz. For example,
            // note 62 at +40 cents is 6240 cents, 440 × 2^(-660/1200), about 300.5 Hz.
            const double cents = 100.0 * note.midiNote + note.offsetCents + 10.0 * std::sin(twoPi * 5.5 * t);
            const double hz = 440.0 * std::pow(2.0, (cents - 6900.0) / 1200.0);
            // The phase advances each sample at the current frequency, so the vibrato bends the
            // pitch without phase jumps. fmod keeps the phase within 0 to 2π.
            phase = std::fmod(phase + twoPi * hz / sampleRate, twoPi);
            double sample = 0.0;
            // Harmonics up to 5 kHz: at 220 Hz that is k = 1 to 22, since 22 × 220 = 4840. With
            // vibrato, the count can change by one from sample to sample.
            for (int k = 1; k * hz < 5000.0; ++k)
                sample += std::sin(k * phase) / k;
            // Rises over the first 30 ms, falls over the last 30 ms, and is 1 in between.
            const double fade = std::min({1.0, t / fadeSeconds, (note.lengthSeconds - t) / fadeSeconds});
            voice.setSample(0, first + i, (float) (0.2 * fade * sample));
        }
    }
    return voice;
}

/** Notes one after another, each held for noteSeconds with a short breath after it. */
std::vector<SungNote> melody(const std::vector<int>& midiNotes, double noteSeconds, double leadInSeconds = 0.2)
{
    // Note i starts at leadIn + i × (noteSeconds + 0.1). With 0.4 s notes that is 0.2, 0.7, 1.2 s
    // and so on. Offsets alternate +25 and -20 cents.
    std::vector<SungNote> notes;
    for (size_t i = 0; i < midiNotes.size(); ++i)
        notes.push_back({midiNotes[i], leadInSeconds + (double) i * (noteSeconds + 0.1), noteSeconds,
                         i % 2 == 0 ? 25.0 : -20.0}); // sung a little off, as people do
    return notes;
}

// Length of a melody made with the default 0.2 s lead-in, plus a 0.3 s tail. For example, 8 notes
// of 0.4 s give 0.2 + 4.0 + 0.3 = 4.5 s.
double melodySeconds(size_t count, double noteSeconds)
{
    return 0.2 + (double) count * (noteSeconds + 0.1) + 0.3;
}

/** The note numbers of the note-ons in a MIDI file, in time order. */
std::vector<int> noteOnsIn(const juce::File& file)
{
    // Times stay in ticks here, since only the order of the notes is compared.
    juce::FileInputStream stream(file);
    juce::MidiFile midiFile;
    if (stream.failedToOpen() || !midiFile.readFrom(stream))
        return {};
    juce::MidiMessageSequence all;
    for (int t = 0; t < midiFile.getNumTracks(); ++t)
        all.addSequence(*midiFile.getTrack(t), 0.0);
    all.sort();
    std::vector<int> notes;
    for (int i = 0; i < all.getNumEvents(); ++i)
        if (all.getEventPointer(i)->message.isNoteOn())
            notes.push_back(all.getEventPointer(i)->message.getNoteNumber());
    return notes;
}

// One frame of --pitch-csv. An empty cell becomes nullopt, and voiced stays -1 until read.
struct CsvRow
{
    double seconds = 0.0;
    std::optional<double> input, output, target;
    int voiced = -1;
};

// Fills header only when the file has a line. Any row with other than five cells empties the whole
// result, which callers catch with ASSERT_FALSE(rows.empty()).
std::vector<CsvRow> readPitchCsv(const juce::File& file, std::string* header)
{
    std::vector<CsvRow> rows;
    const auto lines = linesOf(file.loadFileAsString().toStdString());
    if (lines.empty())
        return rows;
    *header = lines.front();
    for (size_t i = 1; i < lines.size(); ++i)
    {
        const auto cells = juce::StringArray::fromTokens(juce::String(lines[i]), ",", "");
        if (cells.size() != 5)
            return {};
        CsvRow row;
        row.seconds = cells[0].getDoubleValue();
        auto cell = [](const juce::String& text) {
            return text.isEmpty() ? std::optional<double>() : std::optional<double>(text.getDoubleValue());
        };
        row.input = cell(cells[1]);
        row.output = cell(cells[2]);
        row.target = cell(cells[3]);
        row.voiced = cells[4].getIntValue();
        rows.push_back(row);
    }
    return rows;
}

// Partial ordering by nth_element. For an even count this takes the upper of the two middle
// values: {1, 2, 3, 4} gives 3, where the other test file would give 2.5.
double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::nth_element(values.begin(), values.begin() + (std::ptrdiff_t)(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// A C major scale from C4 up to C5, each note sung off by 20 to 25 cents.
const std::vector<int> cMajorScale{60, 62, 64, 65, 67, 69, 71, 72};

// An alias of RizuTool that groups the tests on synthesized singing under one name.
class RizuSungTake : public RizuTool
{};

TEST_F(RizuSungTake, TheNotesOfASungScaleComeOutInOrder)
{
    // The scale as a 4.5 s take at 44.1 kHz, 24-bit.
    writeAudio(work.getChildFile("scale.wav"), sing(melody(cMajorScale, 0.4), melodySeconds(8, 0.4), 44100.0), 44100.0,
               24);
    // The notes the tuner sends beside the audio, and those of rizu notes.
    const std::vector<std::pair<std::vector<std::string>, const char*>> runs{
        {{"tune", "scale.wav", "-o", "tuned.wav", "--midi-out", "tuned.mid"}, "tuned.mid"},
        {{"notes", "scale.wav", "-o", "notes.mid"}, "notes.mid"},
        {{"notes", "scale.wav", "-o", "notes48.mid", "--block", "1024"}, "notes48.mid"},
    };
    // Each run must print nothing and give exactly the eight scale notes in order, whether from
    // the tuner's --midi-out or from rizu notes.
    for (const auto& [args, midiName] : runs)
    {
        SCOPED_TRACE(midiName);
        const auto result = run(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(noteOnsIn(work.getChildFile(midiName)), cMajorScale);
    }
    // rizu notes must leave no audio file behind.
    EXPECT_FALSE(work.getChildFile("notes.wav").exists()) << "rizu notes writes no audio";
}

/** The notes of a MIDI file in time order, note-offs matched, times in seconds. */
juce::MidiMessageSequence notesIn(const juce::File& file)
{
    // Like readMidiNotes, but returns the sequence with matched note-offs. An unreadable file
    // gives an empty sequence, which then fails the final count.
    juce::MidiMessageSequence all;
    juce::FileInputStream stream(file);
    juce::MidiFile midiFile;
    if (stream.failedToOpen() || !midiFile.readFrom(stream))
        return all;
    midiFile.convertTimestampTicksToSeconds();
    for (int t = 0; t < midiFile.getNumTracks(); ++t)
        all.addSequence(*midiFile.getTrack(t), 0.0);
    all.sort();
    all.updateMatchedPairs();
    return all;
}

TEST_F(RizuSungTake, LiveNoteTimesFollowTheVoice)
{
    writeAudio(work.getChildFile("scale.wav"), sing(melody(cMajorScale, 0.4), melodySeconds(8, 0.4), 48000.0), 48000.0,
               24);
    // --live uses the follower, which can only decide after hearing a pitch.
    ASSERT_EQ(run({"notes", "scale.wav", "-o", "notes.mid", "--live"}).exitCode, 0);
    const auto all = notesIn(work.getChildFile("notes.mid"));
    const auto sung = melody(cMajorScale, 0.4);
    size_t index = 0;
    for (int i = 0; i < all.getNumEvents(); ++i)
    {
        const auto* event = all.getEventPointer(i);
        if (!event->message.isNoteOn())
            continue;
        // More note-ons than sung notes fail here instead of reading past the list.
        ASSERT_LT(index, sung.size());
        const auto& note = sung[index++];
        // On once the pitch has held for a few frames; off within a few
        // frames of the voice stopping, and always matched.
        EXPECT_GT(event->message.getTimeStamp(), note.startSeconds);
        // The follower's note-on comes after the sung start but within 120 ms of it.
        EXPECT_LT(event->message.getTimeStamp(), note.startSeconds + 0.12);
        ASSERT_NE(event->noteOffObject, nullptr) << "note " << index << " never ends";
        // Every note-on must have a note-off, within 100 ms of the sung end.
        EXPECT_NEAR(event->noteOffObject->message.getTimeStamp(), note.startSeconds + note.lengthSeconds, 0.1);
    }
    EXPECT_EQ(index, sung.size());
}

TEST_F(RizuSungTake, TranscribedNotesSitOnTheVoice)
{
    writeAudio(work.getChildFile("scale.wav"), sing(melody(cMajorScale, 0.4), melodySeconds(8, 0.4), 48000.0), 48000.0,
               24);
    ASSERT_EQ(run({"notes", "scale.wav", "-o", "notes.mid", "--notes-csv", "notes.csv"}).exitCode, 0);
    const auto all = notesIn(work.getChildFile("notes.mid"));
    const auto sung = melody(cMajorScale, 0.4);
    const auto table = linesOf(work.getChildFile("notes.csv").loadFileAsString().toStdString());
    // Exactly one table row per sung note, plus the header.
    ASSERT_EQ(table.size(), sung.size() + 1);
    EXPECT_EQ(table[0], "onset_s,offset_s,note,cents_off");
    size_t index = 0;
    for (int i = 0; i < all.getNumEvents(); ++i)
    {
        const auto* event = all.getEventPointer(i);
        if (!event->message.isNoteOn())
            continue;
        ASSERT_LT(index, sung.size());
        const auto& note = sung[index];
        // At the attack and the release, as the table says too.
        EXPECT_NEAR(event->message.getTimeStamp(), note.startSeconds, 0.02);
        // A note-on with no note-off ends the test, since its time is needed below.
        ASSERT_NE(event->noteOffObject, nullptr) << "note " << index << " never ends";
        EXPECT_NEAR(event->noteOffObject->message.getTimeStamp(), note.startSeconds + note.lengthSeconds, 0.05);
        const auto cells = juce::StringArray::fromTokens(juce::String(table[index + 1]), ",", "");
        ASSERT_EQ(cells.size(), 4) << table[index + 1];
        // The table and the MIDI file must agree within 1 ms on both times.
        EXPECT_NEAR(cells[0].getDoubleValue(), event->message.getTimeStamp(), 0.001);
        EXPECT_NEAR(cells[1].getDoubleValue(), event->noteOffObject->message.getTimeStamp(), 0.001);
        EXPECT_EQ(cells[2].getIntValue(), note.midiNote);
        // The reported centre must be within 5 cents of the +25 or -20 the note was sung at.
        EXPECT_NEAR(cells[3].getDoubleValue(), note.offsetCents, 5.0);
        ++index;
    }
    EXPECT_EQ(index, sung.size());
}

TEST_F(RizuSungTake, ATranscriptionHearsTheVoiceWhateverTheTuning)
{
    writeAudio(work.getChildFile("scale.wav"), sing(melody(cMajorScale, 0.3), melodySeconds(8, 0.3), 44100.0), 44100.0,
               24);
    // The untouched transcription, against which the other two runs are compared.
    ASSERT_EQ(run({"notes", "scale.wav", "-o", "plain.mid", "--notes-csv", "plain.csv"}).exitCode, 0);
    // Bypassed, a plug-in sends no notes, and pulled to other notes it
    // sends those; neither changes what was sung. Transpose moves it all.
    ASSERT_EQ(run({"notes", "scale.wav", "-o", "tuned.mid", "--notes-csv", "tuned.csv", "--bypass", "on", "--key",
                   "C#", "--scale", "major", "--speed", "0"})
                  .exitCode,
              0);
    // Transpose -3 shifts every transcribed note down three semitones.
    ASSERT_EQ(run({"notes", "scale.wav", "-o", "up.mid", "--notes-csv", "up.csv", "--transpose", "-3"}).exitCode, 0);
    const auto plain = work.getChildFile("plain.csv").loadFileAsString();
    EXPECT_EQ(linesOf(plain.toStdString()).size(), cMajorScale.size() + 1);
    // Byte-for-byte equality: bypass, key, scale and speed leave the transcription's table
    // unchanged.
    EXPECT_EQ(work.getChildFile("tuned.csv").loadFileAsString(), plain);
    std::vector<int> moved;
    for (const int note : cMajorScale)
        moved.push_back(note - 3);
    EXPECT_EQ(noteOnsIn(work.getChildFile("up.mid")), moved);
}

/** A MIDI file holding a chord from one time to another, at 120 bpm. */
void writeChord(const juce::File& file, const std::vector<int>& notes, double onSeconds, double offSeconds)
{
    // At 480 ticks per quarter and a tempo of 500000 µs per quarter (120 bpm), a second is 960
    // ticks; the chord's 1.0 s start lands on tick 960.
    constexpr int ticksPerQuarter = 480;
    const double ticksPerSecond = ticksPerQuarter * 2.0;
    juce::MidiMessageSequence track;
    track.addEvent(juce::MidiMessage::tempoMetaEvent(500000), 0.0);
    for (const int note : notes)
    {
        // Timestamps are given in ticks, as the MIDI file stores them; channel 2, velocity 100.
        track.addEvent(juce::MidiMessage::noteOn(2, note, (juce::uint8) 100), onSeconds * ticksPerSecond);
        track.addEvent(juce::MidiMessage::noteOff(2, note), offSeconds * ticksPerSecond);
    }
    juce::MidiFile midiFile;
    midiFile.setTicksPerQuarterNote(ticksPerQuarter);
    midiFile.addTrack(track);
    juce::FileOutputStream stream(file);
    ASSERT_TRUE(stream.openedOk());
    ASSERT_TRUE(midiFile.writeTo(stream));
}

struct NoteSetCase
{
    const char* name;
    std::vector<std::string> args;
    // From pulledFrom to pulledUntil the target must be E4; outside it, D4.
    double pulledFrom, pulledUntil; // seconds during which the voice goes to E4
};

void PrintTo(const NoteSetCase& c, std::ostream* out)
{
    *out << c.name;
}

class RizuNoteSets : public RizuTool, public ::testing::WithParamInterface<NoteSetCase>
{};

// A voice held at D4 + 40 cents for 4 s. Chromatic, it goes to D4; with only
// C, E and G to go to, it goes to E4, the nearest of them.
TEST_P(RizuNoteSets, PullTheVoiceToTheirNotes)
{
    const auto& c = GetParam();
    // One held D4 (62), 40 cents sharp, from 0.1 s for 4 s, in a 4.3 s take.
    writeAudio(work.getChildFile("held.wav"), sing({{62, 0.1, 4.0, 40.0}}, 4.3, 44100.0), 44100.0, 24);
    // A C major chord (C4, E4, G4, C5) held from 1 s to 3 s.
    writeChord(work.getChildFile("chord.mid"), {60, 64, 67, 72}, 1.0, 3.0);
    std::vector<std::string> args{"tune", "held.wav", "-o", "out.wav", "--pitch-csv", "pitch.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto result = run(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;

    std::string header;
    const auto rows = readPitchCsv(work.getChildFile("pitch.csv"), &header);
    ASSERT_FALSE(rows.empty());
    std::vector<double> pulled, free;
    for (const auto& row : rows)
    {
        // Only voiced frames between 0.4 s and 4.0 s are judged, past the note's attack.
        if (row.voiced != 1 || row.seconds < 0.4 || row.seconds > 4.0)
            continue;
        // Away from the chord's edges, where the voice is on its way; the
        // note set changes at the start of the block that brings the chord
        // (up to 0.1 s early in the longest blocks here).
        if (row.seconds > c.pulledFrom + 0.3 && row.seconds < c.pulledUntil - 0.1)
        {
            // Target and output are in cents: 6400 is E4 and 6200 is D4.
            EXPECT_EQ(*row.target, 6400.0) << "at " << row.seconds << " s";
            pulled.push_back(*row.output);
        }
        else if (row.seconds < c.pulledFrom - 0.1 || row.seconds > c.pulledUntil + 0.3)
        {
            EXPECT_EQ(*row.target, 6200.0) << "at " << row.seconds << " s";
            free.push_back(*row.output);
        }
    }
    // The pulled span must hold over 100 frames. For HeldMidiChord, 1.3 to 2.9 s at about 150
    // frames a second gives roughly 240.
    ASSERT_GT(pulled.size(), 100u);
    EXPECT_NEAR(medianOf(pulled), 6400.0, 10.0);
    // ChosenNotes pulls the whole take, leaving no free frames, so the D4 check only runs when the
    // pulled span is shorter than 3 s.
    if (c.pulledUntil - c.pulledFrom < 3.0)
    {
        ASSERT_GT(free.size(), 100u);
        EXPECT_NEAR(medianOf(free), 6200.0, 10.0);
    }
}

// MidiOverKeyAndScale uses D major, which holds D4, so the voice stays at D4 outside the chord and
// moves to E4 only while the MIDI chord sounds.
const NoteSetCase noteSetCases[] = {
    {"HeldMidiChord", {"--midi", "chord.mid"}, 1.0, 3.0},
    {"HeldMidiChordInLongBlocks", {"--midi", "chord.mid", "--block", "4096"}, 1.0, 3.0},
    {"ChosenNotes", {"--notes", "c,E,G"}, 0.0, 4.0},
    {"MidiOverKeyAndScale", {"--midi", "chord.mid", "--key", "D", "--scale", "major"}, 1.0, 3.0},
};

INSTANTIATE_TEST_SUITE_P(Cases, RizuNoteSets, ::testing::ValuesIn(noteSetCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(RizuTool, PitchCsvHasOneRowPerFrame)
{
    for (const double rate : {44100.0, 48000.0, 22050.0})
    {
        SCOPED_TRACE(rate);
        // Two seconds plus 123 samples, so the take ends partway through a frame.
        const int length = (int) rate * 2 + 123;
        auto take = sing({{57, 0.5, 1.0}}, 2.0, rate);
        // Pads the sung buffer with silence to that length, keeping what it holds.
        take.setSize(1, length, true, true);
        writeAudio(work.getChildFile("take.wav"), take, rate, 16);
        const auto result = run({"tune", "take.wav", "-o", "out.wav", "--pitch-csv", "pitch.csv", "--force"});
        ASSERT_EQ(result.exitCode, 0) << result.err;

        std::string header;
        const auto rows = readPitchCsv(work.getChildFile("pitch.csv"), &header);
        EXPECT_EQ(header, "time_s,input_cents,output_cents,target_cents,voiced");
        // Frames are floor(rate / 150) samples: 294 at 44.1 kHz, 320 at 48 kHz, 147 at 22.05 kHz.
        // At 44.1 kHz, 88323 samples give 300 rows; the last 123 samples make no row.
        const int frameLength = (int) std::floor(rate / 150.0);
        ASSERT_EQ((int) rows.size(), length / frameLength);
        int voiced = 0;
        for (size_t i = 0; i < rows.size(); ++i)
        {
            // Each row's time is the end of its frame, (i + 1) × frameLength / rate.
            EXPECT_NEAR(rows[i].seconds, (double) (i + 1) * frameLength / rate, 1.0e-4);
            // A frame is voiced exactly when it has an input pitch.
            EXPECT_EQ(rows[i].voiced == 1, rows[i].input.has_value());
            voiced += rows[i].voiced == 1 ? 1 : 0;
            // Voiced only while the note sounds (A3, in tune: it stays A3).
            if (rows[i].voiced == 1)
            {
                EXPECT_GT(rows[i].seconds, 0.5);
                EXPECT_LT(rows[i].seconds, 1.6);
                EXPECT_EQ(*rows[i].target, 5700.0);
            }
        }
        // More than 120 voiced frames out of about 150 in the second of singing.
        EXPECT_GT(voiced, 120); // most of the second of singing
    }
}

// A tune in G major: the tonic triad leads, and F# is there, F is not.
std::vector<int> gMajorTune()
{
    // A 16-note phrase, sung three times.
    const std::vector<int> phrase{67, 71, 74, 72, 71, 69, 67, 66, 67, 62, 64, 66, 67, 74, 71, 67};
    std::vector<int> notes;
    for (int repeat = 0; repeat < 3; ++repeat)
        notes.insert(notes.end(), phrase.begin(), phrase.end());
    return notes;
}

TEST_F(RizuSungTake, TheKeyOfASungMelodyIsFound)
{
    const auto tune = gMajorTune(); // 48 notes of 0.45 s: about 21 s of singing
    writeAudio(work.getChildFile("verse.wav"), sing(melody(tune, 0.45), melodySeconds(tune.size(), 0.45), 44100.0),
               44100.0, 24);
    // Only the first 12 notes, too short for the tool to commit to a key.
    const std::vector<int> opening(tune.begin(), tune.begin() + 12); // about 5 s
    writeAudio(work.getChildFile("opening.wav"),
               sing(melody(opening, 0.45), melodySeconds(opening.size(), 0.45), 44100.0), 44100.0, 24);

    const auto key = run({"key", "verse.wav"});
    ASSERT_EQ(key.exitCode, 0) << key.err;
    // A committed key is printed exactly, followed by a newline.
    EXPECT_EQ(key.out, "G Major\n");

    const auto guess = run({"key", "opening.wav"});
    ASSERT_EQ(guess.exitCode, 0) << guess.err;
    // Too short to commit: a guess, said to be one.
    EXPECT_TRUE(std::regex_match(guess.out, std::regex(R"(^[A-G][#b]? (Major|Minor) \(best guess from [\d.]+ s of )"
                                                       R"(singing; not yet clear enough to commit\)\n$)")))
        << guess.out;

    // --find-key sets the key and scale itself, which --verbose then reports.
    const auto tuned = run({"tune", "verse.wav", "-o", "tuned.wav", "--find-key", "--verbose"});
    ASSERT_EQ(tuned.exitCode, 0) << tuned.err;
    EXPECT_TRUE(hasLine(tuned.out, "verse.wav: key G Major")) << tuned.out;
    EXPECT_TRUE(hasLine(tuned.out, "key = G")) << tuned.out;
    EXPECT_TRUE(hasLine(tuned.out, "scale = Major")) << tuned.out;
}

TEST_F(RizuSungTake, SummaryShowsTheTakeCloserAfterTuning)
{
    writeAudio(work.getChildFile("scale.wav"), sing(melody(cMajorScale, 0.4), melodySeconds(8, 0.4), 44100.0), 44100.0,
               24);
    // Snapped hard, so that the vibrato goes too.
    const auto result = run({"tune", "scale.wav", "-o", "tuned.wav", "--summary", "--key", "C", "--scale", "major",
                             "--preset", "hard robot"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto lines = linesOf(result.out);
    // Just the header and one row for the one take.
    ASSERT_EQ(lines.size(), 2u) << result.out;
    EXPECT_TRUE(std::regex_search(lines[0], std::regex("^take +notes +before median +before 95% +after median +after "
                                                       "95% +latency$")))
        << lines[0];
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        lines[1], m, std::regex(R"(^scale\.wav +(\d+) +(\d+) ct +(\d+) ct +(\d+) ct +(\d+) ct +([\d.]+) ms$)")))
        << lines[1];
    // m[1] is the note count, m[2] and m[3] the median and 95 % distances before tuning, m[4] and
    // m[5] those after, and m[6] the latency in ms.
    EXPECT_EQ(std::stoi(m[1]), 8);
    // Sung 20 to 25 cents off, with 10 cents of vibrato; tuned to within a few cents.
    EXPECT_GE(std::stoi(m[2]), 15);
    EXPECT_LE(std::stoi(m[4]), 3);
    EXPECT_LT(std::stoi(m[5]), std::stoi(m[3]));
    EXPECT_GT(std::stod(m[6]), 0.0);
    EXPECT_LT(std::stod(m[6]), 30.0);
}

//==============================================================================
// Several takes at once.

TEST_F(RizuTool, SeveralTakesGoOnPastABadOne)
{
    // a.wav is mono at 44.1 kHz and c.flac stereo at 48 kHz, each 22050 samples; b.wav is text.
    writeAudio(work.getChildFile("a.wav"), makeTone(1, 22050, 44100.0), 44100.0, 16);
    writeAudio(work.getChildFile("c.flac"), makeTone(2, 22050, 48000.0), 48000.0, 16);
    work.getChildFile("b.wav").replaceWithText("not audio\n");
    ASSERT_TRUE(work.getChildFile("out").createDirectory().wasOk());
    ASSERT_TRUE(work.getChildFile("csv").createDirectory().wasOk());

    // Folder outputs: each take keeps its base name in out/, and its pitch table goes to csv/ as
    // name.csv.
    const auto result = run({"tune", "a.wav", "b.wav", "c.flac", "-o", "out", "--pitch-csv", "csv"});
    // The bad take makes the whole run exit 1, yet the takes before and after it are still
    // written.
    EXPECT_EQ(result.exitCode, fileExit);
    expectOneErrorLine(result, "b.wav");
    for (const auto& [name, channels, rate] :
         {std::tuple{"out/a.wav", 1, 44100.0}, std::tuple{"out/c.flac", 2, 48000.0}})
    {
        const auto audio = loadAudio(work.getChildFile(name));
        ASSERT_TRUE(audio.has_value()) << name;
        EXPECT_EQ(audio->samples.getNumChannels(), channels);
        EXPECT_EQ(audio->sampleRate, rate);
        EXPECT_EQ(audio->samples.getNumSamples(), 22050);
    }
    EXPECT_TRUE(work.getChildFile("csv/a.csv").existsAsFile());
    EXPECT_TRUE(work.getChildFile("csv/c.csv").existsAsFile());
    // Only the two good takes appear in each folder; nothing is left for b.wav.
    EXPECT_EQ(work.getChildFile("out").getNumberOfChildFiles(juce::File::findFilesAndDirectories), 2);
    EXPECT_EQ(work.getChildFile("csv").getNumberOfChildFiles(juce::File::findFilesAndDirectories), 2);

    // Again: every output is there now, so every take refuses, each on its own line.
    const auto again = run({"tune", "a.wav", "c.flac", "-o", "out"});
    // Without --force, both existing outputs are refused, one stderr line each.
    EXPECT_EQ(again.exitCode, fileExit);
    EXPECT_EQ(linesOf(again.err).size(), 2u) << again.err;
    // With --force they are replaced.
    EXPECT_EQ(run({"tune", "a.wav", "c.flac", "-o", "out", "--force"}).exitCode, 0);
}

TEST_F(RizuTool, ForceReplacesAnEarlierTake)
{
    writeAudio(work.getChildFile("in.wav"), makeTone(1, 4410, 44100.0), 44100.0, 16);
    ASSERT_TRUE(work.getChildFile("out.wav").replaceWithText("an earlier take"));
    const auto result = run({"tune", "in.wav", "-o", "out.wav", "--force"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto output = loadAudio(work.getChildFile("out.wav"));
    ASSERT_TRUE(output.has_value());
    // The replaced file holds the new take's 4410 samples, not the old text.
    EXPECT_EQ(output->samples.getNumSamples(), 4410);
}

TEST_F(RizuTool, ATakeCanBeTunedAtAnotherRate)
{
    constexpr int length = 44100;
    writeAudio(work.getChildFile("in.wav"), makeTone(2, length, 44100.0), 44100.0, 24);
    for (const double rate : {22050.0, 48000.0})
    {
        SCOPED_TRACE(rate);
        // Bypassed, so the output is just the input resampled to the given rate.
        const auto result = run({"tune", "in.wav", "-o", "out.wav", "--rate", juce::String(rate).toStdString(),
                                 "--force", "--bypass", "on"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto output = loadAudio(work.getChildFile("out.wav"));
        ASSERT_TRUE(output.has_value());
        EXPECT_EQ(output->sampleRate, rate);
        // Length scales with the rate: 44100 samples become 22050 at 22.05 kHz and 48000 at 48
        // kHz.
        ASSERT_EQ(output->samples.getNumSamples(), (int) std::lround(length * rate / 44100.0));
        // Each channel keeps its tone, level and timing: the resampled input
        // matches a tone made at the new rate, sample for sample.
        const auto expected = makeTone(2, output->samples.getNumSamples(), rate);
        for (int channel = 0; channel < 2; ++channel)
        {
            // rate / 10 samples, 0.1 s, are left out at each end of the comparison.
            const int settled = (int) rate / 10; // past the 10 ms fade-in from dry
            const int span = output->samples.getNumSamples() - 2 * settled;
            double error = 0.0;
            for (int i = settled; i < settled + span; ++i)
                error = std::max(
                    error, (double) std::abs(output->samples.getSample(channel, i) - expected.getSample(channel, i)));
            // The largest sample difference over the middle must stay under 0.01.
            EXPECT_LT(error, 0.01) << "channel " << channel;
        }
    }
}

//==============================================================================

TEST_F(RizuSungTake, TheRollPictureShowsTheWholeTake)
{
    constexpr double rate = 44100.0;
    const double seconds = melodySeconds(8, 0.4);
    const int length = (int) std::lround(seconds * rate);
    writeAudio(work.getChildFile("scale.wav"), sing(melody(cMajorScale, 0.4), seconds, rate), rate, 24);
    const auto result =
        run({"tune", "scale.wav", "-o", "tuned.wav", "--roll", "roll.png", "--key", "C", "--scale", "major"});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const auto picture = juce::ImageFileFormat::loadFrom(work.getChildFile("roll.png"));
    ASSERT_TRUE(picture.isValid());
    // The picture is also copied to RIZU_PICTURES_DIR, made if absent, to be looked at.
    juce::File(RIZU_PICTURES_DIR).createDirectory();
    work.getChildFile("roll.png").copyFileTo(juce::File(RIZU_PICTURES_DIR).getChildFile("rizu-roll-scale.png"));

    // A pixel a frame after the 54-pixel note-name gutter; at least the
    // editor's 594 pixels tall, which hold the scale's octave.
    const int frames = length / (int) std::floor(rate / 150.0);
    EXPECT_EQ(picture.getWidth(), 54 + frames);
    EXPECT_GE(picture.getHeight(), 594);
    EXPECT_LE(picture.getHeight(), 1200);

    // Not blank: the corrected trace (a light grey) runs through every
    // second of the plot in which the voice sings, and rises with the scale.
    std::vector<double> traceY;
    for (int x = 54; x < picture.getWidth(); ++x)
    {
        int sum = 0, count = 0;
        // Averages the rows, from y = 26 down, of pixels brighter than 0.55; a column with none
        // gives -1.
        for (int y = 26; y < picture.getHeight(); ++y)
            if (picture.getPixelAt(x, y).getBrightness() > 0.55f)
            {
                sum += y;
                ++count;
            }
        traceY.push_back(count > 0 ? (double) sum / count : -1.0);
    }
    // traceY starts at x = 54, so index seconds × 150 is that frame's column.
    const auto yAt = [&](double atSeconds) { return traceY[(size_t) (atSeconds * 150.0)]; };
    const auto notes = melody(cMajorScale, 0.4);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        // 0.25 s into each 0.4 s note. A higher note must sit higher in the picture, which means a
        // smaller y.
        const double middle = notes[i].startSeconds + 0.25;
        ASSERT_GT(yAt(middle), 0.0) << "no trace in note " << i;
        if (i > 0)
        {
            EXPECT_LT(yAt(middle), yAt(notes[i - 1].startSeconds + 0.25)) << "note " << i << " is not higher";
        }
    }
}

TEST_F(RizuTool, ASavedPresetIsFoundByName)
{
    // voice "2" must read back as Low. The lookup below asks for "MY SLOW", so preset names must
    // match regardless of case.
    const auto data = saveUserPreset("My Slow", "speed=\"150\" humanize=\"30\" amount=\"80\" leeway=\"10\" voice=\"2\" "
                                                "formant=\"0.5\" transpose=\"3\"");
    writeAudio(work.getChildFile("in.wav"), makeTone(1, 4410, 44100.0), 44100.0, 16);
    // Set in the parent before the fork so the child inherits it; unset at once so later tests do
    // not.
    setenv("XDG_DATA_HOME", data.getFullPathName().toRawUTF8(), 1);
    const auto result = run({"tune", "in.wav", "-o", "out.wav", "--verbose", "--preset", "MY SLOW"});
    unsetenv("XDG_DATA_HOME");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const char* line : {"speed = 150 ms", "humanize = 30%", "amount = 80%", "leeway = 10%", "voice = Low",
                             "formant = +0.5 st", "transpose = +3 st"})
        EXPECT_TRUE(hasLine(result.out, line)) << "no line \"" << line << "\" in\n" << result.out;
}

//==============================================================================
// Inputs whose header promises more than the file holds.

/** Writes little-endian 32-bit values over a file's bytes. */
void patchUint32(const juce::File& file, std::initializer_list<std::pair<juce::int64, juce::uint32>> patches)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE(file.loadFileAsData(bytes));
    for (const auto& [offset, value] : patches)
    {
        // Each patch must lie wholly inside the file.
        ASSERT_LE(offset + 4, (juce::int64) bytes.getSize());
        // swapIfBigEndian stores the value little-endian on any host.
        const auto little = juce::ByteOrder::swapIfBigEndian(value);
        bytes.copyFrom(&little, (int) offset, 4);
    }
    ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
}

/** Cuts a file after its first `keep` bytes. */
void truncateTo(const juce::File& file, juce::int64 keep)
{
    ASSERT_EQ(truncate(file.getFullPathName().toRawUTF8(), (off_t) keep), 0);
}

// The RIFF chunk's size field sits right after "RIFF".
constexpr juce::int64 riffSizeOffset = 4;

/** Where a WAV file's samples start: just after the "data" chunk's id and size. */
juce::int64 wavDataStart(const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    const std::string_view text(static_cast<const char*>(bytes.getData()), bytes.getSize());
    // Searches from byte 12, past "RIFF", its size and "WAVE", for the first "data". It returns
    // the offset after that id and its 4-byte size, so the size field is at the result minus 4. No
    // match gives -1.
    const auto found = text.find("data", 12);
    return found == std::string_view::npos ? -1 : (juce::int64) found + 8;
}

TEST_F(RizuTool, AHeaderThatDeclaresGigabytesIsNotBelieved)
{
    const auto take = work.getChildFile("take.wav");
    writeAudio(take, makeTone(1, 1000, 44100.0), 44100.0, 16);
    const auto dataStart = wavDataStart(take);
    // 1000 mono 16-bit samples are 2000 bytes, so the data chunk ends the file.
    ASSERT_EQ(take.getSize(), dataStart + 2000);
    // A data size of 0xfffffff0 bytes is 2147483640 samples, 48695.77 s at 44.1 kHz. The take
    // really holds 1000 samples, 0.02 s, as the expected message says.
    patchUint32(take, {{dataStart - 4, 0xfffffff0u}});

    const auto result = finish(start({"tune", "take.wav", "-o", "out.wav"}), refusalTimeout);
    // A short file is tuned with a warning on stderr and exit 0, not refused.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "rizu: take.wav holds 0.02 s of the 48695.77 s its header declares; tuning what is "
                          "there\n");
    const auto output = loadAudio(work.getChildFile("out.wav"));
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->samples.getNumSamples(), 1000);
}

TEST_F(RizuTool, AWavCutShortIsTunedAsFarAsItGoes)
{
    const auto take = work.getChildFile("take.wav");
    writeAudio(take, makeTone(2, 88200, 44100.0), 44100.0, 24);
    // Stereo 24-bit frames are 6 bytes, so this keeps 1000 whole frames (0.02 s of the declared
    // 2.00 s) and 4 bytes of the next.
    truncateTo(take, wavDataStart(take) + 1000 * 6 + 4); // 1000 whole frames and part of one

    // Both commands must warn; the pattern lets each name its own activity.
    for (const auto& command : {std::vector<std::string>{"tune", "take.wav", "-o", "out.wav"},
                                std::vector<std::string>{"notes", "take.wav", "-o", "out.mid"}})
    {
        SCOPED_TRACE(command[0]);
        const auto result = finish(start(command), refusalTimeout);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(std::regex_match(result.err, std::regex(R"(^rizu: take\.wav holds 0\.02 s of the 2\.00 s its )"
                                                            R"(header declares; [a-z ]+ what is there\n$)")))
            << result.err;
    }
    // out.wav comes from the tune run and must hold exactly the 1000 whole frames.
    const auto output = loadAudio(work.getChildFile("out.wav"));
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->samples.getNumSamples(), 1000);
}

TEST_F(RizuTool, AStreamingWavIsReadToItsRealEnd)
{
    // Recorders write the largest sizes there are while they record and
    // fix them at the end; a file copied meanwhile keeps them.
    const auto take = work.getChildFile("take.wav");
    const auto tone = makeTone(1, 30000, 44100.0);
    writeAudio(take, tone, 44100.0, 16);
    // Both the RIFF size and the data size set to their largest value.
    patchUint32(take, {{riffSizeOffset, 0xffffffffu}, {wavDataStart(take) - 4, 0xffffffffu}});

    const auto result = finish(start({"tune", "take.wav", "-o", "out.wav", "--bypass", "on"}), refusalTimeout);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Sizes at their largest value draw no warning, unlike a header with some other made-up
    // length.
    EXPECT_EQ(result.err, ""); // nothing wrong with it
    const auto output = loadAudio(work.getChildFile("out.wav"));
    ASSERT_TRUE(output.has_value());
    ASSERT_EQ(output->samples.getNumSamples(), 30000);
    // Every 997th sample must equal the input within 1e-3.
    for (int i = 0; i < 30000; i += 997)
        ASSERT_NEAR(output->samples.getSample(0, i), tone.getSample(0, i), 1.0e-3f) << "sample " << i;
}

TEST_F(RizuTool, AFlacCutShortIsTunedAsFarAsItGoes)
{
    const auto take = work.getChildFile("take.flac");
    writeAudio(take, makeTone(1, 20 * 44100, 44100.0), 44100.0, 16);
    // Over 60000 bytes, so cutting at 30000 loses at least half the file.
    ASSERT_GT(take.getSize(), 60000);
    truncateTo(take, 30000);

    const auto result = finish(start({"tune", "take.flac", "-o", "out.wav", "--bypass", "on"}), refusalTimeout);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(result.err, m,
                                 std::regex(R"(^rizu: take\.flac holds ([\d.]+) s of the 20\.00 s its )"
                                            R"(header declares; tuning what is there\n$)")))
        << result.err;
    const auto output = loadAudio(work.getChildFile("out.wav"));
    ASSERT_TRUE(output.has_value());
    const int length = output->samples.getNumSamples();
    EXPECT_GT(length, 0);
    EXPECT_LT(length, 20 * 44100 / 2);
    // The seconds in the message must match the output's length within 6 ms.
    EXPECT_NEAR(length / 44100.0, std::stod(m[1]), 0.006);
    // What is kept is the take, not padding: the tone runs to the end.
    EXPECT_GT(rmsDb(output->samples.getReadPointer(0, length - 4410), 4410), -10.0);
}

//==============================================================================

TEST_F(RizuTool, TheLongestBlockWorksWithoutSideFiles)
{
    // Without a frame log, a block longer than the roll holds at 8 kHz is fine.
    writeAudio(work.getChildFile("a8k.wav"), makeTone(1, 16000, 8000.0), 8000.0, 16);
    writeAudio(work.getChildFile("b.wav"), makeTone(2, 70000, 44100.0), 44100.0, 16);
    ASSERT_TRUE(work.getChildFile("out").createDirectory().wasOk());
    // --block 65536 with no frame log succeeds, unlike BlockTooLongForTheFrameLog, which adds
    // --summary.
    const auto result = run({"tune", "a8k.wav", "b.wav", "-o", "out", "--block", "65536"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    for (const auto& [name, length] : {std::pair{"out/a8k.wav", 16000}, std::pair{"out/b.wav", 70000}})
    {
        const auto audio = loadAudio(work.getChildFile(name));
        ASSERT_TRUE(audio.has_value()) << name;
        EXPECT_EQ(audio->samples.getNumSamples(), length) << name;
    }
}

TEST_F(RizuTool, AWriteFailureNamesItsCause)
{
    // A file-size limit makes the disk refuse as a full one would, with the
    // system's own reason, here "File too large".
    writeAudio(work.getChildFile("in.wav"), makeTone(2, 441000, 44100.0), 44100.0, 16);
    // The earlier take must survive the failed write.
    ASSERT_TRUE(work.getChildFile("out.wav").replaceWithText("an earlier take"));
    const auto before = snapshot(work);
    const auto result = finish(start({"tune", "in.wav", "-o", "out.wav", "--force"},
                                     [] {
                                         // Limits files the child writes to 64 KiB; the output,
                                         // 441000 stereo frames at 24 bits, is about 2.6 MB.
                                         // Ignoring SIGXFSZ makes the oversized write fail with
                                         // EFBIG instead of killing the process.
                                         const rlimit limit{65536, 65536};
                                         setrlimit(RLIMIT_FSIZE, &limit);
                                         signal(SIGXFSZ, SIG_IGN);
                                     }),
                               refusalTimeout);
    EXPECT_EQ(result.exitCode, fileExit);
    // The message must carry the system's own text for EFBIG.
    expectOneErrorLine(result, "cannot write out.wav: " + std::string(std::strerror(EFBIG)));
    // Nothing is left behind: no partial output, and out.wav unchanged.
    EXPECT_EQ(snapshot(work), before);
}

TEST_F(RizuTool, APresetNameBothKindsCarryIsTheFactorysUnlessSaidOtherwise)
{
    // A user preset sharing the factory preset's name, with formant -1 where the factory one gives
    // -3 st.
    const auto data = saveUserPreset("Deep", "speed=\"150\" humanize=\"30\" amount=\"80\" leeway=\"10\" voice=\"2\" "
                                             "formant=\"-1\" transpose=\"0\"");
    writeAudio(work.getChildFile("in.wav"), makeTone(1, 4410, 44100.0), 44100.0, 16);
    setenv("XDG_DATA_HOME", data.getFullPathName().toRawUTF8(), 1);
    const auto plain = run({"tune", "in.wav", "-o", "a.wav", "--verbose", "--preset", "deep"});
    const auto mine = run({"tune", "in.wav", "-o", "b.wav", "--verbose", "--preset", "user:deep"});
    const auto factory = run({"tune", "in.wav", "-o", "c.wav", "--verbose", "--preset", "factory:Deep"});
    unsetenv("XDG_DATA_HOME");

    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    // A plain name picks the factory preset and warns how to reach the user's one.
    EXPECT_EQ(plain.err, "rizu: --preset 'deep' is the factory preset; for your own preset of that name give "
                         "--preset 'user:Deep'\n");
    EXPECT_TRUE(hasLine(plain.out, "formant = -3 st")) << plain.out;
    ASSERT_EQ(mine.exitCode, 0) << mine.err;
    EXPECT_EQ(mine.err, "");
    EXPECT_TRUE(hasLine(mine.out, "formant = -1 st")) << mine.out;
    EXPECT_TRUE(hasLine(mine.out, "speed = 150 ms")) << mine.out;
    ASSERT_EQ(factory.exitCode, 0) << factory.err;
    EXPECT_EQ(factory.err, "");
    EXPECT_TRUE(hasLine(factory.out, "formant = -3 st")) << factory.out;
}

//==============================================================================
// Several takes at once: the same files and the same report as one by one.

TEST_F(RizuSungTake, TakesTunedInParallelMatchASerialRunByteForByte)
{
    // Four 4-note tunes; the third take is written as FLAC.
    const std::vector<std::vector<int>> tunes{{60, 62, 64, 65}, {67, 65, 64, 62}, {57, 60, 64, 69}, {64, 64, 62, 60}};
    std::vector<std::string> inputs;
    for (size_t i = 0; i < tunes.size(); ++i)
    {
        const auto name = "take" + std::to_string(i) + (i == 2 ? ".flac" : ".wav");
        writeAudio(work.getChildFile(name), sing(melody(tunes[i], 0.4), melodySeconds(4, 0.4), 44100.0), 44100.0, 24);
        inputs.push_back(name);
    }
    work.getChildFile("broken.wav").replaceWithText("not audio\n");
    // The broken take goes second, so the failure falls among good takes.
    inputs.insert(inputs.begin() + 1, "broken.wav");

    std::map<std::string, RunResult> runs;
    // The serial and parallel runs write into folders of their own and are then compared.
    for (const std::string jobs : {"1", "3"})
    {
        const auto folder = "out" + jobs;
        for (const auto* kind : {"", "-mid", "-csv", "-png"})
            ASSERT_TRUE(work.getChildFile(folder + kind).createDirectory().wasOk());
        std::vector<std::string> args{"tune"};
        args.insert(args.end(), inputs.begin(), inputs.end());
        args.insert(args.end(), {"-o", folder, "--midi-out", folder + "-mid", "--pitch-csv", folder + "-csv", "--roll",
                                 folder + "-png", "--summary", "--key", "C", "--scale", "major", "-j", jobs});
        runs[jobs] = run(args);
    }
    EXPECT_EQ(runs["1"].exitCode, fileExit);
    EXPECT_EQ(runs["3"].exitCode, fileExit);
    // Wraps the parallel run's stderr in a RunResult with empty stdout, so only its error line is
    // checked.
    expectOneErrorLine({fileExit, "", runs["3"].err}, "broken.wav");
    // Same stderr and stdout as the serial run: the report does not depend on the job count.
    EXPECT_EQ(runs["3"].err, runs["1"].err);
    EXPECT_EQ(runs["3"].out, runs["1"].out);
    // The summary header plus one line per good take.
    EXPECT_EQ(linesOf(runs["3"].out).size(), tunes.size() + 1) << runs["3"].out;

    int compared = 0;
    for (const auto* kind : {"", "-mid", "-csv", "-png"})
    {
        const auto serial = snapshot(work.getChildFile(std::string("out1") + kind));
        // Four files per kind, one per good take, and identical snapshots in both runs.
        EXPECT_EQ(serial.size(), tunes.size()) << kind;
        EXPECT_EQ(snapshot(work.getChildFile(std::string("out3") + kind)), serial) << kind;
        compared += (int) serial.size();
    }
    // Four kinds of output times four takes.
    EXPECT_EQ(compared, 16);
}

//==============================================================================
// Signals: exit 130 promptly, one line naming the take, nothing left behind.

struct InterruptCase
{
    const char* name;
    int signal;
    std::vector<std::string> args;
};

void PrintTo(const InterruptCase& c, std::ostream* out)
{
    *out << c.name;
}

class RizuInterrupts : public RizuTool, public ::testing::WithParamInterface<InterruptCase>
{};

TEST_P(RizuInterrupts, EndPromptlyAndLeaveNoFileBehind)
{
    // Long enough, at one sample per block, to be caught mid-render.
    const auto& c = GetParam();
    // Two 60 s takes at 48 kHz; at one sample per block, they are still rendering when the signal
    // comes.
    writeAudio(work.getChildFile("long.wav"), makeTone(2, 48000 * 60, 48000.0), 48000.0, 16);
    writeAudio(work.getChildFile("long2.wav"), makeTone(1, 48000 * 60, 48000.0), 48000.0, 16);
    ASSERT_TRUE(work.getChildFile("out").createDirectory().wasOk());
    ASSERT_TRUE(work.getChildFile("out.wav").replaceWithText("an earlier take"));
    const auto before = snapshot(work);

    const pid_t pid = start(c.args);
    // Let it get going: reading, opening its outputs, rendering.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // The signal arrives 700 ms after the start; signalled marks that moment for the promptness
    // check.
    kill(pid, c.signal);
    const auto signalled = std::chrono::steady_clock::now();

    // The run must end within 3 s of the signal, though finish waits up to 20 s before giving up.
    const auto result = finish(pid, std::chrono::seconds(20));
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(3));
    EXPECT_EQ(result.exitCode, interruptedExit);
    // Every take here has a name beginning with "long", so the message must name the take it was
    // on.
    expectOneErrorLine(result, "interrupted while working on long");
    EXPECT_EQ(snapshot(work), before);
}

// SIGINT and SIGTERM, during tuning with and without side files, in parallel, while finding a key,
// and during rizu notes and rizu key.
const InterruptCase interruptCases[] = {
    {"CtrlCWhileTuning", SIGINT, {"tune", "long.wav", "-o", "out.wav", "--block", "1", "--force"}},
    {"TermWhileTuningWithSideFiles",
     SIGTERM,
     {"tune", "long.wav", "-o", "out.wav", "--block", "1", "--force", "--pitch-csv", "p.csv", "--roll", "r.png"}},
    {"TermWhileTuningInParallel", SIGTERM, {"tune", "long.wav", "long2.wav", "-o", "out", "--block", "1", "-j", "2"}},
    {"CtrlCWhileFindingTheKey", SIGINT, {"tune", "long.wav", "-o", "out.wav", "--find-key", "--block", "1", "-f"}},
    {"TermWhileFindingNotes", SIGTERM, {"notes", "long.wav", "-o", "n.mid", "--block", "1"}},
    {"CtrlCWhileFindingAKey", SIGINT, {"key", "long.wav", "--block", "1"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, RizuInterrupts, ::testing::ValuesIn(interruptCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace
