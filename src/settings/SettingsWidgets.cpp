/*
 * Paints the settings widgets and handles their mouse input. Gear fills a cog path built around
 * its own centre and lights up while hovered or while its owner sets open. Readout draws a sunken
 * field with its text right-aligned. SegmentChoice divides its width evenly into segments, tracks
 * the hovered one, and reports a segment through onChoose only when the press and the release land
 * on the same segment. Owners set the public state (open, text, chosen) and repaint.
 */
#include "settings/SettingsWidgets.h"

#include "look/Fonts.h"
#include "look/Palette.h"

#include <cmath>
#include <utility>

namespace rizu::settingsui
{
namespace
{
// Teeth stand 1.7 px above the gaps; at its tips the cog is 15 px across.
constexpr float toothRadiusPx = 7.5f;
constexpr float gapRadiusPx = 5.8f;
constexpr float holeDiameterPx = 4.8f;
// Shared by Readout and SegmentChoice, which both centre this height vertically in their bounds.
constexpr float fieldHeightPx = 20.0f;

/** Eight teeth, each a chord π/8 wide, with gaps of the same width between
    them and a round hole in the middle. Angles run clockwise from twelve
    o'clock. */
juce::Path cogPath(float cx, float cy)
{
    // Sixteen arcs of π/8 each go round the circle, alternating tooth and gap.
    const auto step = juce::MathConstants<float>::pi / 8.0f;
    const auto at = [cx, cy](float angle, float radius)
    { return juce::Point<float>(cx + radius * std::sin(angle), cy - radius * std::cos(angle)); };

    juce::Path cog;
    cog.startNewSubPath(at(0.0f, toothRadiusPx));
    cog.lineTo(at(step, toothRadiusPx));

    // Each pass adds two corners, at (i-1)·step and i·step, so consecutive points at the same
    // angle form the radial edges. Odd i gives a tooth and even i a gap: the teeth at i = 3, 5 …
    // 15 plus the first one make eight, and i = 16 ends back at twelve o'clock.
    for (int i = 2; i <= 16; ++i)
    {
        const auto radius = (i % 2 == 1) ? toothRadiusPx : gapRadiusPx;
        cog.lineTo(at((float) (i - 1) * step, radius));
        cog.lineTo(at((float) i * step, radius));
    }

    cog.closeSubPath();
    cog.addEllipse(cx - holeDiameterPx / 2.0f, cy - holeDiameterPx / 2.0f, holeDiameterPx, holeDiameterPx);

    // Even-odd, so that the circle inside the cog is cut out of it.
    cog.setUsingNonZeroWinding(false);
    return cog;
}
} // namespace

// The shortcut text is chosen at compile time for the platform being built.
juce::String gearTooltip()
{
#if JUCE_MAC
    return juce::String(juce::CharPointer_UTF8("Settings (\xe2\x8c\x98,)"));
#else
    return "Settings (Ctrl+,)";
#endif
}

void Gear::paint(juce::Graphics& g)
{
    // Also lit while open, so the gear stays lit after the pointer leaves it if the sheet is
    // showing.
    const auto bright = isMouseOver() || open;
    g.setColour(bright ? palette::textPrimary : palette::textMuted);
    g.fillPath(cogPath((float) getWidth() / 2.0f, (float) getHeight() / 2.0f));
}

// A repaint is enough, since paint reads isMouseOver.
void Gear::mouseEnter(const juce::MouseEvent&)
{
    repaint();
}

void Gear::mouseExit(const juce::MouseEvent&)
{
    repaint();
}

void Gear::mouseUp(const juce::MouseEvent& e)
{
    // A press dragged off the gear and let go elsewhere is a change of mind.
    if (getLocalBounds().contains(e.getPosition()) && onClick != nullptr)
        onClick();
}

void Readout::paint(juce::Graphics& g)
{
    const auto width = (float) getWidth();
    // Centres the 20 px field vertically: in a 22 px control from the sheet, y0 = 1.
    const auto y0 = ((float) getHeight() - fieldHeightPx) / 2.0f;

    g.setColour(colours::fieldFill);
    g.fillRoundedRectangle(0.0f, y0, width, fieldHeightPx, 3.0f);

    g.setColour(colours::fieldOutline);
    // Inset by half a pixel, so the 1 px outline stays inside the filled field.
    g.drawRoundedRectangle(0.5f, y0 + 0.5f, juce::jmax(width - 1.0f, 0.0f), fieldHeightPx - 1.0f, 3.0f, 1.0f);

    // The field looks sunk: a faint shadow under its top edge.
    g.setColour(juce::Colour(0x59000000));
    g.fillRect(juce::Rectangle<float>(2.0f, y0 + 1.0f, juce::jmax(width - 4.0f, 0.0f), 1.0f));

    g.setFont(fonts::mono(11.0f));
    g.setColour(palette::textPrimary);
    // Right-aligned, with 8 px of padding on each side, and truncated with an ellipsis when too
    // long.
    g.drawText(text, juce::Rectangle<float>(8.0f, y0, juce::jmax(width - 16.0f, 0.0f), fieldHeightPx),
               juce::Justification::centredRight, true);
}

SegmentChoice::SegmentChoice(juce::StringArray segmentLabels) : labels(std::move(segmentLabels)) {}

// Splits the width into equal segments, e.g. 250 px with five labels gives 50 px each. jmax keeps
// an empty label list from dividing by zero.
juce::Rectangle<float> SegmentChoice::segmentBounds(int index) const
{
    const auto y0 = ((float) getHeight() - fieldHeightPx) / 2.0f;
    const auto width = (float) getWidth() / (float) juce::jmax(1, labels.size());
    return { width * (float) index, y0, width, fieldHeightPx };
}

// Points above or below the 20 px field match no segment.
int SegmentChoice::segmentAt(juce::Point<float> point) const
{
    for (int i = 0; i < labels.size(); ++i)
        if (segmentBounds(i).contains(point))
            return i;
    return -1;
}

void SegmentChoice::paint(juce::Graphics& g)
{
    const auto y0 = ((float) getHeight() - fieldHeightPx) / 2.0f;
    const juce::Rectangle<float> field(0.0f, y0, (float) getWidth(), fieldHeightPx);

    g.setColour(colours::fieldFill);
    g.fillRoundedRectangle(field, 3.0f);

    g.setFont(fonts::medium(11.5f));
    for (int i = 0; i < labels.size(); ++i)
    {
        const auto segment = segmentBounds(i);
        // The chosen style takes precedence over hover on the same segment.
        if (i == chosen)
        {
            g.setColour(juce::Colour(0xff3a3a3a));
            g.fillRoundedRectangle(segment.reduced(1.5f), 2.5f);
        }
        else if (i == hovered)
        {
            g.setColour(juce::Colour(0xff202020));
            g.fillRoundedRectangle(segment.reduced(1.5f), 2.5f);
        }
        g.setColour(i == chosen ? palette::textPrimary : i == hovered ? palette::textSecondary : palette::textCaption);
        g.drawText(labels[i], segment, juce::Justification::centred, true);
    }

    // The outline is drawn last, over the segment fills.
    g.setColour(colours::fieldOutline);
    g.drawRoundedRectangle(field.reduced(0.5f), 3.0f, 1.0f);
}

void SegmentChoice::mouseMove(const juce::MouseEvent& e)
{
    // Repaints only when the segment under the pointer changes.
    if (const auto over = segmentAt(e.position); over != hovered)
    {
        hovered = over;
        repaint();
    }
}

void SegmentChoice::mouseExit(const juce::MouseEvent&)
{
    if (hovered != -1)
    {
        hovered = -1;
        repaint();
    }
}

void SegmentChoice::mouseUp(const juce::MouseEvent& e)
{
    // Released on the segment it was pressed on: a press dragged away is a change of mind.
    const auto segment = segmentAt(e.position);
    // A release outside every segment reports nothing.
    if (segment >= 0 && segment == segmentAt(e.mouseDownPosition) && onChoose != nullptr)
        onChoose(segment);
}
} // namespace rizu::settingsui
