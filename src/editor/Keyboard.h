#pragma once

#include "processor/LiveProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace rizu
{

/** One octave of keys showing the pitch classes the voice is pulled to. A
    click takes a pitch class out of the set or puts it back; the key being
    sung is ringed. It keeps no set of its own: it draws and edits the
    processor's. */
class Keyboard : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit Keyboard(LiveProcessor& processor);

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;

    /** The key (pitch class, C = 0) under a point in the keyboard's own
        coordinates, black keys first since they lie over the white ones;
        -1 for none. */
    int keyAt(juce::Point<float> point) const;

    /** Where a key lies: white keys are a seventh of the width and the full
        height, black keys 0.6 of that, centred on the line between two white keys. */
    juce::Rectangle<float> keyBounds(int key) const;

    /** The key under the pointer, -1 for none. */
    int hoveredKey() const { return hoverKey; }

    /** Pitch class of the note being sung, -1 for none; the editor's tick writes it. */
    std::int32_t sungPitchClass = -1;

    /** Repaints when the sung key or the set shown differs from what was last
        handed to the screen; true when it did. */
    bool repaintIfChanged();

private:
    ScaleMask displayedSet() const;
    void paintKey(juce::Graphics& g, int key, ScaleMask set);

    LiveProcessor& processor;
    std::int32_t hoverKey = -1;
    // What the last repaint showed; -2 before the first.
    std::int32_t shownSungPitchClass = -2;
    std::int32_t shownSet = -2;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Keyboard)
};

} // namespace rizu
