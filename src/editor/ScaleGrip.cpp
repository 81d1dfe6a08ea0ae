/*
 * A corner grip that turns a drag into a new window scale. mouseDown records the current scale and
 * the parent's screen bounds. mouseDrag reports interim scales through onScale with false, and
 * mouseUp reports the final one with true.
 */
#include "editor/ScaleGrip.h"

#include <cmath>

namespace rizu
{

ScaleGrip::ScaleGrip()
{
    setMouseCursor(juce::MouseCursor::BottomRightCornerResizeCursor);
    // Repaints are requested explicitly on enter, exit and release instead.
    setRepaintsOnMouseActivity(false);
}

float ScaleGrip::draggedScale(float scaleAtPress, juce::Rectangle<float> windowOnScreen, juce::Point<float> moved)
{
    // A window with zero size keeps its scale, which also avoids dividing by zero.
    if (windowOnScreen.getWidth() <= 0.0f || windowOnScreen.getHeight() <= 0.0f)
        return scaleAtPress;
    // The window keeps its proportions: whichever way the pointer went further
    // (measured at those proportions) decides the new width.
    const float aspect = windowOnScreen.getWidth() / windowOnScreen.getHeight();
    const float across = moved.x;
    const float down = moved.y * aspect;
    // For example, an 800×600 window moved (40, 45) gives down 60, so grow 60, width 860, and
    // scale × 1.075.
    const float grow = std::abs(across) >= std::abs(down) ? across : down;
    const float width = juce::jmax(1.0f, windowOnScreen.getWidth() + grow);
    return scaleAtPress * width / windowOnScreen.getWidth();
}

void ScaleGrip::paint(juce::Graphics& g)
{
    // Three short diagonals in the corner, brighter under the pointer.
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    g.setColour(juce::Colour(isMouseOverOrDragging() ? 0xff8a8a8a : 0xff404040));
    for (int i = 1; i <= 3; ++i)
    {
        // The diagonals reach 3, 6 and 9 pixels from the corner.
        const float d = 3.0f * (float) i;
        g.drawLine(w - d - 1.0f, h - 1.0f, w - 1.0f, h - d - 1.0f, 1.0f);
    }
}

void ScaleGrip::mouseEnter(const juce::MouseEvent&)
{
    repaint();
}

void ScaleGrip::mouseExit(const juce::MouseEvent&)
{
    repaint();
}

void ScaleGrip::mouseDown(const juce::MouseEvent&)
{
    auto* window = getParentComponent();
    // Without a parent or a currentScale source no drag starts, so drag and release do nothing.
    if (window == nullptr || currentScale == nullptr)
        return;
    scaleAtPress = currentScale();
    windowAtPress = window->getScreenBounds().toFloat();
    dragging = true;
}

void ScaleGrip::mouseDrag(const juce::MouseEvent& e)
{
    if (! dragging || onScale == nullptr)
        return;
    // Screen distances: the grip itself is scaled with the window it resizes.
    const auto moved = (e.getScreenPosition() - e.getMouseDownScreenPosition()).toFloat();
    onScale(draggedScale(scaleAtPress, windowAtPress, moved), false);
}

void ScaleGrip::mouseUp(const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    dragging = false;
    if (onScale != nullptr)
    {
        const auto moved = (e.getScreenPosition() - e.getMouseDownScreenPosition()).toFloat();
        onScale(draggedScale(scaleAtPress, windowAtPress, moved), true);
    }
    // The grip's colour depends on dragging, which just ended.
    repaint();
}

} // namespace rizu
