#pragma once

#include "look/ParameterControl.h"

namespace rizu
{

/** The large round control that sets the correction speed. Four speed stops sit
    on the ring; inside it the note the voice is pulled to, how far the sung and
    the output pitch lie from it, and the speed in milliseconds.

    The editor writes the live fields on every tick and asks the ring to repaint
    what they changed; the ring itself talks only to its parameter, one host
    gesture per drag, click or wheel turn. */
class TuneRing : public ParameterControl
{
public:
    explicit TuneRing(juce::RangedAudioParameter& speedParameter);

    void paint(juce::Graphics& g) override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;

    /** The part of the ring the live values below can change: the band of the
        deviation scale near the top of the inner circle, and the boxes of the
        note name and its caption. */
    juce::Rectangle<int> liveArea() const;

    /** Repaints after the editor wrote new live values: the whole ring when the
        level has moved to another of its steps since the last whole repaint
        it asked for (the glow and the value arc follow the level), otherwise
        the live area when the other values moved. */
    void repaintLiveValues(bool valuesMoved = true);

    // Live values, written by the editor's tick before it calls repaintLiveValues.
    juce::String noteName; // the note the voice is pulled to
    bool voicePresent = false;
    float sungCents = 0.0f; // sung pitch minus the note
    float outCents = 0.0f;  // output pitch minus the note
    float level = 0.0f;     // voice presence 0..1, drives the glow

    /** Paints the ring over a ground of one opaque colour (the window's, where
        it sits), so that the ring is opaque: what lies under it need not be
        painted again each time the ring is, and its face is laid as plain
        pixels rather than blended. Without one the ring is transparent. */
    void setGround(juce::Colour colour);

private:
    void applyPointerAngle(juce::Point<float> pointer);

    /** Everything that does not follow the voice's deviation: the glow, the
        ring with its stops, the value, the thumb, the ticks and the speed. */
    void paintFace(juce::Graphics& g, int levelStep, bool hovered) const;
    /** The deviation scale's arc and dots, the note name and the caption. */
    void paintLiveParts(juce::Graphics& g) const;

    bool draggingOnRing = false;
    // The level step the last whole repaint of repaintLiveValues was for.
    int levelStepShown = -1;

    // The face is kept in an image at the screen's own pixel size and drawn
    // again only when what it shows changes; while a voice sings, most paints
    // only lay it down and draw the live parts over it.
    struct FaceKey
    {
        int width = -1, height = -1;
        float scale = 0.0f;
        float value = -1.0f;
        bool hovered = false;
        int levelStep = -1;
        bool operator==(const FaceKey& o) const
        {
            return width == o.width && height == o.height && scale == o.scale && value == o.value
                   && hovered == o.hovered && levelStep == o.levelStep;
        }
    } faceKey;
    juce::Image face;
    juce::Colour ground; // transparent black: none

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TuneRing)
};

} // namespace rizu
