#include "editor/LiveEditor.h"
#include "look/SpeedStops.h"
#include "support/Pictures.h"
#include "support/PresetFolders.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace juce
{
// JUCE's own message pump on Linux; it has no header of its own.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

// From the X server side of the editor pictures (Xlib's names clash with JUCE's).
bool displayAvailable();
bool focusWindow(unsigned long window);

namespace rizu
{

/** The editor's children and display values, as a test looks at them. */
struct LiveEditorInspector
{
    explicit LiveEditorInspector(LiveEditor& e) : editor(e) {}

    juce::TextButton& speedButton(int i) { return editor.speedButtons[(size_t) i]; }
    juce::TextButton& voiceButton(int i)
    {
        juce::TextButton* buttons[] = { &editor.highButton, &editor.midButton, &editor.lowButton };
        return *buttons[i];
    }
    juce::TextButton& bypassButton() { return editor.bypassButton; }
    juce::TextButton& scaleButton() { return editor.scaleButton; }
    juce::TextButton& findKeyButton() { return editor.findKeyButton; }
    juce::TextButton& presetButton() { return editor.presetButton; }
    juce::TextEditor& presetNameField() { return editor.presetNameField; }
    SettingsSheet& sheet() { return *editor.settingsSheet; }
    settingsui::Gear& gear() { return editor.gear; }
    TuneRing& speedRing() { return *editor.speedRing; }
    Keyboard& keyboard() { return editor.keyboard; }
    const juce::Drawable* wordmark() const { return editor.wordmark.get(); }

    /** A press on a component, as the desktop's mouse listeners hear it. */
    void clickAt(juce::Component& target)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::MouseEvent press(source, {}, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                     &target, &target, juce::Time::getCurrentTime(), {},
                                     juce::Time::getCurrentTime(), 1, false);
        editor.clickOutsideField.mouseDown(press);
    }

    float lampLevel() const { return editor.lampLevel; }
    float sungCents() const { return editor.sungCents; }
    float outCents() const { return editor.outCents; }
    const juce::String& latencyReading() const { return editor.latencyReading; }
    const juce::String& noteNameText() const { return editor.noteNameText; }
    bool voicePresent() const { return editor.voicePresent; }

    LiveEditor& editor;
};

namespace
{
const juce::String arrow { juce::CharPointer_UTF8("  \xe2\x96\xbe") };

/** Writes one analysis frame's record the way the block driver does: the
    record, then its slot with release, then the count. */
void pushRecord(LiveProcessor& p, float inputCents, float outputCents, float noteCents)
{
    const int slot = (p.rollWriteIndex.load() + 1) % LiveProcessor::rollLength;
    p.rollHistory[(size_t) slot] = { inputCents, outputCents, noteCents };
    p.rollWriteIndex.store(slot, std::memory_order_release);
    p.rollWriteCount.fetch_add(1, std::memory_order_release);
}

using test::setValue;
using test::valueOf;

constexpr double tickSeconds = 1.0 / 60.0;

/** Delivers what is waiting on the message queue: the name field hands its
    Return and Escape keys on as messages. */
void pumpMessages()
{
    for (int i = 0; i < 100 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

/** Delivers messages for a while, as the message loop of a host would. */
void pumpFor(double milliseconds)
{
    const double start = juce::Time::getMillisecondCounterHiRes();
    while (juce::Time::getMillisecondCounterHiRes() - start < milliseconds)
        if (! juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(2);
}

/** The brightest green level in a box of a picture: the text drawn there at its full colour. */
int brightestIn(const juce::Image& image, juce::Rectangle<int> box)
{
    int brightest = 0;
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
            brightest = juce::jmax(brightest, (int) image.getPixelAt(x, y).getGreen());
    return brightest;
}

const juce::Rectangle<int> statusBox { 218, 17, 160, 16 };

class LiveEditorTest : public ::testing::Test
{
protected:
    void ticks(int count, double dt = tickSeconds)
    {
        for (int i = 0; i < count; ++i)
            editor.tick(dt);
    }

    /** Ticks at 60 Hz while a frame record arrives every 1/150 s, as at 48 kHz. */
    void sing(double seconds, float inputCents, float outputCents, float noteCents)
    {
        const int frames = (int) std::lround(seconds * 150.0);
        for (int f = 0; f < frames; ++f)
        {
            pushRecord(processor, inputCents, outputCents, noteCents);
            if (f % 5 == 4) // 150 frames a second against 60 ticks: 2.5 frames a tick
                editor.tick(tickSeconds * 2.0);
        }
    }

    juce::Image picture(const juce::String& name) { return pictures::paintAndSave(editor, name); }

    test::ProcessorHarness harness; // prepared at 48 kHz: 150 frames a second
    LiveProcessor& processor = harness.processor;
    LiveEditor editor { processor };
    LiveEditorInspector look { editor };
};

TEST_F(LiveEditorTest, TheProcessorKnowsWhileAnEditorIsOpen)
{
    auto other = std::make_unique<LiveProcessor>();
    EXPECT_FALSE(other->editorOpen.load());
    auto window = std::make_unique<LiveEditor>(*other);
    EXPECT_TRUE(other->editorOpen.load());
    EXPECT_EQ(window->getWidth(), 940);
    EXPECT_EQ(window->getHeight(), 644);
    window.reset();
    EXPECT_FALSE(other->editorOpen.load());
}

TEST_F(LiveEditorTest, ButtonsShowNoStateTextUntilTheFirstTick)
{
    EXPECT_TRUE(look.presetButton().getButtonText().isEmpty());
    EXPECT_TRUE(look.scaleButton().getButtonText().isEmpty());
    EXPECT_EQ(look.latencyReading(), juce::String(juce::CharPointer_UTF8("\xe2\x80\x93")));

    editor.tick(tickSeconds);
    EXPECT_EQ(look.presetButton().getButtonText(), "Natural Lead" + arrow);
    EXPECT_EQ(look.scaleButton().getButtonText(), "Chromatic" + arrow);
    EXPECT_EQ(look.findKeyButton().getButtonText(), "Find key");
    EXPECT_EQ(look.latencyReading(), "0.0 ms");
}

TEST_F(LiveEditorTest, ThePresetNameIsMarkedOnceAValueMovesAwayFromIt)
{
    setValue(processor, "formant", 0.3f);
    editor.tick(tickSeconds);
    EXPECT_EQ(look.presetButton().getButtonText(), "Natural Lead*" + arrow);
    setValue(processor, "formant", 0.0f);
    editor.tick(tickSeconds);
    EXPECT_EQ(look.presetButton().getButtonText(), "Natural Lead" + arrow);
}

TEST_F(LiveEditorTest, TheLatencyReadingSmoothsFromZeroAndIsRewrittenEveryFewTenthsOfASecond)
{
    processor.latencyMs.store(3.24f);
    editor.tick(tickSeconds);
    EXPECT_EQ(look.latencyReading(), "0.1 ms"); // the smoothing starts from 0

    std::vector<juce::String> readings { look.latencyReading() };
    for (int i = 0; i < 130; ++i)
    {
        editor.tick(tickSeconds);
        if (look.latencyReading() != readings.back())
            readings.push_back(look.latencyReading());
    }
    EXPECT_EQ(look.latencyReading(), "3.2 ms");
    // Rewritten every 25 ticks, so five or six readings in 2.2 s, never one per tick.
    EXPECT_GE(readings.size(), 5u);
    EXPECT_LE(readings.size(), 6u);
}

TEST_F(LiveEditorTest, ALongPauseBetweenTicksCountsAsATenthOfASecond)
{
    EXPECT_DOUBLE_EQ(editor.timeStep(100.0), 1.0 / 60.0); // the first tick
    EXPECT_NEAR(editor.timeStep(100.02), 0.02, 1e-9);
    EXPECT_DOUBLE_EQ(editor.timeStep(105.0), 0.1);
    EXPECT_DOUBLE_EQ(editor.timeStep(105.0), 0.001);
}

struct SpeedLamp
{
    float speed;
    float humanize;
    int lit; // -1 for none
};

class SpeedButtonLamps : public LiveEditorTest, public ::testing::WithParamInterface<SpeedLamp>
{
};

TEST_P(SpeedButtonLamps, AtMostTheStopOfBothValuesIsLit)
{
    setValue(processor, "speed", GetParam().speed);
    setValue(processor, "humanize", GetParam().humanize);
    editor.tick(tickSeconds);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(look.speedButton(i).getToggleState(), i == GetParam().lit) << speedStops[(size_t) i].label;
}

INSTANTIATE_TEST_SUITE_P(Stops, SpeedButtonLamps,
                         ::testing::Values(SpeedLamp { 40.0f, 15.0f, 2 }, SpeedLamp { 40.0f, 20.0f, -1 },
                                           SpeedLamp { 10.0f, 1.0f, -1 }, SpeedLamp { 10.0f, 0.0f, 1 },
                                           SpeedLamp { 0.0f, 0.0f, 0 }, SpeedLamp { 120.0f, 50.0f, 3 },
                                           SpeedLamp { 121.0f, 50.0f, -1 }));

/** Records every gesture and value change of the parameters it listens to, in order. */
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    GestureLog(LiveProcessor& p, std::initializer_list<const char*> ids)
    {
        for (auto* id : ids)
        {
            auto* parameter = p.parameters.getParameter(id);
            parameter->addListener(this);
            watched.emplace_back(parameter, id);
        }
    }
    ~GestureLog() override
    {
        for (auto& [parameter, id] : watched)
            parameter->removeListener(this);
    }
    std::string name(int index) const
    {
        for (auto& [parameter, id] : watched)
            if (parameter->getParameterIndex() == index)
                return id;
        return "?";
    }
    void parameterValueChanged(int index, float) override { events.push_back(name(index) + " set"); }
    void parameterGestureChanged(int index, bool starting) override
    {
        events.push_back(name(index) + (starting ? " begin" : " end"));
    }

    std::vector<std::pair<juce::RangedAudioParameter*, std::string>> watched;
    std::vector<std::string> events;
};

TEST_F(LiveEditorTest, ASpeedButtonSetsSpeedThenHumanizeAsTwoGestures)
{
    setValue(processor, "speed", 200.0f);
    setValue(processor, "humanize", 80.0f);
    GestureLog log(processor, { "speed", "humanize", "voice" });

    look.speedButton(2).onClick();

    const std::vector<std::string> expected { "speed begin",    "speed set",    "speed end",
                                              "humanize begin", "humanize set", "humanize end" };
    EXPECT_EQ(log.events, expected);
    EXPECT_FLOAT_EQ(valueOf(processor, "speed"), 40.0f);
    EXPECT_FLOAT_EQ(valueOf(processor, "humanize"), 15.0f);
    EXPECT_FALSE(look.speedButton(2).getToggleState()); // only the tick lights it
    editor.tick(tickSeconds);
    EXPECT_TRUE(look.speedButton(2).getToggleState());
}

TEST_F(LiveEditorTest, AVoiceButtonSetsOnlyTheVoice)
{
    GestureLog log(processor, { "speed", "humanize", "voice" });
    look.voiceButton(2).onClick();
    const std::vector<std::string> expected { "voice begin", "voice set", "voice end" };
    EXPECT_EQ(log.events, expected);
    EXPECT_EQ((int) valueOf(processor, "voice"), 2);

    editor.tick(tickSeconds);
    EXPECT_FALSE(look.voiceButton(0).getToggleState());
    EXPECT_FALSE(look.voiceButton(1).getToggleState());
    EXPECT_TRUE(look.voiceButton(2).getToggleState());
}

TEST_F(LiveEditorTest, BypassTogglesTheParameterAndItsLamp)
{
    look.bypassButton().onClick();
    editor.tick(tickSeconds);
    EXPECT_TRUE(processor.bypassParameter->get());
    EXPECT_TRUE(look.bypassButton().getToggleState());
    look.bypassButton().onClick();
    editor.tick(tickSeconds);
    EXPECT_FALSE(processor.bypassParameter->get());
    EXPECT_FALSE(look.bypassButton().getToggleState());
}

struct ScaleText
{
    int key;
    int scale;
    const char* text;
};

class ScaleButtonText : public LiveEditorTest, public ::testing::WithParamInterface<ScaleText>
{
};

TEST_P(ScaleButtonText, SpellsTheKeyAsTheKeyDemands)
{
    setValue(processor, "key", (float) GetParam().key);
    setValue(processor, "scale", (float) GetParam().scale);
    editor.tick(tickSeconds);
    EXPECT_EQ(look.scaleButton().getButtonText(), GetParam().text + arrow);
}

INSTANTIATE_TEST_SUITE_P(Keys, ScaleButtonText,
                         ::testing::Values(ScaleText { 3, 1, "Eb major" }, ScaleText { 1, 1, "Db major" },
                                           ScaleText { 6, 1, "F# major" }, ScaleText { 9, 2, "A minor" },
                                           ScaleText { 0, 2, "C minor" }, ScaleText { 5, 0, "Chromatic" }));

TEST_F(LiveEditorTest, HeldMidiNotesOutrankTheCustomSetOnTheScaleButton)
{
    processor.customNoteMask.store(0b000010010001);
    processor.midiNoteMask = 0b000000010001;
    editor.tick(tickSeconds);
    EXPECT_EQ(look.scaleButton().getButtonText(), "MIDI notes" + arrow);
    processor.midiNoteMask = -1;
    editor.tick(tickSeconds);
    EXPECT_EQ(look.scaleButton().getButtonText(), "Your notes" + arrow);
}

TEST_F(LiveEditorTest, FindKeyShowsListeningThenTheCandidateThenCommits)
{
    look.findKeyButton().onClick();
    harness.run([](int, long) { return 0.0f; }, 640); // the block driver takes the restart
    editor.tick(tickSeconds);
    EXPECT_EQ(look.findKeyButton().getButtonText(), juce::String(juce::CharPointer_UTF8("Listening\xe2\x80\xa6")));

    // Eight seconds sung in G major: the finder's weights follow the major
    // profile turned to G, so G major is the clear candidate.
    const float majorProfile[] = { 6.35f, 2.23f, 3.48f, 2.33f, 4.38f, 4.09f, 2.52f, 5.19f, 2.39f, 3.66f, 2.29f, 2.88f };
    for (int step = 0; step < 12; ++step)
        processor.keyFinderWeights[(size_t) ((7 + step) % 12)].store(majorProfile[step]);
    processor.keyFinderSeconds.store(8.0f);
    editor.tick(tickSeconds);
    EXPECT_EQ(look.findKeyButton().getButtonText(), "G major?");

    auto listening = picture("editor-key-finder");
    // The progress bar under the button: 8 s of 40 fill a fifth of its width.
    const auto bar = look.findKeyButton().getBounds();
    const int barY = bar.getBottom() + 4;
    EXPECT_EQ(pictures::argbAt(listening, bar.getX() + 5, barY), 0xffd2cab8u);
    EXPECT_EQ(pictures::argbAt(listening, bar.getX() + bar.getWidth() / 2, barY), 0xff2b2b2bu);

    processor.keyFinderSeconds.store(40.0f);
    editor.tick(tickSeconds);
    EXPECT_EQ(look.findKeyButton().getButtonText(), "Find key");
    EXPECT_EQ((int) valueOf(processor, "key"), 7);
    EXPECT_EQ((int) valueOf(processor, "scale"), 1);
    EXPECT_EQ(look.scaleButton().getButtonText(), "G major" + arrow);

    auto committed = picture("editor-key-committed");
    EXPECT_EQ(pictures::argbAt(committed, bar.getX() + 5, barY), 0xff181818u);
}

TEST_F(LiveEditorTest, WithNoVoiceTheLampIsGreyAndTheStatusWaits)
{
    editor.tick(tickSeconds);
    EXPECT_FALSE(look.voicePresent());
    EXPECT_FALSE(look.speedRing().voicePresent);
    EXPECT_FLOAT_EQ(look.lampLevel(), 0.0f);

    auto image = picture("editor-waiting");
    EXPECT_EQ(pictures::argbAt(image, 208, 25), 0xff3a3a3au); // the lamp's centre
    EXPECT_EQ(pictures::argbAt(image, 200, 25), 0xff181818u); // no glow around it
    // The status text in its faint grey: antialiased strokes come close to 0x66, never above.
    EXPECT_LE(brightestIn(image, statusBox), 0x66);
    EXPECT_GE(brightestIn(image, statusBox), 0x58);
}

TEST_F(LiveEditorTest, AVoiceLightsTheLampAndNamesItsNote)
{
    sing(1.0, 6880.0f, 6898.0f, 6900.0f); // an A held 20 cents flat, pulled up
    EXPECT_TRUE(look.voicePresent());
    EXPECT_GT(look.lampLevel(), 0.99f);
    EXPECT_EQ(look.noteNameText(), "A4");
    EXPECT_NEAR(look.sungCents(), -20.0f, 0.01f);
    EXPECT_NEAR(look.outCents(), -2.0f, 0.01f);
    EXPECT_EQ(look.keyboard().sungPitchClass, 9);
    EXPECT_EQ(look.speedRing().noteName, "A4");
    EXPECT_TRUE(look.speedRing().voicePresent);
    EXPECT_NEAR(look.speedRing().level, look.lampLevel(), 1e-6f);

    auto image = picture("editor-hearing");
    const auto lit = juce::Colour(0xff3a3a3a).interpolatedWith(juce::Colour(0xffef4b50), look.lampLevel());
    EXPECT_EQ(pictures::argbAt(image, 208, 25), lit.getARGB());
    EXPECT_LE(brightestIn(image, statusBox), 0xc8);
    EXPECT_GE(brightestIn(image, statusBox), 0xb8);
}

TEST_F(LiveEditorTest, ANewNoteMovesTheDistancesAtOnce)
{
    sing(0.5, 6880.0f, 6898.0f, 6900.0f);
    ASSERT_NEAR(look.sungCents(), -20.0f, 0.01f);
    // A B sung 30 cents sharp: from the first tick that sees it, no glide from the A's distances.
    for (int i = 0; i < 40 && look.noteNameText() != "B4"; ++i)
    {
        for (int f = 0; f < 3; ++f)
            pushRecord(processor, 7130.0f, 7105.0f, 7100.0f);
        editor.tick(0.02);
    }
    ASSERT_EQ(look.noteNameText(), "B4");
    EXPECT_FLOAT_EQ(look.sungCents(), 30.0f);
    EXPECT_FLOAT_EQ(look.outCents(), 5.0f);
}

TEST_F(LiveEditorTest, AVoiceThatStopsIsHeldAQuarterSecondThenTheLampFades)
{
    sing(1.0, 6880.0f, 6898.0f, 6900.0f);
    // Silence from here on; the view runs a few frames behind, so let it reach the gap.
    double silentFor = 0.0;
    while (look.voicePresent() && silentFor < 1.0)
    {
        for (int i = 0; i < 3; ++i)
            pushRecord(processor, 0.0f, 0.0f, 0.0f);
        editor.tick(0.02);
        silentFor += 0.02;
    }
    ASSERT_FALSE(look.voicePresent());
    // Six frames of lag (0.04 s) plus the quarter-second hold, to within a tick or two.
    EXPECT_GT(silentFor, 0.25);
    EXPECT_LT(silentFor, 0.36);
    EXPECT_EQ(look.keyboard().sungPitchClass, -1);

    // The lamp falls from 1 with a 0.12 s time constant: below half after 0.084 s.
    const float start = look.lampLevel();
    editor.tick(0.05);
    EXPECT_NEAR(look.lampLevel(), start * std::exp(-0.05f / 0.12f), 1e-4f);
    EXPECT_GT(look.lampLevel(), 0.5f);
    editor.tick(0.05);
    EXPECT_LT(look.lampLevel(), 0.5f);
}

/** Stands in for the editor's cached image to hear which areas a tick marks
    for repainting; a child's repaint arrives here in the editor's coordinates. */
struct RepaintLog : juce::CachedComponentImage
{
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++wholeEditor;
        return false;
    }
    bool invalidate(const juce::Rectangle<int>& area) override
    {
        areas.push_back(area);
        return false;
    }
    void releaseResources() override {}

    std::vector<juce::Rectangle<int>> takeAreas()
    {
        auto taken = std::move(areas);
        areas.clear();
        return taken;
    }

    std::vector<juce::Rectangle<int>> areas;
    int wholeEditor = 0;
};

bool sameAreas(std::vector<juce::Rectangle<int>> a, std::vector<juce::Rectangle<int>> b)
{
    const auto order = [](const juce::Rectangle<int>& l, const juce::Rectangle<int>& r)
    {
        return std::make_tuple(l.getX(), l.getY(), l.getWidth(), l.getHeight())
               < std::make_tuple(r.getX(), r.getY(), r.getWidth(), r.getHeight());
    };
    std::sort(a.begin(), a.end(), order);
    std::sort(b.begin(), b.end(), order);
    return a == b;
}

// The regions of the window a tick may repaint, in the editor's coordinates.
const juce::Rectangle<int> rollArea { 0, 50, 640, 594 };
const juce::Rectangle<int> keyboardArea { 660, 540, 260, 70 };
// What a scroll alone changes: the plot left of the now line, with the now
// line's dots; not the note names, the time strip or the side still to come.
const juce::Rectangle<int> rollScrollArea { 54, 76, 497, 568 };
const juce::Rectangle<int> ringArea { 650, 58, 280, 252 };
const juce::Rectangle<int> lampArea { 199, 16, 18, 18 };        // the lamp with its glow
const juce::Rectangle<int> statusTextArea { 218, 17, 160, 16 }; // "Hearing a voice"
const juce::Rectangle<int> keyFinderStrip { 816, 494, 104, 44 }; // the bar around the Find key button
const juce::Rectangle<int> latencyLine { 640, 616, 300, 28 };
const juce::Rectangle<int> scaleButtonArea { 660, 502, 148, 28 };

/** The editor on the way to the screen, with a log of every area marked for
    repainting, ticked until nothing moves any more. */
class LiveEditorRepaints : public LiveEditorTest
{
protected:
    void SetUp() override
    {
        editor.setVisible(true); // a hidden editor passes no repaint on
        editor.setCachedComponentImage(log);
        // The first ticks write the texts, the latency and the lamp once.
        ticks(60);
        log->takeAreas();
        log->wholeEditor = 0;
    }

    void TearDown() override { editor.setCachedComponentImage(nullptr); }

    /** The distinct areas marked during count ticks. */
    std::vector<juce::Rectangle<int>> areasOver(int count)
    {
        std::vector<juce::Rectangle<int>> distinct;
        for (int i = 0; i < count; ++i)
        {
            editor.tick(tickSeconds);
            for (const auto& area : log->takeAreas())
                if (std::find(distinct.begin(), distinct.end(), area) == distinct.end())
                    distinct.push_back(area);
        }
        return distinct;
    }

    /** The distinct areas marked while frames records of one sung pitch come
        in, two ticks after every fifth. */
    std::vector<juce::Rectangle<int>> areasWhileSinging(int frames, float inputCents, float outputCents, float noteCents)
    {
        std::vector<juce::Rectangle<int>> distinct;
        for (int f = 0; f < frames; ++f)
        {
            pushRecord(processor, inputCents, outputCents, noteCents);
            if (f % 5 == 4)
                for (const auto& area : areasOver(2))
                    if (std::find(distinct.begin(), distinct.end(), area) == distinct.end())
                        distinct.push_back(area);
        }
        return distinct;
    }

    RepaintLog* log = new RepaintLog; // owned by the editor once installed
};

TEST_F(LiveEditorRepaints, NothingIsRepaintedWhileNothingChanges)
{
    EXPECT_TRUE(areasOver(180).empty());
    EXPECT_EQ(log->wholeEditor, 0);
}

TEST_F(LiveEditorRepaints, ASilentFrameScrollsOnlyTheRollsSecondLines)
{
    // No trace in view: only the second lines move, each in a narrow column
    // of the plot left of the now line.
    pushRecord(processor, 0.0f, 0.0f, 0.0f);
    const auto areas = areasOver(30);
    ASSERT_FALSE(areas.empty());
    for (const auto& area : areas)
    {
        EXPECT_TRUE(rollScrollArea.contains(area)) << area.toString();
        EXPECT_LE(area.getWidth(), 8) << area.toString();
        EXPECT_EQ(area.getHeight(), rollScrollArea.getHeight()) << area.toString();
    }
}

TEST_F(LiveEditorRepaints, ACustomSetRepaintsTheKeyboardTheLanesAndTheScaleButton)
{
    processor.customNoteMask.store(0b101);
    EXPECT_TRUE(sameAreas(areasOver(30), { rollArea, keyboardArea, scaleButtonArea }));
}

TEST_F(LiveEditorRepaints, TheLatencyLineOnlyWhenItsDigitsChange)
{
    processor.latencyMs.store(3.24f);
    EXPECT_TRUE(sameAreas(areasOver(30), { latencyLine }));
    // Smoothed to 3.2 ms after a few seconds; from then on it stays.
    ticks(600);
    log->takeAreas();
    EXPECT_TRUE(areasOver(60).empty());
}

TEST_F(LiveEditorRepaints, TheKeyFinderStripWhileItListensAndOnceAfter)
{
    processor.startKeyFinder();
    EXPECT_TRUE(sameAreas(areasOver(10), { keyFinderStrip, { 816, 502, 104, 28 } }));
    processor.keyFinderActive.store(false);
    const auto after = areasOver(10);
    EXPECT_NE(std::find(after.begin(), after.end(), keyFinderStrip), after.end());
    EXPECT_TRUE(areasOver(30).empty());
}

TEST_F(LiveEditorRepaints, AVoiceMovesTheRollTheRingTheKeyboardAndTheLamp)
{
    const auto distinct = areasWhileSinging(150, 6880.0f, 6895.0f, 6900.0f);
    // The ring, the keyboard, the lamp and the status text whole; between the
    // glow's steps, perhaps the ring's middle alone. Of the roll: everything
    // below the time strip as the view re-centres, and parts of it in between
    // (the traces' bands, the second lines, the dots, the lit note's name);
    // never the time strip.
    const juce::Rectangle<int> belowTimeStrip { 0, 76, 640, 568 };
    const auto ringMiddle = look.speedRing().liveArea() + look.speedRing().getPosition();
    for (const auto& whole : { ringArea, keyboardArea, lampArea, statusTextArea, belowTimeStrip })
        EXPECT_NE(std::find(distinct.begin(), distinct.end(), whole), distinct.end()) << whole.toString();
    int parts = 0;
    for (const auto& area : distinct)
    {
        if (area == ringArea || area == ringMiddle || area == keyboardArea || area == lampArea
            || area == statusTextArea || area == belowTimeStrip)
            continue;
        EXPECT_TRUE(belowTimeStrip.contains(area)) << area.toString();
        ++parts;
    }
    EXPECT_GT(parts, 0);
}

// The lamp brightens and dims as a voice comes and goes, and the status text
// changes as it crosses half way: every pixel of the header that changes on a
// tick lies in an area marked on that tick. (A level that moved by less than
// a visible step is not repainted: a fresh picture may differ there by a
// level.)
TEST_F(LiveEditorRepaints, TheHeaderChangesOnlyWhereItIsMarked)
{
    const auto header = [this]
    {
        juce::Image image(juce::Image::ARGB, editor.getWidth(), 50, true);
        juce::Graphics g(image);
        editor.paintEntireComponent(g, true);
        return image;
    };
    auto before = header();
    int ticksThatChanged = 0;
    for (int t = 0; t < 120; ++t)
    {
        const bool singing = t < 60;
        for (int n = 0; n < ((t % 2) == 0 ? 2 : 3); ++n)
            pushRecord(processor, singing ? 6880.0f : 0.0f, singing ? 6895.0f : 0.0f, singing ? 6900.0f : 0.0f);
        editor.tick(tickSeconds);
        const auto marked = log->takeAreas();
        const auto after = header();
        int changed = 0, missed = 0;
        for (int y = 0; y < after.getHeight(); ++y)
            for (int x = 0; x < after.getWidth(); ++x)
            {
                const auto a = before.getPixelAt(x, y), b = after.getPixelAt(x, y);
                const int difference = std::max({ std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                                                  std::abs(a.getBlue() - b.getBlue()) });
                if (difference <= 1)
                    continue;
                ++changed;
                if (std::none_of(marked.begin(), marked.end(), [x, y](const auto& area) { return area.contains(x, y); }))
                    ++missed;
            }
        EXPECT_EQ(missed, 0) << "tick " << t;
        ticksThatChanged += changed > 0 ? 1 : 0;
        before = after;
    }
    EXPECT_GT(ticksThatChanged, 10);
}

TEST_F(LiveEditorRepaints, AHeldVoiceThatDriftsRepaintsOnlyTheRingsMiddle)
{
    // Held until the lamp and the glow have settled. The glow's last step
    // may wait for the next change of the distances to be shown: a first
    // glide brings it.
    sing(2.0, 6880.0f, 6895.0f, 6900.0f);
    sing(0.5, 6890.0f, 6898.0f, 6900.0f);
    log->takeAreas();

    // The same note, sung sharper: the distances glide to their new values.
    auto& ring = look.speedRing();
    const auto middle = ring.liveArea() + ring.getPosition();
    ASSERT_TRUE(ringArea.contains(middle));
    ASSERT_NE(middle, ringArea);
    const auto distinct = areasWhileSinging(100, 6912.0f, 6902.0f, 6900.0f);
    EXPECT_NE(std::find(distinct.begin(), distinct.end(), middle), distinct.end());
    for (const auto& area : distinct)
    {
        if (area.intersects(ringArea))
        {
            EXPECT_EQ(area, middle) << area.toString();
        }
    }
}

TEST_F(LiveEditorRepaints, NothingUnderTheOpenSheet)
{
    editor.openSettings();
    log->takeAreas();
    log->wholeEditor = 0;

    // A voice sings and the latency moves: only the sheet's own readout is redrawn.
    processor.latencyMs.store(5.0f);
    std::vector<juce::Rectangle<int>> distinct;
    for (int f = 0; f < 300; ++f)
    {
        pushRecord(processor, 6880.0f, 6895.0f, 6900.0f);
        if (f % 5 == 4)
            for (const auto& area : areasOver(2))
                if (std::find(distinct.begin(), distinct.end(), area) == distinct.end())
                    distinct.push_back(area);
    }
    const auto readout = editor.getLocalArea(&look.sheet().delayReadout, look.sheet().delayReadout.getLocalBounds());
    EXPECT_TRUE(sameAreas(distinct, { readout }));
    EXPECT_EQ(log->wholeEditor, 0);

    // Closing the sheet repaints what lay under it.
    editor.closeSettings();
    const auto closing = log->takeAreas();
    EXPECT_NE(std::find(closing.begin(), closing.end(), editor.getLocalBounds()), closing.end());
}

TEST_F(LiveEditorTest, TheWindowSizeScalesTheWholeLayoutAndEveryNewWindowOpensAtIt)
{
    EXPECT_FLOAT_EQ(editor.windowScale(), 1.0f);
    EXPECT_TRUE(editor.getTransform().isIdentity());

    // Chosen in the Display section: the layout keeps its own coordinates,
    // the window around it is drawn half as large again.
    editor.openSettings();
    auto& sizes = look.sheet().windowSize;
    ASSERT_TRUE(sizes.onChoose != nullptr);
    sizes.onChoose(3); // 150 %
    EXPECT_FLOAT_EQ(editor.windowScale(), 1.5f);
    EXPECT_EQ(editor.getLocalBounds(), juce::Rectangle<int>(0, 0, 940, 644));
    EXPECT_EQ(editor.getTransform(), juce::AffineTransform::scale(1.5f));
    EXPECT_EQ(sizes.chosen, 3);

    {
        LiveEditor next(processor);
        EXPECT_FLOAT_EQ(next.windowScale(), 1.5f);
        EXPECT_EQ(next.getTransform(), juce::AffineTransform::scale(1.5f));
        // The host's own scale comes on top of the user's.
        next.setScaleFactor(2.0f);
        EXPECT_EQ(next.getTransform(), juce::AffineTransform::scale(3.0f));
        EXPECT_FLOAT_EQ(next.windowScale(), 1.5f);
        // A size dragged to in between is no offered one: no segment is lit.
        next.setWindowScale(1.1f, false);
        EXPECT_EQ(next.getTransform(), juce::AffineTransform::scale(2.2f));
    }

    // Not remembered: the next window still opens at 150 %.
    editor.setWindowScale(0.8f, false);
    EXPECT_FLOAT_EQ(LiveEditor(processor).windowScale(), 1.5f);
    editor.setWindowScale(1.0f, true);
    EXPECT_FLOAT_EQ(LiveEditor(processor).windowScale(), 1.0f);
}

struct DragCase
{
    const char* name;
    float scaleAtPress;
    juce::Point<float> moved;
    float expected;
};

void PrintTo(const DragCase& c, std::ostream* os)
{
    *os << c.name;
}

class ScaleGripDrag : public ::testing::TestWithParam<DragCase>
{
};

TEST_P(ScaleGripDrag, KeepsTheProportionsAndFollowsTheLongerDirection)
{
    const auto& c = GetParam();
    const juce::Rectangle<float> window(100.0f, 50.0f, 940.0f * c.scaleAtPress, 644.0f * c.scaleAtPress);
    EXPECT_NEAR(ScaleGrip::draggedScale(c.scaleAtPress, window, c.moved), c.expected, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(
    Drags, ScaleGripDrag,
    ::testing::Values(DragCase { "right", 1.0f, { 470.0f, 0.0f }, 1.5f },
                      DragCase { "down", 1.0f, { 0.0f, 322.0f }, 1.5f },
                      DragCase { "furtherDown", 1.0f, { 94.0f, 322.0f }, 1.5f },
                      DragCase { "leftAtTwice", 2.0f, { -940.0f, 0.0f }, 1.0f },
                      DragCase { "upAndLeft", 1.5f, { -141.0f, -193.2f }, 1.2f },
                      DragCase { "pastTheOrigin", 1.0f, { -2000.0f, -2000.0f }, 1.0f / 940.0f }),
    [](const ::testing::TestParamInfo<DragCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(LiveEditorTest, CommandCommaTogglesTheSheetAndEscapeOnlyClosesIt)
{
    const juce::KeyPress commandComma(',', juce::ModifierKeys::commandModifier, ',');
    const juce::KeyPress escape(juce::KeyPress::escapeKey);

    EXPECT_FALSE(editor.keyPressed(escape)); // nothing to close
    EXPECT_FALSE(editor.keyPressed(juce::KeyPress('a', {}, 'a')));
    EXPECT_FALSE(editor.keyPressed(juce::KeyPress(',', {}, ',')));

    EXPECT_TRUE(editor.keyPressed(commandComma));
    EXPECT_TRUE(look.sheet().isVisible());
    EXPECT_TRUE(look.gear().open);
    EXPECT_EQ(look.sheet().getBounds(), editor.getLocalBounds());

    EXPECT_FALSE(editor.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE(look.sheet().isVisible());
    EXPECT_TRUE(editor.keyPressed(escape));
    EXPECT_FALSE(look.sheet().isVisible());
    EXPECT_FALSE(look.gear().open);

    EXPECT_TRUE(editor.keyPressed(commandComma));
    EXPECT_TRUE(editor.keyPressed(
        juce::KeyPress(',', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, ',')));
    EXPECT_FALSE(look.sheet().isVisible());
}

TEST_F(LiveEditorTest, TheGearAndTheSheetsOwnCloseAgree)
{
    look.gear().onClick();
    EXPECT_TRUE(look.sheet().isVisible());
    look.sheet().onClose();
    EXPECT_FALSE(look.sheet().isVisible());
    EXPECT_FALSE(look.gear().open);
    look.gear().onClick();
    look.gear().onClick();
    EXPECT_FALSE(look.sheet().isVisible());
}

TEST_F(LiveEditorTest, TheOpenSheetFollowsTheLatencyReading)
{
    processor.latencyMs.store(3.24f);
    editor.openSettings();
    for (int i = 0; i < 130; ++i)
        editor.tick(tickSeconds);
    EXPECT_EQ(look.sheet().delayReadout.text, "3.2 ms");
    picture("editor-settings");
}

std::vector<std::tuple<int, juce::String, bool, bool>> itemsOf(const juce::PopupMenu& menu)
{
    std::vector<std::tuple<int, juce::String, bool, bool>> items;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.itemID != 0)
            items.emplace_back(item.itemID, item.text, item.isEnabled, item.isTicked);
    }
    return items;
}

TEST_F(LiveEditorTest, TheScaleMenuListsEveryKeyAndTicksTheOneInForce)
{
    setValue(processor, "key", 3.0f);
    setValue(processor, "scale", 1.0f);
    const auto items = itemsOf(editor.buildScaleMenu());
    ASSERT_EQ(items.size(), 25u); // Chromatic and twelve keys of each mode
    EXPECT_EQ(items[0], std::make_tuple(1, juce::String("Chromatic"), true, false));
    EXPECT_EQ(items[2], std::make_tuple(101, juce::String("C# major"), true, false));
    EXPECT_EQ(items[4], std::make_tuple(103, juce::String("Eb major"), true, true));
    EXPECT_EQ(items[13], std::make_tuple(200, juce::String("C minor"), true, false));
    EXPECT_EQ(items[24], std::make_tuple(211, juce::String("B minor"), true, false));
    for (const auto& [id, text, enabled, ticked] : items)
        EXPECT_EQ(ticked, id == 103) << text;
}

TEST_F(LiveEditorTest, TheScaleMenuShowsTheCustomSetWhileThereIsOne)
{
    processor.customNoteMask.store(0b000010010001);
    const auto items = itemsOf(editor.buildScaleMenu());
    ASSERT_EQ(items.size(), 26u);
    EXPECT_EQ(items[1], std::make_tuple(2, juce::String("Your notes (picked on the keys)"), false, true));
    for (const auto& [id, text, enabled, ticked] : items)
        EXPECT_EQ(ticked, id == 2) << text;

    editor.scaleMenuChosen(2); // the custom set's own item does nothing
    EXPECT_EQ(processor.customNoteMask.load(), 0b000010010001);
}

TEST_F(LiveEditorTest, ChromaticKeepsTheKeyAndAKeyReplacesTheCustomSet)
{
    setValue(processor, "key", 5.0f);
    setValue(processor, "scale", 1.0f);
    processor.customNoteMask.store(0b000010010001);

    editor.scaleMenuChosen(1);
    EXPECT_EQ((int) valueOf(processor, "scale"), 0);
    EXPECT_EQ((int) valueOf(processor, "key"), 5);
    EXPECT_EQ(processor.customNoteMask.load(), -1);

    processor.customNoteMask.store(0b000010010001);
    editor.scaleMenuChosen(210); // Bb minor
    EXPECT_EQ((int) valueOf(processor, "scale"), 2);
    EXPECT_EQ((int) valueOf(processor, "key"), 10);
    EXPECT_EQ(processor.customNoteMask.load(), -1);

    editor.scaleMenuChosen(107); // G major
    EXPECT_EQ((int) valueOf(processor, "scale"), 1);
    EXPECT_EQ((int) valueOf(processor, "key"), 7);

    processor.customNoteMask.store(0b000010010001);
    editor.scaleMenuChosen(0); // dismissed
    EXPECT_EQ(processor.customNoteMask.load(), 0b000010010001);
    EXPECT_EQ((int) valueOf(processor, "key"), 7);
}

struct KnobText
{
    float value;
    bool semitones;
    const char* text;
};

class KnobTexts : public ::testing::TestWithParam<KnobText>
{
};

TEST_P(KnobTexts, ReadAsTheKnobShowsThem)
{
    const auto& c = GetParam();
    EXPECT_EQ(c.semitones ? signedSemitonesText(c.value) : wholeNumberText(c.value), c.text);
}

INSTANTIATE_TEST_SUITE_P(Formatters, KnobTexts,
                         ::testing::Values(KnobText { 0.0f, true, "0" }, KnobText { 0.3f, true, "+0.3" },
                                           KnobText { -1.5f, true, "-1.5" }, KnobText { 2.0f, true, "+2" },
                                           KnobText { -12.0f, true, "-12" }, KnobText { 0.04f, true, "0" },
                                           KnobText { -0.04f, true, "0" }, KnobText { 1.96f, true, "+2" },
                                           KnobText { 15.0f, false, "15" }, KnobText { 99.6f, false, "100" },
                                           KnobText { 12.5f, false, "13" }));

TEST(Wordmark, TheArtworkIsDrawnInThePrimaryGreyAndOtherBytesAreLeftOut)
{
    const juce::String svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">"
                             "<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" fill=\"#ffffff\"/></svg>";
    auto drawable = LiveEditor::loadWordmark(svg.toRawUTF8(), svg.getNumBytesAsUTF8());
    ASSERT_NE(drawable, nullptr);
    juce::Image image(juce::Image::ARGB, 10, 10, true);
    {
        juce::Graphics g(image);
        drawable->drawWithin(g, { 0.0f, 0.0f, 10.0f, 10.0f }, juce::RectanglePlacement::centred, 1.0f);
    }
    EXPECT_EQ(pictures::argbAt(image, 5, 5), 0xffeeeeeeu);

    const char notArtwork[] = "a note, not a picture";
    EXPECT_EQ(LiveEditor::loadWordmark(notArtwork, sizeof(notArtwork)), nullptr);
    EXPECT_EQ(LiveEditor::loadWordmark(nullptr, 0), nullptr);
}

TEST_F(LiveEditorTest, TheHeaderDrawsTheWordmarkInItsBox)
{
    ASSERT_NE(look.wordmark(), nullptr);
    editor.tick(tickSeconds);
    auto image = picture("editor-idle");
    int lit = 0, litOutside = 0;
    for (int y = 0; y < 49; ++y)
        for (int x = 0; x < 112; ++x)
        {
            const bool bright = image.getPixelAt(x, y).getGreen() > 0xc0;
            const bool inside = x >= 20 && x < 98 && y >= 16 && y < 37;
            (inside ? lit : litOutside) += bright ? 1 : 0;
        }
    EXPECT_GT(lit, 200);
    EXPECT_EQ(litOutside, 0);
}

TEST_F(LiveEditorTest, ReturnSavesANamedPresetAndBlankOrEscapedNamesSaveNothing)
{
    test::ScratchFolder scratch;
    test::usePresetFolders(processor, scratch.root);

    auto& field = look.presetNameField();
    editor.startPresetNaming("Natural Lead (mine)");
    EXPECT_TRUE(field.isVisible());
    EXPECT_FALSE(look.presetButton().isVisible());
    EXPECT_EQ(field.getBounds(), look.presetButton().getBounds());
    EXPECT_EQ(field.getText(), "Natural Lead (mine)");

    field.setText("   ", false);
    field.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    pumpMessages();
    EXPECT_FALSE(field.isVisible());
    EXPECT_TRUE(look.presetButton().isVisible());
    EXPECT_TRUE(processor.listUserPresets().empty());

    editor.startPresetNaming("Take 1");
    field.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    pumpMessages();
    EXPECT_FALSE(field.isVisible());
    EXPECT_TRUE(processor.listUserPresets().empty());

    // The focus going elsewhere does not end the naming: a window gets it
    // back after a menu and hands it round. A click outside the field does.
    editor.startPresetNaming("Take 2");
    field.focusLost(juce::Component::focusChangedDirectly);
    EXPECT_TRUE(field.isVisible());
    look.clickAt(field);
    EXPECT_TRUE(field.isVisible());
    look.clickAt(look.bypassButton());
    EXPECT_FALSE(field.isVisible());
    EXPECT_TRUE(processor.listUserPresets().empty());

    editor.startPresetNaming("Take 3");
    field.setText("  Take 3  ", false);
    field.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    pumpMessages();
    const auto saved = processor.listUserPresets();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].name, "Take 3");
    EXPECT_EQ(processor.currentPresetName(), "Take 3");
    EXPECT_FALSE(field.isVisible());

    editor.finishPresetNaming(true); // no naming running: nothing happens
    EXPECT_EQ(processor.listUserPresets().size(), 1u);
}

/** The editor in a window of its own on the display. */
class LiveEditorOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! displayAvailable())
            GTEST_SKIP() << "needs a display (xvfb-run -a)";
        test::usePresetFolders(processor, scratch.root);
        editor = std::make_unique<LiveEditor>(processor);
        editor->addToDesktop(0);
        editor->setVisible(true);
        peer = editor->getPeer();
        ASSERT_TRUE(takeFocus());
    }

    /** No window manager hands out the focus here, and a popup menu closes at
        once while no window of ours has it: the window takes it itself, once
        it is mapped, and again whenever another program took it meanwhile. */
    bool takeFocus()
    {
        for (int i = 0; i < 40 && ! peer->isFocused(); ++i)
        {
            focusWindow((unsigned long) reinterpret_cast<std::uintptr_t>(peer->getNativeHandle()));
            pumpFor(50.0);
        }
        return peer->isFocused();
    }

    /** The preset menu, open on the screen; null when it could not be kept open. */
    juce::Component* openPresetMenu()
    {
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            if (! takeFocus())
                continue;
            editor->showPresetMenu();
            pumpFor(100.0);
            if (auto* menu = juce::ModalComponentManager::getInstance()->getModalComponent(0))
                return menu;
        }
        return nullptr;
    }

    test::ScratchFolder scratch;
    LiveProcessor processor;
    std::unique_ptr<LiveEditor> editor;
    juce::ComponentPeer* peer = nullptr;
};

// One test, so that one process at a time takes the display's focus.
TEST_F(LiveEditorOnScreen, KeysAndTheMenuWorkInARealWindow)
{
    LiveEditorInspector look(*editor);
    const juce::KeyPress commandComma(',', juce::ModifierKeys::commandModifier, ',');

    // The shortcuts as the window delivers them, to whatever holds the focus.
    EXPECT_TRUE(peer->handleKeyPress(commandComma));
    EXPECT_TRUE(look.sheet().isVisible());
    EXPECT_TRUE(editor->hasKeyboardFocus(false));
    EXPECT_TRUE(peer->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(look.sheet().isVisible());
    EXPECT_FALSE(peer->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey)));
    // A clicked button holds the focus: the keys still arrive through it.
    look.bypassButton().grabKeyboardFocus();
    ASSERT_TRUE(look.bypassButton().hasKeyboardFocus(false));
    EXPECT_TRUE(peer->handleKeyPress(commandComma));
    EXPECT_TRUE(look.sheet().isVisible());
    EXPECT_TRUE(peer->handleKeyPress(commandComma));
    EXPECT_FALSE(look.sheet().isVisible());

    // "Save as a new preset…" chosen on the real menu: the name field takes
    // the focus after the menu has gone, and Return saves.
    auto* menu = openPresetMenu();
    ASSERT_NE(menu, nullptr);
    // From the bottom: "Show the presets folder", then "Save as a new preset…".
    menu->keyPressed(juce::KeyPress(juce::KeyPress::upKey));
    menu->keyPressed(juce::KeyPress(juce::KeyPress::upKey));
    menu->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    pumpFor(600.0);

    auto& field = look.presetNameField();
    ASSERT_TRUE(field.isVisible());
    EXPECT_TRUE(field.hasKeyboardFocus(false));
    EXPECT_EQ(field.getText(), "Natural Lead (mine)");
    EXPECT_FALSE(look.presetButton().isVisible());

    field.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    pumpFor(50.0);
    EXPECT_FALSE(field.isVisible());
    ASSERT_EQ(processor.listUserPresets().size(), 1u);
    EXPECT_EQ(processor.currentPresetName(), "Natural Lead (mine)");
}

} // namespace
} // namespace rizu
