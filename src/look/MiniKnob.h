#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace rizu
{

/** The small rotary control for a continuous parameter: a short arc with the
    value drawn from the parameter's default, the formatted value in its middle
    and its caption below. Set by dragging up or down, one host gesture per
    drag, double-click or wheel turn. */
class MiniKnob : public juce::Component, public juce::SettableTooltipClient
{
public:
    MiniKnob(juce::RangedAudioParameter& knobParameter, juce::String knobName, juce::String helpText,
             std::function<juce::String(float)> formatter);
    ~MiniKnob() override;

    void paint(juce::Graphics& g) override;

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

private:
    void setAsCompleteGesture(float normalised);

    juce::RangedAudioParameter& parameter;
    juce::String name;                         // caption under the knob
    juce::String help;                         // one line for the tooltip
    std::function<juce::String(float)> format; // the parameter's real value as shown in the knob
    juce::ParameterAttachment attachment;
    float value = 0.0f; // normalised 0..1
    float dragStartValue = 0.0f;
    float dragStartY = 0.0f;

    bool gestureOpen = false;
    bool dragFine = false; // Shift was held when the drag reference was taken

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MiniKnob)
};

} // namespace rizu
