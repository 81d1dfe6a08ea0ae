#include "look/TuneRing.h"

#include "look/Fonts.h"
#include "look/SpeedStops.h"
#include "look/Palette.h"
#include "processor/LiveProcessor.h"
#include "support/GestureCounter.h"
#include "support/MouseEvents.h"
#include "support/Pictures.h"
#include "support/RepaintedAreas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using rizu::TuneRing;
using rizu::test::GestureCounter;
using rizu::test::mouseAt;
using rizu::test::shiftKey;
using rizu::test::wheelBy;

constexpr float startAngle = -2.35619f;
constexpr float sweep = 4.71238f;

// The ring's geometry as the editor places it (280 × 252): centre (140, 130),
// ring radius 104, inner radius 66.
struct RingGeometry
{
    float cx;
    float cy;
    float ringR;
    float innerR;

    explicit RingGeometry(const juce::Component& c) :
        cx(c.getWidth() / 2.0f),
        cy(c.getHeight() / 2.0f + 4.0f),
        ringR(juce::jmin(c.getWidth(), c.getHeight()) / 2.0f - 22.0f),
        innerR(ringR - 38.0f)
    {
    }

    juce::Point<float> at(float angle, float radius) const
    {
        return { cx + radius * std::sin(angle), cy - radius * std::cos(angle) };
    }

    juce::Point<float> onBand(float normalised) const { return at(startAngle + normalised * sweep, ringR); }
};

// The pixel whose square holds the point.
juce::uint32 pixelUnder(const juce::Image& image, juce::Point<float> p)
{
    return pictures::argbAt(image, static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y)));
}

class TuneRingTest : public ::testing::Test
{
protected:
    TuneRingTest() { ring.setSize(280, 252); }

    void setSpeedMs(float ms) { speed.setValueNotifyingHost(speed.convertTo0to1(ms)); }
    float speedMs() const { return speed.convertFrom0to1(speed.getValue()); }
    // The normalised value the parameter keeps for v, on its 1 ms steps.
    float snapped(float v) const { return speed.convertTo0to1(speed.convertFrom0to1(v)); }

    void press(juce::Point<float> p, juce::ModifierKeys mods = {}) { ring.mouseDown(mouseAt(ring, p, mods)); }
    void drag(juce::Point<float> p, juce::ModifierKeys mods = {}) { ring.mouseDrag(mouseAt(ring, p, mods)); }
    void release(juce::Point<float> p) { ring.mouseUp(mouseAt(ring, p)); }

    rizu::LiveProcessor processor;
    juce::RangedAudioParameter& speed = *processor.parameters.getParameter("speed");
    TuneRing ring { speed };
};

// A click on the band jumps only within 0.6 of the range of the value; a press
// farther off still opens and closes one gesture but writes nothing.
struct BandClick
{
    float fromNormalised;
    float clickNormalised;
    bool jumps;
};

class TuneRingBandClick : public TuneRingTest, public ::testing::WithParamInterface<BandClick>
{
};

TEST_P(TuneRingBandClick, JumpsOnlyWithinTheGuard)
{
    const auto c = GetParam();
    speed.setValueNotifyingHost(c.fromNormalised);
    const float before = speed.getValue();
    const RingGeometry geo(ring);

    GestureCounter log(speed);
    press(geo.onBand(c.clickNormalised));
    release(geo.onBand(c.clickNormalised));

    EXPECT_TRUE(log.isOneGesture());
    if (c.jumps)
        EXPECT_NEAR(speed.getValue(), snapped(c.clickNormalised), 1e-6f);
    else
        EXPECT_EQ(speed.getValue(), before);
}

INSTANTIATE_TEST_SUITE_P(Guard, TuneRingBandClick,
                         ::testing::Values(BandClick { 0.0f, 0.59f, true }, BandClick { 0.0f, 0.61f, false },
                                           BandClick { 1.0f, 0.41f, true }, BandClick { 1.0f, 0.39f, false },
                                           BandClick { 0.5f, 0.0f, true }, BandClick { 0.5f, 1.0f, true },
                                           BandClick { 0.2f, 0.9f, false }));

TEST_F(TuneRingTest, PressInsideTheRingNeverJumps)
{
    setSpeedMs(120.0f);
    const float before = speed.getValue();
    const RingGeometry geo(ring);

    // Just inside the band's grab distance, pointing at the other end of the range.
    const auto inside = geo.at(startAngle + 0.9f * sweep, geo.ringR - 35.0f);
    press(inside);
    release(inside);

    EXPECT_EQ(speed.getValue(), before);
}

// Vertical drags from the inner disc: 220 px cover the range, 800 px with Shift.
struct VerticalDrag
{
    bool fine;
    float upPx;
    float expectedNormalised;
};

class TuneRingVerticalDrag : public TuneRingTest, public ::testing::WithParamInterface<VerticalDrag>
{
};

TEST_P(TuneRingVerticalDrag, CoversTheRangeInItsDistance)
{
    const auto c = GetParam();
    setSpeedMs(0.0f);
    const RingGeometry geo(ring);
    const juce::Point<float> start { geo.cx, geo.cy };
    const auto mods = c.fine ? shiftKey : juce::ModifierKeys();

    GestureCounter log(speed);
    press(start, mods);
    for (float up = 10.0f; up < c.upPx; up += 10.0f)
        drag(start.translated(0.0f, -up), mods);
    drag(start.translated(0.0f, -c.upPx), mods);
    release(start.translated(0.0f, -c.upPx));

    EXPECT_NEAR(speed.getValue(), snapped(c.expectedNormalised), 1e-6f);
    EXPECT_TRUE(log.isOneGesture());
    EXPECT_GT(log.writes, 0);
}

INSTANTIATE_TEST_SUITE_P(Distances, TuneRingVerticalDrag,
                         ::testing::Values(VerticalDrag { false, 110.0f, 0.5f }, VerticalDrag { false, 220.0f, 1.0f },
                                           VerticalDrag { false, 500.0f, 1.0f }, VerticalDrag { true, 400.0f, 0.5f },
                                           VerticalDrag { true, 800.0f, 1.0f }, VerticalDrag { true, 220.0f, 0.275f }));

TEST_F(TuneRingTest, MiddleOfTheRangeIsFortyMilliseconds)
{
    const RingGeometry geo(ring);
    setSpeedMs(20.0f);
    press(geo.at(0.0f, geo.ringR));
    release(geo.at(0.0f, geo.ringR));
    EXPECT_FLOAT_EQ(speedMs(), 40.0f);
}

TEST_F(TuneRingTest, ShiftPressedMidDragCarriesOnFromThere)
{
    setSpeedMs(0.0f);
    const RingGeometry geo(ring);
    const juce::Point<float> start { geo.cx, geo.cy };

    press(start);
    drag(start.translated(0.0f, -55.0f)); // a quarter of the range
    const float quarter = speed.getValue();
    drag(start.translated(0.0f, -55.0f), shiftKey);
    EXPECT_EQ(speed.getValue(), quarter);

    drag(start.translated(0.0f, -135.0f), shiftKey); // 80 px more, fine
    release(start.translated(0.0f, -135.0f));
    EXPECT_NEAR(speed.getValue(), snapped(quarter + 0.1f), 1e-6f);
}

// Along the ring and on past the gap at the bottom: the value stops at the end
// it reached and never wraps to the other.
struct GapDrag
{
    float fromNormalised;
    std::vector<float> anglesRad; // the pointer's path, clockwise from 12 o'clock
    float expectedNormalised;
};

class TuneRingGap : public TuneRingTest, public ::testing::WithParamInterface<GapDrag>
{
};

TEST_P(TuneRingGap, ClampsAndNeverWraps)
{
    const auto c = GetParam();
    speed.setValueNotifyingHost(c.fromNormalised);
    const RingGeometry geo(ring);

    press(geo.onBand(c.fromNormalised));
    for (auto angle : c.anglesRad)
        drag(geo.at(angle, geo.ringR));
    release(geo.at(c.anglesRad.back(), geo.ringR));

    EXPECT_NEAR(speed.getValue(), c.expectedNormalised, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(
    PastTheBottom, TuneRingGap,
    ::testing::Values(GapDrag { 0.9f, { 2.0f, 2.3f, 2.6f, 3.0f, 3.14159f, -3.0f, -2.6f, -2.0f, -1.5f }, 1.0f },
                      GapDrag { 0.1f, { -2.0f, -2.3f, -2.6f, -3.0f, 3.0f, 2.6f, 2.0f, 1.5f }, 0.0f }));

TEST_F(TuneRingTest, DoubleClickSetsTheDefaultAsOneGesture)
{
    setSpeedMs(250.0f);
    GestureCounter log(speed);
    ring.mouseDoubleClick(mouseAt(ring, { 140.0f, 130.0f }, {}, 2));

    EXPECT_FLOAT_EQ(speedMs(), 40.0f);
    EXPECT_TRUE(log.isOneGesture());
    EXPECT_EQ(log.writes, 1);
}

TEST_F(TuneRingTest, ClickClickDoubleClickNeverNestsGestures)
{
    // The order JUCE delivers a double-click in: the second release comes
    // before the double-click itself.
    setSpeedMs(250.0f);
    const RingGeometry geo(ring);
    const auto p = geo.onBand(speed.getValue());

    GestureCounter log(speed);
    ring.mouseDown(mouseAt(ring, p));
    ring.mouseUp(mouseAt(ring, p));
    ring.mouseDown(mouseAt(ring, p, {}, 2));
    ring.mouseUp(mouseAt(ring, p, {}, 2));
    ring.mouseDoubleClick(mouseAt(ring, p, {}, 2));

    EXPECT_FLOAT_EQ(speedMs(), 40.0f);
    EXPECT_TRUE(log.isClosedAndUnnested());
}

TEST_F(TuneRingTest, WheelMovesEightHundredthsAsOneGestureAndClamps)
{
    speed.setValueNotifyingHost(0.5f);
    GestureCounter log(speed);

    ring.mouseWheelMove(mouseAt(ring, { 140.0f, 130.0f }), wheelBy(1.0f));
    EXPECT_NEAR(speed.getValue(), snapped(0.58f), 1e-6f);
    EXPECT_EQ(log.begins, 1);
    EXPECT_EQ(log.ends, 1);

    ring.mouseWheelMove(mouseAt(ring, { 140.0f, 130.0f }), wheelBy(-20.0f));
    EXPECT_EQ(speed.getValue(), 0.0f);
    EXPECT_EQ(log.begins, 2);
    EXPECT_EQ(log.ends, 2);
    EXPECT_EQ(log.writesOutsideGesture, 0);
}

TEST_F(TuneRingTest, WheelDuringADragJoinsItsGesture)
{
    speed.setValueNotifyingHost(0.5f);
    GestureCounter log(speed);
    const juce::Point<float> centre { 140.0f, 130.0f };

    press(centre);
    ring.mouseWheelMove(mouseAt(ring, centre), wheelBy(1.0f));
    release(centre);

    EXPECT_NEAR(speed.getValue(), snapped(0.58f), 1e-6f);
    EXPECT_EQ(log.begins, 1);
    EXPECT_EQ(log.ends, 1);
    EXPECT_EQ(log.maxDepth, 1);
}

TEST_F(TuneRingTest, ClosingMidDragEndsTheGesture)
{
    auto doomed = std::make_unique<TuneRing>(speed);
    doomed->setSize(280, 252);
    GestureCounter log(speed);

    doomed->mouseDown(mouseAt(*doomed, { 140.0f, 130.0f }));
    doomed->mouseDrag(mouseAt(*doomed, { 140.0f, 100.0f }));
    doomed.reset();

    EXPECT_EQ(log.begins, 1);
    EXPECT_EQ(log.ends, 1);
}

TEST_F(TuneRingTest, FollowsTheHost)
{
    // A host change moves the ring: a vertical drag then starts from the new value.
    setSpeedMs(400.0f);
    const juce::Point<float> centre { 140.0f, 130.0f };
    press(centre);
    drag(centre.translated(0.0f, 55.0f));
    release(centre.translated(0.0f, 55.0f));
    EXPECT_NEAR(speed.getValue(), snapped(0.75f), 1e-6f);
}

// The bands that light a stop, on both sides of each edge.
struct BandCase
{
    float speedMs;
    const char* label;
};

class SpeedBandEdges : public ::testing::TestWithParam<BandCase>
{
};

TEST_P(SpeedBandEdges, LightTheRightStop)
{
    const auto c = GetParam();
    EXPECT_STREQ(rizu::speedStops[static_cast<std::size_t>(rizu::speedBand(c.speedMs))].label, c.label);
}

INSTANTIATE_TEST_SUITE_P(Edges, SpeedBandEdges,
                         ::testing::Values(BandCase { 0.0f, "Robot" }, BandCase { 2.9f, "Robot" },
                                           BandCase { 3.0f, "Tight" }, BandCase { 21.9f, "Tight" },
                                           BandCase { 22.0f, "Natural" }, BandCase { 79.9f, "Natural" },
                                           BandCase { 80.0f, "Gentle" }, BandCase { 400.0f, "Gentle" },
                                           BandCase { -1.0f, "Robot" }, BandCase { std::nanf(""), "Robot" }));

// Painting: the lit stop's dot and label, for a speed inside each band. A dot
// that the value arc or the thumb covers is not judged.
struct LitCase
{
    float speedMs;
    int litStop;
};

class TuneRingLitStop : public TuneRingTest, public ::testing::WithParamInterface<LitCase>
{
};

// Whether any label pixel in the box is warm (the accent) rather than grey.
// Pixels within the value glow's reach of the ring are left out: the box of a
// stop's label reaches in towards the ring at its corners.
bool labelIsWarm(const juce::Image& image, juce::Rectangle<int> box, const RingGeometry& geo)
{
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
        {
            const juce::Point<float> centre { x + 0.5f, y + 0.5f };
            if (centre.getDistanceFrom({ geo.cx, geo.cy }) < geo.ringR + 6.0f)
                continue;
            const auto px = image.getPixelAt(x, y);
            if (px.getAlpha() > 0 && px.getRed() - px.getBlue() > 16)
                return true;
        }
    return false;
}

TEST_P(TuneRingLitStop, DotAndLabelFollowTheBand)
{
    const auto c = GetParam();
    setSpeedMs(c.speedMs);
    const RingGeometry geo(ring);
    const auto image = pictures::paint(ring);
    const float valueNormalised = speed.getValue();

    for (int i = 0; i < 4; ++i)
    {
        const auto& stop = rizu::speedStops[static_cast<std::size_t>(i)];
        const float stopNormalised = speed.convertTo0to1(stop.speedMs);
        const auto dot = geo.onBand(stopNormalised);
        const bool coveredByValue = stopNormalised <= valueNormalised + 0.03f;
        const bool lit = i == c.litStop;
        SCOPED_TRACE(stop.label);

        if (!coveredByValue)
        {
            // An unlit dot is a translucent grey over the track: neutral, and
            // no brighter than its own 0x8a.
            const auto px = juce::Colour(pixelUnder(image, dot));
            if (lit)
                EXPECT_EQ(px.getARGB(), 0xffd2cab8u);
            else
            {
                EXPECT_LE(std::abs(px.getRed() - px.getBlue()), 2);
                EXPECT_GT(px.getRed(), 0x40);
                EXPECT_LE(px.getRed(), 0x8a);
            }
        }

        auto label = geo.at(startAngle + stopNormalised * sweep, geo.ringR + 15.0f);
        if (stop.speedMs == 0.0f)
            label.y += 16.0f;
        const auto box = juce::Rectangle<float>(label.x - 30.0f, label.y - 7.0f, 60.0f, 14.0f).toNearestInt();
        EXPECT_EQ(labelIsWarm(image, box, geo), lit);
    }
}

INSTANTIATE_TEST_SUITE_P(Bands, TuneRingLitStop,
                         ::testing::Values(LitCase { 2.0f, 0 }, LitCase { 5.0f, 1 }, LitCase { 25.0f, 2 },
                                           LitCase { 100.0f, 3 }));

// The radii come from the narrower side: the lit Natural dot at the top and the
// track at 3 o'clock sit on the ring radius min(w, h) / 2 − 22.
class TuneRingSizes : public TuneRingTest, public ::testing::WithParamInterface<std::pair<int, int>>
{
};

TEST_P(TuneRingSizes, RadiiFromTheNarrowerSide)
{
    ring.setSize(GetParam().first, GetParam().second);
    setSpeedMs(25.0f);
    const RingGeometry geo(ring);
    const auto image = pictures::paint(ring);

    EXPECT_EQ(pixelUnder(image, geo.at(0.0f, geo.ringR)), 0xffd2cab8u); // Natural, lit
    const auto right = geo.at(1.5707963f, geo.ringR);
    EXPECT_EQ(pictures::argbAt(image, juce::roundToInt(right.x) - 1, juce::roundToInt(right.y)), 0xff404040u);
    EXPECT_EQ(pictures::argbAt(image, juce::roundToInt(right.x) + 4, juce::roundToInt(right.y)) >> 24, 0u);
    EXPECT_EQ(pixelUnder(image, geo.at(0.0f, geo.ringR + 5.0f)) >> 24, 0u);
}

INSTANTIATE_TEST_SUITE_P(Shapes, TuneRingSizes,
                         ::testing::Values(std::make_pair(280, 252), std::make_pair(200, 300),
                                           std::make_pair(320, 200), std::make_pair(260, 260)));

// The caption as the ring draws it, against the expected text drawn alone in
// the same box and font.
struct CaptionCase
{
    bool voice;
    float sung;
    float out;
    const char* expectedUtf8;
};

class TuneRingCaption : public TuneRingTest, public ::testing::WithParamInterface<CaptionCase>
{
protected:
    juce::Image captionAlone(const juce::String& text)
    {
        const RingGeometry geo(ring);
        juce::Image image(juce::Image::ARGB, ring.getWidth(), ring.getHeight(), true);
        juce::Graphics g(image);
        g.setFont(fonts::mono(10.5f));
        g.setColour(juce::Colour(0xff8a8a8a));
        g.drawText(text, juce::Rectangle<float>(geo.cx - 80.0f, geo.cy + 18.0f, 160.0f, 14.0f),
                   juce::Justification::centred, true);
        return image;
    }

    static int differingPixels(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (pictures::argbAt(a, x, y) != pictures::argbAt(b, x, y))
                    ++count;
        return count;
    }

    juce::Rectangle<int> captionBox() const
    {
        const RingGeometry geo(ring);
        return juce::Rectangle<float>(geo.cx - 80.0f, geo.cy + 18.0f, 160.0f, 14.0f).toNearestInt();
    }
};

TEST_P(TuneRingCaption, ReadsAsDesigned)
{
    const auto c = GetParam();
    ring.voicePresent = c.voice;
    ring.sungCents = c.sung;
    ring.outCents = c.out;
    const auto image = pictures::paint(ring);
    const auto expected = juce::String::fromUTF8(c.expectedUtf8);

    EXPECT_EQ(differingPixels(image, captionAlone(expected), captionBox()), 0) << expected;
}

INSTANTIATE_TEST_SUITE_P(
    Cents, TuneRingCaption,
    ::testing::Values(CaptionCase { false, 12.0f, -3.0f, "pulled to" },
                      CaptionCase { true, 60.0f, -3.0f, "sung +60  out \xe2\x88\x92" "3" },
                      CaptionCase { true, 0.4f, -7.2f, "sung 0  out \xe2\x88\x92" "7" },
                      CaptionCase { true, 12.6f, -0.5f, "sung +13  out 0" },
                      CaptionCase { true, -49.6f, 0.51f, "sung \xe2\x88\x92" "50  out +1" }));

TEST_F(TuneRingCaption, MinusSignIsTellableFromAHyphen)
{
    // The caption test above can only tell U+2212 from "-" if the font draws them differently.
    const auto minus = captionAlone(juce::String::fromUTF8("sung +60  out \xe2\x88\x92" "3"));
    const auto hyphen = captionAlone("sung +60  out -3");
    EXPECT_GT(differingPixels(minus, hyphen, captionBox()), 0);
}

TEST_F(TuneRingTest, WithAVoiceTheDotsShowTheDeviation)
{
    ring.noteName = "A4";
    ring.voicePresent = true;
    ring.sungCents = 60.0f; // beyond the scale: pinned at +1 radian
    ring.outCents = -3.0f;
    const RingGeometry geo(ring);
    const auto image = pictures::paint(ring);

    EXPECT_EQ(pixelUnder(image, geo.at(1.0f, geo.innerR + 6.0f)), 0xff666666u);
    EXPECT_EQ(pixelUnder(image, geo.at(-3.0f / 50.0f, geo.innerR + 6.0f)), 0xffffffffu);
}

// The colour of the brightest well-covered pixel in the box: a text's own
// colour, whatever its antialiasing.
juce::Colour brightestIn(const juce::Image& image, juce::Rectangle<int> box)
{
    juce::Colour best;
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
        {
            const auto px = image.getPixelAt(x, y);
            if (px.getAlpha() >= 0xc0 && px.getPerceivedBrightness() > best.getPerceivedBrightness())
                best = px;
        }
    return best;
}

void expectGrey(juce::Colour c, int level)
{
    EXPECT_NEAR(c.getRed(), level, 2);
    EXPECT_NEAR(c.getGreen(), level, 2);
    EXPECT_NEAR(c.getBlue(), level, 2);
}

TEST_F(TuneRingTest, NoteNameIsGreyUntilAVoiceIsHeard)
{
    ring.noteName = "G#3";
    const RingGeometry geo(ring);
    const auto box = juce::Rectangle<float>(geo.cx - 80.0f, geo.cy - 34.0f, 160.0f, 52.0f).toNearestInt();

    expectGrey(brightestIn(pictures::paint(ring), box), 0x66);
    ring.voicePresent = true;
    expectGrey(brightestIn(pictures::paint(ring), box), 0xff);
}

// Hover needs a window under the pointer, so it runs under a display only.
class TuneRingOnScreen : public TuneRingTest
{
protected:
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "hover needs a display (run under xvfb-run)";
        ring.addToDesktop(0);
        ring.setVisible(true);
    }

    void TearDown() override
    {
        if (ring.isOnDesktop())
            ring.removeFromDesktop();
    }

    void pointerTo(juce::Point<float> p)
    {
        ASSERT_NE(ring.getPeer(), nullptr);
        rizu::test::movePointerTo(*ring.getPeer(), p);
    }
};

TEST_F(TuneRingOnScreen, HoverEnlargesTheThumbAndBrightensTheReadout)
{
    setSpeedMs(40.0f); // the thumb straight up, its centre on a pixel corner
    const RingGeometry geo(ring);
    // The pixel just outside the idle thumb (radius 7) and inside the hovered one (8).
    const auto thumb = geo.onBand(speed.getValue());
    const auto rimPixel = juce::Point<int>(static_cast<int>(std::floor(thumb.x)),
                                           static_cast<int>(std::floor(thumb.y)) - 8);
    ASSERT_NEAR(thumb.getDistanceFrom(rimPixel.toFloat() + juce::Point<float>(0.5f, 0.5f)), 7.5f, 0.5f);

    pointerTo({ 140.0f, 40.0f });
    ASSERT_TRUE(ring.isMouseOverOrDragging());
    const auto hovered = pictures::paint(ring, palette::window);
    pointerTo({ -50.0f, -50.0f });
    ASSERT_FALSE(ring.isMouseOverOrDragging());
    const auto idle = pictures::paint(ring, palette::window);
    pictures::save(hovered, "tune-ring-hovered");

    EXPECT_GT(hovered.getPixelAt(rimPixel.x, rimPixel.y).getRed(), 0xf0);
    EXPECT_LT(idle.getPixelAt(rimPixel.x, rimPixel.y).getRed(), 0x50);

    const auto readout =
        juce::Rectangle<float>(geo.cx - 60.0f, geo.cy + geo.ringR * 0.58f + 6.0f, 120.0f, 18.0f).toNearestInt();
    expectGrey(brightestIn(hovered, readout), 0xee);
    expectGrey(brightestIn(idle, readout), 0xc8);
}

// Pictures at the editor's size (280 × 252) on the window's background.
TEST_F(TuneRingTest, Pictures)
{
    const auto save = [this](const juce::String& name) { EXPECT_TRUE(pictures::save(pictures::paint(ring, palette::window), name)); };

    setSpeedMs(40.0f);
    ring.noteName = juce::String::fromUTF8("\xe2\x80\x93");
    save("tune-ring-idle");

    for (auto ms : { 1.0f, 10.0f, 40.0f, 120.0f })
    {
        setSpeedMs(ms);
        const juce::String label(rizu::speedStops[static_cast<std::size_t>(rizu::speedBand(ms))].label);
        save("tune-ring-lit-" + label.toLowerCase());
    }

    setSpeedMs(40.0f);
    ring.noteName = "A4";
    ring.voicePresent = true;
    ring.sungCents = -18.4f;
    ring.outCents = -2.2f;
    ring.level = 0.85f;
    save("tune-ring-voice");

    ring.noteName = "C#5";
    ring.sungCents = 60.0f;
    ring.outCents = 12.6f;
    ring.level = 1.0f;
    setSpeedMs(250.0f);
    save("tune-ring-voice-sharp");
}


// The ring as a window drawn at a scale shows it: ceil(size × scale) screen
// pixels, over the window's background.
juce::Image paintedAt(juce::Component& c, float scale)
{
    juce::Image image(juce::Image::ARGB, static_cast<int>(std::ceil(static_cast<float>(c.getWidth()) * scale)),
                      static_cast<int>(std::ceil(static_cast<float>(c.getHeight()) * scale)), true);
    juce::Graphics g(image);
    g.fillAll(palette::window);
    g.addTransform(juce::AffineTransform::scale(scale));
    c.paintEntireComponent(g, true);
    return image;
}

int largestDifference(const juce::Image& a, const juce::Image& b)
{
    int largest = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt(x, y);
            const auto q = b.getPixelAt(x, y);
            for (const int d : { p.getRed() - q.getRed(), p.getGreen() - q.getGreen(), p.getBlue() - q.getBlue(),
                                 p.getAlpha() - q.getAlpha() })
                largest = juce::jmax(largest, std::abs(d));
        }
    return largest;
}

// What the editor writes into the ring on a tick.
struct LiveValues
{
    bool voice;
    const char* noteUtf8;
    float sung;
    float out;
    float level;

    void writeTo(TuneRing& ring) const
    {
        ring.voicePresent = voice;
        ring.noteName = juce::String::fromUTF8(noteUtf8);
        ring.sungCents = sung;
        ring.outCents = out;
        ring.level = level;
    }
};

// A change of the live values with the level still on its step: the ring
// repaints only its middle, and nothing changes outside what it marked.
struct LiveChange
{
    const char* name;
    float speedMs; // 40 ms puts the thumb straight above the deviation scale
    LiveValues from;
    LiveValues to;
};

void PrintTo(const LiveChange& c, std::ostream* os)
{
    *os << c.name;
}

class TuneRingLiveChange : public TuneRingTest, public ::testing::WithParamInterface<std::tuple<LiveChange, float>>
{
};

TEST_P(TuneRingLiveChange, EveryChangedPixelLiesInTheMarkedArea)
{
    const auto& c = std::get<0>(GetParam());
    const float scale = std::get<1>(GetParam());
    setSpeedMs(c.speedMs);
    ring.setVisible(true); // a hidden component marks nothing
    auto* log = new rizu::test::RepaintedAreas;
    ring.setCachedComponentImage(log); // owned by the ring from here on

    // The first values are shown whole, as the editor's first tick does.
    c.from.writeTo(ring);
    ring.repaintLiveValues();
    const auto before = paintedAt(ring, scale);
    log->areas.clear();
    log->whole = false;

    c.to.writeTo(ring);
    ring.repaintLiveValues();
    const auto after = paintedAt(ring, scale);

    EXPECT_FALSE(log->whole);
    EXPECT_EQ(log->areas.getBounds(), ring.liveArea());
    // The middle, not the ring: the thumb, the stops and the speed lie outside it.
    EXPECT_LT(ring.liveArea().getWidth() * ring.liveArea().getHeight(), ring.getWidth() * ring.getHeight() / 2);

    // A marked area covers the screen pixels it touches.
    const int w = after.getWidth();
    const int h = after.getHeight();
    std::vector<char> marked(static_cast<std::size_t>(w * h), 0);
    for (const auto& a : log->areas)
        for (int y = juce::jmax(0, static_cast<int>(std::floor(a.getY() * scale)));
             y < juce::jmin(h, static_cast<int>(std::ceil(a.getBottom() * scale))); ++y)
            for (int x = juce::jmax(0, static_cast<int>(std::floor(a.getX() * scale)));
                 x < juce::jmin(w, static_cast<int>(std::ceil(a.getRight() * scale))); ++x)
                marked[static_cast<std::size_t>(y * w + x)] = 1;

    const juce::Image::BitmapData was(before, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData now(after, juce::Image::BitmapData::readOnly);
    int changed = 0;
    int missed = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (std::memcmp(was.getPixelPointer(x, y), now.getPixelPointer(x, y), 4) != 0)
            {
                ++changed;
                if (marked[static_cast<std::size_t>(y * w + x)] == 0)
                    ++missed;
            }
    EXPECT_GT(changed, 0);
    EXPECT_EQ(missed, 0);
    ring.setCachedComponentImage(nullptr);
}

const LiveChange liveChanges[] = {
    { "VoiceArrives", 40.0f, { false, "\xe2\x80\x93", 0.0f, 0.0f, 0.0f }, { true, "A4", -18.4f, -2.2f, 0.0f } },
    { "VoiceLeaves", 250.0f, { true, "A4", -18.4f, -2.2f, 1.0f }, { false, "A4", -18.4f, -2.2f, 1.0f } },
    // Both dots from one end of the scale to the other, past it, in full glow.
    { "DotsSwapEnds", 40.0f, { true, "C#5", 60.0f, -70.0f, 1.0f }, { true, "C#5", -60.0f, 70.0f, 1.0f } },
    // A name too wide for its box, and a level that moves within its step.
    { "LongNameHalfGlow", 0.0f, { true, "G4", 3.0f, 1.0f, 0.5f }, { true, "F#10 and more", 45.0f, -49.0f, 0.5012f } },
    { "FaintGlowSmallMove", 5.0f, { true, "Bb3", -7.0f, -1.0f, 0.03f }, { true, "Bb3", -7.3f, -1.06f, 0.03f } },
};

INSTANTIATE_TEST_SUITE_P(Changes, TuneRingLiveChange,
                         ::testing::Combine(::testing::ValuesIn(liveChanges), ::testing::Values(1.0f, 1.5f, 2.0f)),
                         [](const ::testing::TestParamInfo<std::tuple<LiveChange, float>>& caseInfo)
                         {
                             return std::string(std::get<0>(caseInfo.param).name) + "At"
                                    + std::to_string(juce::roundToInt(std::get<1>(caseInfo.param) * 100.0f));
                         });

TEST_F(TuneRingTest, ALevelStepRepaintsTheWholeRing)
{
    ring.setVisible(true);
    auto* log = new rizu::test::RepaintedAreas;
    ring.setCachedComponentImage(log);
    const LiveValues held { true, "A4", -5.0f, -1.0f, 0.5f };
    held.writeTo(ring);
    ring.repaintLiveValues();
    EXPECT_TRUE(log->whole);

    log->whole = false;
    ring.level = 0.5f + 1.0f / 32.0f; // one step brighter: the glow and the value arc change
    ring.repaintLiveValues();
    EXPECT_TRUE(log->whole);

    log->whole = false;
    log->areas.clear();
    ring.sungCents = -4.0f;
    ring.repaintLiveValues();
    EXPECT_FALSE(log->whole);
    EXPECT_EQ(log->areas.getBounds(), ring.liveArea());
    ring.setCachedComponentImage(nullptr);
}

// The face kept from an earlier paint never shows an old value, level or
// size: after each change the ring looks as one painted for the first time.
struct FaceChange
{
    const char* name;
    float speedMs;
    float level;
    int width;
    int height;
};

void PrintTo(const FaceChange& c, std::ostream* os)
{
    *os << c.name;
}

class TuneRingFace : public TuneRingTest, public ::testing::WithParamInterface<FaceChange>
{
};

TEST_P(TuneRingFace, LooksAsIfPaintedAfresh)
{
    const auto c = GetParam();
    const LiveValues live { true, "E4", 12.0f, 2.0f, 0.6f };
    TuneRing fresh { speed };
    live.writeTo(fresh);
    fresh.level = c.level;
    fresh.setSize(c.width, c.height);

    for (const float scale : { 1.0f, 2.0f })
    {
        setSpeedMs(40.0f);
        ring.setSize(280, 252);
        live.writeTo(ring);
        paintedAt(ring, scale); // keeps the face of 40 ms at 0.6

        setSpeedMs(c.speedMs);
        ring.level = c.level;
        ring.setSize(c.width, c.height);
        EXPECT_EQ(largestDifference(paintedAt(ring, scale), paintedAt(fresh, scale)), 0) << scale;
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, TuneRingFace,
                         ::testing::Values(FaceChange { "Speed", 120.0f, 0.6f, 280, 252 },
                                           FaceChange { "Brighter", 40.0f, 0.9f, 280, 252 },
                                           FaceChange { "NoGlow", 40.0f, 0.0f, 280, 252 },
                                           FaceChange { "Size", 40.0f, 0.6f, 320, 200 }),
                         [](const ::testing::TestParamInfo<FaceChange>& caseInfo) { return std::string(caseInfo.param.name); });

// On the window's ground the ring paints all of itself, opaque, so that the
// window need not paint under it; and it looks as the transparent ring does
// laid over that ground, voice or none, at 100 % and 200 %.
TEST_F(TuneRingTest, OnItsGroundItIsOpaqueAndLooksTheSame)
{
    TuneRing onGround { speed };
    onGround.setSize(280, 252);
    onGround.setGround(palette::window);
    EXPECT_TRUE(onGround.isOpaque());
    EXPECT_FALSE(ring.isOpaque());

    for (const auto& live : { LiveValues { true, "E4", 12.0f, 2.0f, 0.8f }, LiveValues { false, "", 0.0f, 0.0f, 0.0f } })
        for (const float scale : { 1.0f, 2.0f })
        {
            live.writeTo(ring);
            live.writeTo(onGround);
            // Painted alone, over nothing: every pixel is its own.
            juce::Image alone(juce::Image::ARGB, static_cast<int>(280 * scale), static_cast<int>(252 * scale), true);
            {
                juce::Graphics g(alone);
                g.addTransform(juce::AffineTransform::scale(scale));
                onGround.paintEntireComponent(g, true);
            }
            for (int y = 0; y < alone.getHeight(); y += 3)
                for (int x = 0; x < alone.getWidth(); x += 3)
                    ASSERT_EQ(alone.getPixelAt(x, y).getAlpha(), 255) << x << ", " << y;
            EXPECT_LE(largestDifference(alone, paintedAt(ring, scale)), 2) << scale;
        }
}

// The face is kept at the screen's own pixel size: at 200 % the centre tick,
// 1.5 px wide about the centre line, covers two screen pixels fully, which a
// face kept at 100 % and enlarged would blur over four.
TEST_F(TuneRingTest, TheFaceIsSharpAtTwiceTheSize)
{
    setSpeedMs(250.0f); // the value arc away from the top
    const RingGeometry geo(ring);
    const auto image = paintedAt(ring, 2.0f);
    const auto onTick = geo.at(0.0f, geo.innerR - 5.0f) * 2.0f; // a pixel corner on the centre line
    const int x = static_cast<int>(onTick.x);
    const int y = static_cast<int>(onTick.y);

    EXPECT_EQ(pictures::argbAt(image, x - 1, y), palette::textMuted.getARGB());
    EXPECT_EQ(pictures::argbAt(image, x, y), palette::textMuted.getARGB());
}

} // namespace
