/*
 * Tests LiveLook by having it paint fonts, buttons, popup menu items and tooltips into transparent
 * ARGB images, then checking single pixels, the bounding box of the ink, the main ink colour,
 * brightness and text line counts. The pixel helpers at the top read images through
 * pictures::argbAt and reduce a region to one of those measures. Each parameterised suite pairs a
 * case struct, named through caseName and PrintTo, with one TEST_P and one
 * INSTANTIATE_TEST_SUITE_P. ButtonFixture owns a LiveLook, a parent component and a TextButton;
 * its setUp must run before background() or text() draws. The last section paints the same
 * elements at twice the size and saves them with pictures::save for a person to look at.
 */
#include "look/LiveLook.h"

#include "look/Fonts.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>

namespace rizu
{
namespace
{
using juce::uint32;

// ---------------------------------------------------------------------------
// Pixel helpers

juce::Image clearImage(int w, int h)
{
    // The final true clears the pixels, so the image starts fully transparent; inkOnClear and
    // inkColour depend on this, because they count any alpha above zero as drawn ink.
    return juce::Image(juce::Image::ARGB, w, h, true);
}

/** Each channel within tolerance; says which colours differ when not. */
::testing::AssertionResult colourNear(uint32 actual, uint32 expected, int tolerance = 1)
{
    // Steps through the four 8-bit channels of the packed 0xAARRGGBB value, blue first and alpha
    // last, and fails at the first channel that is off. For example 0xff3a3a3a against 0xff3c3a3a
    // differs by 2 in red, so it fails at the default tolerance of 1 and passes at 3.
    for (int shift = 0; shift < 32; shift += 8)
    {
        const int a = static_cast<int>((actual >> shift) & 0xffu);
        const int e = static_cast<int>((expected >> shift) & 0xffu);
        // The tolerance is inclusive: a difference equal to it still passes.
        if (std::abs(a - e) > tolerance)
            return ::testing::AssertionFailure() << juce::String::toHexString(static_cast<juce::int64>(actual))
                                                 << " is not " << juce::String::toHexString(
                                                        static_cast<juce::int64>(expected));
    }
    // Reached only when all four channels are within the tolerance.
    return ::testing::AssertionSuccess();
}

/** What a painter leaves when it draws `top` over an opaque `bottom`. */
uint32 over(uint32 top, uint32 bottom)
{
    // overlaidWith blends the top colour onto the bottom one by the top colour's alpha. This
    // predicts the pixel a painter leaves when a translucent outline is drawn over a fill.
    return juce::Colour(bottom).overlaidWith(juce::Colour(top)).getARGB();
}

uint32 alphaAt(const juce::Image& image, int x, int y)
{
    // The top byte of the packed value is the alpha, from 0 to 255.
    return pictures::argbAt(image, x, y) >> 24;
}

/** The bounding box of every pixel inside `area` that passes `inked`. */
juce::Rectangle<int> inkBounds(const juce::Image& image, juce::Rectangle<int> area,
                               const std::function<bool(uint32)>& inked)
{
    // Starts with an inverted box, left past the area's right edge and right before its left edge,
    // so the first inked pixel sets all four bounds. If no pixel is inked, right stays below left.
    int left = area.getRight(), right = area.getX() - 1, top = area.getBottom(), bottom = area.getY() - 1;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (inked(pictures::argbAt(image, x, y)))
            {
                left = juce::jmin(left, x);
                right = juce::jmax(right, x);
                top = juce::jmin(top, y);
                bottom = juce::jmax(bottom, y);
            }
    // Returns an empty rectangle when nothing was inked. Otherwise the inclusive maximum becomes a
    // width: ink at x 3 and x 7 gives x 3 and width 5.
    return right < left ? juce::Rectangle<int>() : juce::Rectangle<int>(left, top, right - left + 1, bottom - top + 1);
}

juce::Rectangle<int> inkOnClear(const juce::Image& image, juce::Rectangle<int> area)
{
    // On a cleared image, any alpha counts as ink, even the faintest anti-aliased edge.
    return inkBounds(image, area, [](uint32 argb) { return (argb >> 24) != 0; });
}

juce::Rectangle<int> inkOnBody(const juce::Image& image, juce::Rectangle<int> area, uint32 body)
{
    // Over an opaque body, ink is any pixel that is not exactly the body colour, so a blend only
    // one step off still counts.
    return inkBounds(image, area, [body](uint32 argb) { return argb != body; });
}

/** The colour (opaque) of the most covered pixel in `area` of an image drawn
    on a clear background: anti-aliasing changes only the alpha, so its colour
    is the colour the ink was drawn in. */
uint32 inkColour(const juce::Image& image, juce::Rectangle<int> area)
{
    // best starts with zero alpha, so the first pixel with any coverage replaces it. Because the
    // comparison is strict, the first of several equally covered pixels in row order is the one
    // kept.
    uint32 best = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if ((pictures::argbAt(image, x, y) >> 24) > (best >> 24))
                best = pictures::argbAt(image, x, y);
    // Reports 0 when even the best pixel is less than half covered, so comparing it with an
    // expected colour fails. Otherwise the alpha is forced to opaque for comparison: 0xe0eeeeee
    // becomes 0xffeeeeee.
    return (best >> 24) < 0x80 ? 0 : (best | 0xff000000u);
}

/** The brightest grey in `area`, for ink drawn over an opaque fill. */
int brightest(const juce::Image& image, juce::Rectangle<int> area)
{
    // getBrightness runs from 0 to 1. Scaling by 255 and adding 0.5 before truncating rounds to
    // the nearest level, so full white gives 255.5, which becomes 255.
    int level = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            level = juce::jmax(level, static_cast<int>(image.getPixelAt(x, y).getBrightness() * 255.0f + 0.5f));
    return level;
}

/** Text lines: runs of rows holding ink, separated by rows without. */
int inkRowRuns(const juce::Image& image, juce::Rectangle<int> area, uint32 body)
{
    // A run is counted each time an inked row follows a row without ink, or opens the area.
    int runs = 0;
    bool inRun = false;
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        bool ink = false;
        // Stops scanning a row at its first pixel that differs from the body, since one pixel is
        // enough to mark the row.
        for (int x = area.getX(); x < area.getRight() && ! ink; ++x)
            ink = pictures::argbAt(image, x, y) != body;
        // Counts only the first row of each run; the inked rows after it add nothing until a clear
        // row ends the run.
        if (ink && ! inRun)
            ++runs;
        inRun = ink;
    }
    return runs;
}


/** Test names from each case's own name. */
struct
{
    // gtest calls this functor to turn each parameter into its test name suffix. It is a template,
    // so the one object serves every case struct that has a name field, and those names must be
    // unique within a suite.
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& param) const
    {
        return param.param.name;
    }
} caseName;

// ---------------------------------------------------------------------------
// Typefaces and colours

struct FaceCase
{
    // Used as the test name suffix and printed by PrintTo.
    const char* name;
    // Factory in the fonts namespace that builds the font at the given height.
    juce::Font (*make)(float);
    // Typeface name the font's face must report.
    const char* family;
    // Style name the face must report.
    const char* style;
};

// gtest finds these PrintTo overloads through argument-dependent lookup, so failure messages show
// the case's name instead of its raw bytes.
void PrintTo(const FaceCase& c, std::ostream* os)
{
    *os << c.name;
}

class Typefaces : public ::testing::TestWithParam<FaceCase>
{
};

// Builds each face at 20 px, then checks that it has a typeface with the expected family and
// style, that it keeps the requested height, and that it measures a sample string as wider than
// zero.
TEST_P(Typefaces, AreTheEmbeddedFacesAndMeasureText)
{
    // A copy of the font returned by the case's factory; every check below reads this one object.
    const auto font = GetParam().make(20.0f);
    const auto face = font.getTypefacePtr();
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->getName(), GetParam().family);
    EXPECT_EQ(face->getStyle(), GetParam().style);
    EXPECT_FLOAT_EQ(font.getHeight(), 20.0f);
    EXPECT_GT(font.getStringWidthFloat("Corvane Rizu"), 0.0f);
}

// Four faces: three weights of the same family and one monospaced face, each checked by family and
// style.
INSTANTIATE_TEST_SUITE_P(Fonts, Typefaces,
                         ::testing::Values(FaceCase { "regular", fonts::regular, "DM Sans", "Regular" },
                                           FaceCase { "medium", fonts::medium, "DM Sans", "Medium" },
                                           FaceCase { "semiBold", fonts::semiBold, "DM Sans", "SemiBold" },
                                           FaceCase { "mono", fonts::mono, "Geist Mono", "Regular" }),
                         caseName);

// Checks that LiveLook's getTypefaceForFont redirects only fonts that ask for the default
// sans-serif.
TEST(LiveLookTypeface, ReplacesOnlyTheDefaultSansSerif)
{
    LiveLook look;
    const auto medium = fonts::mediumTypeface();

    // Plain and bold requests for the default sans-serif both come back as the same medium
    // typeface, compared by pointer.
    EXPECT_EQ(look.getTypefaceForFont(juce::Font(14.0f)), medium);
    EXPECT_EQ(look.getTypefaceForFont(juce::Font(14.0f, juce::Font::bold)), medium);

    // Two of JUCE's placeholder family names and one concrete family. Each must resolve as JUCE's
    // own default lookup resolves it, not to the embedded face.
    for (const auto* name : { "<Serif>", "<Monospaced>", "DejaVu Sans" })
    {
        const juce::Font font(name, 14.0f, juce::Font::plain);
        const auto face = look.getTypefaceForFont(font);
        ASSERT_NE(face, nullptr) << name;
        EXPECT_NE(face, medium) << name;
        EXPECT_NE(face->getName(), "DM Sans") << name;
        // Compared by name rather than by pointer, because the two lookups can return separate
        // typeface objects for the same face.
        EXPECT_EQ(face->getName(), juce::Font::getDefaultTypefaceForFont(font)->getName()) << name;
    }
}

// Pins LiveLook's colour scheme entries and the JUCE colour IDs that the look sets or inherits
// from that scheme.
TEST(LiveLookColours, SchemeAndMenuAndTooltipColours)
{
    LiveLook look;
    using UI = juce::LookAndFeel_V4::ColourScheme::UIColour;
    // Copies the scheme, so the checks read what the look holds now.
    const auto scheme = look.getCurrentColourScheme();
    const std::pair<UI, uint32> schemeColours[] = {
        { UI::windowBackground, 0xff181818 }, { UI::widgetBackground, 0xff111111 }, { UI::menuBackground, 0xff202020 },
        { UI::outline, 0xff404040 },          { UI::defaultText, 0xffeeeeee },      { UI::defaultFill, 0xff3a3a3a },
        { UI::highlightedText, 0xffffffff },  { UI::highlightedFill, 0xff3a3a3a },  { UI::menuText, 0xffc8c8c8 },
    };
    // The enum value is cast to int, so a failure names the entry that differs.
    for (const auto& [id, argb] : schemeColours)
        EXPECT_EQ(scheme.getUIColour(id).getARGB(), argb) << "scheme colour " << static_cast<int>(id);

    // The scheme reaches JUCE's own colour IDs; the six set afterwards win over it.
    const std::pair<int, uint32> ids[] = {
        { juce::ResizableWindow::backgroundColourId, 0xff181818 },
        { juce::TextButton::buttonColourId, 0xff111111 },
        { juce::PopupMenu::headerTextColourId, 0xffc8c8c8 },
        { juce::PopupMenu::backgroundColourId, 0x00000000 },
        { juce::PopupMenu::textColourId, 0xffeeeeee },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xff282828 },
        { juce::PopupMenu::highlightedTextColourId, 0xffffffff },
        { juce::TooltipWindow::backgroundColourId, 0xff2a2a2a },
        { juce::TooltipWindow::textColourId, 0xffc8c8c8 },
    };
    // The ID is printed in hex, so a failure shows which colour ID was wrong.
    for (const auto& [id, argb] : ids)
        EXPECT_EQ(look.findColour(id).getARGB(), argb) << "colour id 0x" << juce::String::toHexString(id);
}

// ---------------------------------------------------------------------------
// Buttons

enum class Enabled
{
    yes,
    no,        // the button itself is disabled
    parentNo,  // the button is enabled, the component holding it is not
};

/** A text button inside a parent, styled the way the editor styles them. */
class ButtonFixture
{
public:
    // The parent exists so that Enabled::parentNo can disable the component that holds the button
    // without touching the button's own flag. The 96 x 28 size and the text "Mid" are the defaults
    // that the tests change when they need to.
    ButtonFixture()
    {
        parent.setBounds(0, 0, 200, 60);
        parent.addAndMakeVisible(button);
        button.setBounds(0, 0, 96, 28);
        button.setButtonText("Mid");
    }

    // Splits style on "+" and sets each token as a true property on the button, so "seg+menu" sets
    // both seg and menu. It only adds properties and never removes them, so each fixture is set up
    // once.
    void setUp(const char* style, bool on, Enabled enabled)
    {
        // A null style leaves the button with no style properties, which is the plain button.
        if (style != nullptr)
            for (const auto& flag : juce::StringArray::fromTokens(style, "+", ""))
                button.getProperties().set(juce::Identifier(flag), true);
        // dontSendNotification changes the state without telling any listeners.
        button.setToggleState(on, juce::dontSendNotification);
        // For Enabled::no only the button is disabled, for parentNo only the parent, and for yes
        // neither.
        button.setEnabled(enabled != Enabled::no);
        parent.setEnabled(enabled != Enabled::parentNo);
    }

    // Paints onto a fresh transparent image the size of the button. highlighted and down go
    // straight to the look and do not depend on the toggle state set in setUp.
    juce::Image background(bool highlighted, bool down)
    {
        auto image = clearImage(button.getWidth(), button.getHeight());
        juce::Graphics g(image);
        // The colour JUCE passes in must not show anywhere.
        look.drawButtonBackground(g, button, juce::Colours::red, highlighted, down);
        return image;
    }

    // Paints only the text layer, the same way, onto its own transparent image.
    juce::Image text(bool highlighted, bool down)
    {
        auto image = clearImage(button.getWidth(), button.getHeight());
        juce::Graphics g(image);
        look.drawButtonText(g, button, highlighted, down);
        return image;
    }

    // The components never receive this look as their LookAndFeel; the fixture calls its drawing
    // methods directly.
    LiveLook look;
    juce::Component parent;
    // Declared after parent, so it is destroyed first, while its parent still exists.
    juce::TextButton button;
};

// One row of the background suite: a button's style and state, and the colours expected at its
// centre and at its edges.
struct BackgroundCase
{
    const char* name;
    const char* style; // "+"-separated properties; nullptr for a plain button
    bool on;
    Enabled enabled;
    bool highlighted;
    bool down;
    uint32 fill;    // 0: nothing filled
    // Expected colour of the 1 px outline; it may be translucent, as with 0x80404040 for a
    // disabled plain button.
    uint32 outline;
};

void PrintTo(const BackgroundCase& c, std::ostream* os)
{
    *os << c.name;
}

class ButtonBackground : public ::testing::TestWithParam<BackgroundCase>
{
};

// Paints one background and checks the centre fill, the outline at the middle of each side, and
// two rounded corners.
TEST_P(ButtonBackground, FillsAndOutlinesInItsStyle)
{
    const auto& c = GetParam();
    ButtonFixture f;
    f.setUp(c.style, c.on, c.enabled);
    const auto image = f.background(c.highlighted, c.down);
    // Both sizes come from the image, which is the fixture's 96 x 28 button.
    const int w = image.getWidth(), h = image.getHeight();

    // A fill of 0 means the centre pixel must stay completely transparent.
    if (c.fill == 0)
        EXPECT_EQ(alphaAt(image, w / 2, h / 2), 0u);
    else
        EXPECT_TRUE(colourNear(pictures::argbAt(image, w / 2, h / 2), c.fill));

    // The 1 px outline covers the outermost pixels at the middle of each side
    // (JUCE's rasteriser and blending each leave a step or two of rounding).
    const uint32 edge = c.fill == 0 ? c.outline : over(c.outline, c.fill);
    // Each side's middle pixel is checked, with a tolerance of 3. For ledOn the outline 0x995c5c5c
    // lies over 0xff202020, which gives roughly 32 + 60 x 153/255, or about 0x44, in each grey
    // channel.
    for (const auto& p : { juce::Point<int>(0, h / 2), juce::Point<int>(w - 1, h / 2), juce::Point<int>(w / 2, 0),
                           juce::Point<int>(w / 2, h - 1) })
        EXPECT_TRUE(colourNear(pictures::argbAt(image, p.x, p.y), edge, 3)) << "at " << p.toString();

    // Unconnected: all four corners are rounded off.
    EXPECT_LT(alphaAt(image, 0, 0), 0x40u);
    // Together with the top-left check, this covers two opposite corners.
    EXPECT_LT(alphaAt(image, w - 1, h - 1), 0x40u);
}

// ledAndSegIsLed expects exactly the ledOn colours, so led takes precedence when both properties
// are set. segOnDisabledHover expects the same colours as segOn, so a disabled parent and hovering
// change nothing there. The LED fill is the same whether the button is on or off; only the
// outline's alpha shows its state.
INSTANTIATE_TEST_SUITE_P(
    Styles, ButtonBackground,
    ::testing::Values(
        BackgroundCase { "plainIdle", nullptr, false, Enabled::yes, false, false, 0, 0xff404040 },
        BackgroundCase { "plainHover", nullptr, false, Enabled::yes, true, false, 0xcc282828, 0xff404040 },
        BackgroundCase { "plainHoverDown", nullptr, true, Enabled::yes, true, true, 0xcc282828, 0xff404040 },
        BackgroundCase { "plainDisabledHover", nullptr, false, Enabled::no, true, false, 0, 0x80404040 },
        BackgroundCase { "plainParentDisabledHover", nullptr, false, Enabled::parentNo, true, true, 0, 0x80404040 },
        BackgroundCase { "menuHover", "menu", false, Enabled::yes, true, false, 0xcc282828, 0xff404040 },
        BackgroundCase { "segOff", "seg", false, Enabled::yes, false, false, 0xff202020, 0xff2b2b2b },
        BackgroundCase { "segOffHover", "seg", false, Enabled::yes, true, false, 0xff282828, 0xff2b2b2b },
        BackgroundCase { "segOffDown", "seg", false, Enabled::yes, false, true, 0xff3d3d3d, 0xff2b2b2b },
        BackgroundCase { "segOn", "seg", true, Enabled::yes, false, false, 0xff3a3a3a, 0xff5c5c5c },
        BackgroundCase { "segOnHover", "seg", true, Enabled::yes, true, false, 0xff454545, 0xff5c5c5c },
        BackgroundCase { "segOnHoverDown", "seg", true, Enabled::yes, true, true, 0xff5d5d5d, 0xff5c5c5c },
        BackgroundCase { "segOnDisabledHover", "seg", true, Enabled::parentNo, true, false, 0xff3a3a3a, 0xff5c5c5c },
        BackgroundCase { "ledOff", "led", false, Enabled::yes, false, false, 0xff202020, 0xff2b2b2b },
        BackgroundCase { "ledOffHover", "led", false, Enabled::yes, true, false, 0xff282828, 0xff2b2b2b },
        BackgroundCase { "ledOn", "led", true, Enabled::yes, false, false, 0xff202020, 0x995c5c5c },
        BackgroundCase { "ledOnHoverDown", "led", true, Enabled::yes, true, true, 0xff3b3b3b, 0x995c5c5c },
        BackgroundCase { "ledOffDown", "led", false, Enabled::yes, false, true, 0xff343434, 0xff2b2b2b },
        BackgroundCase { "ledDisabledHover", "led", false, Enabled::no, true, false, 0xff202020, 0xff2b2b2b },
        BackgroundCase { "ledAndSegIsLed", "led+seg", true, Enabled::yes, false, false, 0xff202020, 0x995c5c5c }),
    caseName);

// One row of the text suite; colour is the expected opaque colour of the most covered text pixel.
struct TextCase
{
    const char* name;
    const char* style;
    bool on;
    Enabled enabled;
    bool highlighted;
    uint32 colour;
};

void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

class ButtonText : public ::testing::TestWithParam<TextCase>
{
};

// Paints only the text, never pressed, and checks that some ink exists, that its main colour is
// within 2, and that its box is centred on 48 within 1 pixel across and on 14 within 2 pixels
// down.
TEST_P(ButtonText, ColourAndCentring)
{
    const auto& c = GetParam();
    ButtonFixture f;
    f.setUp(c.style, c.on, c.enabled);
    const auto image = f.text(c.highlighted, false);
    const auto all = image.getBounds();

    const auto ink = inkOnClear(image, all);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_TRUE(colourNear(inkColour(image, all), c.colour, 2));
    // Integer division: a width of 96 gives a centre of 48.
    EXPECT_NEAR(ink.getCentreX(), image.getWidth() / 2, 1);
    EXPECT_NEAR(ink.getCentreY(), image.getHeight() / 2, 2);
}

// menuSegOffStaysBright expects 0xffeeeeee rather than the seg-off grey 0xff8a8a8a, so the menu
// property keeps an unselected segment's text bright.
INSTANTIATE_TEST_SUITE_P(
    Styles, ButtonText,
    ::testing::Values(TextCase { "plainIdle", nullptr, false, Enabled::yes, false, 0xffeeeeee },
                      TextCase { "plainOnHover", nullptr, true, Enabled::yes, true, 0xffeeeeee },
                      TextCase { "plainDisabled", nullptr, false, Enabled::no, false, 0xff666666 },
                      TextCase { "plainParentDisabledHover", nullptr, false, Enabled::parentNo, true, 0xff666666 },
                      TextCase { "menuIdle", "menu", false, Enabled::yes, false, 0xffeeeeee },
                      TextCase { "menuHover", "menu", false, Enabled::yes, true, 0xffffffff },
                      TextCase { "menuDisabledHover", "menu", false, Enabled::no, true, 0xff666666 },
                      TextCase { "menuSegOffStaysBright", "menu+seg", false, Enabled::yes, false, 0xffeeeeee },
                      TextCase { "segOn", "seg", true, Enabled::yes, false, 0xffeeeeee },
                      TextCase { "segOff", "seg", false, Enabled::yes, false, 0xff8a8a8a },
                      TextCase { "segOffHover", "seg", false, Enabled::yes, true, 0xffc8c8c8 },
                      TextCase { "segOnDisabled", "seg", true, Enabled::parentNo, false, 0xff666666 }),
    caseName);

// A 40 px segment holding text much wider than itself: all the ink must stay within columns 0 to
// 39.
TEST(ButtonTextFit, LongTextIsShortenedInsideTheButton)
{
    ButtonFixture f;
    f.setUp("seg", true, Enabled::yes);
    // Resized after setUp; the style properties and the toggle state set there are kept.
    f.button.setSize(40, 28);
    f.button.setButtonText("Natural and gentle");
    const auto image = f.text(false, false);
    const auto ink = inkOnClear(image, image.getBounds());
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.getX(), 0);
    // getRight is exclusive, so the last inked column is at most 39.
    EXPECT_LT(ink.getRight(), 40);
    // Without the ellipsis, centring would push the text off both sides.
    EXPECT_GT(ink.getX(), 0);
}

TEST(ButtonTextFit, MenuArrowIsDrawnAfterTheWordsAndCentredWithThem)
{
    // DM Sans has no glyph for the menu arrow; the look draws it as a small
    // triangle in the text's colour instead of a missing-glyph box.
    ButtonFixture f;
    f.setUp("seg+menu", false, Enabled::yes);
    f.button.setSize(148, 30);
    // The text ends in a non-ASCII arrow character given as UTF-8 bytes, after two spaces.
    f.button.setButtonText(juce::String::fromUTF8("C major  \xe2\x96\xbe"));
    const auto image = f.text(false, false);
    const auto ink = inkOnClear(image, image.getBounds());
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_NEAR(ink.getCentreX(), image.getWidth() / 2, 1);

    // The words alone end well before the arrow: a gap of ink-free columns,
    // then the triangle, widest at its top and a point at its bottom.
    const float wordsWidth = fonts::medium(13.0f).getStringWidthFloat("C major  ");
    // The words plus a 7 px arrow are centred as one group, so the arrow starts at the group's
    // left edge plus wordsWidth, and ceil moves that to the next whole column. For example, a
    // width of 148 and words 60 px wide give 74 - 33.5 + 60 = 100.5, or column 101. wordsWidth
    // includes both trailing spaces, so the gap is measured too.
    const int arrowLeft = (int) std::ceil(image.getWidth() / 2.0f - (wordsWidth + 7.0f) / 2.0f + wordsWidth);
    // Searches only from the arrow's first column to the right edge, over the full height, so no
    // word ink is counted.
    const auto arrow = inkOnClear(image, { arrowLeft, 0, image.getWidth() - arrowLeft, image.getHeight() });
    ASSERT_FALSE(arrow.isEmpty());
    // A triangle about 7 px wide and 4 px tall, each to within one pixel.
    EXPECT_NEAR(arrow.getWidth(), 7, 1);
    EXPECT_NEAR(arrow.getHeight(), 4, 1);
    EXPECT_TRUE(colourNear(inkColour(image, arrow), 0xffeeeeee, 2));
    // One-row boxes at the arrow's top and bottom. The top row being wider shows that the triangle
    // points down.
    const auto topRow = inkOnClear(image, { arrow.getX(), arrow.getY(), arrow.getWidth(), 1 });
    const auto bottomRow = inkOnClear(image, { arrow.getX(), arrow.getBottom() - 1, arrow.getWidth(), 1 });
    EXPECT_GT(topRow.getWidth(), bottomRow.getWidth());
}

// One row of the LED suite: the expected lamp colour at the lamp's centre and the expected text
// colour.
struct LedCase
{
    const char* name;
    bool on;
    Enabled enabled;
    bool highlighted;
    uint32 lamp;
    uint32 text;
};

void PrintTo(const LedCase& c, std::ostream* os)
{
    *os << c.name;
}

class LedText : public ::testing::TestWithParam<LedCase>
{
};

// Checks where the lamp and its text sit, the lamp's colour, whether its glow is present, and the
// text colour, on a 96 x 28 LED button.
TEST_P(LedText, LampGlowAndText)
{
    const auto& c = GetParam();
    ButtonFixture f;
    // Set before setUp; the order does not matter, since setUp leaves the text alone.
    f.button.setButtonText("Bypass");
    f.setUp("led", c.on, c.enabled);
    const auto image = f.text(c.highlighted, false);

    // Lamp and text are centred as one group, the lamp 6 px round with the
    // text 14 px after its left edge.
    const float tw = fonts::medium(13.0f).getStringWidthFloat("Bypass");
    // The group is 14 px of lamp space plus the text width, centred in 96 px. For example, a text
    // 44 px wide gives x0 = 48 - 29 = 19.
    const float x0 = 96.0f / 2.0f - (tw + 14.0f) / 2.0f;
    // The lamp is 6 px tall and centred on the height of 28, so its top is at 11.
    const float y0 = 28.0f / 2.0f - 3.0f;

    // Samples the lamp's centre, with the coordinates truncated to whole pixels.
    EXPECT_TRUE(colourNear(pictures::argbAt(image, static_cast<int>(x0 + 3.0f), static_cast<int>(y0 + 3.0f)), c.lamp));

    // Left of the lamp, inside the 13 px glow.
    const auto glow = image.getPixelAt(static_cast<int>(x0 - 2.0f), static_cast<int>(y0 + 3.0f));
    // The glow pixel sits 2 px left of the lamp. When the lamp is on, it is faint (alpha about
    // 0x38) and its colour is near the lamp colour 0xffd2cab8. When the lamp is off, it must be
    // fully transparent.
    if (c.on)
    {
        EXPECT_NEAR(glow.getAlpha(), 0x38, 1);
        // The pixel is made opaque so that only its colour, not its faint alpha, is compared.
        EXPECT_TRUE(colourNear(glow.withAlpha(static_cast<juce::uint8>(0xff)).getARGB(), 0xffd2cab8, 6));
    }
    else
    {
        EXPECT_EQ(glow.getAlpha(), 0);
    }

    // Starts 12 px into the group, past the 6 px lamp and the glow pixel checked above, and runs
    // to the button's right edge.
    const juce::Rectangle<int> textArea(static_cast<int>(x0 + 12.0f), 0, 96 - static_cast<int>(x0 + 12.0f), 28);
    const auto ink = inkOnClear(image, textArea);
    ASSERT_FALSE(ink.isEmpty());
    // The text should begin 14 px after the group's left edge, within 2 px.
    EXPECT_NEAR(ink.getX(), x0 + 14.0f, 2.0f);
    EXPECT_TRUE(colourNear(inkColour(image, textArea), c.text, 2));
    // Nothing is drawn right of the group.
    EXPECT_LE(ink.getRight(), static_cast<int>(x0 + 14.0f + tw + 4.0f) + 1);
}

// The lamp colour depends only on the on state: an on lamp stays 0xffd2cab8 even when the button
// is disabled. The text follows the same greys as a seg button.
INSTANTIATE_TEST_SUITE_P(States, LedText,
                         ::testing::Values(LedCase { "onIdle", true, Enabled::yes, false, 0xffd2cab8, 0xffeeeeee },
                                           LedCase { "onHover", true, Enabled::yes, true, 0xffd2cab8, 0xffeeeeee },
                                           LedCase { "offIdle", false, Enabled::yes, false, 0xff3a3a3a, 0xff8a8a8a },
                                           LedCase { "offHover", false, Enabled::yes, true, 0xff3a3a3a, 0xffc8c8c8 },
                                           LedCase { "onDisabled", true, Enabled::no, false, 0xffd2cab8, 0xff666666 },
                                           LedCase { "offParentDisabledHover", false, Enabled::parentNo, true,
                                                     0xff3a3a3a, 0xff666666 }),
                         caseName);

// Three seg buttons meant to sit side by side, the middle one on. The top and bottom flags on the
// outer buttons check that those flags do not square off any corner.
TEST(ButtonBar, ConnectedSegmentsJoinWithRoundedOuterCornersOnly)
{
    ButtonFixture left, middle, right;
    left.setUp("seg", false, Enabled::yes);
    middle.setUp("seg", true, Enabled::yes);
    right.setUp("seg", false, Enabled::yes);
    left.button.setConnectedEdges(juce::Button::ConnectedOnRight | juce::Button::ConnectedOnTop);
    middle.button.setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    right.button.setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnBottom);

    const auto l = left.background(false, false);
    const auto m = middle.background(false, false);
    const auto r = right.background(false, false);
    // These are the last column and row indices, 95 and 27, not sizes.
    const int w = l.getWidth() - 1, h = l.getHeight() - 1;

    // Outer corners rounded (the top and bottom flags change nothing)...
    for (const auto& [image, x] : { std::pair(&l, 0), std::pair(&r, w) })
    {
        // A nearly transparent corner pixel means that corner was rounded off.
        EXPECT_LT(alphaAt(*image, x, 0), 0x40u);
        EXPECT_LT(alphaAt(*image, x, h), 0x40u);
    }
    // ...and every corner where two segments meet is square.
    for (const auto& [image, x, outline] :
         { std::tuple(&l, w, 0xff2b2b2bu), std::tuple(&m, 0, 0xff5c5c5cu), std::tuple(&m, w, 0xff5c5c5cu),
           std::tuple(&r, 0, 0xff2b2b2bu) })
    {
        // A joined corner is filled with its segment's outline, matching the segOff and segOn
        // outlines in the background suite: 0xff2b2b2b for the off segments and 0xff5c5c5c for the
        // on middle one.
        EXPECT_TRUE(colourNear(pictures::argbAt(*image, x, 0), outline)) << x;
        EXPECT_TRUE(colourNear(pictures::argbAt(*image, x, h), outline)) << x;
    }
}

// Paints each style at zero width into a 9 px strip, with the button at column 4, and checks that
// ink stays within one pixel of that column.
TEST(ButtonEdge, ZeroWidthButtonPaintsOnlyAHairline)
{
    // The empty string goes through the token split, unlike the null style used elsewhere for a
    // plain button.
    for (const auto* style : { "", "seg", "menu", "led" })
    {
        ButtonFixture f;
        f.setUp(style, true, Enabled::yes);
        f.button.setSize(0, 28);

        // The canvas is 9 px wide and shifted by 4, leaving room for ink that spills to either
        // side of the button's column.
        auto image = clearImage(9, 28);
        {
            juce::Graphics g(image);
            g.setOrigin(4, 0);
            f.look.drawButtonBackground(g, f.button, juce::Colours::red, true, true);
            // An LED button centres its lamp and text on the button, which at
            // zero width spills out of it: the component's clip holds it.
            g.reduceClipRegion(0, 0, 1, 28);
            f.look.drawButtonText(g, f.button, true, true);
        }
        const auto ink = inkOnClear(image, image.getBounds());
        // An empty ink box is (0, 0, 0, 0) and fails this check, so some ink must have been drawn.
        EXPECT_GE(ink.getX(), 3) << style;
        // getRight is exclusive, so ink may reach column 5 at most.
        EXPECT_LE(ink.getRight(), 6) << style;
    }
}

// Unlike the fixture tests, this goes through JUCE's real painting: the holder's look and feel
// reaches the child button.
TEST(ButtonComponent, TextButtonPaintsThroughTheLook)
{
    LiveLook look;
    juce::Component holder;
    holder.setLookAndFeel(&look);
    holder.setSize(96, 28);
    juce::TextButton button("High");
    holder.addAndMakeVisible(button);
    button.setBounds(holder.getLocalBounds());
    button.getProperties().set("seg", true);
    button.setToggleState(true, juce::dontSendNotification);

    // Paints the holder with its child into one image through pictures::paint.
    const auto image = pictures::paint(holder);
    // Inside the on segment's fill, away from its outline and its text.
    EXPECT_TRUE(colourNear(pictures::argbAt(image, 6, 14), 0xff3a3a3a));
    // The left edge at mid-height carries the on segment's outline colour.
    EXPECT_TRUE(colourNear(pictures::argbAt(image, 0, 14), 0xff5c5c5c));
    // The text region must contain a pixel brighter than 0xc0, which a seg-on label's 0xffeeeeee
    // can reach.
    EXPECT_GT(brightest(image, { 30, 6, 36, 16 }), 0xc0);
    // Clears the holder's reference to the look before the locals go out of scope.
    holder.setLookAndFeel(nullptr);
}

// ---------------------------------------------------------------------------
// Popup menus

TEST(PopupMenuLook, BackgroundIsARoundedBodyWithOutline)
{
    LiveLook look;
    look.roundedPopups = true; // a desktop that composites the menu's window
    // Paints a 200 x 120 menu background onto a transparent image.
    auto image = clearImage(200, 120);
    {
        juce::Graphics g(image);
        look.drawPopupMenuBackground(g, 200, 120);
    }
    // Body colour at the centre.
    EXPECT_TRUE(colourNear(pictures::argbAt(image, 100, 60), 0xff2a2a2a));
    // The outline covers the middle pixel of each side.
    for (const auto& p : { juce::Point<int>(0, 60), juce::Point<int>(199, 60), juce::Point<int>(100, 0),
                           juce::Point<int>(100, 119) })
        EXPECT_TRUE(colourNear(pictures::argbAt(image, p.x, p.y), 0xff404040)) << p.toString();
    // Radius 6: the corner pixels stay clear, the menu window being transparent.
    EXPECT_LT(alphaAt(image, 0, 0), 0x20u);
    EXPECT_LT(alphaAt(image, 199, 119), 0x20u);
    // The menu's background colour ID is fully transparent, the same 0x00000000 the colours test
    // expects.
    EXPECT_EQ(look.findColour(juce::PopupMenu::backgroundColourId).getAlpha(), 0);
}

TEST(PopupMenuLook, WithoutCompositingTheCornersAreSquareAndOpaque)
{
    LiveLook look;
    look.roundedPopups = false; // an X server without a compositing manager
    auto image = clearImage(200, 120);
    {
        juce::Graphics g(image);
        look.drawPopupMenuBackground(g, 200, 120);
    }
    // No pixel left transparent, to show white through; the corners take the outline.
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(alphaAt(image, x, y), 0xffu) << x << ", " << y;
    // With square corners, each corner pixel is part of the outline.
    for (const auto& p : { juce::Point<int>(0, 0), juce::Point<int>(199, 0), juce::Point<int>(0, 119),
                           juce::Point<int>(199, 119) })
        EXPECT_TRUE(colourNear(pictures::argbAt(image, p.x, p.y), 0xff404040)) << p.toString();
    // The body colour is unchanged from the rounded case.
    EXPECT_TRUE(colourNear(pictures::argbAt(image, 100, 60), 0xff2a2a2a));
}

TEST(PopupMenuLook, Metrics)
{
    LiveLook look;
    int w = 0, h = 0;
    // A separator comes out 9 px high, ignoring the standard height of 24.
    look.getIdealPopupMenuItemSize("", true, 24, w, h);
    EXPECT_EQ(h, 9);

    look.getIdealPopupMenuItemSize("C major", false, 17, w, h);
    // A normal item is 28 px high, even though the standard height asked for is 17.
    EXPECT_EQ(h, 28);
    // The width is the regular 13 px text width, truncated to an int, plus 64.
    EXPECT_EQ(w, static_cast<int>(fonts::regular(13.0f).getStringWidthFloat("C major")) + 64);

    // The widths follow the text, measured in the regular face.
    int wLong = 0;
    look.getIdealPopupMenuItemSize("Natural voice, wide vibrato", false, 40, wLong, h);
    EXPECT_EQ(h, 28);
    // The longer text gives a width more than 60 px greater, so the width follows the text rather
    // than a fixed size.
    EXPECT_GT(wLong, w + 60);

    // A section header, asked for as JUCE asks (a standard height of -1) and
    // grown by half as JUCE grows it, comes out one item high.
    look.getIdealPopupMenuItemSize("Major", false, -1, w, h);
    // Only h = 19 passes: 19 + 19/2 = 19 + 9 = 28.
    EXPECT_EQ(h + h / 2, 28);

    // Border and font that other tests and the menu picture rely on.
    EXPECT_EQ(look.getPopupMenuBorderSize(), 5);
    const auto font = look.getPopupMenuFont();
    EXPECT_FLOAT_EQ(font.getHeight(), 13.0f);
    EXPECT_EQ(font.getTypefacePtr()->getName(), "DM Sans");
    EXPECT_EQ(font.getTypefacePtr()->getStyle(), "Regular");
}

TEST(PopupMenuLook, SeparatorIsALineEightPixelsInAtTheMiddle)
{
    LiveLook look;
    auto image = clearImage(200, 60);
    // A 190 x 9 separator row starting at y 40, as a menu with a 5 px border would lay it out.
    const juce::Rectangle<int> area(5, 40, 190, 9);
    {
        juce::Graphics g(image);
        // With the separator flag set, every other flag and the text are passed as well, so
        // nothing but the line should be drawn.
        look.drawPopupMenuItem(g, area, true, true, true, true, true, "ignored", "", nullptr, nullptr);
    }
    // The vertical middle of the row: 40 + 9/2 = 44.
    const int row = 44;
    // The line runs from 5 + 8 = 13 to the last column before 195 - 8 = 187.
    EXPECT_TRUE(colourNear(pictures::argbAt(image, 13, row), 0xff404040));
    EXPECT_TRUE(colourNear(pictures::argbAt(image, 186, row), 0xff404040));
    EXPECT_EQ(alphaAt(image, 12, row), 0u);
    EXPECT_EQ(alphaAt(image, 187, row), 0u);
    const auto ink = inkOnClear(image, image.getBounds());
    // An exact 174 x 1 box: no anti-aliasing above or below the line, and no other ink.
    EXPECT_EQ(ink, juce::Rectangle<int>(13, row, 174, 1));
}

// The defaults describe an active, plain item. Brace initialisation follows the field order, so {
// true, false, true, false } means active and ticked.
struct MenuItemState
{
    bool active = true;
    bool highlighted = false;
    bool ticked = false;
    bool subMenu = false;
};

// Uses a fresh look each time and paints one 28 px item filling the image, with the shortcut text
// "Ctrl+S" passed to every item.
juce::Image menuItem(const juce::String& text, MenuItemState s, int width = 240)
{
    LiveLook look;
    auto image = clearImage(width, 28);
    juce::Graphics g(image);
    look.drawPopupMenuItem(g, image.getBounds(), false, s.active, s.highlighted, s.ticked, s.subMenu, text, "Ctrl+S",
                           nullptr, nullptr);
    return image;
}

TEST(PopupMenuLook, TickColumnIsReservedForTickedAndUntickedItems)
{
    const auto unticked = menuItem("C major", {});
    const auto ticked = menuItem("C major", { true, false, true, false });

    // Inner rectangle from x 4; the tick column is its first 26 px.
    const juce::Rectangle<int> column(0, 0, 30, 28);
    const juce::Rectangle<int> textSide(30, 0, 210, 28);

    EXPECT_TRUE(inkOnClear(unticked, column).isEmpty());
    const auto tick = inkOnClear(ticked, column);
    ASSERT_FALSE(tick.isEmpty());
    // The tick sits in a 10 px box centred in the column and on the item.
    EXPECT_GE(tick.getX(), 12);
    EXPECT_LE(tick.getRight(), 23);
    EXPECT_GE(tick.getY(), 9);
    EXPECT_LE(tick.getBottom(), 19);
    // The tick is drawn in the same colour as a lit LED lamp.
    EXPECT_TRUE(colourNear(inkColour(ticked, column), 0xffd2cab8, 3));

    const auto plainText = inkOnClear(unticked, textSide);
    const auto tickedText = inkOnClear(ticked, textSide);
    ASSERT_FALSE(plainText.isEmpty());
    ASSERT_FALSE(tickedText.isEmpty());
    // The text starts at the column's edge, within 2 px, whether or not the item is ticked.
    EXPECT_GE(plainText.getX(), 30);
    EXPECT_LE(plainText.getX(), 32);
    EXPECT_NEAR(tickedText.getX(), plainText.getX(), 1);

    // The chosen item reads heavier: medium is wider than regular.
    EXPECT_GT(tickedText.getWidth(), plainText.getWidth());
}

// The expected text colours: 0xffc8c8c8 for a plain item, white for a ticked one, and 0xff666666
// for an inactive one, even when it is highlighted and ticked.
TEST(PopupMenuLook, TextColours)
{
    const juce::Rectangle<int> text(30, 0, 210, 28);
    EXPECT_TRUE(colourNear(inkColour(menuItem("D major", {}), text), 0xffc8c8c8, 2));
    EXPECT_TRUE(colourNear(inkColour(menuItem("D major", { true, false, true, false }), text), 0xffffffff, 2));
    EXPECT_TRUE(colourNear(inkColour(menuItem("D major", { false, false, false, false }), text), 0xff666666, 2));
    EXPECT_TRUE(colourNear(inkColour(menuItem("D major", { false, true, true, false }), text), 0xff666666, 2));
}

TEST(PopupMenuLook, HighlightFillsOnlyActiveItems)
{
    // The item is active and highlighted.
    const auto active = menuItem("E major", { true, true, false, false });
    // The fill starts inside the 4 px inset at x 5 and reaches x 234 near the other side.
    EXPECT_TRUE(colourNear(pictures::argbAt(active, 5, 14), 0xff3a3a3a));
    EXPECT_TRUE(colourNear(pictures::argbAt(active, 234, 14), 0xff3a3a3a));
    // Column 3 lies outside the inset and stays clear.
    EXPECT_EQ(alphaAt(active, 3, 14), 0u);
    // The top and bottom rows stay clear, so the fill is inset vertically too.
    EXPECT_EQ(alphaAt(active, 120, 0), 0u);
    EXPECT_EQ(alphaAt(active, 120, 27), 0u);
    // Highlighted text is white: brighter than anything the fill and the
    // unhighlighted greys could give.
    EXPECT_GT(brightest(active, { 30, 0, 200, 28 }), 0xe0);

    const auto inactive = menuItem("E major", { false, true, false, false });
    // An inactive item gets no fill, even though it is highlighted.
    EXPECT_EQ(alphaAt(inactive, 5, 14), 0u);
}

TEST(PopupMenuLook, SubMenuChevronAndShortenedText)
{
    const juce::String longName = "Factory presets for the natural voice and more";
    // The item has a submenu and a name too long for the space, so its text has to be shortened.
    const auto plain = menuItem(longName, { true, false, false, true });

    // The chevron is centred in the last 18 px of the inner rectangle.
    const auto chevron = inkOnClear(plain, { 218, 0, 22, 28 });
    ASSERT_FALSE(chevron.isEmpty());
    EXPECT_GE(chevron.getX(), 224);
    EXPECT_LE(chevron.getRight(), 231);
    EXPECT_GE(chevron.getY(), 8);
    EXPECT_LE(chevron.getBottom(), 20);
    // An unhighlighted chevron is drawn in 0xff8a8a8a.
    EXPECT_TRUE(colourNear(inkColour(plain, chevron), 0xff8a8a8a, 2));

    // The text stops 10 px before the chevron's column.
    const auto text = inkOnClear(plain, { 30, 0, 188, 28 });
    ASSERT_FALSE(text.isEmpty());
    // The text ends at least 10 px before column 218, where the chevron's column starts.
    EXPECT_LE(text.getRight(), 208);
    // Columns 209 to 221, between the text and the chevron, must hold no ink.
    EXPECT_TRUE(inkOnClear(plain, { 209, 0, 13, 28 }).isEmpty());

    const auto hot = menuItem(longName, { true, true, false, true });
    // Measured inside the chevron box found on the plain image, a highlighted chevron must reach a
    // brightness above 0xd0.
    EXPECT_GT(brightest(hot, chevron), 0xd0);
}

// Uses a fresh look and paints one header filling a 200 x 42 transparent image.
juce::Image sectionHeader(const juce::String& name)
{
    LiveLook look;
    auto image = clearImage(200, 42);
    juce::Graphics g(image);
    look.drawPopupMenuSectionHeader(g, image.getBounds(), name);
    return image;
}

TEST(PopupMenuLook, SectionHeaderIsDrawnInSpacedCapitals)
{
    const auto major = sectionHeader("Major");
    const auto capitals = sectionHeader("MAJOR");
    const auto ink = inkOnClear(major, major.getBounds());
    ASSERT_FALSE(ink.isEmpty());

    // Every pixel is identical, so the look draws a mixed-case name exactly as it draws the
    // upper-case one.
    for (int y = 0; y < 42; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(pictures::argbAt(major, x, y), pictures::argbAt(capitals, x, y)) << x << ", " << y;

    // In line with the items' text: 30 px into the item, of which JUCE's
    // inset of the header by the menu's 5 px border is already taken.
    EXPECT_GE(ink.getX(), 25);
    EXPECT_LE(ink.getX(), 27);
    EXPECT_GE(ink.getY(), 6);
    // Headers are drawn in the same grey as inactive items.
    EXPECT_TRUE(colourNear(inkColour(major, ink), 0xff666666, 2));

    // The extra kerning spreads the five letters: wider than the same word unkerned.
    auto plain = clearImage(200, 42);
    {
        juce::Graphics g(plain);
        g.setFont(fonts::medium(10.5f));
        g.setColour(juce::Colours::white);
        g.drawText("MAJOR", 30, 6, 170, 36, juce::Justification::centredLeft, true);
    }
    // The kerning must widen the word by at least 2 px.
    EXPECT_GE(ink.getWidth(), inkOnClear(plain, plain.getBounds()).getWidth() + 2);
}

// ---------------------------------------------------------------------------
// Tooltips

// The tips the editor shows, short and long.
const juce::String leewayTip = "Leeway: only a voice already near its note is pulled; one further off is left as "
                               "sung. Drag up or down; double-click for the default";
// Long enough that each of these tips wraps onto two lines in the tooltip suite.
const juce::String formantTip = "Formant: the voice's colour moved up or down (semitones), its pitch left where it "
                                "is. Drag up or down; double-click for the default";

// text is a juce::String, so the long tips above can be used directly; lines is the expected
// number of wrapped lines.
struct TipTextCase
{
    const char* name;
    juce::String text;
    int lines;
};

void PrintTo(const TipTextCase& c, std::ostream* os)
{
    *os << c.name;
}

class TooltipLayout : public ::testing::TestWithParam<TipTextCase>
{
};

// Lays out each tip, then checks the box size formula, the glyphs' size and positions, and how the
// text looks once drawn.
TEST_P(TooltipLayout, TheBoxHoldsTheTextAtItsFullSizeInItsOwnLines)
{
    const auto& c = GetParam();
    auto layout = LiveLook::layOutTip(c.text);
    EXPECT_EQ(layout.lines, c.lines);
    // Each line adds 17 px to a fixed 12: one line gives 29, two lines give 46.
    EXPECT_EQ(layout.height, c.lines * 17 + 12);
    EXPECT_LE(layout.width, 320);
    // 11 px of padding on each side of the widest line, with the box capped at 320.
    EXPECT_EQ(layout.width, juce::jmin(320, (int) std::ceil(layout.widestLine) + 22));

    // Every glyph at the tip's 12.5 px and at its own width (the glyphs add
    // up to the text's width in the font): nothing squeezed. All inside the padding.
    const auto font = fonts::regular(12.5f);
    // Exactly one glyph per character, so nothing was dropped or replaced by an ellipsis.
    ASSERT_EQ(layout.glyphs.getNumGlyphs(), c.text.length());
    float widths = 0.0f;
    for (int i = 0; i < layout.glyphs.getNumGlyphs(); ++i)
    {
        const auto& glyph = layout.glyphs.getGlyph(i);
        // Every glyph keeps the full 12.5 px height; nothing was scaled down to fit.
        ASSERT_FLOAT_EQ(glyph.getBounds().getHeight(), font.getHeight()) << i;
        widths += glyph.getBounds().getWidth();
        if (! glyph.isWhitespace())
        {
            // Spaces are skipped because one at a line break may extend past the text width; the
            // 0.01 allows for float rounding.
            ASSERT_LE(glyph.getRight(), (float) (layout.width - 22) + 0.01f) << i;
        }
    }
    // The summed glyph widths match the string's measured width, so no glyph was squeezed.
    EXPECT_NEAR(widths, font.getStringWidthFloat(c.text), 0.5f);

    // Drawn into its box, the text takes exactly that many lines and stays inside.
    LiveLook look;
    auto image = clearImage(layout.width, layout.height);
    {
        juce::Graphics g(image);
        look.drawTooltip(g, c.text, layout.width, layout.height);
    }
    const uint32 body = 0xff2a2a2a;
    // Inset 2 px from each side to stay clear of the tooltip's outline.
    const juce::Rectangle<int> inside(2, 2, layout.width - 4, layout.height - 4);
    // A further inset of 8 by 2 keeps the corners out of the count, so each text line is one run
    // of inked rows.
    EXPECT_EQ(inkRowRuns(image, inside.reduced(8, 2), body), c.lines);
    // All text ink must lie within 11 px of the left and right and 4 px of the top and bottom.
    EXPECT_TRUE(juce::Rectangle<int>(11, 4, layout.width - 22, layout.height - 8)
                    .contains(inkOnBody(image, inside, body)))
        << inkOnBody(image, inside, body).toString();
}

// Two short tips that fit on one line, and three long ones that wrap onto two.
INSTANTIATE_TEST_SUITE_P(Tips, TooltipLayout,
                         ::testing::Values(TipTextCase { "oneWord", "Bypass", 1 },
                                           TipTextCase { "oneLine", "A high voice: 110 to 1300 Hz", 1 },
                                           TipTextCase { "leeway", leewayTip, 2 },
                                           TipTextCase { "formant", formantTip, 2 },
                                           TipTextCase { "keyboard",
                                                         "The notes the voice is pulled to. Click a key to take it "
                                                         "out or put it back",
                                                         2 }),
                         caseName);

TEST(TooltipLayout, AShortTipIsOneLineHighAndJustWideEnough)
{
    const auto layout = LiveLook::layOutTip("Bypass");
    const float text = fonts::regular(12.5f).getStringWidthFloat("Bypass");
    // One line: 17 + 12 = 29.
    EXPECT_EQ(layout.height, 29);
    // The tolerance of 1.5 allows for the ceil in the width formula.
    EXPECT_NEAR((float) layout.width, text + 22.0f, 1.5f);
}

// One row of the placement suite: the pointer, the component being described, and the tip's
// expected rectangle.
struct PlaceCase
{
    const char* name;
    juce::Point<int> pointer;
    juce::Rectangle<int> described;
    juce::Rectangle<int> expected;
};

void PrintTo(const PlaceCase& c, std::ostream* os)
{
    *os << c.name;
}

class TooltipPlace : public ::testing::TestWithParam<PlaceCase>
{
};

// A 200 x 46 tip in the 940 x 644 window.
TEST_P(TooltipPlace, BesideWhatItDescribesAndInsideTheWindow)
{
    const auto& c = GetParam();
    // Arguments are the tip's width and height, the pointer, the described component's bounds, and
    // the window's area.
    EXPECT_EQ(LiveLook::placeTip(200, 46, c.pointer, c.described, { 0, 0, 940, 644 }), c.expected);
}

// In every case the tip is centred on the pointer's x (700 - 100 = 600). Below a component it
// starts 4 px under it (38 + 4 = 42); above one it ends 4 px over it (540 - 46 - 4 = 490). With no
// usable component it starts 18 px under the pointer (300 + 18 = 318). A right edge of 830 + 200
// would pass 940, so the tip is moved back to 740.
INSTANTIATE_TEST_SUITE_P(
    Places, TooltipPlace,
    ::testing::Values(
        // Under a button, across from the pointer.
        PlaceCase { "belowAButton", { 700, 20 }, { 654, 12, 66, 26 }, { 600, 42, 200, 46 } },
        // The keyboard fills the window's foot: the tip goes above its keys.
        PlaceCase { "aboveTheKeyboard", { 700, 580 }, { 660, 540, 260, 70 }, { 600, 490, 200, 46 } },
        // Kept inside the window's right edge.
        PlaceCase { "rightEdge", { 930, 580 }, { 660, 540, 260, 70 }, { 740, 490, 200, 46 } },
        // Nothing known under the pointer: under it.
        PlaceCase { "noComponent", { 300, 300 }, {}, { 200, 318, 200, 46 } },
        // Neither below nor above fits: under the pointer, kept inside.
        PlaceCase { "tallComponent", { 300, 300 }, { 0, 20, 940, 610 }, { 200, 318, 200, 46 } }),
    caseName);

// ---------------------------------------------------------------------------
// Pictures for a person to look at (drawn at twice the size)

constexpr float pictureScale = 2.0f;

// The canvas is made at twice the size, filled with the window background colour 0xff181818 that
// the colours test expects.
juce::Image pictureCanvas(int w, int h)
{
    juce::Image image(juce::Image::ARGB, static_cast<int>(w * pictureScale), static_cast<int>(h * pictureScale), true);
    juce::Graphics g(image);
    g.fillAll(juce::Colour(0xff181818));
    return image;
}

// One button in the picture: the caption above it and the text on it, then the same style and
// state inputs as the fixture, plus edge flags.
struct ButtonSample
{
    const char* caption;
    const char* label;
    const char* style;
    bool on;
    Enabled enabled;
    bool highlighted;
    bool down;
    // Flags passed to setConnectedEdges; 0 means no edges are joined.
    int connected;
};

// Each sample builds its own fixture for the button's state and size, but paints with the look
// that is passed in.
void drawSample(juce::Graphics& g, LiveLook& look, const ButtonSample& s, juce::Rectangle<int> where)
{
    ButtonFixture f;
    f.setUp(s.style, s.on, s.enabled);
    f.button.setButtonText(s.label);
    f.button.setSize(where.getWidth(), where.getHeight());
    f.button.setConnectedEdges(s.connected);

    // Restores the origin and clip when the function returns, so the next sample starts from the
    // caller's state.
    juce::Graphics::ScopedSaveState saved(g);
    g.setOrigin(where.getPosition());
    // Clips to the button as a component's own bounds would, so an LED group that spills over the
    // edge is cut off.
    g.reduceClipRegion(f.button.getLocalBounds());
    look.drawButtonBackground(g, f.button, juce::Colours::red, s.highlighted, s.down);
    look.drawButtonText(g, f.button, s.highlighted, s.down);
}

TEST(LookPictures, Buttons)
{
    LiveLook look;
    // Each cell is 88 px apart and holds an 84 x 28 button, leaving a 4 px gap.
    constexpr int cell = 88, w = 84, h = 28;
    const ButtonSample rows[][5] = {
        { { "plain", "Reset", nullptr, false, Enabled::yes, false, false, 0 },
          { "plain hover", "Reset", nullptr, false, Enabled::yes, true, false, 0 },
          { "plain disabled", "Reset", nullptr, false, Enabled::parentNo, true, false, 0 },
          { "menu", "Presets", "menu", false, Enabled::yes, false, false, 0 },
          { "menu hover", "Presets", "menu", false, Enabled::yes, true, false, 0 } },
        { { "seg off", "Robot", "seg", false, Enabled::yes, false, false, 0 },
          { "seg on", "Tight", "seg", true, Enabled::yes, false, false, 0 },
          { "seg off hover", "Natural", "seg", false, Enabled::yes, true, false, 0 },
          { "seg on pressed", "Gentle", "seg", true, Enabled::yes, true, true, 0 },
          { "seg disabled", "Major", "seg", true, Enabled::no, false, false, 0 } },
        { { "led off", "Bypass", "led", false, Enabled::yes, false, false, 0 },
          { "led off hover", "Bypass", "led", false, Enabled::yes, true, false, 0 },
          { "led on", "Bypass", "led", true, Enabled::yes, false, false, 0 },
          { "led on pressed", "Bypass", "led", true, Enabled::yes, true, true, 0 },
          { "led disabled", "Bypass", "led", true, Enabled::no, false, false, 0 } },
    };
    // Three 72 px segments that meet edge to edge, only the outer ends unjoined.
    const ButtonSample bar[] = {
        { "connected bar", "High", "seg", false, Enabled::yes, false, false, juce::Button::ConnectedOnRight },
        { "", "Mid", "seg", true, Enabled::yes, false, false,
          juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight },
        { "", "Low", "seg", false, Enabled::yes, true, false, juce::Button::ConnectedOnLeft },
    };

    const int rowHeight = 50;
    // Five cells wide plus margins, and four rows: three rows of samples and the bar.
    auto image = pictureCanvas(5 * cell + 16, 4 * rowHeight + 10);
    {
        juce::Graphics g(image);
        // The image is already twice the size; from here on coordinates are given in unscaled
        // pixels.
        g.addTransform(juce::AffineTransform::scale(pictureScale));
        auto caption = [&g](const char* text, int x, int y) {
            g.setColour(juce::Colour(0xff8a8a8a));
            g.setFont(fonts::regular(10.0f));
            g.drawText(text, x, y, cell, 14, juce::Justification::centredLeft, true);
        };
        for (int r = 0; r < 3; ++r)
            for (int i = 0; i < 5; ++i)
            {
                // Captions start at x 10 and y 8; each button sits 16 px below its caption.
                const int x = 10 + i * cell, y = 8 + r * rowHeight;
                caption(rows[r][i].caption, x, y);
                drawSample(g, look, rows[r][i], { x, y + 16, w, h });
            }
        // The bar goes in a fourth row, with one caption for all three segments.
        const int y = 8 + 3 * rowHeight;
        caption(bar[0].caption, 10, y);
        for (int i = 0; i < 3; ++i)
            drawSample(g, look, bar[i], { 10 + i * 72, y + 16, 72, h });
    }
    // pictures::save reports success, so a failed write fails the test.
    EXPECT_TRUE(pictures::save(image, "look-buttons"));
}

TEST(LookPictures, PopupMenu)
{
    LiveLook look;
    const int border = look.getPopupMenuBorderSize();
    const int menuWidth = 220;

    struct Entry
    {
        const char* text;
        bool header, separator, active, highlighted, ticked, subMenu;
    };
    // A header, a ticked item, a plain item, a highlighted item, an inactive item, a submenu, a
    // separator and a final item, each drawn the way a menu would draw it.
    const Entry entries[] = {
        { "Major", true, false, true, false, false, false },
        { "C major", false, false, true, false, true, false },
        { "D major", false, false, true, false, false, false },
        { "E major", false, false, true, true, false, false },
        { "F major (not available)", false, false, false, false, false, false },
        { "More keys", false, false, true, false, false, true },
        { "", false, true, true, false, false, false },
        { "Save preset as...", false, false, true, false, false, false },
    };

    // The border at the top and bottom, plus each entry's ideal height.
    int menuHeight = 2 * border;
    for (const auto& e : entries)
    {
        // As JUCE measures a section header: a standard height of -1, then half again.
        int w = 0, h = 0;
        look.getIdealPopupMenuItemSize(e.text, e.separator, e.header ? -1 : 24, w, h);
        menuHeight += e.header ? h + h / 2 : h;
    }

    auto image = pictureCanvas(menuWidth + 20, menuHeight + 20);
    {
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(pictureScale));
        // A 10 px margin of canvas around the menu.
        g.setOrigin(10, 10);
        look.drawPopupMenuBackground(g, menuWidth, menuHeight);
        int y = border;
        for (const auto& e : entries)
        {
            int w = 0, h = 0;
            // Measured again exactly as in the sizing loop, so each entry takes the same height it
            // was given there.
            look.getIdealPopupMenuItemSize(e.text, e.separator, e.header ? -1 : 24, w, h);
            if (e.header)
                h += h / 2;
            // Inset horizontally by the border, as JUCE lays out items inside the menu.
            const juce::Rectangle<int> area(border, y, menuWidth - 2 * border, h);
            if (e.header) // JUCE insets a header by the border once more
                look.drawPopupMenuSectionHeader(g, area.reduced(border, 0), e.text);
            else
                look.drawPopupMenuItem(g, area, e.separator, e.active, e.highlighted, e.ticked, e.subMenu, e.text, "",
                                       nullptr, nullptr);
            // Entries stack directly, each starting where the previous one ended.
            y += h;
        }
    }
    EXPECT_TRUE(pictures::save(image, "look-popup-menu"));
}

TEST(LookPictures, Tooltip)
{
    LiveLook look;
    const juce::String tip = "Speed: how fast the voice is pulled to its note. 0 ms snaps at once and sounds "
                             "robotic; above 100 ms slides and vibrato pass through untouched.";
    // Only the size of the result is used; the pointer and the 400 x 200 area just give the look
    // room to lay out the tip.
    const auto bounds = look.getTooltipBounds(tip, { 180, 0 }, { 0, 0, 400, 200 });
    auto image = pictureCanvas(bounds.getWidth() + 20, bounds.getHeight() + 20);
    {
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(pictureScale));
        g.setOrigin(10, 10);
        // Painted at the bounds' own size, inside a 10 px margin.
        look.drawTooltip(g, tip, bounds.getWidth(), bounds.getHeight());
    }
    EXPECT_TRUE(pictures::save(image, "look-tooltip"));
}

} // namespace
} // namespace rizu
