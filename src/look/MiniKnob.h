#pragma once

#include "look/ParameterControl.h"

#include <functional>

namespace rizu
{

/** The small rotary control for a continuous parameter: a short arc with the
    value drawn from the parameter's default, the formatted value in its middle
    and its caption below. Set by dragging up or down, one host gesture per
    drag, double-click or wheel turn. */
class MiniKnob : public ParameterControl
{
public:
    MiniKnob(juce::RangedAudioParameter& knobParameter, juce::String knobName, juce::String helpText,
             std::function<juce::String(float)> formatter);

    void paint(juce::Graphics& g) override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;

private:
    juce::String name;                         // caption under the knob
    juce::String help;                         // one line for the tooltip
    std::function<juce::String(float)> format; // the parameter's real value as shown in the knob

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MiniKnob)
};

} // namespace rizu
