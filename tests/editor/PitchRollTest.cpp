#include "editor/PitchRoll.h"
#include "support/Pictures.h"
#include "support/ProcessorHarness.h"
#include "support/RepaintedAreas.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <ostream>
#include <set>
#include <vector>

namespace rizu
{
namespace
{

constexpr double tick = 1.0 / 60.0; // the editor's refresh
constexpr juce::uint32 background = 0xff111111;

int red(juce::uint32 argb)
{
    return (int) ((argb >> 16) & 0xff);
}

/** The brightest red channel in a small square around a point. */
int brightestNear(const juce::Image& image, float x, float y, int radius = 1)
{
    int best = 0;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            best = std::max(best, red(pictures::argbAt(image, (int) std::floor(x) + dx, (int) std::floor(y) + dy)));
    return best;
}

/** Writes a record the way the block driver ends a frame: the record, then
    its slot with release, then the count. */
void pushRecord(LiveProcessor& processor, float inputCents, float outputCents, float noteCents)
{
    const int slot = (processor.rollWriteIndex.load() + 1) % LiveProcessor::rollLength;
    processor.rollHistory[(std::size_t) slot] = { inputCents, outputCents, noteCents };
    processor.rollWriteIndex.store(slot, std::memory_order_release);
    processor.rollWriteCount.fetch_add(1, std::memory_order_release);
}

void pushVoiced(LiveProcessor& processor, float cents, int frames = 1)
{
    for (int i = 0; i < frames; ++i)
        pushRecord(processor, cents, cents, 100.0f * std::round(cents / 100.0f));
}

void pushUnvoiced(LiveProcessor& processor, int frames = 1)
{
    for (int i = 0; i < frames; ++i)
        pushRecord(processor, 0.0f, 0.0f, 0.0f);
}

class PitchRollTest : public ::testing::Test
{
protected:
    PitchRollTest()
    {
        processor.prepareToPlay(48000.0, 256); // 320-sample frames, 150 per second
        roll.setSize(640, 594);                // the editor's size
    }

    void setParameter(const char* id, float value)
    {
        auto* p = processor.parameters.getParameter(id);
        p->beginChangeGesture();
        p->setValueNotifyingHost(p->convertTo0to1(value));
        p->endChangeGesture();
    }

    /** Ticks as the editor does while the block driver writes 2.5 frames a tick. */
    void play(float cents, int ticks)
    {
        for (int t = 0; t < ticks; ++t)
        {
            pushVoiced(processor, cents, (t % 2) == 0 ? 2 : 3);
            roll.advance(tick);
        }
    }

    RollGeometry geometry() const { return RollGeometry(roll.getWidth(), roll.getHeight(), roll.scene()); }

    LiveProcessor processor;
    PitchRoll roll { processor };
};

TEST_F(PitchRollTest, beforeAnyRecordTheViewShowsTheLanesAroundMiddleC)
{
    roll.advance(tick);
    EXPECT_EQ(roll.scrollPosition, -6.0);
    EXPECT_EQ(roll.centreCents, 6000.0);
    EXPECT_EQ(roll.currentNote, -1);
    EXPECT_EQ(roll.voicedLevel, 0.0f);
    EXPECT_DOUBLE_EQ(roll.framesPerSecond(), 150.0);

    // 5000 cents at the plot's bottom edge, 7000 at its top.
    const auto geo = geometry();
    EXPECT_FLOAT_EQ(geo.yOf(5000.0), 594.0f);
    EXPECT_FLOAT_EQ(geo.yOf(7000.0), 26.0f);
    EXPECT_NEAR(geo.nowX, 546.24, 1e-9);
    EXPECT_NEAR(geo.pixelsPerFrame, 0.99442, 1e-5);

    // Labels from D3 to Bb4 are in view, one more lane beyond each edge is drawn.
    auto scene = roll.scene();
    std::set<int> labelled;
    scene.noteName = [&labelled, this](int note) {
        labelled.insert(note);
        return processor.noteName(note);
    };
    juce::Image image(juce::Image::ARGB, 640, 594, true);
    juce::Graphics g(image);
    paintRoll(g, 640, 594, scene);
    ASSERT_FALSE(labelled.empty());
    EXPECT_EQ(*labelled.begin(), 49);
    EXPECT_EQ(*labelled.rbegin(), 71);
    EXPECT_EQ(processor.noteName(50), "D3");
    EXPECT_EQ(processor.noteName(70), "Bb4");

    // Middle C's label is drawn in the gutter; no trace or now dot in the plot.
    EXPECT_GT(brightestNear(image, 14.0f, geo.yOf(6000.0), 4), red(background));
    for (int x = 180; x < 540; x += 7)
        EXPECT_LT(brightestNear(image, (float) x, geo.yOf(6000.0), 0), 0x20) << x;
}

TEST_F(PitchRollTest, lanesOfTheSetInForceAreShaded)
{
    processor.customNoteMask.store((1 << 0) | (1 << 4) | (1 << 7)); // C, E, G
    roll.advance(tick);
    const auto geo = geometry();
    const float x = 330.0f; // clear of the second lines and the fade
    auto image = pictures::paint(roll);
    for (int note = 51; note <= 69; ++note) // the lanes inside the plot
    {
        const auto pixel = pictures::argbAt(image, (int) x, (int) geo.yOf(100.0 * note));
        const int pc = note % 12;
        if (pc == 0 || pc == 4 || pc == 7)
            EXPECT_GT(red(pixel), red(background)) << note;
        else
            EXPECT_EQ(pixel, background) << note;
    }

    processor.midiNoteMask = 1 << 2; // a held D replaces the set while it lasts
    image = pictures::paint(roll);
    EXPECT_GT(red(pictures::argbAt(image, (int) x, (int) geo.yOf(6200.0))), red(background));
    EXPECT_EQ(pictures::argbAt(image, (int) x, (int) geo.yOf(6000.0)), background);
}

TEST_F(PitchRollTest, timeLabelsStandAWholeSecondOfFramesApartBeforeNow)
{
    roll.advance(tick);
    const auto geo = geometry();
    const auto image = pictures::paint(roll);
    for (int k = 1; k <= 3; ++k)
    {
        const double x = geo.nowX - 149.163 * k;
        EXPECT_NEAR(geo.nowX - geo.pixelsPerFrame * k * 150.0, x, 0.01);
        EXPECT_GT(brightestNear(image, (float) x, 22.0f, 0), 0x20) << k; // the tick
        EXPECT_EQ(pictures::argbAt(image, (int) x - 3, 22), background) << k;
        EXPECT_EQ(pictures::argbAt(image, (int) x + 3, 22), background) << k;
        EXPECT_GT(brightestNear(image, (float) x, 10.0f, 6), red(background)) << k; // the label
    }
    // The now marker's triangle.
    EXPECT_EQ(pictures::argbAt(image, (int) geo.nowX, 21), 0xff666666u);
}

TEST_F(PitchRollTest, aTimeLabelTooCloseToTheGutterIsDropped)
{
    // "−3 s" stands at 54 + 0.0764 × the plot width: under 64 pixels for a
    // 120-pixel plot, over it for a 140-pixel one.
    for (const int plot : { 120, 140 })
    {
        roll.setSize(54 + plot, 594);
        roll.advance(tick);
        const auto geo = geometry();
        const double x = geo.nowX - geo.pixelsPerFrame * 3 * 150.0;
        const auto image = pictures::paint(roll);
        const bool drawn = brightestNear(image, (float) x, 22.0f, 0) > 0x20;
        EXPECT_EQ(drawn, x >= 64.0) << plot;
        EXPECT_EQ(drawn, plot == 140);
    }
}

TEST_F(PitchRollTest, theViewJumpsToTheNewestRecordsThenScrollsSixFramesBehind)
{
    pushVoiced(processor, 6000.0f, 100);
    roll.advance(tick);
    EXPECT_EQ(roll.scrollPosition, 94.0); // the first tick jumps

    pushVoiced(processor, 6000.0f, 3);
    roll.advance(tick);
    EXPECT_NEAR(roll.scrollPosition, 94.0 + 0.08 * (97.0 - 94.0) + 150.0 * tick, 1e-9);

    // More than half a second behind: a jump again.
    pushVoiced(processor, 6000.0f, 80);
    roll.advance(tick);
    EXPECT_EQ(roll.scrollPosition, 177.0);

    // With no new records it runs on to, but never past, the newest one.
    for (int t = 0; t < 10; ++t)
        roll.advance(tick);
    EXPECT_EQ(roll.scrollPosition, 183.0);
}

// A steady voice for a second and a half, the view starting at middle C, then
// one more tick: where the view heads for and how fast.
struct RecentringCase
{
    const char* name;
    std::vector<float> pitches; // sung in turn, frame by frame
    double target;
    double seconds;
};

void PrintTo(const RecentringCase& c, std::ostream* os)
{
    *os << c.name;
}

class PitchRollRecentring : public PitchRollTest, public ::testing::WithParamInterface<RecentringCase>
{
};

TEST_P(PitchRollRecentring, headsForTheVoiceAtItsPace)
{
    const auto& c = GetParam();
    for (int i = 0; i < 225; ++i)
        pushVoiced(processor, c.pitches[(std::size_t) i % c.pitches.size()]);
    roll.advance(tick);
    EXPECT_NEAR(roll.centreCents, 6000.0 + (1.0 - std::exp(-tick / c.seconds)) * (c.target - 6000.0), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Voices, PitchRollRecentring,
    ::testing::Values(RecentringCase { "A4", { 6900.0f }, 6900.0, 0.35 },
                      RecentringCase { "OffTheGridToItsSemitone", { 6930.0f }, 6900.0, 0.35 },
                      RecentringCase { "InsideTheWindowStays", { 6500.0f, 5400.0f }, 6000.0, 0.35 },
                      RecentringCase { "AtTheWindowsEdgeStays", { 6720.0f, 5280.0f }, 6000.0, 0.35 },
                      RecentringCase { "JustBeyondTheEdge", { 6721.0f }, 6700.0, 0.35 },
                      RecentringCase { "WideSpreadExactMiddle", { 4950.0f, 6980.0f }, 5965.0, 0.35 },
                      RecentringCase { "FarAwayQuickly", { 8400.0f }, 8400.0, 0.08 }),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(PitchRollTest, aVoiceAroundA4RecentresTheViewOnA4)
{
    pushVoiced(processor, 6900.0f, 10);
    play(6900.0f, 5);
    // Each tick saw the voice above the window, so the distance shrank by
    // e^(-dt/0.35) each time.
    EXPECT_NEAR(roll.centreCents, 6900.0 - 900.0 * std::exp(-5 * tick / 0.35), 1e-6);
    // The voice is soon inside the window again, but the move goes on to A4
    // and then rests there.
    play(6900.0f, 55);
    EXPECT_GT(roll.centreCents, 6900.0 - 720.0 + 100.0);
    play(6900.0f, 300);
    EXPECT_EQ(roll.centreCents, 6900.0);
    play(6900.0f, 30);
    EXPECT_EQ(roll.centreCents, 6900.0);
    EXPECT_EQ(roll.currentNote, 69);
    EXPECT_GT(roll.voicedLevel, 0.99f);
    EXPECT_EQ(roll.scene().highlightedNote, 69);
    // The lit label is drawn brighter than the grey of the others.
    const auto geo = geometry();
    const auto image = pictures::paint(roll);
    EXPECT_GT(brightestNear(image, 16.0f, geo.yOf(6900.0), 5), 0xa0);
    EXPECT_LE(brightestNear(image, 16.0f, geo.yOf(6700.0), 5), 0x66);
}

TEST_F(PitchRollTest, anUnvoicedStretchKeepsTheCurrentNoteUntilTheLevelFalls)
{
    pushVoiced(processor, 6900.0f, 10);
    play(6900.0f, 60);
    int ticks = 0;
    // The view runs six frames behind: the voice is still at the now line
    // for a tick or two after the last voiced record.
    while (roll.voicedLevel > 0.5f && ticks < 60)
    {
        pushUnvoiced(processor, 3);
        roll.advance(tick);
        ++ticks;
        EXPECT_EQ(roll.currentNote, 69);
        EXPECT_EQ(roll.scene().highlightedNote, roll.voicedLevel > 0.5f ? 69 : -1);
    }
    EXPECT_GE(ticks, 4); // 0.08 s × ln 2 is over three ticks
    EXPECT_LT(ticks, 10);
    EXPECT_EQ(roll.currentNote, 69);
    EXPECT_EQ(roll.scene().highlightedNote, -1);
    const auto image = pictures::paint(roll);
    EXPECT_LE(brightestNear(image, 16.0f, geometry().yOf(6900.0), 5), 0x66);
}

// Two steady stretches either side of a leap, one trace leaping and the other
// held still a fifth lower: is the leap drawn as a line?
struct LeapCase
{
    float leapCents;
    bool inputLeaps;
    bool joined;
};

void PrintTo(const LeapCase& c, std::ostream* os)
{
    *os << (c.inputLeaps ? "input" : "output") << " leaps " << c.leapCents << " cents";
}

class PitchRollTraceBreak : public PitchRollTest, public ::testing::WithParamInterface<LeapCase>
{
};

TEST_P(PitchRollTraceBreak, breaksAtSixSemitones)
{
    const auto c = GetParam();
    const auto push = [&](float leaping, int frames) {
        for (int i = 0; i < frames; ++i)
        {
            if (c.inputLeaps)
                pushRecord(processor, leaping, 5300.0f, 5300.0f);
            else
                pushRecord(processor, 5300.0f, leaping, 5300.0f);
        }
    };
    push(5900.0f, 330);
    push(5900.0f + c.leapCents, 150);
    roll.advance(tick);
    const auto geo = geometry();
    const auto image = pictures::paint(roll);
    // The leap between frames 330 and 331, halfway up, clear of the second lines.
    const float x = geo.xOf(330.5);
    const float y = geo.yOf(5900.0 + c.leapCents / 2.0);
    const int brightness = brightestNear(image, x, y);
    if (c.joined)
        EXPECT_GT(brightness, 0x30);
    else
        EXPECT_LT(brightness, 0x20);
    // Both stretches are drawn either way.
    EXPECT_GT(brightestNear(image, geo.xOf(250.0), geo.yOf(5900.0)), 0x30);
    EXPECT_GT(brightestNear(image, geo.xOf(400.0), geo.yOf(5900.0 + c.leapCents)), 0x30);
}

INSTANTIATE_TEST_SUITE_P(Leaps, PitchRollTraceBreak,
                         ::testing::Values(LeapCase { 599.0f, true, true }, LeapCase { 600.0f, true, false },
                                           LeapCase { 599.0f, false, true }, LeapCase { 600.0f, false, false },
                                           LeapCase { -599.0f, true, true }, LeapCase { -600.0f, false, false }));

TEST_F(PitchRollTest, anUnvoicedFrameBreaksBothTraces)
{
    // A gap of one frame where a 300-cent step would otherwise be joined.
    pushVoiced(processor, 6000.0f, 330);
    pushUnvoiced(processor, 1);
    pushVoiced(processor, 6300.0f, 150);
    roll.advance(tick);
    const auto geo = geometry();
    const auto image = pictures::paint(roll);
    EXPECT_LT(brightestNear(image, geo.xOf(331.0), geo.yOf(6150.0)), 0x20);
    EXPECT_GT(brightestNear(image, geo.xOf(250.0), geo.yOf(6000.0)), 0x30);
    EXPECT_GT(brightestNear(image, geo.xOf(400.0), geo.yOf(6300.0)), 0x30);
}

TEST_F(PitchRollTest, theNowLineCarriesTheDotsOfTheFrameAtIt)
{
    for (int i = 0; i < 300; ++i)
        pushRecord(processor, 5800.0f, 6000.0f, 6000.0f);
    roll.advance(tick);
    const auto geo = geometry();
    const auto image = pictures::paint(roll);
    const int nowX = (int) geo.nowX;
    EXPECT_EQ(pictures::argbAt(image, nowX, (int) geo.yOf(6000.0)), 0xffc8c8c8u); // output dot
    EXPECT_EQ(pictures::argbAt(image, nowX, (int) geo.yOf(5800.0)), 0xff666666u); // input dot

    // The now line stands out from the plot on both sides, and what follows
    // it is shaded darker than the plot before it.
    const int lineY = (int) geo.yOf(6650.0); // far from both traces
    EXPECT_GT(red(pictures::argbAt(image, nowX, lineY)), 0x28);
    EXPECT_LT(red(pictures::argbAt(image, nowX + 8, lineY)), red(pictures::argbAt(image, nowX - 40, lineY)));

    // An unvoiced frame at the now line has no dots.
    pushUnvoiced(processor, 200);
    roll.advance(tick);
    const auto silent = pictures::paint(roll);
    EXPECT_LT(red(pictures::argbAt(silent, nowX, (int) geo.yOf(6000.0))), 0x60);
}

TEST_F(PitchRollTest, paintsAWholeTakeAsWideAsItNeeds)
{
    // Eight seconds, far longer than the live history: a rise over two octaves
    // with a pause in the middle.
    std::vector<RollRecord> take(1200);
    for (std::size_t i = 0; i < take.size(); ++i)
    {
        const auto cents = (float) (4800.0 + 2.0 * (double) i);
        take[i] = (i >= 640 && i < 660) ? RollRecord {} : RollRecord { cents, cents, 100.0f * std::round(cents / 100) };
    }
    auto scene = takeScene(take.data(), take.size(), 150.0, 2741, [this](int note) { return processor.noteName(note); });
    const int width = takeWidth(take.size());
    const int height = takeHeight(scene);
    EXPECT_EQ(width, 1254);
    // Percentiles of 4800..7198 (pause aside): 10th 5036, 90th 6962; wider than
    // 16 semitones, so centred exactly, with half an octave to spare each side.
    EXPECT_NEAR(scene.centreCents, 5999.0, 2.0);
    EXPECT_EQ(scene.spanCents, 3200.0);
    EXPECT_EQ(height, 26 + 909);

    const RollGeometry geo(width, height, scene);
    EXPECT_FLOAT_EQ(geo.xOf(0.0), 54.0f);
    EXPECT_FLOAT_EQ(geo.xOf(1200.0), 1254.0f);

    juce::Image image(juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g(image);
        paintRoll(g, width, height, scene);
    }
    pictures::save(image, "roll-take");
    // The trace runs from the first frame to the last, broken by the pause.
    for (const double frame : { 20.0, 500.0, 720.0, 1180.0 })
        EXPECT_GT(brightestNear(image, geo.xOf(frame), geo.yOf(4800.0 + 2.0 * (frame - 1.0))), 0x60) << frame;
    EXPECT_LT(brightestNear(image, geo.xOf(650.0), geo.yOf(4800.0 + 2.0 * 649.0)), 0x20);
    // No now line: the plot's right end is as dark as the rest.
    EXPECT_LT(brightestNear(image, (float) width - 2.0f, geo.yOf(5000.0), 0), 0x20);
}

TEST_F(PitchRollTest, anEmptyTakeShowsMiddleC)
{
    const std::vector<RollRecord> take(300);
    const auto scene = takeScene(take.data(), take.size(), 150.0, allNotes, {});
    EXPECT_EQ(scene.centreCents, 6000.0);
    EXPECT_EQ(scene.spanCents, 2000.0);
    juce::Image image(juce::Image::ARGB, takeWidth(take.size()), takeHeight(scene), true);
    juce::Graphics g(image);
    paintRoll(g, image.getWidth(), image.getHeight(), scene); // no names: the gutter stays empty
    EXPECT_EQ(image.getHeight(), 594);
}

// The roll as the editor shows it while a synthetic voice sings its phrase
// through the processor, one refresh tick per 800 samples.
class PitchRollPhrase : public ::testing::TestWithParam<bool>
{
};

TEST_P(PitchRollPhrase, followsASungPhrase)
{
    const bool corrected = GetParam();
    constexpr double rate = 48000.0;
    constexpr int samplesPerTick = 800;
    test::ProcessorHarness harness(1, rate, samplesPerTick);
    harness.set("key", 0.0f);
    harness.set("scale", 1.0f); // C major
    harness.set("speed", 10.0f);
    harness.set("humanize", 0.0f);
    harness.set("amount", corrected ? 100.0f : 0.0f);
    const auto voice = test::renderVoice(test::standardPhrase(test::VoiceType::mid, rate));

    PitchRoll roll(harness.processor);
    roll.setSize(640, 594);
    const auto source = [&voice](int, long i) {
        return i < (long) voice.signal.size() ? voice.signal[(std::size_t) i] : 0.0f;
    };
    // After the octave leap, on the held upper note: F#4 sung a fifth of a
    // semitone sharp, pulled to G4 in C major.
    const long stopAt = (long) (3.2 * rate);
    while (harness.position < stopAt)
    {
        // A host hands over a fresh MIDI buffer: the notes sent back out
        // must not come in again as held notes.
        harness.midi.clear();
        harness.block(source);
        roll.advance(tick);
    }
    const auto name = juce::String("roll-phrase-") + (corrected ? "corrected" : "uncorrected");
    const auto image = pictures::paintAndSave(roll, name);

    // Both traces cross the plot: many pixels in the bright output grey.
    int bright = 0;
    for (int y = 26; y < 594; ++y)
        for (int x = 180; x < 540; ++x)
            bright += red(pictures::argbAt(image, x, y)) > 0x80 ? 1 : 0;
    EXPECT_GT(bright, 300);
    const auto& history = harness.processor.rollHistory;
    // The high note is at the now line with its dot and lit label.
    const auto now = history[(std::size_t) ((std::int64_t) std::floor(roll.scrollPosition) % LiveProcessor::rollLength)];
    ASSERT_GT(now.inputCents, 0.0f);
    EXPECT_EQ(roll.currentNote, 67);
    EXPECT_EQ(roll.scene().highlightedNote, 67);
    const RollGeometry geo(640, 594, roll.scene());
    EXPECT_EQ(pictures::argbAt(image, (int) geo.nowX, (int) geo.yOf(now.outputCents)), 0xffc8c8c8u);
    if (corrected)
    {
        EXPECT_NEAR(now.outputCents, 6700.0f, 30.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Correction, PitchRollPhrase, ::testing::Bool(),
                         [](const auto& param) { return std::string(param.param ? "Corrected" : "Uncorrected"); });

/** The largest difference in any channel between two pictures of one size. */
int largestDifference(const juce::Image& a, const juce::Image& b)
{
    int largest = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = pictures::argbAt(a, x, y);
            const auto q = pictures::argbAt(b, x, y);
            for (int shift = 0; shift < 32; shift += 8)
                largest = std::max(largest, std::abs((int) ((p >> shift) & 0xff) - (int) ((q >> shift) & 0xff)));
        }
    return largest;
}

TEST_F(PitchRollTest, theDrawnCentreIsWithinHalfAPixelAndExactOnASemitone)
{
    constexpr double pixelsPerCent = 568.0 / 2000.0;
    for (const double centre : { 6000.0, 6900.0, 6012.3, 6049.9, 6050.1, 5987.65, 6333.0 })
    {
        roll.centreCents = centre;
        const double drawn = roll.drawnCentreCents();
        EXPECT_LE(std::abs(drawn - centre) * pixelsPerCent, 0.5 + 1e-9) << centre;
        if (centre == std::round(centre / 100.0) * 100.0)
        {
            EXPECT_EQ(drawn, centre);
        }
        // The same drawn centre for a centre that crept on by a tenth of a pixel.
        roll.centreCents = drawn + 0.1 / pixelsPerCent;
        EXPECT_NEAR(roll.drawnCentreCents(), drawn, 1e-9) << centre;
    }
}

// The roll moves its kept backdrop's rows when the centre moves by whole
// screen pixels; every picture on the way must match one drawn from nothing,
// at the window's own size and drawn scaled. The traces are laid over the
// ground as one kept layer: a rounding apart from strokes drawn one by one.
class PitchRollWholePixelMoves : public PitchRollTest, public ::testing::WithParamInterface<float>
{
protected:
    juce::Image picture(const std::function<void(juce::Graphics&)>& paint) const
    {
        const float scale = GetParam();
        juce::Image image(juce::Image::ARGB, (int) std::ceil(640 * scale), (int) std::ceil(594 * scale), true);
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        paint(g);
        return image;
    }
};

TEST_P(PitchRollWholePixelMoves, showWhatAFreshPictureShows)
{
    const float scale = GetParam();
    setParameter("scale", 1.0f);
    play(6420.0f, 90);
    const auto kept = [this](juce::Graphics& g) { roll.paintEntireComponent(g, true); };
    const auto fresh = [this](juce::Graphics& g) { paintRoll(g, 640, 594, roll.scene()); };
    picture(kept); // the roll learns the screen's pixel size
    const double screenPixel = 2000.0 / 568.0 / scale;
    // Up, down, across a semitone and back, one pixel and many at a time.
    for (const double step : { 1.0, 3.0, -7.0, 1.0, 40.0, -1.0, -90.0, 2.0, 600.0, -3.0 })
    {
        roll.centreCents = roll.drawnCentreCents() + step * screenPixel;
        EXPECT_LE(largestDifference(picture(kept), picture(fresh)), 2) << "after a step of " << step << " px";
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, PitchRollWholePixelMoves, ::testing::Values(1.0f, 1.5f, 2.0f));

/** A sung line that keeps the roll busy: vibrato, glides, a pause, a leap that
    breaks the traces and one that moves the view; output pulled toward the
    nearest semitone. Frame i of the line. */
RollRecord busyLine(int i)
{
    if (i % 400 >= 300 && i % 400 < 320)
        return {}; // a pause
    const double phrase = (i / 400) % 2 == 0 ? 6200.0 : 6900.0;
    const double glide = (i % 400 < 60) ? 3.0 * (i % 400) : 180.0;
    const double sung = phrase + glide + 35.0 * std::sin(i * 0.21) + (i % 97 == 0 ? 650.0 : 0.0);
    const double note = 100.0 * std::round(sung / 100.0);
    return { (float) sung, (float) (note + 0.3 * (sung - note)), (float) note };
}

// While the view scrolls, the roll moves its kept traces along by whole
// screen pixels and draws only the newest columns; every picture on the way
// must match one drawn from nothing, also once a new key shades other lanes
// under the kept traces.
TEST_P(PitchRollWholePixelMoves, whileScrollingTheKeptTracesShowWhatAFreshPictureShows)
{
    setParameter("scale", 1.0f);
    const auto kept = [this](juce::Graphics& g) { roll.paintEntireComponent(g, true); };
    const auto fresh = [this](juce::Graphics& g) { paintRoll(g, 640, 594, roll.scene()); };
    int frame = 0;
    for (int t = 0; t < 700; ++t)
    {
        if (t == 355)
            setParameter("key", 5.0f); // F major

        for (int n = 0; n < ((t % 2) == 0 ? 2 : 3); ++n)
        {
            const auto r = busyLine(frame++);
            pushRecord(processor, r.inputCents, r.outputCents, r.noteCents);
        }
        roll.advance(tick);
        const auto picture = this->picture(kept);
        if (t % 10 == 9)
        {
            ASSERT_LE(largestDifference(picture, this->picture(fresh)), 2) << "tick " << t;
        }
    }
}

// Every pixel that changes from one tick to the next lies in an area the roll
// marked for repainting, at the window's own size and drawn scaled; and while
// the view only scrolls, that is far less than the whole plot.
TEST_P(PitchRollWholePixelMoves, theRepaintedAreasHoldEveryPixelThatChanged)
{
    const float scale = GetParam();
    setParameter("scale", 1.0f);
    roll.setVisible(true); // a hidden component marks nothing
    auto* log = new test::RepaintedAreas;
    roll.setCachedComponentImage(log); // owned by the roll from here on
    const auto kept = [this](juce::Graphics& g) { roll.paintEntireComponent(g, true); };
    /** Pixels that changed and lie in no marked area (a marked area covers
        the screen pixels it touches). */
    const auto missed = [&](const juce::Image& was, const juce::Image& now)
    {
        const int w = now.getWidth(), h = now.getHeight();
        std::vector<char> marked((size_t) (w * h), log->whole ? 1 : 0);
        for (const auto& a : log->areas)
            for (int y = std::max(0, (int) std::floor(a.getY() * scale)); y < std::min(h, (int) std::ceil(a.getBottom() * scale)); ++y)
                for (int x = std::max(0, (int) std::floor(a.getX() * scale)); x < std::min(w, (int) std::ceil(a.getRight() * scale)); ++x)
                    marked[(size_t) (y * w + x)] = 1;
        const juce::Image::BitmapData p(was, juce::Image::BitmapData::readOnly), q(now, juce::Image::BitmapData::readOnly);
        int count = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (! marked[(size_t) (y * w + x)] && std::memcmp(p.getPixelPointer(x, y), q.getPixelPointer(x, y), 4) != 0)
                    ++count;
        return count;
    };

    int frame = 0;
    int scrollOnly = 0, centreMoves = 0;
    double scrolledArea = 0.0, centreMovedArea = 0.0;
    auto before = picture(kept);
    for (int t = 0; t < 500; ++t)
    {
        for (int n = 0; n < ((t % 2) == 0 ? 2 : 3); ++n)
        {
            const auto r = busyLine(frame++);
            pushRecord(processor, r.inputCents, r.outputCents, r.noteCents);
        }
        roll.advance(tick);
        log->areas.clear();
        log->whole = false;
        roll.repaintIfMoved();
        const auto after = picture(kept);
        ASSERT_EQ(missed(before, after), 0) << "tick " << t;
        double area = 0.0;
        for (const auto& a : log->areas)
            area += (double) a.getWidth() * a.getHeight();
        if (! log->whole && ! log->areas.containsRectangle({ 0, 26, 54, 568 }))
        {
            ++scrollOnly;
            scrolledArea += area;
        }
        else if (! log->whole)
        {
            ++centreMoves;
            centreMovedArea += area;
        }
        before = after;
    }
    roll.setCachedComponentImage(nullptr);
    ASSERT_GT(scrollOnly, 300);
    // The plot left of the now line is 497 × 568 pixels.
    EXPECT_LT(scrolledArea / scrollOnly, 0.4 * 497.0 * 568.0);
    // A centre move changes the rows near the lanes' edges, the names, the
    // traces and the dots: well under the whole of the roll below the time strip.
    ASSERT_GT(centreMoves, 10);
    EXPECT_LT(centreMovedArea / centreMoves, 0.5 * 640.0 * 568.0);
}

TEST_F(PitchRollTest, pictureOfTheEmptyRoll)
{
    setParameter("scale", 1.0f);
    roll.advance(tick);
    const auto image = pictures::paintAndSave(roll, "roll-empty");
    EXPECT_EQ(image.getWidth(), 640);
}

} // namespace
} // namespace rizu
