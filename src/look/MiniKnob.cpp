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

// One wheel notch (deltaY of about 1) moves this share of the range.
constexpr float wheelStep = 0.08f;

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
    parameter(knobParameter),
    name(std::move(knobName)),
    help(std::move(helpText)),
    format(std::move(formatter)),
    attachment(knobParameter, [this](float real) {
        value = parameter.convertTo0to1(real);
        repaint();
    })
{
    attachment.sendInitialUpdate();
    setTooltip(name + ": " + help + ". Drag up or down; double-click for the default");
}

MiniKnob::~MiniKnob()
{
    // Closing the window in the middle of a drag must not leave the host
    // believing the parameter is still being touched.
    if (gestureOpen)
        attachment.endGesture();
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

void MiniKnob::mouseEnter(const juce::MouseEvent&)
{
    repaint();
}

void MiniKnob::mouseExit(const juce::MouseEvent&)
{
    repaint();
}

void MiniKnob::mouseDown(const juce::MouseEvent& e)
{
    dragStartValue = value;
    dragStartY = e.position.y;
    dragFine = e.mods.isShiftDown();

    if (!gestureOpen)
    {
        attachment.beginGesture();
        gestureOpen = true;
    }
}

void MiniKnob::mouseDrag(const juce::MouseEvent& e)
{
    // Pressing or releasing Shift mid-drag takes a new reference here, so the
    // value carries on from where it is instead of leaping to where the other
    // scale would put it.
    const bool fine = e.mods.isShiftDown();
    if (fine != dragFine)
    {
        dragFine = fine;
        dragStartValue = value;
        dragStartY = e.position.y;
    }

    const float rangePx = fine ? fineDragRangePx : dragRangePx;
    const float normalised = juce::jlimit(0.0f, 1.0f, dragStartValue + (dragStartY - e.position.y) / rangePx);
    attachment.setValueAsPartOfGesture(parameter.convertFrom0to1(normalised));
}

void MiniKnob::mouseUp(const juce::MouseEvent&)
{
    if (gestureOpen)
    {
        attachment.endGesture();
        gestureOpen = false;
    }
}

void MiniKnob::mouseDoubleClick(const juce::MouseEvent&)
{
    setAsCompleteGesture(parameter.getDefaultValue());
}

void MiniKnob::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    setAsCompleteGesture(juce::jlimit(0.0f, 1.0f, value + wheel.deltaY * wheelStep));
}

void MiniKnob::setAsCompleteGesture(float normalised)
{
    const float real = parameter.convertFrom0to1(normalised);

    // A wheel turn during a drag joins the drag's gesture rather than nest one.
    if (gestureOpen)
        attachment.setValueAsPartOfGesture(real);
    else
        attachment.setValueAsCompleteGesture(real);
}

} // namespace rizu
