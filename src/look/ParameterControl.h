#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace rizu
{

/** What the speed ring and the small knobs share as controls of one parameter:
    the value that follows the host, and the host gestures a drag, a double-click
    and a wheel turn make. A control adds its own look and what a press and a
    drag mean on it.

    Every write reaches the host inside a gesture: one per press, however long
    the drag; one per double-click or wheel turn, unless a drag already holds
    one open, which it then joins. */
class ParameterControl : public juce::Component, public juce::SettableTooltipClient
{
public:
    ~ParameterControl() override;

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

protected:
    explicit ParameterControl(juce::RangedAudioParameter& controlledParameter);

    /** Takes the drag's reference (the value and the pointer's height) and
        opens the press's gesture. */
    void beginDrag(const juce::MouseEvent& e);

    /** Moves the value by the pointer's rise since the reference: rangePx of
        rise cover the whole range, fineRangePx while Shift is held. */
    void dragVertically(const juce::MouseEvent& e, float rangePx, float fineRangePx);

    /** Writes a normalised value into the open gesture. */
    void setWithinGesture(float normalised);

    /** Writes a normalised value as a gesture of its own, or into the drag's. */
    void setAsCompleteGesture(float normalised);

    juce::RangedAudioParameter& parameter;
    float value = 0.0f; // normalised 0..1, kept in step with the parameter

private:
    juce::ParameterAttachment attachment;
    float dragStartValue = 0.0f;
    float dragStartY = 0.0f;
    bool gestureOpen = false;
    bool dragFine = false; // Shift was held when the drag reference was taken

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ParameterControl)
};

} // namespace rizu
