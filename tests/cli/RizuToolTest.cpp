// The rizu tool as a user meets it: the built binary, run in a scratch
// folder on real audio files, judged by its exit code, what it prints and
// the files it leaves behind.

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <map>
#include <optional>
#include <regex>
#include <string_view>
#include <thread>

namespace {

const juce::File rizuBinary{RIZU_CLI_BINARY};

constexpr int usageExit = 2;
constexpr int fileExit = 1;
constexpr int interruptedExit = 130;
constexpr auto runTimeout = std::chrono::seconds(120);

// Low and in tune (A2, E3), one per channel, so that a corrector leaves
// them as they are and a swapped or dropped channel shows.
constexpr double channelHz[2] = {110.0, 164.81};
constexpr float toneLevel = 0.5f;

// The processor may delay the voice by a few milliseconds; the output must
// match the input at some delay in this range.
constexpr int maxDelaySamples = 64;

struct RunResult
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool hasLine(const std::string& text, const std::string& wanted)
{
    const auto lines = linesOf(text);
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

std::unique_ptr<juce::AudioFormat> formatFor(const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();
    if (extension == ".flac")
        return std::make_unique<juce::FlacAudioFormat>();
    if (extension == ".aif" || extension == ".aiff")
        return std::make_unique<juce::AiffAudioFormat>();
    return std::make_unique<juce::WavAudioFormat>();
}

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

struct LoadedAudio
{
    juce::String formatName;
    double sampleRate = 0.0;
    int bits = 0;
    juce::AudioBuffer<float> samples;
};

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

Alignment bestAlignment(const float* out, const float* in, int numSamples)
{
    Alignment best;
    for (int delay = 0; delay <= maxDelaySamples; ++delay)
        if (const double r = correlationAt(out, in, numSamples, delay); r > best.correlation)
            best = {delay, r};
    return best;
}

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
    std::map<juce::String, juce::String> entries;
    for (const auto& entry :
         folder.findChildFiles(juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
    {
        const auto name = entry.getRelativePathFrom(folder);
        if (entry.isSymbolicLink())
            entries[name] = "link to " + entry.getLinkedTarget().getFullPathName();
        else if (entry.isDirectory())
            entries[name] = "folder";
        else
        {
            juce::MemoryBlock content;
            entry.loadFileAsData(content);
            const std::string_view bytes(static_cast<const char*>(content.getData()), content.getSize());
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
    void SetUp() override
    {
        ASSERT_TRUE(rizuBinary.existsAsFile()) << "missing " << rizuBinary.getFullPathName();
        // Made in one step: the cases run in parallel processes.
        auto pattern = juce::File::getSpecialLocation(juce::File::tempDirectory)
                           .getChildFile("rizu-cli-test-XXXXXX")
                           .getFullPathName()
                           .toStdString();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = juce::File(pattern);
        work = root.getChildFile("work");
        ASSERT_TRUE(work.createDirectory().wasOk());
    }

    void TearDown() override
    {
        for (const auto& folder : root.findChildFiles(juce::File::findDirectories, true))
            chmod(folder.getFullPathName().toRawUTF8(), 0755);
        root.deleteRecursively();
    }

    pid_t start(const std::vector<std::string>& args) const
    {
        const auto outPath = root.getChildFile("stdout.txt").getFullPathName().toStdString();
        const auto errPath = root.getChildFile("stderr.txt").getFullPathName().toStdString();
        const auto workPath = work.getFullPathName().toStdString();
        const auto binary = rizuBinary.getFullPathName().toStdString();
        std::vector<char*> argv{const_cast<char*>(binary.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);

        const pid_t pid = fork();
        if (pid == 0)
        {
            const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0 || chdir(workPath.c_str()) != 0)
                _exit(126);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            execv(binary.c_str(), argv.data());
            _exit(127);
        }
        return pid;
    }

    RunResult finish(pid_t pid) const
    {
        RunResult result;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + runTimeout;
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
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.out = root.getChildFile("stdout.txt").loadFileAsString().toStdString();
        result.err = root.getChildFile("stderr.txt").loadFileAsString().toStdString();
        return result;
    }

    RunResult run(const std::vector<std::string>& args) const { return finish(start(args)); }

    juce::File root;
    juce::File work;
};

void expectOneErrorLine(const RunResult& result, const std::string& fragment)
{
    const auto lines = linesOf(result.err);
    ASSERT_EQ(lines.size(), 1u) << "stderr:\n" << result.err;
    EXPECT_EQ(lines[0].rfind("rizu: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(fragment), std::string::npos) << lines[0];
    EXPECT_EQ(result.out, "");
}

//==============================================================================
// Errors: one line, the right exit code, and the folder exactly as it was.

struct ErrorCase
{
    const char* name;
    std::vector<std::string> args; // "{work}" stands for the work folder's absolute path
    int exitCode;
    const char* fragment; // part of the stderr line
    bool needsReadOnlyFolder = false;
};

// Test names, not bytes, when gtest prints a case.
void PrintTo(const ErrorCase& errorCase, std::ostream* out)
{
    *out << errorCase.name;
}

const ErrorCase errorCases[] = {
    {"MissingInput", {"tune", "nope.wav", "-o", "out.wav"}, fileExit, "nope.wav"},
    {"InputNotAudio", {"tune", "notes.txt", "-o", "out.wav"}, fileExit, "notes.txt"},
    {"InputIsAFolder", {"tune", "sub", "-o", "out.wav"}, fileExit, "sub"},
    {"ThreeChannelInput", {"tune", "three.wav", "-o", "out.wav"}, fileExit, "3 channels"},
    {"UnknownOption", {"tune", "in.wav", "-o", "out.wav", "--colour", "red"}, usageExit, "--colour"},
    {"UnknownSubcommand", {"retune", "in.wav"}, usageExit, "retune"},
    {"ExtraArgument", {"tune", "in.wav", "-o", "out.wav", "more.wav"}, usageExit, "more.wav"},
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
    {"OutputIsAFolder", {"tune", "in.wav", "-o", "folder.wav"}, fileExit, "folder.wav"},
    {"OutputFolderReadOnly", {"tune", "in.wav", "-o", "locked/out.wav"}, fileExit, "locked", true},
    {"OutputExtension", {"tune", "in.wav", "-o", "out.mp3"}, usageExit, "out.mp3"},
    {"OutputWithoutExtension", {"tune", "in.wav", "-o", "out"}, usageExit, "cannot write out:"},
    {"DemoFolderMissing", {"tune", "--demo", "-o", "missing"}, fileExit, "missing"},
    {"DemoFolderIsAFile", {"tune", "--demo", "-o", "notes.txt"}, fileExit, "notes.txt"},
};

class RizuToolErrors : public RizuTool, public ::testing::WithParamInterface<std::tuple<ErrorCase, bool>>
{
protected:
    void SetUp() override
    {
        RizuTool::SetUp();
        writeAudio(work.getChildFile("in.wav"), makeTone(1, 4410, 44100.0), 44100.0, 16);
        writeAudio(work.getChildFile("three.wav"), makeTone(3, 4410, 44100.0), 44100.0, 16);
        work.getChildFile("notes.txt").replaceWithText("not audio\n");
        work.getChildFile("sub").createDirectory();
        work.getChildFile("folder.wav").createDirectory();
        work.getChildFile("locked").createDirectory();
        chmod(work.getChildFile("locked").getFullPathName().toRawUTF8(), 0555);
        ASSERT_TRUE(work.getChildFile("in.wav").createSymbolicLink(work.getChildFile("link.wav"), false));
    }
};

TEST_P(RizuToolErrors, FailsWithOneLineAndTouchesNoFile)
{
    const auto& [errorCase, outputExists] = GetParam();
    if (errorCase.needsReadOnlyFolder && access(work.getChildFile("locked").getFullPathName().toRawUTF8(), W_OK) == 0)
    {
        GTEST_SKIP() << "a read-only folder is writable for this user (root)";
    }
    if (outputExists)
    {
        ASSERT_TRUE(work.getChildFile("out.wav").replaceWithText("an earlier take"));
    }

    std::vector<std::string> args;
    for (const auto& a : errorCase.args)
        args.push_back(juce::String(a).replace("{work}", work.getFullPathName()).toStdString());

    const auto before = snapshot(work);
    const auto result = run(args);
    EXPECT_EQ(result.exitCode, errorCase.exitCode);
    expectOneErrorLine(result, errorCase.fragment);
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
    const auto result = run({});
    EXPECT_EQ(result.exitCode, usageExit);
    EXPECT_NE(result.err.find("Usage: rizu"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("tune"), std::string::npos) << result.err;
}

TEST_F(RizuTool, HelpListsTheSubcommand)
{
    const auto result = run({"--help"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.out.find("tune"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "");
}

TEST_F(RizuTool, TuneHelpListsEveryOption)
{
    const auto result = run({"tune", "--help"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    for (const char* option : {"--output", "--demo", "--block", "--key", "--scale", "--speed", "--humanize", "--amount",
                               "--voice", "--transpose", "--leeway", "--formant", "--bypass"})
        EXPECT_NE(result.out.find(option), std::string::npos) << option << " missing from\n" << result.out;
}

//==============================================================================
// Settings: what the processor reports after the tool set them.

struct SettingsCase
{
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> expectedLines;
};

void PrintTo(const SettingsCase& settingsCase, std::ostream* out)
{
    *out << settingsCase.name;
}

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
    {"RangeEnds",
     {"--speed", "400", "--humanize", "0", "--transpose", "+12", "--formant", "-12"},
     {"speed = 400 ms", "humanize = 0%", "transpose = +12 st", "formant = -12 st"}},
};

class RizuToolSettings : public RizuTool, public ::testing::WithParamInterface<SettingsCase>
{};

TEST_P(RizuToolSettings, ReachTheProcessor)
{
    writeAudio(work.getChildFile("in.wav"), makeTone(1, 4410, 44100.0), 44100.0, 16);
    std::vector<std::string> args{"tune", "in.wav", "-o", "out.wav", "--verbose"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());

    const auto result = run(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const auto& line : GetParam().expectedLines)
        EXPECT_TRUE(hasLine(result.out, line)) << "no line \"" << line << "\" in\n" << result.out;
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
    EXPECT_EQ(output->bits, 24);
    ASSERT_EQ(output->samples.getNumChannels(), c.numChannels);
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
                ASSERT_NEAR(outSamples[i], inSamples[i], 1.0e-4f) << "sample " << i;
            }
            continue;
        }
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
    ASSERT_TRUE(work.getChildFile("out.wav").replaceWithText("an earlier take"));
    const auto before = snapshot(work);

    const pid_t pid = start({"tune", "long.wav", "-o", "out.wav", "--block", "1"});
    // The temporary file is created before rendering starts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (work.findChildFiles(juce::File::findFiles, false, "out_temp*").isEmpty() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(pid, SIGINT);

    const auto result = finish(pid);
    EXPECT_EQ(result.exitCode, interruptedExit);
    expectOneErrorLine(result, "interrupted");
    EXPECT_EQ(snapshot(work), before);
}

//==============================================================================

TEST_F(RizuTool, DemoWritesBothTakesAndATable)
{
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
        for (const auto* take : {&*dry, &*tuned})
        {
            EXPECT_EQ(take->sampleRate, 44100.0);
            EXPECT_EQ(take->samples.getNumChannels(), 1);
            EXPECT_GE(take->samples.getNumSamples(), 4 * 44100);
            EXPECT_LE(take->samples.getNumSamples(), 6 * 44100);
        }
        ASSERT_EQ(tuned->samples.getNumSamples(), dry->samples.getNumSamples());
        const int length = dry->samples.getNumSamples();
        EXPECT_NEAR(rmsDb(tuned->samples.getReadPointer(0), length), rmsDb(dry->samples.getReadPointer(0), length),
                    3.0);

        // The notes of the dry take, found by level alone: sound between silences.
        int notesHeard = 0;
        bool sounding = false;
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
        const std::vector<std::string> cMajor{"C", "D", "E", "F", "G", "A", "B"};
        int rows = 0;
        int offNotes = 0;
        for (const auto& line : linesOf(result.out))
        {
            std::smatch m;
            if (!std::regex_match(line, m, row))
                continue;
            ++rows;
            const auto name = m[1].str();
            EXPECT_NE(std::find(cMajor.begin(), cMajor.end(), name.substr(0, name.size() - 1)), cMajor.end()) << line;
            // Held off by less than half a semitone, so nearest to its own note.
            EXPECT_EQ(m[2].str(), name) << line;
            EXPECT_EQ(m[4].str(), name) << line;
            const int dryCents = std::stoi(m[3].str());
            offNotes += std::abs(dryCents) >= 20 && std::abs(dryCents) <= 40 ? 1 : 0;
        }
        EXPECT_EQ(rows, notesHeard) << result.out;
        EXPECT_GE(rows, 3) << result.out;
        EXPECT_GE(offNotes, 1) << "no note held 20 to 40 cents off:\n" << result.out;
    }
}

} // namespace
