#pragma once

#include "look/ParameterControl.h"

namespace rizu
{

/** The large round control that sets the correction speed. Four speed stops sit
    on the ring; inside it the note the voice is pulled to, how far the sung and
    the output pitch lie from it, and the speed in milliseconds.

    The editor writes the live fields on every tick and repaints; the ring itself
    talks only to its parameter, one host gesture per drag, click or wheel turn. */
class TuneRing : public ParameterControl
{
public:
    explicit TuneRing(juce::RangedAudioParameter& speedParameter);

    void paint(juce::Graphics& g) override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;

    // Live values, written by the editor's tick before it repaints the ring.
    juce::String noteName; // the note the voice is pulled to
    bool voicePresent = false;
    float sungCents = 0.0f; // sung pitch minus the note
    float outCents = 0.0f;  // output pitch minus the note
    float level = 0.0f;     // voice presence 0..1, drives the glow

private:
    void applyPointerAngle(juce::Point<float> pointer);

    bool draggingOnRing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TuneRing)
};

} // namespace rizu
