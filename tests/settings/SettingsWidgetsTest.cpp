#include "settings/SettingsWidgets.h"

#include "support/Pictures.h"

#include <gtest/gtest.h>

namespace
{
using rizu::settingsui::Gear;
using rizu::settingsui::Readout;

constexpr juce::uint32 bright = 0xffeeeeee;
constexpr juce::uint32 dim = 0xffa4a4a4;
constexpr juce::uint32 headerBackdrop = 0xff181818;

// Pixels of the 30 × 30 gear the editor places in its top bar: one wholly
// inside the tooth at twelve o'clock, one wholly in the gap after it, and the
// centre, inside the hole.
constexpr int toothX = 16, toothY = 8;
constexpr int gapX = 18, gapY = 9;
constexpr int centre = 15;

juce::MouseEvent mouseEvent(juce::Component& component, juce::Point<float> position, juce::Point<float> downPosition,
                            bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys(),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &component, &component, now, downPosition, now, 1,
                            dragged);
}

/** The component painted over the editor's header colour, as it is seen in the editor. */
juce::Image paintOnHeader(juce::Component& component, const juce::String& pictureName)
{
    juce::Image image(juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g(image);
    g.fillAll(juce::Colour(headerBackdrop));
    component.paintEntireComponent(g, true);
    pictures::save(image, pictureName);
    return image;
}

struct ReleaseCase
{
    float x, y;
    bool clicks;
};

class GearRelease : public ::testing::TestWithParam<ReleaseCase>
{
};

TEST_P(GearRelease, ClicksOnlyWhenReleasedOverTheGear)
{
    Gear gear;
    gear.setSize(30, 30);
    int clicks = 0;
    gear.onClick = [&clicks] { ++clicks; };

    const auto release = GetParam();
    const juce::Point<float> pressedAt { 15.0f, 15.0f };
    const juce::Point<float> releasedAt { release.x, release.y };
    gear.mouseUp(mouseEvent(gear, releasedAt, pressedAt, releasedAt != pressedAt));

    EXPECT_EQ(clicks, release.clicks ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Positions, GearRelease,
                         ::testing::Values(ReleaseCase { 15.0f, 15.0f, true }, ReleaseCase { 0.0f, 0.0f, true },
                                           ReleaseCase { 29.0f, 29.0f, true }, ReleaseCase { 30.0f, 15.0f, false },
                                           ReleaseCase { 15.0f, 30.0f, false }, ReleaseCase { -1.0f, 15.0f, false },
                                           ReleaseCase { 60.0f, -20.0f, false }));

TEST(Gear, IsBrightWhileTheSheetIsOpenAndDimOtherwise)
{
    Gear gear;
    gear.setSize(30, 30);

    // No pointer is over the gear here: only `open` can light it.
    ASSERT_FALSE(gear.isMouseOver());

    auto idle = pictures::paint(gear);
    gear.open = true;
    auto open = pictures::paint(gear);

    EXPECT_EQ(pictures::argbAt(idle, toothX, toothY), dim);
    EXPECT_EQ(pictures::argbAt(open, toothX, toothY), bright);

    for (const auto& image : { idle, open })
    {
        // The hole at the centre and the gaps between the teeth stay unfilled.
        EXPECT_EQ(pictures::argbAt(image, centre, centre), 0u);
        EXPECT_EQ(pictures::argbAt(image, centre - 1, centre - 1), 0u);
        EXPECT_EQ(pictures::argbAt(image, gapX, gapY), 0u);
        // The ring between the hole and the gaps is filled all round.
        EXPECT_EQ(image.getPixelAt(centre + 3, centre).getAlpha(), 0xff);
        EXPECT_EQ(image.getPixelAt(centre - 4, centre).getAlpha(), 0xff);
    }

    paintOnHeader(gear, "gear_open");
    gear.open = false;
    paintOnHeader(gear, "gear_idle");
}

// A real pointer over the gear needs a window, so this one runs under a display only.
TEST(Gear, LightsUnderThePointer)
{
    if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    Gear gear;
    gear.setBounds(200, 200, 30, 30);
    gear.addToDesktop(0);
    gear.setVisible(true);
    auto* peer = gear.getPeer();
    ASSERT_NE(peer, nullptr);

    auto moveTo = [&](juce::Point<float> local)
    {
        juce::Desktop::setMousePosition(gear.localPointToGlobal(local).roundToInt());
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, local, juce::ModifierKeys(),
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               juce::Time::currentTimeMillis());
    };

    moveTo({ 15.0f, 15.0f });
    ASSERT_TRUE(gear.isMouseOver());
    EXPECT_EQ(pictures::argbAt(paintOnHeader(gear, "gear_hovered"), toothX, toothY), bright);

    moveTo({ 80.0f, 15.0f });
    EXPECT_FALSE(gear.isMouseOver());
    EXPECT_EQ(pictures::argbAt(pictures::paint(gear), toothX, toothY), dim);

    gear.removeFromDesktop();
}

TEST(Gear, TooltipNamesThisPlatformsShortcut)
{
#if JUCE_MAC
    EXPECT_EQ(rizu::settingsui::gearTooltip(), juce::String(juce::CharPointer_UTF8("Settings (\xe2\x8c\x98,)")));
#else
    EXPECT_EQ(rizu::settingsui::gearTooltip(), "Settings (Ctrl+,)");
#endif
}

TEST(Readout, TallerThanTheFieldCentresIt)
{
    Readout readout;
    readout.setSize(110, 40);
    const auto image = pictures::paint(readout);

    // The field is 20 px high, rows 10 to 29; its outline runs round the edge.
    const int middle = 50;
    EXPECT_EQ(pictures::argbAt(image, middle, 9), 0u);
    EXPECT_EQ(pictures::argbAt(image, middle, 10), 0xff333333u);
    EXPECT_EQ(pictures::argbAt(image, middle, 20), 0xff0d0d0du);
    EXPECT_EQ(pictures::argbAt(image, middle, 29), 0xff333333u);
    EXPECT_EQ(pictures::argbAt(image, middle, 30), 0u);
    // The inner shadow under the top edge darkens the fill.
    EXPECT_LT(image.getPixelAt(middle, 11).getBrightness(), juce::Colour(0xff0d0d0du).getBrightness());
}

/** Whether any pixel in columns [x0, x1) of the field's upper text half is lit by text. */
bool hasTallInkBetween(const juce::Image& image, int x0, int x1, int y0)
{
    for (int x = x0; x < x1; ++x)
        for (int y = y0 + 5; y < y0 + 10; ++y)
            if (image.getPixelAt(x, y).getBrightness() > 0.4f)
                return true;
    return false;
}

TEST(Readout, LongTextEndsInAnEllipsis)
{
    Readout readout;
    readout.setSize(110, 20);

    // Digits reach the top half of the line; the dots of an ellipsis do not.
    readout.text = "12.88";
    const auto fitting = pictures::paint(readout);
    readout.text = "8888888888888888888888888888 ms";
    const auto shortened = pictures::paint(readout);
    pictures::save(shortened, "readout_long");

    const int textRight = 110 - 8;
    EXPECT_TRUE(hasTallInkBetween(fitting, textRight - 12, textRight, 0));
    EXPECT_FALSE(hasTallInkBetween(shortened, textRight - 12, textRight, 0));
    // Still digits before the dots, and nothing drawn left of the text box.
    EXPECT_TRUE(hasTallInkBetween(shortened, 8, textRight - 24, 0));
    EXPECT_FALSE(hasTallInkBetween(shortened, 0, 8, 0));
    // The dots themselves sit on the baseline at the right end.
    bool dots = false;
    for (int x = textRight - 12; x < textRight; ++x)
        for (int y = 10; y < 16; ++y)
            dots = dots || shortened.getPixelAt(x, y).getBrightness() > 0.4f;
    EXPECT_TRUE(dots);
}

TEST(Readout, Picture)
{
    Readout readout;
    readout.setSize(110, 22);
    readout.text = "3.2 ms";
    const auto image = paintOnHeader(readout, "readout");
    EXPECT_TRUE(hasTallInkBetween(image, 60, 102, 1));
}
} // namespace
