// The editor's pitch roll: a view that follows the processor's roll records
// (scrolling a few frames behind the newest, re-centring on the voice), drawn
// by the shared roll painter.

#include "editor/PitchRoll.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace rizu
{

namespace
{
// The view runs this far behind the newest record, so that a record the audio
// thread is still writing is never the one at the now line.
constexpr std::int64_t viewLagFrames = 6;
// Further than half a second behind (a paused host, a new editor) the view
// jumps instead of scrolling.
constexpr double jumpSeconds = 0.5;
// Share of the remaining distance to the newest records caught up per tick.
constexpr double catchUpPerTick = 0.08;

// Frames from the oldest traced to the now line; the editor's plot fits 495
// of them between the gutter and the now line.
constexpr std::int64_t tracedFrames = 497;
constexpr double framesBeforeNow = 495.0;
constexpr double nowFraction = 0.84;

constexpr double voicedLevelSeconds = 0.08;

// The view's height in cents, and the largest dot drawn on the now line.
constexpr double spanCents = 2000.0;
constexpr double nowDotRadius = 3.0;

// The range estimate looks at the last second: both traces of each voiced
// frame, at most 1024 values.
constexpr int spreadCapacity = 1024;
// Wider than 16 semitones: centre exactly, a semitone grid would not help.
constexpr double wideSpreadCents = 1600.0;
// The voice stays in view while inside ±7.2 semitones of the centre.
constexpr double insideWindowCents = 720.0;
// Re-centring: a third of a second for a move within 20 semitones, quicker
// for a longer one so that the voice is not out of view for long.
constexpr double nearMoveCents = 2000.0;
constexpr double nearMoveSeconds = 0.35;
constexpr double arrivedCents = 0.01;
constexpr double farMoveSeconds = 0.08;

double smoothing(double dt, double seconds)
{
    return 1.0 - std::exp(-dt / seconds);
}
} // namespace

PitchRoll::PitchRoll(LiveProcessor& p) : processor(p)
{
    setInterceptsMouseClicks(false, false);
    setOpaque(true);
}

double PitchRoll::framesPerSecond() const
{
    // The processor publishes both for other threads; an in-block prepare on
    // the audio thread may change them at any time.
    return processor.analysisSampleRate() / std::max(1, processor.analysisFrameLength());
}

RollRecord PitchRoll::recordAt(std::int64_t frame) const
{
    constexpr auto length = (std::int64_t) LiveProcessor::rollLength;
    return processor.rollHistory[(std::size_t) (((frame % length) + length) % length)];
}

void PitchRoll::advance(double dt)
{
    const double fps = framesPerSecond();

    // Scroll: smoothly toward six frames behind the newest record, at the
    // frame rate plus a share of the lag; a jump on the first tick and
    // whenever the view fell far behind.
    const auto written = processor.rollWriteCount.load(std::memory_order_acquire);
    const auto target = (double) (written - viewLagFrames);
    double position = target;
    if (scrollPosition >= 0.0 && std::abs(target - scrollPosition) <= jumpSeconds * fps)
        position = scrollPosition + catchUpPerTick * (target - scrollPosition) + fps * dt;
    scrollPosition = std::min(position, (double) written);

    // The frame at the now line.
    const auto newest = (std::int64_t) std::floor(scrollPosition);
    const RollRecord now = recordAt(std::max<std::int64_t>(1, newest));
    const bool voiced = now.inputCents > 0.0f;
    if (voiced)
        currentNote = (std::int32_t) std::lround(now.noteCents / 100.0);
    voicedLevel += (float) smoothing(dt, voicedLevelSeconds) * ((voiced ? 1.0f : 0.0f) - voicedLevel);

    // Where the voice went in the last second.
    std::array<float, spreadCapacity> pitches;
    int count = 0;
    const auto oldest = std::max<std::int64_t>(0, newest - (std::int64_t) fps);
    for (auto u = newest; u > oldest && count <= spreadCapacity - 2; --u)
    {
        const RollRecord r = recordAt(u);
        if (r.inputCents > 0.0f)
        {
            pitches[(std::size_t) count++] = r.inputCents;
            pitches[(std::size_t) count++] = r.outputCents;
        }
    }
    if (count == 0)
        return;
    const auto spread = pitchSpread(pitches.data(), count);
    const double low = spread.low;
    const double high = spread.high;

    // A voice that left the window re-centres the view on the semitone
    // nearest its middle, and the move carries on to that semitone even once
    // the voice is back inside the window on the way; otherwise the view would
    // come to rest with the voice 7.2 semitones off centre, at its edge.
    const double centre = centreCents;
    double wanted = centre;
    if (high - low > wideSpreadCents)
        wanted = (low + high) / 2.0;
    else if (low < centre - insideWindowCents || high > centre + insideWindowCents)
        wanted = 100.0 * std::round((low + high) / 200.0);
    else if (recentring)
        wanted = recentreTarget;
    recentring = wanted != centre;
    recentreTarget = wanted;
    const double seconds = std::abs(wanted - centre) <= nearMoveCents ? nearMoveSeconds : farMoveSeconds;
    centreCents = centre + smoothing(dt, seconds) * (wanted - centre);
    // Arrived: within a hundredth of a cent is on the semitone.
    if (recentring && std::abs(centreCents - wanted) < arrivedCents)
    {
        centreCents = wanted;
        recentring = false;
    }
}

RollScene PitchRoll::scene() const
{
    RollScene s;
    s.recordAt = [this](std::int64_t frame) { return recordAt(frame); };
    s.noteName = [this](int note) { return processor.noteName(note); };
    const auto newest = (std::int64_t) std::floor(scrollPosition);
    s.lastFrame = newest;
    s.firstFrame = std::max(newest, tracedFrames) - (tracedFrames - 1);
    s.nowFrame = scrollPosition;
    s.framesPerSecond = framesPerSecond();
    s.framesBeforeNow = framesBeforeNow;
    s.nowFraction = nowFraction;
    s.centreCents = drawnCentreCents();
    s.spanCents = spanCents;
    // Held MIDI notes are the set in force while they last.
    const std::int32_t midi = processor.midiNoteMask;
    s.noteSet = midi >= 0 ? (ScaleMask) midi : processor.currentNoteMask();
    s.highlightedNote = voicedLevel > 0.5f ? currentNote : -1;
    s.style = RollStyle::live;
    return s;
}

double PitchRoll::drawnCentreCents() const
{
    const double pixelsPerCent = (double) pixelScale * std::max(getHeight() - RollGeometry::timeStripPx, 0) / spanCents;
    if (! (pixelsPerCent > 0.0))
        return centreCents;
    const double semitone = 100.0 * std::round(centreCents / 100.0);
    return semitone + std::round((centreCents - semitone) * pixelsPerCent) / pixelsPerCent;
}

bool PitchRoll::repaintIfMoved()
{
    // The picture is a function of these (as scene() sets them): the records
    // only change as the view scrolls on to new frames.
    const std::int32_t midi = processor.midiNoteMask;
    const Shown now { scrollPosition, drawnCentreCents(), voicedLevel > 0.5f ? currentNote : -1,
                      midi >= 0 ? (ScaleMask) midi : processor.currentNoteMask(), pixelScale };
    const bool backdropSame = now.centreCents == shown.centreCents && now.highlightedNote == shown.highlightedNote
                              && now.noteSet == shown.noteSet && now.pixelScale == shown.pixelScale;
    if (backdropSame && now.nowFrame == shown.nowFrame)
        return false;
    shown = now;
    if (! backdropSame)
    {
        repaint();
        return true;
    }
    // Only the traces, the second lines and the dots at the now line moved.
    const RollGeometry geo(getWidth(), getHeight(), scene());
    const int right = (int) std::ceil(geo.nowX + nowDotRadius) + 1;
    repaint(juce::Rectangle<int>::leftTopRightBottom(RollGeometry::gutterPx, RollGeometry::timeStripPx, right,
                                                     getHeight())
                .getIntersection(getLocalBounds()));
    return true;
}

void PitchRoll::paint(juce::Graphics& g)
{
    // The backdrop is kept in an image at the screen's own pixel size (the
    // window may be drawn scaled), redrawn only when what it shows changed:
    // most ticks only blit it and draw the moving layer over it.
    const float scale = juce::jmax(1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    pixelScale = scale;
    const auto s = scene();
    const int width = getWidth();
    const int height = getHeight();
    const BackdropKey key { width, height, scale, s.centreCents, s.noteSet, s.highlightedNote };
    const int imageWidth = (int) std::ceil((float) width * scale);
    const int imageHeight = (int) std::ceil((float) height * scale);
    if (! (key == backdropKey) || ! backdrop.isValid())
    {
        if (imageWidth <= 0 || imageHeight <= 0)
            return;
        if (backdrop.getWidth() != imageWidth || backdrop.getHeight() != imageHeight)
            backdrop = juce::Image(juce::Image::RGB, imageWidth, imageHeight, false);
        juce::Graphics painter(backdrop);
        if (const auto rows = backdropRowsToRedraw(key); ! rows.isEmpty())
            painter.reduceClipRegion(rows);
        painter.addTransform(juce::AffineTransform::scale(scale));
        paintRollBackdrop(painter, width, height, s);
        backdropKey = key;
    }
    if (scale == 1.0f)
        g.drawImageAt(backdrop, 0, 0);
    else
        g.drawImageTransformed(backdrop, juce::AffineTransform::scale(1.0f / scale));
    paintRollMotion(g, width, height, s);
}

juce::Rectangle<int> PitchRoll::backdropRowsToRedraw(const BackdropKey& key)
{
    // Below the time strip, everything the backdrop shows (lanes, note names,
    // the fade, the shaded future, the now line) moves with the centre and
    // nothing else; a centre moved by whole screen pixels moves those rows
    // and leaves only the rows it uncovers to be drawn.
    const BackdropKey& was = backdropKey;
    if (! backdrop.isValid() || key.width != was.width || key.height != was.height || key.scale != was.scale
        || key.noteSet != was.noteSet || key.highlightedNote != was.highlightedNote)
        return {};
    const double topRow = RollGeometry::timeStripPx * (double) key.scale;
    if (topRow != std::round(topRow))
        return {};
    const int top = (int) topRow;
    const int rows = backdrop.getHeight() - top;
    const double plotRows = (double) key.scale * std::max(key.height - RollGeometry::timeStripPx, 0);
    // The content moves down as the centre rises.
    const double shift = (key.centreCents - was.centreCents) * plotRows / spanCents;
    const auto moved = (int) std::lround(shift);
    if (std::abs(shift - moved) > 1.0e-3 || std::abs(moved) >= rows)
        return {};
    const int width = backdrop.getWidth();
    if (moved > 0)
    {
        backdrop.moveImageSection(0, top + moved, 0, top, width, rows - moved);
        return { 0, top, width, moved };
    }
    backdrop.moveImageSection(0, top, 0, top - moved, width, rows + moved);
    return { 0, top + rows + moved, width, -moved };
}

} // namespace rizu
