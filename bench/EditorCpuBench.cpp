// What the open window costs the message thread: the real editor in a window
// on the display (run under xvfb-run), its 60 Hz refresh running, for 10 s
// with no audio and 10 s while a synthetic voice sings through the processor
// in real time on a thread of its own, each with the settings sheet closed
// and open, and 10 s of a melody that keeps inside the view (sheet closed). Prints the message thread's CPU in percent of one core, from its
// own CPU clock, and the display server's over the same time when its process
// can be found. A measurement, not a test: it checks nothing.
//
//     xvfb-run -a rizu_editor_cpu_bench [seconds per phase, default 10]
//
// On a shared machine those times vary by a fifth from run to run. For a count
// that does not, --ticks N runs N refresh ticks of the window while the voice
// sings, the records made in step on the message thread and each tick's
// repainted areas painted into an image as the window would paint them, all
// inside paintTicks(); count its instructions with callgrind:
//
//     valgrind --tool=callgrind --collect-atstart=no
//         --toggle-collect='*paintTicks*' rizu_editor_cpu_bench --ticks 600
//
// (one command line; add --melody for the melody).

#include "editor/LiveEditor.h"
#include "support/ProcessorHarness.h"
#include "support/RepaintedAreas.h"
#include "support/SyntheticVoice.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <ctime>
#include <thread>
#include <vector>

#include <unistd.h>

namespace juce
{
// JUCE's own message pump on Linux; it has no header of its own.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using namespace rizu;

int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

/** CPU seconds a process used so far (user and system), from /proc; -1 when unknown. */
/** A file of /proc: its size reads as 0, so it is read to its end. */
juce::String readProcFile(const juce::String& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A command line separates its words with zero bytes.
    std::replace(text.begin(), text.end(), '\0', ' ');
    return juce::String(text);
}

double processCpuSeconds(int pid)
{
    if (pid <= 0)
        return -1.0;
    const auto stat = readProcFile("/proc/" + juce::String(pid) + "/stat");
    const auto afterName = stat.fromLastOccurrenceOf(")", false, false);
    juce::StringArray fields;
    fields.addTokens(afterName, " ", "");
    fields.removeEmptyStrings();
    // Fields 14 and 15 of the line; the name (field 2) is cut off, the state is field 3.
    if (fields.size() < 13)
        return -1.0;
    return (fields[11].getDoubleValue() + fields[12].getDoubleValue()) / (double) sysconf(_SC_CLK_TCK);
}

/** The display server: the Xvfb process whose command line names our display. */
int displayServerPid()
{
    const juce::String display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    for (const auto& entry : juce::RangedDirectoryIterator(juce::File("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto name = entry.getFile().getFileName();
        if (! name.containsOnly("0123456789"))
            continue;
        const auto cmdline = readProcFile(entry.getFile().getChildFile("cmdline").getFullPathName());
        if (cmdline.upToFirstOccurrenceOf(" ", false, false).endsWith("Xvfb") && cmdline.contains(display + " "))
            return name.getIntValue();
    }
    return -1;
}

/** One refresh tick and the paint of what it marked, as the window's own
    repaint does it: each area cleared, then the editor painted within them. */
__attribute__((noinline)) void paintTicks(LiveEditor& editor, test::RepaintedAreas& log, juce::Image& window)
{
    editor.tick(1.0 / 60.0);
    auto areas = log.whole ? juce::RectangleList<int>(editor.getLocalBounds()) : log.areas;
    log.areas.clear();
    log.whole = false;
    if (areas.isEmpty())
        return;
    for (const auto& area : areas)
        window.clear(area);
    juce::Graphics g(window);
    g.reduceClipRegion(areas);
    editor.paintEntireComponent(g, true);
}

/** The mid voice singing a melody of held notes inside a fifth: after its
    first note the view has no reason to move, as with most sung lines; the
    standard phrase, with its octave leap and its span of 20 semitones, keeps
    the view moving most of the time. */
test::VoiceRecipe melodyPhrase(double rate)
{
    auto recipe = test::standardPhrase(test::VoiceType::mid, rate);
    using Kind = test::ContourSegment::Kind;
    recipe.contour = {
        { Kind::silence, 200, 0, 0 },  { Kind::hold, 300, 196.0, 0 }, { Kind::vibrato, 400, 196.0, 0 },
        { Kind::slide, 120, 196.0, 220.0 }, { Kind::hold, 500, 220.0, 0 }, { Kind::silence, 100, 0, 0 },
        { Kind::hold, 350, 246.9, 0 }, { Kind::vibrato, 450, 246.9, 0 }, { Kind::slide, 100, 246.9, 261.6 },
        { Kind::vibrato, 600, 261.6, 0 }, { Kind::silence, 150, 0, 0 }, { Kind::hold, 300, 293.7, 0 },
        { Kind::slide, 150, 293.7, 246.9 }, { Kind::vibrato, 500, 246.9, 0 }, { Kind::silence, 200, 0, 0 },
    };
    return recipe;
}

/** --ticks: the editor off screen, ticked and painted count times while the
    voice sings 800 samples a tick. */
int countTicks(int count, bool melody)
{
    juce::ScopedJuceInitialiser_GUI gui;
    constexpr double rate = 48000.0;
    constexpr int samplesPerTick = 800;
    test::ProcessorHarness harness(1, rate, samplesPerTick);
    harness.set("key", 0.0f);
    harness.set("scale", 1.0f);
    const auto phrase = test::renderVoice(melody ? melodyPhrase(rate) : test::standardPhrase(test::VoiceType::mid, rate));
    const auto& voice = phrase.signal;

    LiveEditor editor(harness.processor);
    editor.setOpaque(true);
    editor.setVisible(true); // a hidden component marks nothing
    auto* log = new test::RepaintedAreas; // owned by the editor
    editor.setCachedComponentImage(log);
    juce::Image window(juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    for (int t = 0; t < count; ++t)
    {
        harness.block([&](int, long i) { return voice[(size_t) (i % (long) voice.size())]; });
        harness.midi.clear();
        paintTicks(editor, *log, window);
    }
    editor.setCachedComponentImage(nullptr);
    std::printf("%d ticks painted\n", count);
    return 0;
}

struct Phase
{
    const char* name;
    bool singing;
    bool sheetOpen;
    bool melody = false;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::string(argv[1]) == "--ticks")
    {
        XInitThreads();
        return countTicks(std::atoi(argv[2]), argc > 3 && std::string(argv[3]) == "--melody");
    }
    const double phaseSeconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const auto config = juce::File::createTempFile("rizu-bench-config");
    config.createDirectory();
    setenv("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);

    XInitThreads();
    XSetErrorHandler(ignoreXError);
    if (std::getenv("DISPLAY") == nullptr)
    {
        std::fprintf(stderr, "needs a display: run under xvfb-run -a\n");
        return 1;
    }
    juce::ScopedJuceInitialiser_GUI gui;

    constexpr double rate = 48000.0;
    constexpr int block = 256;
    test::ProcessorHarness harness(1, rate, block);
    harness.set("key", 0.0f);
    harness.set("scale", 1.0f);
    const auto phrase = test::renderVoice(test::standardPhrase(test::VoiceType::mid, rate));
    const auto melody = test::renderVoice(melodyPhrase(rate));
    std::atomic<const std::vector<float>*> sung { &phrase.signal };

    auto editor = std::make_unique<LiveEditor>(harness.processor);
    editor->setOpaque(true);
    editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    editor->setTopLeftPosition(20, 20);
    editor->setVisible(true);

    // The audio thread: blocks in step with the clock, as a sound card would ask for them.
    std::atomic<bool> singing { false }, stop { false };
    std::thread audio([&]
                      {
                          auto next = std::chrono::steady_clock::now();
                          const auto blockTime = std::chrono::microseconds((long) (1e6 * block / rate));
                          while (! stop.load())
                          {
                              next += blockTime;
                              std::this_thread::sleep_until(next);
                              if (! singing.load())
                                  continue;
                              const auto& voice = *sung.load();
                              harness.block([&](int, long i) { return voice[(size_t) (i % (long) voice.size())]; });
                              harness.midi.clear();
                          }
                      });

    const auto run = [](double seconds)
    {
        const double end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
        // Waits for the next event or message, as a host's message loop does.
        while (juce::Time::getMillisecondCounterHiRes() < end)
            juce::dispatchNextMessageOnSystemQueue(false);
    };

    run(1.0); // the window comes up and settles
    const int server = displayServerPid();

    const Phase phases[] = {
        { "idle, sheet closed", false, false },
        { "idle, sheet open", false, true },
        { "singing, sheet closed", true, false },
        { "singing, sheet open", true, true },
        { "melody, sheet closed", true, false, true },
    };
    std::printf("%-24s %14s %14s\n", "phase", "message thread", "display server");
    for (const auto& phase : phases)
    {
        sung.store(phase.melody ? &melody.signal : &phrase.signal);
        singing.store(phase.singing);
        if (phase.sheetOpen)
            editor->openSettings();
        else
            editor->closeSettings();
        run(1.0); // past the repaint of the change itself

        const double start = juce::Time::getMillisecondCounterHiRes();
        const double cpu0 = threadCpuSeconds();
        const double server0 = processCpuSeconds(server);
        run(phaseSeconds);
        const double wall = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        const double cpu = (threadCpuSeconds() - cpu0) / wall * 100.0;
        const double server1 = processCpuSeconds(server);
        if (server0 >= 0.0 && server1 >= 0.0)
            std::printf("%-24s %13.2f%% %13.2f%%\n", phase.name, cpu, (server1 - server0) / wall * 100.0);
        else
            std::printf("%-24s %13.2f%% %14s\n", phase.name, cpu, "-");
        std::fflush(stdout);
    }

    stop.store(true);
    audio.join();
    editor.reset();
    config.deleteRecursively();
    return 0;
}
