// The editor's one-octave keyboard of the note set: geometry, hit test,
// hover, the click that edits the set, and painting.

#include "editor/Keyboard.h"

#include "look/Fonts.h"

#include <algorithm>
#include <array>

namespace rizu
{

namespace
{
constexpr std::array<int, 7> whiteKeys { 0, 2, 4, 5, 7, 9, 11 };
constexpr std::array<int, 5> blackKeys { 1, 3, 6, 8, 10 };

// Column of each white key, and the white-key boundary each black key sits on.
constexpr std::array<int, 12> whiteColumn { 0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6 };
constexpr std::array<int, 12> blackBoundary { -1, 1, -1, 2, -1, -1, 4, -1, 5, -1, 6, -1 };

constexpr float blackWidthShare = 0.6f;
constexpr float blackHeightShare = 0.6f;

bool isBlack(int key)
{
    return blackBoundary[(std::size_t) key] >= 0;
}

bool inSet(ScaleMask set, int key)
{
    return (set >> key) & 1;
}
} // namespace

Keyboard::Keyboard(LiveProcessor& p) : processor(p)
{
}

juce::Rectangle<float> Keyboard::keyBounds(int key) const
{
    if (key < 0 || key > 11)
        return {};
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const float white = width / 7.0f;
    if (isBlack(key))
    {
        const float centre = (float) blackBoundary[(std::size_t) key] * width / 7.0f;
        return { centre - 0.5f * blackWidthShare * white, 0.0f, blackWidthShare * white, blackHeightShare * height };
    }
    // Both edges from the width itself, so the last key ends exactly at the
    // keyboard's right edge.
    const int column = whiteColumn[(std::size_t) key];
    const float left = (float) column * width / 7.0f;
    const float right = (float) (column + 1) * width / 7.0f;
    return { left, 0.0f, right - left, height };
}

int Keyboard::keyAt(juce::Point<float> point) const
{
    const auto hits = [point](juce::Rectangle<float> r) {
        return point.x >= r.getX() && point.x < r.getRight() && point.y >= r.getY() && point.y < r.getBottom();
    };
    for (const int key : blackKeys)
        if (hits(keyBounds(key)))
            return key;
    for (const int key : whiteKeys)
        if (hits(keyBounds(key)))
            return key;
    return -1;
}

ScaleMask Keyboard::displayedSet() const
{
    // Held MIDI notes are the set in force while they last.
    const std::int32_t midi = processor.midiNoteMask;
    return midi >= 0 ? (ScaleMask) midi : processor.currentNoteMask();
}

bool Keyboard::repaintIfChanged()
{
    const auto set = (std::int32_t) displayedSet();
    if (set == shownSet && sungPitchClass == shownSungPitchClass)
        return false;
    shownSet = set;
    shownSungPitchClass = sungPitchClass;
    repaint();
    return true;
}

void Keyboard::mouseMove(const juce::MouseEvent& event)
{
    const int key = keyAt(event.position);
    if (key != hoverKey)
    {
        hoverKey = key;
        repaint();
    }
}

void Keyboard::mouseExit(const juce::MouseEvent&)
{
    hoverKey = -1;
    repaint();
}

void Keyboard::mouseDown(const juce::MouseEvent& event)
{
    const int key = keyAt(event.position);
    if (key < 0)
        return;
    // Edits the keyboard's own set (or starts one from key and scale) even
    // while held MIDI notes are shown; the edit shows once they are released.
    processor.toggleNoteInSet(key);
    repaint();
}

void Keyboard::paint(juce::Graphics& g)
{
    const ScaleMask set = displayedSet();
    for (const int key : whiteKeys)
        paintKey(g, key, set);
    for (const int key : blackKeys)
        paintKey(g, key, set);
}

void Keyboard::paintKey(juce::Graphics& g, int key, ScaleMask set)
{
    const bool black = isBlack(key);
    const bool on = inSet(set, key);
    const auto bounds = keyBounds(key);
    const float inset = black ? 0.0f : 1.0f;
    const float x = bounds.getX() + inset;
    const float kw = std::max(bounds.getWidth() - 2.0f * inset, 0.0f);
    const float kh = std::max(bounds.getHeight(), 0.0f);

    juce::Colour body(black ? (on ? 0xffb0a287 : 0xff151515) : (on ? 0xffd2cab8 : 0xff202020));
    if (key == hoverKey)
        body = body.brighter(on ? 0.08f : 0.12f);
    g.setColour(body);
    // Starts above the component, so only the lower corners are rounded.
    g.fillRoundedRectangle(x, -4.0f, kw, std::max(kh + 4.0f, 0.0f), 4.0f);

    if (black)
    {
        g.setColour(juce::Colour(0x99000000));
        g.drawRoundedRectangle(x - 1.0f, 0.0f, std::max(kw + 2.0f, 0.0f), kh, 4.0f, 1.5f);
    }
    else if (! on)
    {
        g.setColour(juce::Colour(0xff2b2b2b));
        g.drawRoundedRectangle(x + 0.5f, 0.5f, std::max(kw - 1.0f, 0.0f), std::max(kh - 1.0f, 0.0f), 4.0f, 1.0f);
    }

    if (key == sungPitchClass)
    {
        g.setColour(juce::Colour(0x40ffffff));
        g.drawRoundedRectangle(x - 2.0f, -2.0f, std::max(kw + 4.0f, 0.0f), std::max(kh + 4.0f, 0.0f), 6.0f, 3.0f);
        g.setColour(juce::Colour(0xffffffff));
        g.drawRoundedRectangle(x + 1.0f, 1.0f, std::max(kw - 2.0f, 0.0f), std::max(kh - 2.0f, 0.0f), 4.0f, 2.0f);
    }

    const float labelTop = kh - (black ? 18.0f : 22.0f);
    g.setFont(black ? fonts::medium(10.0f) : fonts::medium(11.5f));
    g.setColour(juce::Colour(! on ? 0xff666666 : (black ? 0xbf111111 : 0xcc111111)));
    g.drawText(processor.pitchClassName(key), juce::Rectangle<float>(x, labelTop, kw, std::max(kh - labelTop, 0.0f)),
               juce::Justification::centred, true);
}

} // namespace rizu
