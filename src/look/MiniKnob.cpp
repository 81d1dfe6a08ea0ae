#include "look/MiniKnob.h"

#include "look/Fonts.h"
#include "look/Palette.h"

#include <cmath>

namespace rizu
{
namespace
{
// The dial keeps its size and place at the top of the knob, whatever the
// component's size; a taller knob only gives its caption more room.
constexpr float dialCentreY = 21.0f;
constexpr float dialRadius = 17.0f;
constexpr float captionTop = 44.0f;

// Three quarters of a turn clockwise from 12 o'clock, the gap at the bottom.
constexpr float startAngleRad = -2.35619f;
constexpr float sweepRad = 4.71238f;

// A drag covers the whole range in this many pixels.
constexpr float dragRangePx = 160.0f;
constexpr float fineDragRangePx = 600.0f;

float angleOf(float normalised)
{
    return startAngleRad + normalised * sweepRad;
}

juce::PathStrokeType roundStroke(float thicknessPx)
{
    return { thicknessPx, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}
} // namespace

MiniKnob::MiniKnob(juce::RangedAudioParameter& knobParameter, juce::String knobName, juce::String helpText,
                   std::function<juce::String(float)> formatter) :
    ParameterControl(knobParameter),
    name(std::move(knobName)),
    help(std::move(helpText)),
    format(std::move(formatter))
{
    setTooltip(name + ": " + help + ". Drag up or down; double-click for the default");
}

void MiniKnob::paint(juce::Graphics& g)
{
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    const float cx = w / 2.0f;
    const bool hovered = isMouseOverOrDragging();

    const auto arcBetween = [cx](float fromRad, float toRad) {
        juce::Path arc;
        arc.addCentredArc(cx, dialCentreY, dialRadius, dialRadius, 0.0f, fromRad, toRad, true);
        return arc;
    };

    g.setColour(palette::outline);
    g.strokePath(arcBetween(startAngleRad, startAngleRad + sweepRad), roundStroke(2.0f));

    // The value arc grows from the default, so a knob whose default sits in
    // the middle (formant, transpose) shows which way it was turned.
    const float valueAngle = angleOf(value);
    const float defaultAngle = angleOf(parameter.getDefaultValue());
    if (std::abs(valueAngle - defaultAngle) > 0.001f)
    {
        g.setColour(hovered ? juce::Colours::white : palette::accent);
        g.strokePath(arcBetween(juce::jmin(valueAngle, defaultAngle), juce::jmax(valueAngle, defaultAngle)),
                     roundStroke(2.5f));
    }

    g.setColour(juce::Colours::white);
    g.fillEllipse(cx + dialRadius * std::sin(valueAngle) - 3.0f, dialCentreY - dialRadius * std::cos(valueAngle) - 3.0f,
                  6.0f, 6.0f);

    if (format)
    {
        g.setFont(fonts::mono(10.0f));
        g.setColour(palette::textPrimary);
        g.drawText(format(parameter.convertFrom0to1(value)), juce::Rectangle<float>(cx - 17.0f, 14.0f, 34.0f, 14.0f),
                   juce::Justification::centred, true);
    }

    g.setFont(fonts::regular(11.5f));
    g.setColour(hovered ? palette::textPrimary : palette::textSecondary);
    g.drawText(name, juce::Rectangle<float>(0.0f, captionTop, w, juce::jmax(h - captionTop, 0.0f)),
               juce::Justification::centredTop, true);
}

// There is no click-to-jump: a press only takes the drag's reference.
void MiniKnob::mouseDown(const juce::MouseEvent& e)
{
    beginDrag(e);
}

void MiniKnob::mouseDrag(const juce::MouseEvent& e)
{
    dragVertically(e, dragRangePx, fineDragRangePx);
}

} // namespace rizu
