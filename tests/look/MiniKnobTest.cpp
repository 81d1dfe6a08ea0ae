/*
 * Tests MiniKnob, a dial bound to one of a LiveProcessor's parameters, by calling its mouse
 * handlers directly and reading the parameter back. A GestureCounter on the parameter checks that
 * each interaction reaches the host as one gesture. Painting tests render the knob with
 * pictures::paint and check pixel colours at the dial's known geometry. The last tests save
 * pictures for inspection. The hover test needs a real display.
 */
#include "look/MiniKnob.h"

#include "look/Palette.h"
#include "processor/LiveProcessor.h"
#include "support/GestureCounter.h"
#include "support/MouseEvents.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace
{
using rizu::MiniKnob;
using rizu::test::GestureCounter;
using rizu::test::mouseAt;
using rizu::test::movePointerTo;
using rizu::test::shiftKey;
using rizu::test::wheelBy;

// The editor's two formatters: whole numbers, and signed semitones.
juce::String wholeNumber(float v)
{
    // Rounds to the nearest whole number, so 37.4 reads "37".
    return juce::String(juce::roundToInt(v));
}

juce::String signedSemitones(float v)
{
    // Anything within 0.05 of zero reads as a bare "0", so -0.02 never shows as "-0" or "+0".
    if (std::abs(v) < 0.05f)
        return "0";
    // A value is a fraction when it lies 0.05 or more from its nearest whole number: -1.5 gives
    // "-1.5", while 2.96 rounds and gives "+3".
    const bool fraction = std::abs(v - std::round(v)) >= 0.05f;
    // Only positive values get a "+" prepended; negative ones carry the minus that juce::String
    // already writes.
    return (v > 0.0f ? "+" : "") + (fraction ? juce::String(v, 1) : juce::String(juce::roundToInt(v)));
}

class MiniKnobTest : public ::testing::Test
{
protected:
    juce::RangedAudioParameter& parameterFor(const juce::String& id)
    {
        // The lookup is dereferenced directly, so id must be one of the processor's parameter ids.
        return *processor.parameters.getParameter(id);
    }

    std::unique_ptr<MiniKnob> makeKnob(const juce::String& id, int width = 86, int height = 60)
    {
        // Only formant and transpose get signed-semitone text; every other id gets whole numbers.
        const bool bipolar = id == "formant" || id == "transpose";
        // The editor's captions: the parameter's name, "Correction" for the amount.
        const auto caption =
            id == "amount" ? juce::String("Correction") : id.substring(0, 1).toUpperCase() + id.substring(1);
        auto knob = std::make_unique<MiniKnob>(parameterFor(id), caption, "help",
                                               bipolar ? std::function<juce::String(float)>(signedSemitones)
                                                       : std::function<juce::String(float)>(wholeNumber));
        // The default 86 × 60 puts the dial's centre at (43, 21), which the painting tests below
        // rely on.
        knob->setSize(width, height);
        return knob;
    }

    // Converts a real value to 0..1 and writes it through the host path. Tests call this before
    // attaching a GestureCounter, so this write is never counted.
    static void setReal(juce::RangedAudioParameter& p, float v) { p.setValueNotifyingHost(p.convertTo0to1(v)); }

    // Each test gets a fresh processor, so parameter values set in one test never leak into the
    // next.
    rizu::LiveProcessor processor;
};

// Drags from the bottom of the range: 160 px cover it, 600 px with Shift.
struct KnobDrag
{
    // Whether Shift is held for the whole drag.
    bool fine;
    // Total upward pointer travel in pixels, measured from the press point.
    float upPx;
    // The parameter's 0..1 value expected after release.
    float expectedNormalised;
};

class MiniKnobDrag : public MiniKnobTest, public ::testing::WithParamInterface<KnobDrag>
{
};

TEST_P(MiniKnobDrag, CoversTheRangeInItsDistance)
{
    const auto c = GetParam();
    auto& leeway = parameterFor("leeway");
    setReal(leeway, 0.0f);
    auto knob = makeKnob("leeway");
    // The same modifiers go with every event, so Shift is held from press to release.
    const auto mods = c.fine ? shiftKey : juce::ModifierKeys();
    const juce::Point<float> start { 43.0f, 21.0f };

    // The counter is attached after the value is reset to 0, so it sees only the drag's own
    // writes.
    GestureCounter log(leeway);
    knob->mouseDown(mouseAt(*knob, start, mods));
    // Moving in 7 px steps feeds the knob many intermediate drags. The extra drag after the loop
    // lands exactly on upPx, whatever its remainder by 7.
    for (float up = 7.0f; up < c.upPx; up += 7.0f)
        knob->mouseDrag(mouseAt(*knob, start.translated(0.0f, -up), mods));
    knob->mouseDrag(mouseAt(*knob, start.translated(0.0f, -c.upPx), mods));
    knob->mouseUp(mouseAt(*knob, start.translated(0.0f, -c.upPx), mods));

    EXPECT_FLOAT_EQ(leeway.getValue(), c.expectedNormalised);
    EXPECT_TRUE(log.isOneGesture());
    EXPECT_GT(log.writes, 0);
}

INSTANTIATE_TEST_SUITE_P(Distances, MiniKnobDrag,
                         ::testing::Values(KnobDrag { false, 80.0f, 0.5f }, KnobDrag { true, 300.0f, 0.5f },
                                           KnobDrag { false, 160.0f, 1.0f }, KnobDrag { true, 600.0f, 1.0f },
                                           KnobDrag { false, 400.0f, 1.0f }, KnobDrag { true, 80.0f, 0.13f }));

TEST_F(MiniKnobTest, ClampsAtTheEndsAndTheNextDragStartsFromThere)
{
    auto& amount = parameterFor("amount");
    setReal(amount, 50.0f);
    auto knob = makeKnob("amount");
    const juce::Point<float> start { 43.0f, 21.0f };

    knob->mouseDown(mouseAt(*knob, start));
    // Moving 400 px up is 2.5 times the 160 px range, so the value clamps at 1.0.
    knob->mouseDrag(mouseAt(*knob, start.translated(0.0f, -400.0f)));
    knob->mouseUp(mouseAt(*knob, start.translated(0.0f, -400.0f)));
    EXPECT_FLOAT_EQ(amount.getValue(), 1.0f);

    // From the clamped end, not from where the overshoot left the pointer.
    knob->mouseDown(mouseAt(*knob, start));
    knob->mouseDrag(mouseAt(*knob, start.translated(0.0f, 80.0f)));
    knob->mouseUp(mouseAt(*knob, start.translated(0.0f, 80.0f)));
    // The second drag starts at the clamped 1.0, so 80 px down gives 1.0 − 80/160 = 0.5. Had the
    // overshoot been kept, the value would still read 1.0.
    EXPECT_FLOAT_EQ(amount.getValue(), 0.5f);

    knob->mouseDown(mouseAt(*knob, start));
    knob->mouseDrag(mouseAt(*knob, start.translated(0.0f, 500.0f)));
    knob->mouseUp(mouseAt(*knob, start.translated(0.0f, 500.0f)));
    // Moving 500 px down from 0.5 overshoots the bottom and clamps at 0.
    EXPECT_FLOAT_EQ(amount.getValue(), 0.0f);
}

TEST_F(MiniKnobTest, ClickWithoutMovementLeavesTheValue)
{
    auto& humanize = parameterFor("humanize");
    setReal(humanize, 37.0f);
    auto knob = makeKnob("humanize");
    GestureCounter log(humanize);

    // A press and release at one point with no drag in between.
    knob->mouseDown(mouseAt(*knob, { 10.0f, 50.0f }));
    knob->mouseUp(mouseAt(*knob, { 10.0f, 50.0f }));

    EXPECT_FLOAT_EQ(humanize.convertFrom0to1(humanize.getValue()), 37.0f);
    EXPECT_EQ(log.writes, 0);
    // A gesture may open and close around the click, but it must write nothing and be left closed.
    EXPECT_EQ(log.begins, log.ends);
}

TEST_F(MiniKnobTest, ShiftPressedMidDragCarriesOnFromThere)
{
    auto& leeway = parameterFor("leeway");
    setReal(leeway, 0.0f);
    auto knob = makeKnob("leeway");
    const juce::Point<float> start { 43.0f, 21.0f };

    knob->mouseDown(mouseAt(*knob, start));
    knob->mouseDrag(mouseAt(*knob, start.translated(0.0f, -40.0f))); // a quarter
    // Pressing Shift at the same spot must not move the value. Later movement is measured from
    // here at the fine rate.
    knob->mouseDrag(mouseAt(*knob, start.translated(0.0f, -40.0f), shiftKey));
    EXPECT_FLOAT_EQ(leeway.getValue(), 0.25f);
    // The next 60 px are fine: 60/600 = 0.1, added to the 0.25 from the first 40/160 px.
    knob->mouseDrag(mouseAt(*knob, start.translated(0.0f, -100.0f), shiftKey)); // 60 px fine: a tenth
    knob->mouseUp(mouseAt(*knob, start.translated(0.0f, -100.0f)));

    EXPECT_FLOAT_EQ(leeway.getValue(), 0.35f);
}

// Each kind of interaction reaches the host as exactly one gesture, with every
// write inside it.
struct Interaction
{
    // Used as the generated test name.
    const char* name;
    // Drives the knob through one kind of interaction.
    std::function<void(MiniKnob&)> run;
    // Expected value in the parameter's own units (semitones for formant).
    float expectedReal;
};

class MiniKnobGestures : public MiniKnobTest, public ::testing::WithParamInterface<Interaction>
{
};

TEST_P(MiniKnobGestures, OneGesturePerInteraction)
{
    auto& formant = parameterFor("formant");
    // Every case starts formant at -3 semitones.
    setReal(formant, -3.0f);
    auto knob = makeKnob("formant");

    GestureCounter log(formant);
    GetParam().run(*knob);

    EXPECT_NEAR(formant.convertFrom0to1(formant.getValue()), GetParam().expectedReal, 1e-4f);
    EXPECT_TRUE(log.isOneGesture());
    // Exactly one gesture may change the value, so empty click gestures do not count against it.
    EXPECT_EQ(log.changingGestures, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MiniKnobGestures,
    ::testing::Values(
        Interaction { "DoubleClick",
                      [](MiniKnob& k) { k.mouseDoubleClick(mouseAt(k, { 43.0f, 21.0f }, {}, 2)); }, 0.0f },
        Interaction { "Drag",
                      [](MiniKnob& k) {
                          k.mouseDown(mouseAt(k, { 43.0f, 21.0f }));
                          // Moving 40 px up in 1 px steps is 40/160 = a quarter of the range. On
                          // formant's -12..+12 span that is 6 semitones, taking -3 to +3.
                          for (int up = 1; up <= 40; ++up)
                              k.mouseDrag(mouseAt(k, { 43.0f, 21.0f - static_cast<float>(up) }));
                          k.mouseUp(mouseAt(k, { 43.0f, -19.0f }));
                      },
                      3.0f },
        Interaction { "Wheel", [](MiniKnob& k) { k.mouseWheelMove(mouseAt(k, { 43.0f, 21.0f }), wheelBy(1.0f)); },
                      -1.1f },
        Interaction { "WheelDuringDrag",
                      [](MiniKnob& k) {
                          k.mouseDown(mouseAt(k, { 43.0f, 21.0f }));
                          // A notch down while pressed moves it 1.9 semitones the other way, to
                          // -4.9, within the press's gesture and not a second one.
                          k.mouseWheelMove(mouseAt(k, { 43.0f, 21.0f }), wheelBy(-1.0f));
                          k.mouseUp(mouseAt(k, { 43.0f, 21.0f }));
                      },
                      -4.9f }),
    [](const ::testing::TestParamInfo<Interaction>& shot) { return std::string(shot.param.name); });

TEST_F(MiniKnobTest, RealDoubleClickChangesTheValueInOneGestureAndNestsNone)
{
    auto& formant = parameterFor("formant");
    setReal(formant, -3.0f);
    auto knob = makeKnob("formant");
    GestureCounter log(formant);

    // JUCE's order: each click opens and closes a gesture that writes nothing,
    // and the double-click comes after the second release.
    const juce::Point<float> p { 43.0f, 21.0f };
    knob->mouseDown(mouseAt(*knob, p));
    knob->mouseUp(mouseAt(*knob, p));
    knob->mouseDown(mouseAt(*knob, p, {}, 2));
    knob->mouseUp(mouseAt(*knob, p, {}, 2));
    knob->mouseDoubleClick(mouseAt(*knob, p, {}, 2));

    EXPECT_FLOAT_EQ(formant.convertFrom0to1(formant.getValue()), 0.0f);
    // Neither click's empty gesture counts; only the double-click's reset to 0 changes the value.
    EXPECT_EQ(log.changingGestures, 1);
    // No gesture may be left open, or begun while another is still open.
    EXPECT_TRUE(log.isClosedAndUnnested());
}

TEST_F(MiniKnobTest, ClosingMidDragEndsTheGesture)
{
    auto& transpose = parameterFor("transpose");
    auto knob = makeKnob("transpose");
    GestureCounter log(transpose);

    knob->mouseDown(mouseAt(*knob, { 43.0f, 21.0f }));
    // A 20 px drag leaves a writing gesture open when the knob is destroyed.
    knob->mouseDrag(mouseAt(*knob, { 43.0f, 1.0f }));
    knob.reset();

    // Destroying the knob without a mouseUp must still close the one gesture it began.
    EXPECT_EQ(log.begins, 1);
    EXPECT_EQ(log.ends, 1);
}

// Painting. The dial is centred at (43, 21) with radius 17 in an 86-wide knob:
// its leftmost point is (26, 21), its rightmost (60, 21); the value arc is
// 2.5 px wide, so the pixels just inside those points show it when it passes.
int accentPixels(const juce::Image& image)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (pictures::argbAt(image, x, y) == 0xffd2cab8u)
                ++count;
    return count;
}

// Whether a stroke of this colour (all but) covers the pixel: the track's 2 px,
// bent by the dial's curve, leaves a sliver, and reading back a nearly opaque
// pixel costs a unit of rounding.
bool strokeCovers(const juce::Image& image, int x, int y, juce::uint32 argb)
{
    const auto px = image.getPixelAt(x, y);
    const juce::Colour expected(argb);
    // Nearly opaque (alpha at least 0xf0), with each colour channel within 2 of the expected
    // stroke colour.
    return px.getAlpha() >= 0xf0 && std::abs(px.getRed() - expected.getRed()) <= 2
           && std::abs(px.getGreen() - expected.getGreen()) <= 2 && std::abs(px.getBlue() - expected.getBlue()) <= 2;
}

struct ArcCase
{
    const char* id;
    float real;
    // When false, the pixel must show the track's grey.
    bool arcLeft;  // the value arc passes the dial's leftmost point
    bool arcRight; // and its rightmost
};

class MiniKnobArc : public MiniKnobTest, public ::testing::WithParamInterface<ArcCase>
{
};

TEST_P(MiniKnobArc, GrowsFromTheDefault)
{
    const auto c = GetParam();
    setReal(parameterFor(c.id), c.real);
    auto knob = makeKnob(c.id);
    const auto image = pictures::paint(*knob);

    // The arc starts at the parameter's default, so a knob at its default paints no accent pixel
    // and any other value paints more than 20.
    const bool atDefault = !c.arcLeft && !c.arcRight;
    if (atDefault)
        EXPECT_EQ(accentPixels(image), 0);
    else
        EXPECT_GT(accentPixels(image), 20);

    // The value's dot (radius 3) hides whatever lies under it.
    auto& parameter = parameterFor(c.id);
    // Maps 0..1 onto a 270° sweep from -135° to +135°, measured clockwise from 12 o'clock. 0.5
    // gives 0 rad, straight up.
    const float valueAngle = -2.35619f + parameter.getValue() * 4.71238f;
    // Sine gives x and minus cosine gives y, so at 0 rad the dot sits at (43, 4), 17 px above the
    // centre.
    const juce::Point<float> dot { 43.0f + 17.0f * std::sin(valueAngle), 21.0f - 17.0f * std::cos(valueAngle) };
    const auto judge = [&](int x, bool arc) {
        // A pixel whose centre is within 4 px of the dot's centre may be hidden by the dot (radius
        // 3), so it is not judged.
        if (dot.getDistanceFrom({ x + 0.5f, 20.5f }) > 4.0f)
        {
            EXPECT_TRUE(strokeCovers(image, x, 20, arc ? 0xffd2cab8u : 0xff404040u)) << "x " << x;
        }
    };
    // Column 25 of row 20 sits just inside the leftmost point (26, 21), and column 60 just inside
    // the rightmost point (60, 21).
    judge(25, c.arcLeft);
    judge(60, c.arcRight);
}

// The leftmost point is at 1/6 of the sweep and the rightmost at 5/6. Humanize's default of 15
// lies at 0.15, below 1/6, so an arc from there to 100 passes both points. Formant's arc grows
// from 0 at the top, so -12 reaches only the left point.
INSTANTIATE_TEST_SUITE_P(Values, MiniKnobArc,
                         ::testing::Values(ArcCase { "humanize", 15.0f, false, false },
                                           ArcCase { "amount", 100.0f, false, false },
                                           ArcCase { "leeway", 0.0f, false, false },
                                           ArcCase { "formant", 0.0f, false, false },
                                           ArcCase { "transpose", 0.0f, false, false },
                                           ArcCase { "humanize", 100.0f, true, true },
                                           ArcCase { "amount", 0.0f, true, true },
                                           ArcCase { "formant", -12.0f, true, false },
                                           ArcCase { "formant", 12.0f, false, true },
                                           ArcCase { "transpose", -10.0f, true, false }));

TEST_F(MiniKnobTest, TallKnobKeepsItsDialAtTheTop)
{
    auto& humanize = parameterFor("humanize");
    setReal(humanize, 60.0f);
    auto normal = makeKnob("humanize", 86, 60);
    auto tall = makeKnob("humanize", 86, 120);
    const auto a = pictures::paint(*normal);
    const auto b = pictures::paint(*tall);

    int differing = 0;
    // Only the normal knob's 86 × 60 area is compared; the tall knob's extra rows are not judged.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 86; ++x)
            if (pictures::argbAt(a, x, y) != pictures::argbAt(b, x, y))
                ++differing;
    // The top 60 rows are identical, so the dial stays at the top and is not re-centred in the
    // taller box.
    EXPECT_EQ(differing, 0);
}

TEST_F(MiniKnobTest, WithoutAFormatterOnlyTheValueTextIsMissing)
{
    auto& leeway = parameterFor("leeway");
    setReal(leeway, 40.0f);
    // The empty std::function means the knob has no formatter.
    MiniKnob bare(leeway, "Leeway", "help", {});
    bare.setSize(86, 60);
    auto full = makeKnob("leeway");

    const auto withoutText = pictures::paint(bare);
    const auto withText = pictures::paint(*full);
    // Well inside the dial, where only the value text is drawn.
    int textPixels = 0;
    int barePixels = 0;
    // Columns 33–53 and rows 16–26 lie well inside the dial, whose radius is 17 around (43, 21).
    for (int y = 16; y < 27; ++y)
        for (int x = 33; x < 54; ++x)
        {
            textPixels += withText.getPixelAt(x, y).getAlpha() > 0 ? 1 : 0;
            barePixels += withoutText.getPixelAt(x, y).getAlpha() > 0 ? 1 : 0;
        }
    EXPECT_GT(textPixels, 10);
    EXPECT_EQ(barePixels, 0);
    // The track and arc at (60, 20) must be the same in both knobs, so only the text is missing.
    EXPECT_EQ(pictures::argbAt(withoutText, 60, 20), pictures::argbAt(withText, 60, 20));
}

// Hover needs a window under the pointer, so it runs under a display only.
TEST_F(MiniKnobTest, HoverWhitensTheArcAndBrightensTheCaption)
{
    // A missing or empty DISPLAY variable skips the test instead of failing it.
    if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "hover needs a display (run under xvfb-run)";

    setReal(parameterFor("formant"), -12.0f);
    auto knob = makeKnob("formant");
    // Putting the knob on the desktop gives it a peer, which movePointerTo needs in order to
    // deliver real hover.
    knob->addToDesktop(0);
    knob->setVisible(true);
    auto* peer = knob->getPeer();
    ASSERT_NE(peer, nullptr);

    // The point (43, 30) is inside the knob, and (-40, -40) further down is outside it.
    movePointerTo(*peer, { 43.0f, 30.0f });
    ASSERT_TRUE(knob->isMouseOverOrDragging());
    const auto hovered = pictures::paint(*knob, palette::window);
    pictures::save(hovered, "mini-knob-formant-hovered");
    movePointerTo(*peer, { -40.0f, -40.0f });
    ASSERT_FALSE(knob->isMouseOverOrDragging());
    const auto idle = pictures::paint(*knob, palette::window);
    knob->removeFromDesktop();

    // Formant at -12 draws its arc past the dial's leftmost point, so pixel (25, 20) shows the
    // arc: white when hovered, the accent colour when idle.
    EXPECT_EQ(pictures::argbAt(hovered, 25, 20), 0xffffffffu);
    EXPECT_EQ(accentPixels(hovered), 0);
    EXPECT_EQ(pictures::argbAt(idle, 25, 20), 0xffd2cab8u);

    // The caption is 0xeeeeee hovered and 0xc8c8c8 not; at 11.5 px no pixel is
    // wholly covered, so its brightest pixel falls a little short of either.
    const auto brightestCaptionRed = [](const juce::Image& image) {
        int best = 0;
        // Rows 44–59 hold the caption under the dial.
        for (int y = 44; y < 60; ++y)
            for (int x = 0; x < 86; ++x)
                best = juce::jmax(best, static_cast<int>(image.getPixelAt(x, y).getRed()));
        return best;
    };
    // The idle range (above 0xa0, up to 0xc8) and the hovered range (above 0xc8, up to 0xee) do
    // not overlap, so the two states can be told apart.
    EXPECT_LE(brightestCaptionRed(idle), 0xc8);
    EXPECT_GT(brightestCaptionRed(idle), 0xa0);
    EXPECT_LE(brightestCaptionRed(hovered), 0xee);
    EXPECT_GT(brightestCaptionRed(hovered), 0xc8);
}

// Pictures at the editor's cell size (86 × 60) on the window's background.
TEST_F(MiniKnobTest, Pictures)
{
    struct Shot
    {
        const char* id;
        float real;
        const char* file;
    };
    const Shot shots[] = {
        { "humanize", 0.0f, "mini-knob-humanize-min" },    { "humanize", 15.0f, "mini-knob-humanize-default" },
        { "humanize", 50.0f, "mini-knob-humanize-mid" },   { "humanize", 100.0f, "mini-knob-humanize-max" },
        { "amount", 100.0f, "mini-knob-amount-default" },  { "leeway", 37.0f, "mini-knob-leeway-37" },
        { "formant", 0.0f, "mini-knob-formant-default" },  { "formant", -1.5f, "mini-knob-formant-minus-1.5" },
        { "formant", -12.0f, "mini-knob-formant-min" },    { "formant", 12.0f, "mini-knob-formant-max" },
        { "transpose", -7.0f, "mini-knob-transpose-minus-7" }, { "transpose", 12.0f, "mini-knob-transpose-max" },
    };

    for (const auto& shot : shots)
    {
        // Each shot sets its value before building a fresh knob, so the knob is made with that
        // value already in place.
        setReal(parameterFor(shot.id), shot.real);
        auto knob = makeKnob(shot.id);
        // The file name is streamed into the failure message, so a failed save names its picture.
        EXPECT_TRUE(pictures::save(pictures::paint(*knob, palette::window), shot.file)) << shot.file;
    }
}

} // namespace
