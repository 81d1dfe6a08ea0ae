#pragma once

#include "processor/RollRecord.h"
#include "processor/ScaleMask.h"

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace rizu
{

/** How a picture of the pitch roll is framed. */
enum class RollStyle
{
    /** The editor's roll: traces scroll toward a now line, fade in at the
        left, and the time strip counts seconds back from now. */
    live,
    /** A recorded take shown whole: no now line, no fade, and the time strip
        counts seconds from the take's start. */
    take
};

/** Everything one picture of the pitch roll shows. Frames are counted the way
    the processor counts its roll records: frame u is the u-th record written,
    1 the first, and frame u is drawn at the time its analysis frame ends. */
struct RollScene
{
    /** The record of a frame; called only for frames firstFrame..lastFrame
        and for the frame at the now line. */
    std::function<RollRecord(std::int64_t frame)> recordAt;
    /** A MIDI note's label in the gutter ("C4"). */
    std::function<juce::String(int note)> noteName;

    std::int64_t firstFrame = 1; // oldest frame traced
    std::int64_t lastFrame = 0;  // newest frame traced; none when below firstFrame
    /** Fractional frame drawn at the now line. A live roll's newest frame
        traced (whose record the dots at the now line show) lies within about
        a frame of it. */
    double nowFrame = 0.0;
    double framesPerSecond = 150.0;
    double framesBeforeNow = 495.0; // frames between the gutter and the now line
    double nowFraction = 0.84;      // the now line's place across the plot
    double centreCents = 6000.0;    // pitch at the plot's vertical centre
    double spanCents = 2000.0;      // pitch from the plot's bottom edge to its top
    ScaleMask noteSet = allNotes;   // lanes shaded as notes the voice is pulled to
    int highlightedNote = -1;       // MIDI note whose label is lit; -1 none
    RollStyle style = RollStyle::live;
};

/** Where things stand in one picture of a scene. */
struct RollGeometry
{
    static constexpr int gutterPx = 54;    // note names at the left
    static constexpr int timeStripPx = 26; // seconds along the top
    static constexpr float fadePx = 120.0f; // a live roll's traces fade in over its oldest pixels

    RollGeometry(int width, int height, const RollScene& scene);

    /** The vertical place of a pitch in cents. */
    float yOf(double cents) const;
    /** The horizontal place of a frame, fractional frames allowed. */
    float xOf(double frame) const;
    /** The right edge of what moves: the now line's right side for a live
        roll, the plot's right edge for a take. */
    int motionRight(const RollScene& scene) const;
    /** The plot: right of the gutter, below the time strip. */
    juce::Rectangle<float> plotArea() const;

    int plotWidth = 0;
    int plotHeight = 0;
    double nowX = gutterPx;
    double pixelsPerFrame = 0.0;
    double centreCents = 6000.0;
    double spanCents = 2000.0;
    double nowFrame = 0.0;
};

/** Paints a scene into a width × height area at the graphics context's origin.
    Works on any thread that may draw into an image; needs no processor. */
void paintRoll(juce::Graphics& g, int width, int height, const RollScene& scene);

/** The backdrop of a picture (ground, lanes, note names, the shaded future
    and the now marker) depends only on the size, the centre, the note set and
    the lit note, so the editor keeps it in an image. A live roll's ground
    fades into the gutter's colour at the left; without fadeGround the fade
    is left to be laid over the traces (paintRollFade). */
void paintRollBackdrop(juce::Graphics& g, int width, int height, const RollScene& scene, bool fadeGround = true);
/** A live roll's fade at the left of the plot, within an area: from the
    gutter's colour at the plot's edge to clear fadePx further right. */
void paintRollFade(juce::Graphics& g, const RollGeometry& geo, juce::Rectangle<float> within);
/** The two parts of the motion. The traces: the second lines and both traces
    of the scene's frames, in their plain colours (the fade is laid over them
    afterwards, or they are kept in a layer that scrolls), or faded in at the
    left stroke by stroke, for a ground already faded; drawn where the
    context's clip allows, which the caller sets. The rest: the now line with
    its dots, and the time labels. */
void paintRollTraces(juce::Graphics& g, const RollGeometry& geo, const RollScene& scene, bool faded);
void paintRollNow(juce::Graphics& g, int width, int height, const RollScene& scene);

/** The 10th and 90th percentiles of a set of pitches in cents. */
struct PitchSpread
{
    float low = 0.0f;
    float high = 0.0f;
};

/** Finds the spread by partial selection: reorders the values in place and
    allocates nothing. count must be at least 1. */
PitchSpread pitchSpread(float* values, int count);

/** A scene of a whole recorded take: records[0] is frame 1, the last record
    stands at the plot's right edge, and the view is centred on the take's
    spread of pitches and tall enough to hold it (never less than 2000 cents).
    The records must outlive the scene. */
RollScene takeScene(const RollRecord* records, std::size_t count, double framesPerSecond, ScaleMask noteSet,
                    std::function<juce::String(int note)> noteName);

/** The picture width that gives a take of count frames pixelsPerFrame pixels
    per frame, gutter included. */
int takeWidth(std::size_t count, double pixelsPerFrame = 1.0);

/** The picture height that keeps the editor's 28.4 pixels per semitone for a
    scene's span. */
int takeHeight(const RollScene& scene);

} // namespace rizu
