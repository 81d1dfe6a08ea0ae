#include "editor/Keyboard.h"
#include "support/MouseEvents.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace rizu
{
namespace
{

constexpr juce::uint32 whiteOn = 0xffd2cab8;
constexpr juce::uint32 whiteOff = 0xff202020;
constexpr juce::uint32 blackOn = 0xffb0a287;
constexpr juce::uint32 blackOff = 0xff151515;

// The colour a key's body takes under the pointer: each channel c becomes
// 255 - (255 - c) / (1 + a), the fraction dropped.
juce::uint32 brightened(juce::uint32 argb, float amount)
{
    const auto channel = [amount](juce::uint32 c) {
        return (juce::uint32) (255.0f - (float) (255 - c) / (1.0f + amount));
    };
    return 0xff000000u | channel((argb >> 16) & 0xff) << 16 | channel((argb >> 8) & 0xff) << 8 | channel(argb & 0xff);
}

class KeyboardTest : public ::testing::Test
{
protected:
    KeyboardTest()
    {
        keyboard.setSize(260, 70); // the editor's size
    }

    void setParameter(const char* id, float value)
    {
        auto* p = processor.parameters.getParameter(id);
        p->beginChangeGesture();
        p->setValueNotifyingHost(p->convertTo0to1(value));
        p->endChangeGesture();
    }

    void click(float x, float y) { keyboard.mouseDown(test::mouseAt(keyboard, { x, y })); }
    void move(float x, float y) { keyboard.mouseMove(test::mouseAt(keyboard, { x, y })); }

    // A point on a key's body clear of its label, its outline and the black keys.
    static juce::Point<int> bodyPoint(int key)
    {
        constexpr float w = 260.0f / 7.0f;
        constexpr int columns[] = { 0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6 };
        const bool black = key == 1 || key == 3 || key == 6 || key == 8 || key == 10;
        if (black)
            return { (int) std::lround(columns[key + 1] * w), 10 };
        return { (int) std::lround((columns[key] + 0.5f) * w), 45 };
    }

    juce::uint32 bodyColour(const juce::Image& image, int key)
    {
        const auto p = bodyPoint(key);
        return pictures::argbAt(image, p.x, p.y);
    }

    LiveProcessor processor;
    Keyboard keyboard { processor };
};

// A point in multiples of a white key's width and of the height, and the key it hits.
struct HitCase
{
    float xInWhiteKeys;
    float yInHeights;
    int key;
};

void PrintTo(const HitCase& c, std::ostream* os)
{
    *os << "(" << c.xInWhiteKeys << " w, " << c.yInHeights << " H)";
}

class KeyboardHitTest : public KeyboardTest, public ::testing::WithParamInterface<HitCase>
{
};

TEST_P(KeyboardHitTest, findsTheKeyUnderAPoint)
{
    const auto [xs, ys, key] = GetParam();
    const float w = (float) keyboard.getWidth() / 7.0f;
    EXPECT_EQ(keyboard.keyAt({ xs * w, ys * (float) keyboard.getHeight() }), key);
}

INSTANTIATE_TEST_SUITE_P(Points, KeyboardHitTest,
                         ::testing::Values(HitCase { 1.0f, 0.2f, 1 },   // top of the C/D line: C#
                                           HitCase { 1.0f, 0.8f, 2 },   // bottom of the C/D line: D
                                           HitCase { 0.7f, 0.2f, 1 },   // a black key's left edge is its own
                                           HitCase { 0.69f, 0.2f, 0 },
                                           HitCase { 1.0f, 0.59f, 1 },  // just above a black key's bottom
                                           HitCase { 1.0f, 0.6f, 2 },   // its bottom edge is the white key's
                                           HitCase { 3.0f, 0.2f, 5 },   // no black key between E and F
                                           HitCase { 2.99f, 0.8f, 4 },
                                           HitCase { 6.0f, 0.3f, 10 },
                                           HitCase { 0.0f, 0.0f, 0 },
                                           HitCase { 6.999f, 0.5f, 11 },
                                           HitCase { 7.0f, 0.5f, -1 },  // the right edge is outside
                                           HitCase { 3.5f, 1.0f, -1 },  // below the keys
                                           HitCase { -0.01f, 0.5f, -1 },
                                           HitCase { 3.5f, -0.01f, -1 }));

TEST_F(KeyboardTest, clickingOutsideTheKeysChangesNothing)
{
    setParameter("scale", 1.0f);
    click(260.0f, 35.0f); // the right edge
    click(130.0f, 70.0f); // below
    click(130.0f, 90.0f);
    EXPECT_EQ(processor.customNoteMask.load(), -1);
}

TEST_F(KeyboardTest, clickingAKeyEditsTheSetShownStartingFromKeyAndScale)
{
    setParameter("key", 0.0f);
    setParameter("scale", 1.0f); // C major, 2741
    const auto e = keyboard.keyBounds(4).getCentre();
    click(e.x, e.y);
    EXPECT_EQ(processor.customNoteMask.load(), 2725); // C major without E
    click(e.x, e.y);
    EXPECT_EQ(processor.customNoteMask.load(), 2741); // E put back, still a set of the keys

    const auto cSharp = keyboard.keyBounds(1).getCentre();
    click(cSharp.x, cSharp.y);
    EXPECT_EQ(processor.customNoteMask.load(), 2741 | 2);
}

TEST_F(KeyboardTest, theLastNoteOfASetStays)
{
    processor.customNoteMask.store(1 << 9); // only A
    const auto a = keyboard.keyBounds(9).getCentre();
    click(a.x, a.y);
    EXPECT_EQ(processor.customNoteMask.load(), 1 << 9);

    const auto c = keyboard.keyBounds(0).getCentre();
    click(c.x, c.y);
    EXPECT_EQ(processor.customNoteMask.load(), (1 << 9) | 1);
}

TEST_F(KeyboardTest, keysShowTheSetInForce)
{
    setParameter("scale", 0.0f); // chromatic: every key in the accent colours
    auto image = pictures::paint(keyboard);
    for (int key = 0; key < 12; ++key)
        EXPECT_EQ(bodyColour(image, key), keyboard.keyBounds(key).getHeight() < 70.0f ? blackOn : whiteOn) << key;

    setParameter("key", 2.0f);
    setParameter("scale", 1.0f); // D major: C and F out, C# and F# in
    image = pictures::paint(keyboard);
    EXPECT_EQ(bodyColour(image, 0), whiteOff);
    EXPECT_EQ(bodyColour(image, 5), whiteOff);
    EXPECT_EQ(bodyColour(image, 2), whiteOn);
    EXPECT_EQ(bodyColour(image, 1), blackOn);
    EXPECT_EQ(bodyColour(image, 6), blackOn);
    EXPECT_EQ(bodyColour(image, 3), blackOff);
}

TEST_F(KeyboardTest, heldMidiNotesAreShownWhileAClickEditsTheKeyboardsOwnSet)
{
    setParameter("key", 0.0f);
    setParameter("scale", 1.0f);
    processor.midiNoteMask = (1 << 0) | (1 << 4) | (1 << 8); // C, E, Ab held
    auto image = pictures::paint(keyboard);
    EXPECT_EQ(bodyColour(image, 8), blackOn);
    EXPECT_EQ(bodyColour(image, 2), whiteOff);
    EXPECT_EQ(bodyColour(image, 7), whiteOff);

    const auto g = keyboard.keyBounds(7).getCentre();
    click(g.x, g.y); // G out of C major, not into the MIDI set
    EXPECT_EQ(processor.customNoteMask.load(), 2741 & ~(1 << 7));
    image = pictures::paint(keyboard);
    EXPECT_EQ(bodyColour(image, 7), whiteOff);
    EXPECT_EQ(bodyColour(image, 8), blackOn);

    processor.midiNoteMask = -1; // released: the edited set shows
    image = pictures::paint(keyboard);
    EXPECT_EQ(bodyColour(image, 7), whiteOff);
    EXPECT_EQ(bodyColour(image, 2), whiteOn);
    EXPECT_EQ(bodyColour(image, 8), blackOff);
}

TEST_F(KeyboardTest, hoverBrightensTheKeyUnderThePointerUntilItLeaves)
{
    setParameter("key", 0.0f);
    setParameter("scale", 1.0f);
    const auto e = bodyPoint(4);
    move((float) e.x, (float) e.y);
    EXPECT_EQ(keyboard.hoveredKey(), 4);
    auto image = pictures::paint(keyboard);
    EXPECT_EQ(bodyColour(image, 4), brightened(whiteOn, 0.08f));
    EXPECT_EQ(bodyColour(image, 2), whiteOn);

    const auto eb = bodyPoint(3); // out of C major
    move((float) eb.x, (float) eb.y);
    EXPECT_EQ(keyboard.hoveredKey(), 3);
    image = pictures::paint(keyboard);
    EXPECT_EQ(bodyColour(image, 3), brightened(blackOff, 0.12f));
    EXPECT_EQ(bodyColour(image, 4), whiteOn);

    keyboard.mouseExit(test::mouseAt(keyboard, { 300.0f, 35.0f }));
    EXPECT_EQ(keyboard.hoveredKey(), -1);
    image = pictures::paint(keyboard);
    EXPECT_EQ(bodyColour(image, 3), blackOff);
}

TEST_F(KeyboardTest, theSungKeyIsRinged)
{
    setParameter("scale", 1.0f);
    // Just inside E's left edge, below the black keys and above the label:
    // the white ring's stroke covers it.
    const auto left = keyboard.keyBounds(4).getX() + 1.0f; // the body after its inset
    const int x = (int) std::floor(left + 1.0f);
    auto image = pictures::paint(keyboard);
    EXPECT_EQ(pictures::argbAt(image, x, 45), whiteOn);
    keyboard.sungPitchClass = 4;
    image = pictures::paint(keyboard);
    EXPECT_EQ(pictures::argbAt(image, x, 45), 0xffffffffu);
    EXPECT_EQ(bodyColour(image, 4), whiteOn); // the ring only, the body unchanged
    EXPECT_EQ(pictures::argbAt(image, bodyPoint(0).x, 45), whiteOn);
}

TEST_F(KeyboardTest, pictures)
{
    setParameter("key", 0.0f);
    setParameter("scale", 1.0f);
    pictures::paintAndSave(keyboard, "keyboard-c-major");

    setParameter("key", 3.0f); // E-flat major: the black keys read flats
    pictures::paintAndSave(keyboard, "keyboard-eb-major");

    processor.customNoteMask.store((1 << 0) | (1 << 3) | (1 << 5) | (1 << 7) | (1 << 10)); // C minor pentatonic
    pictures::paintAndSave(keyboard, "keyboard-custom-set");

    setParameter("key", 0.0f); // clears the custom set
    keyboard.sungPitchClass = 7;
    const auto e = bodyPoint(4);
    move((float) e.x, (float) e.y);
    const auto image = pictures::paintAndSave(keyboard, "keyboard-sung-g-hover-e");
    EXPECT_EQ(bodyColour(image, 4), brightened(whiteOn, 0.08f));

    // Three times larger, to see the ring and the labels.
    juce::Image large(juce::Image::ARGB, 3 * 260, 3 * 70, true);
    {
        juce::Graphics g(large);
        g.fillAll(juce::Colour(0xff181818)); // the editor's background
        g.addTransform(juce::AffineTransform::scale(3.0f));
        keyboard.paintEntireComponent(g, true);
    }
    EXPECT_TRUE(pictures::save(large, "keyboard-sung-g-hover-e-x3"));
}

} // namespace
} // namespace rizu
