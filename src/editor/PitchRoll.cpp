// The editor's pitch roll: a view that follows the processor's roll records
// (scrolling a few frames behind the newest, re-centring on the voice), drawn
// by the shared roll painter.

#include "editor/PitchRoll.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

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

/** Areas to repaint, gathered on a grid of cells over an area and handed
    back as rectangles that do not overlap: runs of marked cells in a row,
    joined with the same run in the rows below. */
class DirtyCells
{
public:
    explicit DirtyCells(juce::Rectangle<int> area) :
        bounds(area), cellWidth(std::max(24, (area.getWidth() + maxColumns - 1) / maxColumns)),
        cellHeight(std::max(8, (area.getHeight() + maxRows - 1) / maxRows)),
        columns((area.getWidth() + cellWidth - 1) / cellWidth), rows((area.getHeight() + cellHeight - 1) / cellHeight)
    {
        marked.fill(0);
    }

    void mark(juce::Rectangle<int> area)
    {
        area = area.getIntersection(bounds);
        if (area.isEmpty())
            return;
        const int c0 = (area.getX() - bounds.getX()) / cellWidth;
        const int c1 = (area.getRight() - 1 - bounds.getX()) / cellWidth;
        const int r0 = (area.getY() - bounds.getY()) / cellHeight;
        const int r1 = (area.getBottom() - 1 - bounds.getY()) / cellHeight;
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                marked[(size_t) (r * maxColumns + c)] = 1;
    }

    juce::RectangleList<int> areas() const
    {
        juce::RectangleList<int> list;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns;)
            {
                if (! marked[(size_t) (r * maxColumns + c)])
                {
                    ++c;
                    continue;
                }
                int end = c + 1;
                while (end < columns && marked[(size_t) (r * maxColumns + end)])
                    ++end;
                list.addWithoutMerging(juce::Rectangle<int>(bounds.getX() + c * cellWidth, bounds.getY() + r * cellHeight,
                                                            (end - c) * cellWidth, cellHeight)
                                           .getIntersection(bounds));
                c = end;
            }
        list.consolidate();
        return list;
    }

private:
    static constexpr int maxColumns = 64, maxRows = 128;
    juce::Rectangle<int> bounds;
    int cellWidth, cellHeight, columns, rows;
    std::array<char, (size_t) (maxColumns * maxRows)> marked;
};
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
    s.nowFrame = drawnNowFrame();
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
    // The pixels are counted from a semitone: while the view re-centres on
    // one, the one it heads for, so that every step of the move is whole
    // pixels (the kept pictures move instead of being drawn again) and the
    // move ends exactly there; while it follows a voice too wide for a
    // semitone, a fixed one; at rest, the nearest.
    double semitone = 100.0 * std::round(centreCents / 100.0);
    if (recentring)
        semitone = recentreTarget == 100.0 * std::round(recentreTarget / 100.0) ? recentreTarget : 0.0;
    return semitone + std::round((centreCents - semitone) * pixelsPerCent) / pixelsPerCent;
}

double PitchRoll::screenPixelsPerFrame() const
{
    const double plotWidth = std::max(getWidth() - RollGeometry::gutterPx, 0);
    return (double) pixelScale * nowFraction * plotWidth / framesBeforeNow;
}

std::int64_t PitchRoll::scrollStep() const
{
    return (std::int64_t) std::llround(scrollPosition * screenPixelsPerFrame());
}

double PitchRoll::drawnNowFrame() const
{
    const double perFrame = screenPixelsPerFrame();
    return perFrame > 0.0 ? (double) scrollStep() / perFrame : scrollPosition;
}

bool PitchRoll::repaintIfMoved()
{
    // The picture is a function of these (as scene() sets them): the records
    // only change as the view scrolls on to new frames.
    const std::int32_t midi = processor.midiNoteMask;
    const Shown now { scrollStep(),
                      (std::int64_t) std::floor(scrollPosition),
                      drawnNowFrame(),
                      drawnCentreCents(),
                      voicedLevel > 0.5f ? currentNote : -1,
                      midi >= 0 ? (ScaleMask) midi : processor.currentNoteMask(),
                      pixelScale };
    const bool centreSame = now.centreCents == shown.centreCents;
    const bool labelSame = now.highlightedNote == shown.highlightedNote;
    if (centreSame && labelSame && now.noteSet == shown.noteSet && now.pixelScale == shown.pixelScale
        && now.step == shown.step && now.lastFrame == shown.lastFrame)
        return false;
    const Shown was = shown;
    shown = now;
    if (now.noteSet != was.noteSet || now.pixelScale != was.pixelScale)
    {
        repaint();
        return true;
    }
    const int plotHeight = std::max(getHeight() - RollGeometry::timeStripPx, 0);
    if (! centreSame && ! repaintRowsThatMoved())
    {
        // Everything below the time strip moves with the centre.
        repaint(0, RollGeometry::timeStripPx, getWidth(), plotHeight);
        return true;
    }
    // A lit note's name, or names moved with the centre, change the gutter.
    if (! labelSame || ! centreSame)
        repaint(0, RollGeometry::timeStripPx, RollGeometry::gutterPx, plotHeight);

    const juce::Rectangle<int> lanes(RollGeometry::gutterPx, RollGeometry::timeStripPx,
                                     std::max(getWidth() - RollGeometry::gutterPx, 0), plotHeight);
    // The traces' bands are gathered on a coarse grid and repainted as a few
    // rectangles that do not overlap.
    DirtyCells cells(lanes);
    juce::RectangleList<int> broad, thin;
    scrolledAreas(was, now, broad, thin);
    for (const auto& area : broad)
        cells.mark(area);
    for (const auto& area : cells.areas())
        repaint(area);
    for (const auto& area : thin)
        repaint(area);
    return true;
}

bool PitchRoll::repaintRowsThatMoved()
{
    // A centre move shifts the lanes up or down, but inside a lane the rows
    // keep their picture: only the rows near the lanes' edges change, besides
    // the names, the traces and the dots (repainted on their own). A row of
    // the ground whose picture, as hashed when the backdrop was read, is the
    // same as before shows what it showed.
    if (! backdrop.isValid() || ! even.valid())
        return false;
    shownRows = even.signatures;
    if (! updateBackdrop(scene(), pixelScale) || ! even.valid() || even.signatures.size() != shownRows.size()
        || backdropRedrawn.containsRectangle(backdrop.getBounds()))
        return false;

    const float scale = pixelScale;
    const auto repaintScreenRows = [&](int top, int bottom)
    {
        const int y0 = (int) std::floor((float) top / scale);
        const int y1 = (int) std::ceil((float) bottom / scale);
        repaint(RollGeometry::gutterPx, y0, getWidth() - RollGeometry::gutterPx, y1 - y0);
    };
    // Rows a few apart are joined: each rectangle costs the window's paint
    // more than a few rows of pixels.
    constexpr int joinRows = 3;
    int runTop = -1, runBottom = -1;
    for (size_t i = 0; i < even.signatures.size(); ++i)
    {
        if (even.signatures[i] == shownRows[i])
            continue;
        const int row = even.top + (int) i;
        if (runTop >= 0 && row - runBottom > joinRows)
        {
            repaintScreenRows(runTop, runBottom);
            runTop = -1;
        }
        if (runTop < 0)
            runTop = row;
        runBottom = row + 1;
    }
    if (runTop >= 0)
        repaintScreenRows(runTop, runBottom);
    // The rows the move uncovered were drawn afresh.
    for (const auto& area : backdropRedrawn)
        repaint(area.toFloat().transformedBy(juce::AffineTransform::scale(1.0f / scale)).getSmallestIntegerContainer());
    return true;
}

namespace
{
/** Lays a part of an image kept at the screen's pixel size (scale screen
    pixels per pixel) where it belongs, in strips of rows: the clip of a paint
    is often many small areas, and each strip only deals with the few of them
    it meets. */
void drawInStrips(juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> part, float scale)
{
    constexpr int stripRows = 32;
    for (int y = part.getY(); y < part.getBottom(); y += stripRows)
    {
        const auto strip = part.withTop(y).withHeight(std::min(stripRows, part.getBottom() - y));
        const auto onScreen = strip.toFloat().transformedBy(juce::AffineTransform::scale(1.0f / scale))
                                  .getSmallestIntegerContainer();
        juce::Graphics::ScopedSaveState saved(g);
        if (! g.reduceClipRegion(onScreen))
            continue;
        const auto piece = image.getClippedImage(strip);
        if (scale == 1.0f)
            g.drawImageAt(piece, strip.getX(), strip.getY());
        else
            g.drawImageTransformed(piece, juce::AffineTransform::translation((float) strip.getX(), (float) strip.getY())
                                              .scaled(1.0f / scale));
    }
}

/** Lays a part of an image kept at the screen's pixel size (image pixels
    imagePart) at a place on the screen, in one draw: the piece itself bounds
    what is drawn, and a small area meets few of the repainted areas. */
void drawPieceAt(juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> imagePart, juce::Point<int> onScreen,
                 float scale)
{
    const auto piece = image.getClippedImage(imagePart);
    if (scale == 1.0f)
        g.drawImageAt(piece, onScreen.x, onScreen.y);
    else
        g.drawImageTransformed(piece, juce::AffineTransform::translation((float) onScreen.x, (float) onScreen.y)
                                          .scaled(1.0f / scale));
}

int wrapped(int value, int size)
{
    const int r = value % size;
    return r < 0 ? r + size : r;
}

/** A layer kept as a ring: the screen pixel (x, y) of the plot lies at the
    image pixel ((x + origin.x) mod width, top + (y - top + origin.y) mod rows),
    so that a scroll or a centre move only moves the origin. Calls
    piece(screenPart, offset) for the up to four parts of a screen area that
    lie unbroken in the image, at image pixels screenPart + offset. */
template <typename Piece>
void forEachRingPiece(juce::Rectangle<int> screen, juce::Point<int> origin, int width, int top, int rows, Piece&& piece)
{
    screen = screen.getIntersection({ 0, top, width, rows });
    if (screen.isEmpty())
        return;
    const int ix = wrapped(screen.getX() + origin.x, width);
    const int iy = wrapped(screen.getY() - top + origin.y, rows);
    const int w1 = std::min(screen.getWidth(), width - ix);
    const int h1 = std::min(screen.getHeight(), rows - iy);
    const int xs[] = { screen.getX(), screen.getX() + w1 };
    const int ws[] = { w1, screen.getWidth() - w1 };
    const int dxs[] = { ix - screen.getX(), -(screen.getX() + w1) };
    const int ys[] = { screen.getY(), screen.getY() + h1 };
    const int hs[] = { h1, screen.getHeight() - h1 };
    const int dys[] = { top + iy - screen.getY(), top - (screen.getY() + h1) };
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            if (ws[a] > 0 && hs[b] > 0)
                piece(juce::Rectangle<int>(xs[a], ys[b], ws[a], hs[b]), juce::Point<int>(dxs[a], dys[b]));
}

/** Where the traces of pictures run: for each stretch of columns of the plot,
    the rows between the highest and the lowest point of the traces crossing
    it, widened by a stroke's reach. */
class TraceBands
{
public:
    explicit TraceBands(juce::Rectangle<int> plotArea) :
        plot(plotArea), bandWidth(std::max(24, (plotArea.getWidth() + maxBands - 1) / maxBands)),
        bands((plotArea.getWidth() + bandWidth - 1) / bandWidth)
    {
        top.fill(std::numeric_limits<float>::max());
        bottom.fill(std::numeric_limits<float>::lowest());
    }

    void add(const RollScene& picture, const RollGeometry& geo)
    {
        bool joined = false;
        float previousX = 0.0f, previousTop = 0.0f, previousBottom = 0.0f;
        for (auto u = picture.firstFrame; u <= picture.lastFrame; ++u)
        {
            const RollRecord r = picture.recordAt(u);
            if (! (r.inputCents > 0.0f))
            {
                joined = false;
                continue;
            }
            const float x = geo.xOf((double) u);
            const float a = geo.yOf(r.inputCents), b = geo.yOf(r.outputCents);
            const float y0 = std::min(a, b), y1 = std::max(a, b);
            if (joined)
                mark(previousX, x, std::min(y0, previousTop), std::max(y1, previousBottom));
            else
                mark(x, x, y0, y1);
            joined = true;
            previousX = x;
            previousTop = y0;
            previousBottom = y1;
        }
    }

    void addTo(juce::RectangleList<int>& areas) const
    {
        for (int b = 0; b < bands; ++b)
            if (top[(size_t) b] < bottom[(size_t) b])
            {
                const int y0 = (int) std::floor(top[(size_t) b]);
                const int y1 = (int) std::ceil(bottom[(size_t) b]);
                areas.addWithoutMerging(juce::Rectangle<int>(plot.getX() + b * bandWidth, y0, bandWidth, y1 - y0)
                                            .getIntersection(plot));
            }
    }

private:
    // A stroke reaches this far from its points (half its width, its rounded
    // ends, the smoothing of its edges), in the component's pixels.
    static constexpr float reach = 3.0f;
    static constexpr int maxBands = 64;

    void mark(float x0, float x1, float y0, float y1)
    {
        const int first = std::max(0, (int) std::floor((x0 - reach - (float) plot.getX()) / (float) bandWidth));
        const int last = std::min(bands - 1, (int) std::floor((x1 + reach - (float) plot.getX()) / (float) bandWidth));
        for (int b = first; b <= last; ++b)
        {
            top[(size_t) b] = std::min(top[(size_t) b], y0 - reach);
            bottom[(size_t) b] = std::max(bottom[(size_t) b], y1 + reach);
        }
    }

    juce::Rectangle<int> plot;
    int bandWidth, bands;
    std::array<float, maxBands> top, bottom;
};

/** A second line's column, between two places of it. */
juce::Rectangle<int> secondLineColumn(float x0, float x1, const juce::Rectangle<int>& plot)
{
    return juce::Rectangle<float>::leftTopRightBottom(std::min(x0, x1) - 2.0f, (float) plot.getY(),
                                                      std::max(x0, x1) + 2.0f, (float) plot.getBottom())
        .getSmallestIntegerContainer();
}
} // namespace

juce::Rectangle<int> PitchRoll::movingArea(const RollGeometry& geo, const RollScene& s) const
{
    // The traces end at the now line; its dots reach a little past it.
    const int right = std::max(geo.motionRight(s), (int) std::ceil(geo.nowX + nowDotRadius) + 1);
    return { RollGeometry::gutterPx, RollGeometry::timeStripPx, std::max(right - RollGeometry::gutterPx, 0),
             geo.plotHeight };
}

void PitchRoll::scrolledAreas(const Shown& was, const Shown& now, juce::RectangleList<int>& broad,
                              juce::RectangleList<int>& thin) const
{
    // Where the traces were and where they are now, as a band of rows in each
    // stretch of columns; each vertical second line from its old place to its
    // new one; the dots at the now line, old and new.
    const auto scene = this->scene();
    const auto at = [&scene](const Shown& shownAt)
    {
        auto picture = scene;
        picture.nowFrame = shownAt.nowFrame;
        picture.lastFrame = shownAt.lastFrame;
        picture.firstFrame = std::max(shownAt.lastFrame, tracedFrames) - (tracedFrames - 1);
        picture.centreCents = shownAt.centreCents;
        return picture;
    };
    const RollScene pictures[] = { at(was), at(now) };
    const RollGeometry before(getWidth(), getHeight(), pictures[0]);
    const RollGeometry after(getWidth(), getHeight(), pictures[1]);
    const auto plot = movingArea(after, pictures[1]);
    if (plot.isEmpty())
        return;

    TraceBands bands(plot);
    bands.add(pictures[0], before);
    bands.add(pictures[1], after);
    bands.addTo(broad);
    juce::RectangleList<int> areas;

    for (int i = 0; i < 2; ++i)
    {
        const auto& geo = i == 0 ? before : after;
        const RollRecord atNow = recordAt(std::max<std::int64_t>(1, pictures[i].lastFrame));
        if (atNow.inputCents > 0.0f)
            for (const float cents : { atNow.inputCents, atNow.outputCents })
                areas.addWithoutMerging(
                    juce::Rectangle<float>((float) geo.nowX - 4.0f, geo.yOf(cents) - 4.0f, 8.0f, 8.0f)
                        .getSmallestIntegerContainer());
    }

    const double fps = scene.framesPerSecond;
    if (fps > 0.0)
    {
        const auto first = (std::int64_t) std::floor((std::min(was.nowFrame, now.nowFrame) - framesBeforeNow - 1.0) / fps);
        const auto last = (std::int64_t) std::floor(std::max(was.nowFrame, now.nowFrame) / fps);
        for (auto k = first; k <= last; ++k)
            areas.addWithoutMerging(secondLineColumn(before.xOf((double) k * fps), after.xOf((double) k * fps), plot));
    }

    areas.clipTo(plot);
    areas.consolidate();
    for (const auto& area : areas)
        thin.addWithoutMerging(area);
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
    if (! updateBackdrop(s, scale))
        return;
    const int imageWidth = backdrop.getWidth();
    const int imageHeight = backdrop.getHeight();
    const RollGeometry geo(width, height, s);
    const int seam = (int) std::ceil(((float) RollGeometry::gutterPx + RollGeometry::fadePx) * scale);
    const int top = (int) std::floor((float) RollGeometry::timeStripPx * scale);
    const int right = (int) std::ceil((float) geo.motionRight(s) * scale);
    // Where the kept traces are laid from: the plot's first whole screen
    // column, faded in by the ground's own fade laid over them; or, should
    // the rows not be known, the fade's end, with the traces over the fade
    // drawn afresh and faded stroke by stroke.
    int layerLeft = seam;
    if (even.valid())
    {
        // The image where the rows are not one colour across: the time
        // strip, the gutter and the faded ground, the now line, the plot's
        // last part-column.
        layerLeft = even.fadeLeft;
        const int rows = imageHeight - even.top;
        drawInStrips(g, backdrop, { 0, 0, imageWidth, even.top }, scale);
        drawInStrips(g, backdrop, { 0, even.top, even.left, rows }, scale);
        drawInStrips(g, backdrop, { even.right, even.top, even.futureLeft - even.right, rows }, scale);
        if (even.futureRight < imageWidth)
            drawInStrips(g, backdrop, { even.futureRight, even.top, imageWidth - even.futureRight, rows }, scale);
        fillEvenStretches(g, scale);
    }
    else
    {
        drawInStrips(g, backdrop, backdrop.getBounds(), scale);
        juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(RollGeometry::gutterPx, RollGeometry::timeStripPx,
                           std::max(0, geo.motionRight(s) - RollGeometry::gutterPx), geo.plotHeight);
        if (scale == 1.0f)
        {
            g.reduceClipRegion(0, 0, seam, height);
        }
        else
        {
            // A rectangle that ends exactly on the seam's screen pixel.
            juce::Path fadeStretch;
            fadeStretch.addRectangle(0.0f, 0.0f, (float) seam / scale, (float) height);
            g.reduceClipRegion(fadeStretch);
        }
        auto faded = s;
        if (geo.pixelsPerFrame > 0.0)
            faded.lastFrame = std::min(s.lastFrame, (std::int64_t) std::ceil(s.nowFrame - (geo.nowX - (double) seam / scale - 4.0)
                                                                                            / geo.pixelsPerFrame));
        paintRollTraces(g, geo, faded, true);
    }

    const auto& layer = updateTraces(s, scrollStep(), scale);
    if (right > layerLeft && imageHeight > top && layer.isValid())
    {
        // Most of the layer is clear: it is laid only where the traces and the
        // second lines run, area by area, so that each draw meets only the few
        // repainted areas around it (a draw clipped to many areas at once
        // costs more in clipping than in pixels). The areas are in screen
        // pixels and do not overlap: the layer is blended, and a pixel laid
        // twice would come out brighter.
        const auto plot = movingArea(geo, s);
        juce::RectangleList<int> bandAreas;
        TraceBands bands(plot);
        bands.add(s, geo);
        bands.addTo(bandAreas);
        if (s.framesPerSecond > 0.0)
        {
            const double fps = s.framesPerSecond;
            const auto first = (std::int64_t) std::floor((s.nowFrame - framesBeforeNow - 1.0) / fps);
            for (auto k = first; k <= (std::int64_t) std::floor(s.nowFrame / fps); ++k)
            {
                const float x = geo.xOf((double) k * fps);
                bandAreas.addWithoutMerging(secondLineColumn(x, x, plot));
            }
        }
        const juce::Rectangle<int> layerArea(layerLeft, top, right - layerLeft, imageHeight - top);
        const auto clip = g.getClipBounds();
        juce::RectangleList<int> content;
        for (const auto& area : bandAreas)
            if (area.intersects(clip))
                content.add(area.toFloat().transformedBy(juce::AffineTransform::scale(scale))
                                .getSmallestIntegerContainer()
                                .getIntersection(layerArea));
        for (const auto& area : content)
        {
            if (! even.valid() || area.getX() >= even.left)
            {
                drawLayer(g, area, scale);
                continue;
            }
            // Over the fade: the plain lanes, the traces, and the fade laid
            // over both again.
            fadeInTraces(g, geo, area.withRight(std::min(area.getRight(), even.left)), scale);
            if (area.getRight() > even.left)
                drawLayer(g, area.withLeft(even.left), scale);
        }
    }
    paintRollNow(g, width, height, s);
}

bool PitchRoll::updateBackdrop(const RollScene& s, float scale)
{
    const int width = getWidth();
    const int height = getHeight();
    const int imageWidth = (int) std::ceil((float) width * scale);
    const int imageHeight = (int) std::ceil((float) height * scale);
    if (imageWidth <= 0 || imageHeight <= 0)
        return false;
    const BackdropKey key { width, height, scale, s.centreCents, s.noteSet, s.highlightedNote };
    backdropRedrawn.clear();
    if (key == backdropKey && backdrop.isValid())
        return true;
    if (backdrop.getWidth() != imageWidth || backdrop.getHeight() != imageHeight)
        backdrop = juce::Image(juce::Image::RGB, imageWidth, imageHeight, false);
    const auto rows = backdropRowsToRedraw(key);
    // Area by area: the rows a move uncovered and the gutter each make a
    // small clip of their own, far cheaper to draw within than both at once.
    backdropRedrawn = rows ? *rows : juce::RectangleList<int>(backdrop.getBounds());
    for (const auto& area : backdropRedrawn)
    {
        juce::Graphics painter(backdrop);
        painter.reduceClipRegion(area);
        painter.addTransform(juce::AffineTransform::scale(scale));
        paintRollBackdrop(painter, width, height, s);
    }
    backdropKey = key;
    readEvenStretches(s, scale, rows.has_value());
    return true;
}

void PitchRoll::readEvenStretches(const RollScene& s, float scale, bool moved)
{
    // The fade ends on the seam; the now line covers the screen columns its
    // one pixel touches, the shaded future starts under it; the plot's last
    // column is only part covered when the window's width is not a whole
    // number of screen pixels.
    const RollGeometry geo(getWidth(), getHeight(), s);
    const int fadeLeft = (int) std::ceil((float) RollGeometry::gutterPx * scale);
    const int left = (int) std::ceil(((float) RollGeometry::gutterPx + RollGeometry::fadePx) * scale);
    const int right = (int) std::floor((geo.nowX - 0.5) * scale);
    const int futureLeft = (int) std::ceil((geo.nowX + 0.5) * scale);
    const int futureRight = (int) std::floor((double) getWidth() * scale);
    const int top = (int) std::ceil((double) RollGeometry::timeStripPx * scale);
    const auto count = (size_t) std::max(0, backdrop.getHeight() - top);
    const bool sameStretches = even.valid() && even.fadeLeft == fadeLeft && even.left == left && even.right == right
                               && even.futureLeft == futureLeft && even.futureRight == futureRight && even.top == top
                               && even.rows.size() == count;
    even.fadeLeft = fadeLeft;
    even.left = left;
    even.right = right;
    even.futureLeft = futureLeft;
    even.futureRight = futureRight;
    even.top = top;
    even.runs.clear();
    even.futureRuns.clear();
    if (s.style != RollStyle::live || left >= right || futureLeft > futureRight || futureRight > backdrop.getWidth()
        || count == 0)
    {
        even.rows.clear();
        even.right = even.left; // not valid
        return;
    }
    even.rows.resize(count);
    even.futureRows.resize(count);
    even.signatures.resize(count);
    const juce::Image::BitmapData pixels(backdrop, juce::Image::BitmapData::readOnly);
    const int fadeLeftColumn = (int) std::floor((float) RollGeometry::gutterPx * scale);
    const auto hashBytes = [](std::uint64_t h, const juce::uint8* bytes, size_t length)
    {
        size_t i = 0;
        for (; i + 8 <= length; i += 8)
        {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            h = (h ^ word) * 0x100000001b3ull;
            h ^= h >> 29;
        }
        for (; i < length; ++i)
            h = (h ^ bytes[i]) * 0x100000001b3ull;
        return h;
    };
    const bool withFuture = even.futureLeft < even.futureRight;
    // One row's colours across, and its picture for telling which rows a
    // centre move changed: the colours, and its pixels where they are not one
    // colour (the fade, the now line, the last part-column). The gutter is
    // repainted whole.
    const auto readRow = [&](int y)
    {
        const auto i = (size_t) (y - even.top);
        even.rows[i] = pixels.getPixelColour(even.left, y).getARGB();
        even.futureRows[i] = withFuture ? pixels.getPixelColour(even.futureLeft, y).getARGB() : 0u;
        std::uint64_t h = ((std::uint64_t) even.rows[i] << 32) ^ even.futureRows[i];
        for (const auto& [from, to] : { std::pair { fadeLeftColumn, even.left }, std::pair { even.right, even.futureLeft },
                                        std::pair { even.futureRight, backdrop.getWidth() } })
            if (from < to)
                h = hashBytes(h, pixels.getPixelPointer(from, y), (size_t) ((to - from) * pixels.pixelStride));
        even.signatures[i] = h;
    };

    if (moved && sameStretches)
    {
        // Rows that moved keep what was read of them; only the rows drawn
        // afresh are read again, and only where they reach the columns read.
        const int shift = backdropRowsMoved;
        const auto slide = [shift](auto& values)
        {
            if (shift > 0)
                std::move_backward(values.begin(), values.end() - shift, values.end());
            else if (shift < 0)
                std::move(values.begin() - shift, values.end(), values.begin());
        };
        slide(even.rows);
        slide(even.futureRows);
        slide(even.signatures);
        for (const auto& area : backdropRedrawn)
            if (area.getRight() > fadeLeftColumn)
                for (int y = std::max(area.getY(), even.top); y < area.getBottom(); ++y)
                    readRow(y);
    }
    else
    {
        for (int y = even.top; y < backdrop.getHeight(); ++y)
            readRow(y);
    }

    const auto runsOf = [](const std::vector<juce::uint32>& colours, int firstRow, std::vector<RowRun>& runs)
    {
        for (size_t i = 0; i < colours.size(); ++i)
        {
            const int y = firstRow + (int) i;
            if (runs.empty() || runs.back().argb != colours[i])
                runs.push_back({ y, y + 1, colours[i] });
            else
                runs.back().bottom = y + 1;
        }
    };
    runsOf(even.rows, even.top, even.runs);
    if (withFuture)
        runsOf(even.futureRows, even.top, even.futureRuns);
}

void PitchRoll::drawLayer(juce::Graphics& g, juce::Rectangle<int> area, float scale) const
{
    const int top = (int) std::floor((float) RollGeometry::timeStripPx * scale);
    forEachRingPiece(area, tracesOrigin, traces.getWidth(), top, traces.getHeight() - top,
                     [&](juce::Rectangle<int> piece, juce::Point<int> offset)
                     { drawPieceAt(g, traces, piece + offset, piece.getPosition(), scale); });
}

void PitchRoll::fadeInTraces(juce::Graphics& g, const RollGeometry& geo, juce::Rectangle<int> area, float scale)
{
    // Where the traces run over the fade, the faded ground is replaced by the
    // layer (the plain lanes and the traces over them), and the fade is laid
    // over it, as paintRoll draws a live roll; everywhere else the faded
    // ground is the backdrop's. The area covers only its own screen pixels,
    // so that none is faded twice.
    const auto logical = area.toFloat().transformedBy(juce::AffineTransform::scale(1.0f / scale));
    juce::Graphics::ScopedSaveState saved(g);
    if (! g.reduceClipRegion(logical.getSmallestIntegerContainer()))
        return;
    drawLayer(g, area, scale);
    // The fade itself is kept as an image of its own stretch, drawn once per
    // size: laid as pixels, it costs less than a gradient set up each time.
    const int stripWidth = even.left - even.fadeLeft;
    if (fadeStrip.getWidth() != stripWidth || fadeStrip.getHeight() != backdrop.getHeight() || fadeStripScale != scale)
    {
        fadeStrip = juce::Image(juce::Image::ARGB, stripWidth, backdrop.getHeight(), true);
        juce::Graphics painter(fadeStrip);
        painter.addTransform(juce::AffineTransform::scale(scale).translated((float) -even.fadeLeft, 0.0f));
        paintRollFade(painter, geo, geo.plotArea());
        fadeStripScale = scale;
    }
    drawPieceAt(g, fadeStrip, area.translated(-even.fadeLeft, 0), area.getPosition(), scale);
}

void PitchRoll::fillEvenStretches(juce::Graphics& g, float scale) const
{
    const auto fill = [&](const std::vector<RowRun>& runs, int left, int right)
    {
        if (left >= right)
            return;
        for (const auto& run : runs)
        {
            g.setColour(juce::Colour(run.argb));
            if (scale == 1.0f)
                g.fillRect(juce::Rectangle<int>(left, run.top, right - left, run.bottom - run.top));
            else
                g.fillRect(juce::Rectangle<float>((float) left / scale, (float) run.top / scale,
                                                  (float) (right - left) / scale, (float) (run.bottom - run.top) / scale));
        }
    };
    fill(even.runs, even.left, even.right);
    fill(even.futureRuns, even.futureLeft, even.futureRight);
}

const juce::Image& PitchRoll::updateTraces(const RollScene& s, std::int64_t step, float scale)
{
    const int width = getWidth();
    const int height = getHeight();
    const int imageWidth = (int) std::ceil((float) width * scale);
    const int imageHeight = (int) std::ceil((float) height * scale);
    const TracesKey key { width, height, scale, s.centreCents, s.framesPerSecond, s.noteSet };
    if (imageWidth <= 0 || imageHeight <= 0)
        return traces;

    const RollGeometry geo(width, height, s);
    // From the plot's first whole screen column: the fade is laid over the
    // layer's oldest pixels where the paint can, and must find them drawn.
    const int seam = (int) std::ceil((float) RollGeometry::gutterPx * scale);
    const int top = (int) std::floor((float) RollGeometry::timeStripPx * scale);
    const int rows = imageHeight - top;
    const int right = std::min(imageWidth, (int) std::ceil((float) geo.motionRight(s) * scale));
    if (rows <= 0)
        return traces;

    // What is kept moves left with the scroll and up or down with the
    // centre, by whole screen pixels; what that uncovers is drawn: the
    // columns the newest frames reach, and the rows that come into view.
    juce::Rectangle<int> columns(seam, 0, imageWidth - seam, imageHeight);
    juce::Rectangle<int> uncoveredRows, entering;
    const TracesKey& was = tracesKey;
    const double plotRows = (double) scale * std::max(height - RollGeometry::timeStripPx, 0);
    const double rowShift = (key.centreCents - was.centreCents) * plotRows / s.spanCents;
    const auto moved = (int) std::lround(rowShift);
    const auto shift = step - tracesStep;
    const bool kept = traces.isValid() && key.width == was.width && key.height == was.height && key.scale == was.scale
                      && key.framesPerSecond == was.framesPerSecond && key.noteSet == was.noteSet && shift >= 0 && shift < imageWidth
                      && s.lastFrame >= tracesLastFrame && std::abs(rowShift - moved) <= 1.0e-3
                      && std::abs(moved) < rows && (double) top == (double) RollGeometry::timeStripPx * scale;
    if (kept)
    {
        if (shift == 0 && moved == 0 && s.lastFrame == tracesLastFrame)
            return traces;
        // The pixels stay where they are; the ring's origin moves.
        tracesOrigin = { wrapped(tracesOrigin.x + (int) shift, imageWidth), wrapped(tracesOrigin.y - moved, rows) };
        if (moved > 0)
            uncoveredRows = { 0, top, imageWidth, moved };
        else if (moved < 0)
            uncoveredRows = { 0, top + rows + moved, imageWidth, -moved };
        // The old newest point's rounded end becomes a joint: redraw from a
        // little before it, to the now line; nothing is drawn right of it.
        // What the ring brings in at the right edge (it last showed what
        // scrolled off at the left) is cleared, and so are the rows a move
        // brought in, all across: they scroll into view later.
        const double endX = geo.xOf((double) tracesLastFrame) * scale;
        columns.setLeft(juce::jlimit(seam, imageWidth, (int) std::floor(endX - 4.0 * scale)));
        columns.setRight(std::max(columns.getX(), right));
        entering = { imageWidth - (int) shift, 0, (int) shift, imageHeight };
    }
    else
    {
        if (traces.getWidth() != imageWidth || traces.getHeight() != imageHeight)
            traces = juce::Image(juce::Image::RGB, imageWidth, imageHeight, false);
        tracesOrigin = {};
    }
    tracesKey = key;
    tracesStep = step;
    tracesLastFrame = s.lastFrame;

    const auto drawArea = [&](juce::Rectangle<int> area, juce::Point<int> offset)
    {
        const auto drawn = area.getIntersection({ seam, top, right - seam, rows });
        if (drawn.isEmpty())
            return;
        layGround(drawn, offset);
        juce::Graphics painter(traces);
        painter.reduceClipRegion(drawn + offset);
        painter.addTransform(juce::AffineTransform::scale(scale).translated((float) offset.x, (float) offset.y));
        auto within = s;
        if (geo.pixelsPerFrame > 0.0)
        {
            // Only the frames that reach the area.
            const auto frameAt = [&](double x) { return s.nowFrame - (geo.nowX - x / scale) / geo.pixelsPerFrame; };
            within.firstFrame = std::max(s.firstFrame, (std::int64_t) std::floor(frameAt(drawn.getX()) - 6.0));
            within.lastFrame = std::min(s.lastFrame, (std::int64_t) std::ceil(frameAt(drawn.getRight()) + 6.0));
        }
        paintRollTraces(painter, geo, within, false);
    };
    // Each area is drawn where it shows: its ground, and the traces over it.
    const juce::Rectangle<int> areas[] = { columns, uncoveredRows.getIntersection({ 0, 0, columns.getX(), imageHeight }),
                                           uncoveredRows.getIntersection(
                                               { columns.getRight(), 0, imageWidth - columns.getRight(), imageHeight }),
                                           entering.getIntersection(
                                               { columns.getRight(), 0, imageWidth - columns.getRight(), imageHeight }) };
    for (const auto& area : areas)
        if (! area.isEmpty())
            forEachRingPiece(area, tracesOrigin, imageWidth, top, rows, drawArea);
    return traces;
}

void PitchRoll::layGround(juce::Rectangle<int> screen, juce::Point<int> offset)
{
    // The backdrop right of the fade is the plain ground; over the fade, each
    // row's plain colour is the one it has right of the fade. Should the rows
    // not be known, the layer is only laid right of the fade.
    const juce::Image::BitmapData from(backdrop, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to(traces, (screen + offset).getX(), (screen + offset).getY(), screen.getWidth(),
                                     screen.getHeight(), juce::Image::BitmapData::writeOnly);
    const bool rowsKnown = even.valid() && screen.getBottom() <= even.top + (int) even.rows.size();
    const int plainFrom = rowsKnown ? std::max(screen.getX(), even.left) : screen.getX();
    const int copyFrom = std::min(plainFrom, screen.getRight());
    const int copyRight = std::min(screen.getRight(), backdrop.getWidth());
    for (int y = screen.getY(); y < screen.getBottom(); ++y)
    {
        auto* row = to.getLinePointer(y - screen.getY());
        // A row the time strip's edge crosses is not one colour over the fade.
        const int left = y >= even.top ? copyFrom : screen.getX();
        if (left > screen.getX())
        {
            const auto colour = juce::Colour(even.rows[(size_t) (y - even.top)]).getPixelARGB();
            for (int x = screen.getX(); x < left; ++x)
                reinterpret_cast<juce::PixelRGB*>(row + (x - screen.getX()) * to.pixelStride)->set(colour);
        }
        if (left < copyRight)
            std::memcpy(row + (left - screen.getX()) * to.pixelStride, from.getPixelPointer(left, y),
                        (size_t) ((copyRight - left) * from.pixelStride));
    }
}

std::optional<juce::RectangleList<int>> PitchRoll::backdropRowsToRedraw(const BackdropKey& key)
{
    // Below the time strip, everything the backdrop shows (lanes, note names,
    // the fade, the shaded future, the now line) moves with the centre and
    // nothing else; a centre moved by whole screen pixels moves those rows
    // and leaves only the rows it uncovers to be drawn. A note's name lit or
    // put out changes the gutter alone.
    const BackdropKey& was = backdropKey;
    if (! backdrop.isValid() || key.width != was.width || key.height != was.height || key.scale != was.scale
        || key.noteSet != was.noteSet)
        return std::nullopt;
    const double topRow = RollGeometry::timeStripPx * (double) key.scale;
    if (topRow != std::round(topRow))
        return std::nullopt;
    const int top = (int) topRow;
    const int rows = backdrop.getHeight() - top;
    const int width = backdrop.getWidth();
    juce::RectangleList<int> redraw;
    backdropRowsMoved = 0;
    if (key.highlightedNote != was.highlightedNote)
        redraw.add({ 0, top, (int) std::ceil(RollGeometry::gutterPx * (double) key.scale), rows });
    if (key.centreCents == was.centreCents)
        return redraw;

    const double plotRows = (double) key.scale * std::max(key.height - RollGeometry::timeStripPx, 0);
    // The content moves down as the centre rises.
    const double shift = (key.centreCents - was.centreCents) * plotRows / spanCents;
    const auto moved = (int) std::lround(shift);
    if (std::abs(shift - moved) > 1.0e-3 || std::abs(moved) >= rows)
        return std::nullopt;
    backdropRowsMoved = moved;
    if (moved >= 0)
    {
        backdrop.moveImageSection(0, top + moved, 0, top, width, rows - moved);
        redraw.add({ 0, top, width, moved });
    }
    else
    {
        backdrop.moveImageSection(0, top, 0, top - moved, width, rows + moved);
        redraw.add({ 0, top + rows + moved, width, -moved });
    }
    return redraw;
}

} // namespace rizu
