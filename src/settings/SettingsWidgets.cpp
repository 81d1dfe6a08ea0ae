#include "settings/SettingsWidgets.h"

#include "look/Fonts.h"
#include "look/Palette.h"

#include <cmath>

namespace rizu::settingsui
{
namespace
{
constexpr float toothRadiusPx = 7.5f;
constexpr float gapRadiusPx = 5.8f;
constexpr float holeDiameterPx = 4.8f;
constexpr float fieldHeightPx = 20.0f;

/** Eight teeth, each a chord π/8 wide, with gaps of the same width between
    them and a round hole in the middle. Angles run clockwise from twelve
    o'clock. */
juce::Path cogPath(float cx, float cy)
{
    const auto step = juce::MathConstants<float>::pi / 8.0f;
    const auto at = [cx, cy](float angle, float radius)
    { return juce::Point<float>(cx + radius * std::sin(angle), cy - radius * std::cos(angle)); };

    juce::Path cog;
    cog.startNewSubPath(at(0.0f, toothRadiusPx));
    cog.lineTo(at(step, toothRadiusPx));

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
    const auto bright = isMouseOver() || open;
    g.setColour(bright ? palette::textPrimary : palette::textMuted);
    g.fillPath(cogPath((float) getWidth() / 2.0f, (float) getHeight() / 2.0f));
}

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
    const auto y0 = ((float) getHeight() - fieldHeightPx) / 2.0f;

    g.setColour(colours::fieldFill);
    g.fillRoundedRectangle(0.0f, y0, width, fieldHeightPx, 3.0f);

    g.setColour(colours::fieldOutline);
    g.drawRoundedRectangle(0.5f, y0 + 0.5f, juce::jmax(width - 1.0f, 0.0f), fieldHeightPx - 1.0f, 3.0f, 1.0f);

    // The field looks sunk: a faint shadow under its top edge.
    g.setColour(juce::Colour(0x59000000));
    g.fillRect(juce::Rectangle<float>(2.0f, y0 + 1.0f, juce::jmax(width - 4.0f, 0.0f), 1.0f));

    g.setFont(fonts::mono(11.0f));
    g.setColour(palette::textPrimary);
    g.drawText(text, juce::Rectangle<float>(8.0f, y0, juce::jmax(width - 16.0f, 0.0f), fieldHeightPx),
               juce::Justification::centredRight, true);
}
} // namespace rizu::settingsui
