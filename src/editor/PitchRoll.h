#pragma once

#include "editor/RollPainter.h"
#include "processor/LiveProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace rizu
{

/** The editor's scrolling display of the last 3.3 seconds of the voice: the
    sung and the corrected pitch against one lane per semitone, the lanes of
    the notes the voice is pulled to shaded. The editor's 60 Hz tick calls
    advance() and then repaints it; it takes no mouse input. */
class PitchRoll : public juce::Component
{
public:
    explicit PitchRoll(LiveProcessor& processor);

    /** Moves the view on by dt seconds: scrolls toward the newest records,
        follows the frame at the now line and re-centres on the voice. */
    void advance(double dt);

    void paint(juce::Graphics& g) override;

    /** Repaints when the view moved (scroll position, centre, the lit note) or
        the set of shaded lanes changed since the last repaint; true when it did.
        While only the scroll position moved, only the plot left of the now
        line and the now line's dots are repainted: the gutter, the time strip
        and the still-to-come side do not change. */
    bool repaintIfMoved();

    /** The centre the picture is drawn at: the view's centre, within half a
        screen pixel of it, on a whole number of pixels from its nearest
        semitone. A centre creeping on by fractions of a pixel does not redraw
        the lanes every tick; a view at rest on a semitone is drawn exactly there. */
    double drawnCentreCents() const;

    /** The picture of the current view, as paint() draws it. */
    RollScene scene() const;

    /** Analysis frames per second of the processor's roll records. */
    double framesPerSecond() const;

    double centreCents = 6000.0;  // middle C at the plot's centre
    double scrollPosition = -1.0; // fractional frame at the now line, counted like rollWriteCount
    float voicedLevel = 0.0f;     // smoothed 0..1: is the frame at the now line voiced
    std::int32_t currentNote = -1; // target note at the now line, last voiced value

private:
    RollRecord recordAt(std::int64_t frame) const;

    LiveProcessor& processor;
    // The centre a re-centring is heading for, kept until the view is there.
    double recentreTarget = 6000.0;
    bool recentring = false;

    // The backdrop layer, and what it was drawn for.
    struct BackdropKey
    {
        int width = -1, height = -1;
        float scale = 0.0f;
        double centreCents = 0.0;
        ScaleMask noteSet = 0;
        int highlightedNote = -2;
        bool operator==(const BackdropKey& o) const
        {
            return width == o.width && height == o.height && scale == o.scale && centreCents == o.centreCents
                   && noteSet == o.noteSet && highlightedNote == o.highlightedNote;
        }
    } backdropKey;
    juce::Image backdrop;
    /** For a backdrop that only moved up or down by whole screen pixels: moves
        its rows and returns the rows left to draw (screen pixels); empty when
        all of it must be drawn. */
    juce::Rectangle<int> backdropRowsToRedraw(const BackdropKey& key);
    // Screen pixels per pixel of the last paint (the window may be drawn scaled).
    float pixelScale = 1.0f;

    // What the last repaint showed.
    struct Shown
    {
        double nowFrame = -2.0;
        double centreCents = 0.0;
        int highlightedNote = -2;
        ScaleMask noteSet = 0;
        float pixelScale = 0.0f;
    } shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PitchRoll)
};

} // namespace rizu
