#pragma once

#include "editor/RollPainter.h"
#include "processor/LiveProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <optional>
#include <vector>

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
        While only the scroll position moved, only what moves is repainted: the
        stretches of the plot the traces cross (where they were and where they
        are now), the second lines and the dots at the now line. A lit note that
        changed adds the gutter; a centre that moved adds the gutter and the
        rows whose ground it changed (near the lanes' edges), or everything
        below the time strip when those cannot be told; anything else repaints
        the whole roll. */
    bool repaintIfMoved();

    /** The view's scroll position in whole screen pixels. The picture scrolls
        by whole pixels, so that the traces already drawn can be moved along
        instead of being drawn again. */
    std::int64_t scrollStep() const;
    /** The fractional frame drawn at the now line: scrollPosition moved to the
        nearest whole screen pixel (within half a pixel of it). */
    double drawnNowFrame() const;

    /** The centre the picture is drawn at: the view's centre, within half a
        screen pixel of it, on a whole number of pixels from a semitone (its
        nearest at rest; while it re-centres, the one it heads for). A centre
        creeping on by fractions of a pixel does not redraw the lanes every
        tick; a view at rest on a semitone is drawn exactly there. */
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
    /** Brings the backdrop up to the scene at a screen pixel size; false when
        there is nothing to draw. */
    bool updateBackdrop(const RollScene& scene, float scale);
    /** For a backdrop that only moved up or down by whole screen pixels, or
        whose lit name changed: moves its rows and returns what is left to
        draw (screen pixels); none when all of it must be drawn. */
    std::optional<juce::RectangleList<int>> backdropRowsToRedraw(const BackdropKey& key);
    // Right of the fade and apart from the now line, every row of the
    // backdrop's plot is one colour from side to side: the lanes and their
    // lines run straight across. Those stretches are filled as runs of rows
    // of one colour, far cheaper than laying the image there. Each row's
    // picture is also kept hashed, so that a centre move repaints only the
    // rows it changed.
    struct RowRun
    {
        int top, bottom; // screen rows
        juce::uint32 argb;
    };
    struct EvenStretches
    {
        int fadeLeft = 0;                    // the plot's first whole screen column
        int left = 0, right = 0;             // the stretch before the now line, screen columns
        int futureLeft = 0, futureRight = 0; // the shaded stretch after it
        int top = 0;                         // the first screen row below the time strip
        std::vector<juce::uint32> rows, futureRows; // each row's colour in them
        std::vector<RowRun> runs, futureRuns;
        std::vector<std::uint64_t> signatures; // each row's whole picture, hashed
        bool valid() const { return fadeLeft < left && left < right && futureLeft <= futureRight && ! rows.empty(); }
    } even;
    std::vector<std::uint64_t> shownRows; // the rows' signatures before the last centre move
    juce::RectangleList<int> backdropRedrawn; // screen pixels the last backdrop update drew afresh
    int backdropRowsMoved = 0;               // and the screen rows it moved its picture down by
    void readEvenStretches(const RollScene& scene, float scale, bool moved);
    /** For a centre that moved: brings the backdrop up to it and repaints the
        rows whose picture changed; false when it cannot tell them. */
    bool repaintRowsThatMoved();
    void fillEvenStretches(juce::Graphics& g, float scale) const;
    void fadeInTraces(juce::Graphics& g, const RollGeometry& geo, juce::Rectangle<int> area, float scale);
    juce::Image fadeStrip; // the fade over the plain lanes, screen pixels from the plot's first whole column
    float fadeStripScale = 0.0f;
    // Screen pixels per pixel of the last paint (the window may be drawn scaled).
    float pixelScale = 1.0f;
    double screenPixelsPerFrame() const;

    // The traces layer: the second lines and both traces right of the gutter,
    // in their plain colours over the plain ground (the lanes without the
    // fade, the now line), at the screen's pixel size. It is opaque, so that
    // it is laid as plain pixels. It is kept between paints and moved left by
    // whole pixels as the view scrolls, so that only the newest columns are
    // drawn each time.
    struct TracesKey
    {
        int width = -1, height = -1;
        float scale = 0.0f;
        double centreCents = 0.0;
        double framesPerSecond = 0.0;
        ScaleMask noteSet = 0;
        bool operator==(const TracesKey& o) const
        {
            return width == o.width && height == o.height && scale == o.scale && centreCents == o.centreCents
                   && framesPerSecond == o.framesPerSecond && noteSet == o.noteSet;
        }
    } tracesKey;
    juce::Image traces;
    std::int64_t tracesStep = 0;      // the scroll step the layer shows
    std::int64_t tracesLastFrame = 0; // the newest frame in it
    // The layer is a ring: scrolling and re-centring move this origin, not
    // the pixels (see forEachRingPiece).
    juce::Point<int> tracesOrigin;
    /** Lays the plain ground of an area of the screen (screen pixels) into
        the layer, at image pixels screen + offset. */
    void layGround(juce::Rectangle<int> screen, juce::Point<int> offset);
    /** Lays the kept traces of an area of the screen (screen pixels). */
    void drawLayer(juce::Graphics& g, juce::Rectangle<int> area, float scale) const;
    /** Brings the layer up to the scene (drawn at step) and returns it. */
    const juce::Image& updateTraces(const RollScene& scene, std::int64_t step, float scale);

    // What the last repaint showed.
    struct Shown
    {
        std::int64_t step = -1;
        std::int64_t lastFrame = -1;
        double nowFrame = -2.0;
        double centreCents = 0.0;
        int highlightedNote = -2;
        ScaleMask noteSet = 0;
        float pixelScale = 0.0f;
    } shown;
    /** What moves as the view scrolls from one shown picture to the next:
        the bands the traces run in, and the narrow columns of the second
        lines and the spots of the dots at the now line. */
    void scrolledAreas(const Shown& was, const Shown& now, juce::RectangleList<int>& broad,
                       juce::RectangleList<int>& thin) const;
    /** The part of the plot the moving things may touch. */
    juce::Rectangle<int> movingArea(const RollGeometry& geo, const RollScene& scene) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PitchRoll)
};

} // namespace rizu
