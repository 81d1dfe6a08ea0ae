#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace rizu
{

/** The grip in the window's bottom-right corner. Dragging it scales the whole
    window, at its fixed proportions, by the distance the pointer moved on the
    screen; the owner applies the size while the drag goes on and remembers it
    when the drag ends. */
class ScaleGrip : public juce::Component
{
public:
    ScaleGrip();

    /** The scale the window is drawn at now, as a factor of its own size. */
    std::function<float()> currentScale;
    /** Called with the scale the pointer asks for; final is true when the drag ends. */
    std::function<void(float scale, bool final)> onScale;

    /** The scale a drag asks for: the window's width on the screen at the
        press grown by the pointer's move (the longer of its two directions,
        at the window's proportions), as a factor of the scale at the press. */
    static float draggedScale(float scaleAtPress, juce::Rectangle<float> windowOnScreen, juce::Point<float> moved);

    void paint(juce::Graphics& g) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

private:
    float scaleAtPress = 1.0f;
    juce::Rectangle<float> windowAtPress;
    bool dragging = false;
};

} // namespace rizu
