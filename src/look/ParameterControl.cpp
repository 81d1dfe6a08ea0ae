#include "look/ParameterControl.h"

namespace rizu
{
namespace
{
// One wheel notch (deltaY of about 1) moves this share of the range.
constexpr float wheelStep = 0.08f;
} // namespace

ParameterControl::ParameterControl(juce::RangedAudioParameter& controlledParameter) :
    parameter(controlledParameter),
    attachment(controlledParameter, [this](float real) {
        value = parameter.convertTo0to1(real);
        repaint();
    })
{
    attachment.sendInitialUpdate();
}

ParameterControl::~ParameterControl()
{
    // Closing the window in the middle of a drag must not leave the host
    // believing the parameter is still being touched.
    if (gestureOpen)
        attachment.endGesture();
}

// The hover look (thumb, arc and caption colours) follows the pointer.
void ParameterControl::mouseEnter(const juce::MouseEvent&)
{
    repaint();
}

void ParameterControl::mouseExit(const juce::MouseEvent&)
{
    repaint();
}

void ParameterControl::mouseUp(const juce::MouseEvent&)
{
    if (gestureOpen)
    {
        attachment.endGesture();
        gestureOpen = false;
    }
}

void ParameterControl::mouseDoubleClick(const juce::MouseEvent&)
{
    setAsCompleteGesture(parameter.getDefaultValue());
}

void ParameterControl::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    setAsCompleteGesture(juce::jlimit(0.0f, 1.0f, value + wheel.deltaY * wheelStep));
}

void ParameterControl::beginDrag(const juce::MouseEvent& e)
{
    dragStartValue = value;
    dragStartY = e.position.y;
    dragFine = e.mods.isShiftDown();

    // Gestures never nest: a press while one is still open joins it.
    if (!gestureOpen)
    {
        attachment.beginGesture();
        gestureOpen = true;
    }
}

void ParameterControl::dragVertically(const juce::MouseEvent& e, float rangePx, float fineRangePx)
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

    // Upward raises the value.
    const float travelPx = fine ? fineRangePx : rangePx;
    setWithinGesture(juce::jlimit(0.0f, 1.0f, dragStartValue + (dragStartY - e.position.y) / travelPx));
}

void ParameterControl::setWithinGesture(float normalised)
{
    attachment.setValueAsPartOfGesture(parameter.convertFrom0to1(normalised));
}

void ParameterControl::setAsCompleteGesture(float normalised)
{
    const float real = parameter.convertFrom0to1(normalised);

    // A wheel turn during a drag joins the drag's gesture rather than nest one.
    if (gestureOpen)
        attachment.setValueAsPartOfGesture(real);
    else
        attachment.setValueAsCompleteGesture(real);
}

} // namespace rizu
