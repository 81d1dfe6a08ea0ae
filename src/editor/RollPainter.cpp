// One picture of the pitch roll: semitone lanes, the sung and the corrected
// traces, note names down the left and seconds along the top. The editor's
// roll paints its last 3.3 seconds with it 60 times a second; a whole recorded
// take is painted with the same code, as wide as the take needs.

#include "editor/RollPainter.h"

#include "look/Fonts.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace rizu
{

namespace
{
// A leap of six semitones or more between two frames is a new phrase or an
// octave error, never a slide: the trace breaks rather than draw a cliff.
constexpr float traceBreakCents = 600.0f;

// The editor's plot is 568 pixels high for 2000 cents.
constexpr double editorPlotHeightPx = 568.0;
constexpr double editorSpanCents = 2000.0;

constexpr float fadePx = RollGeometry::fadePx;
// Time labels too close to the gutter would crowd the note names.
constexpr double firstLabelPx = 64.0;
constexpr double lastLabelInsetPx = 16.0;

bool inSet(ScaleMask set, int note)
{
    const int pitchClass = ((note % 12) + 12) % 12;
    return (set >> pitchClass) & 1;
}

juce::String minusSign()
{
    return juce::String::charToString((juce::juce_wchar) 0x2212);
}

/** One trace as a path, built only where it can show: a part of the trace
    that lies clear of the area being drawn is left out, and the trace starts
    afresh where it comes back. Leaving out a piece only ends the trace in a
    rounded end instead of a joint, out of sight. */
class TraceBuilder
{
public:
    explicit TraceBuilder(juce::Rectangle<float> area) : shown(area) {}

    void add(float x, float y, bool joins)
    {
        if (joins && seen(juce::Rectangle<float>(juce::Point<float>(previousX, previousY), juce::Point<float>(x, y))))
        {
            if (! open)
                path.startNewSubPath(previousX, previousY);
            path.lineTo(x, y);
            open = true;
        }
        else if (! joins && seen(juce::Rectangle<float>(x, y, 0.0f, 0.0f)))
        {
            path.startNewSubPath(x, y);
            open = true;
        }
        else
        {
            open = false;
        }
        previousX = x;
        previousY = y;
    }

    juce::Path path;

private:
    // A stroke reaches this far from its points at the most.
    static constexpr float reach = 4.0f;

    bool seen(juce::Rectangle<float> piece) const { return piece.expanded(reach).intersects(shown); }

    juce::Rectangle<float> shown;
    float previousX = 0.0f, previousY = 0.0f;
    bool open = false;
};

void paintLanes(juce::Graphics& g, const RollGeometry& geo, const RollScene& scene, int lowLane, int highLane)
{
    const auto left = (float) RollGeometry::gutterPx;
    const auto width = (float) geo.plotWidth;
    for (int j = lowLane; j <= highLane; ++j)
    {
        const float yLow = geo.yOf(100.0 * j - 50.0);
        const float yHigh = geo.yOf(100.0 * j + 50.0);
        // A backdrop redrawn in part (rows a centre move uncovered) fills
        // only the lanes there.
        if (! g.clipRegionIntersects(juce::Rectangle<float>(left, yHigh - 1.0f, width, yLow - yHigh + 2.0f)
                                         .getSmallestIntegerContainer()))
            continue;
        if (inSet(scene.noteSet, j))
        {
            g.setColour(juce::Colour(0x05ffffff));
            g.fillRect(left, yHigh, width, yLow - yHigh);
        }
        g.setColour(juce::Colour(0x06ffffff));
        g.fillRect(left, yLow - 0.5f, width, 1.0f);
    }
}

// A live roll's moving things fade in over its oldest pixels: their colour
// runs from clear at the plot's left edge to full fadePx further right, as the
// ground under them, which the backdrop fades the same way.
void setMovingColour(juce::Graphics& g, const RollScene& scene, juce::Colour colour, bool faded)
{
    if (scene.style != RollStyle::live || ! faded)
    {
        g.setColour(colour);
        return;
    }
    const auto left = (float) RollGeometry::gutterPx;
    g.setGradientFill(juce::ColourGradient(colour.withAlpha(0.0f), left, 0.0f, colour, left + fadePx, 0.0f, false));
}

void paintSecondLines(juce::Graphics& g, const RollGeometry& geo, const RollScene& scene, bool faded)
{
    const double fps = scene.framesPerSecond;
    if (! (fps > 0.0))
        return;
    // Absolute seconds of the frame count, so the lines scroll with the traces.
    const auto first = (std::int64_t) std::floor((scene.nowFrame - scene.framesBeforeNow - 1.0) / fps);
    const auto last = (std::int64_t) std::floor(scene.nowFrame / fps);
    setMovingColour(g, scene, juce::Colour(0x08ffffff), faded);
    for (auto k = first; k <= last; ++k)
    {
        const float x = geo.xOf((double) k * fps);
        g.fillRect(x - 0.5f, (float) RollGeometry::timeStripPx, 1.0f, (float) geo.plotHeight);
    }
}

void paintTraces(juce::Graphics& g, const RollGeometry& geo, const RollScene& scene, bool faded)
{
    const auto shown = g.getClipBounds().toFloat();
    TraceBuilder input(shown), output(shown);
    bool previousVoiced = false;
    float previousInput = 0.0f;
    float previousOutput = 0.0f;
    for (auto u = scene.firstFrame; u <= scene.lastFrame; ++u)
    {
        const RollRecord r = scene.recordAt(u);
        if (! (r.inputCents > 0.0f))
        {
            previousVoiced = false;
            continue;
        }
        const float x = geo.xOf((double) u);
        input.add(x, geo.yOf(r.inputCents), previousVoiced && std::abs(r.inputCents - previousInput) < traceBreakCents);
        output.add(x, geo.yOf(r.outputCents),
                   previousVoiced && std::abs(r.outputCents - previousOutput) < traceBreakCents);
        previousVoiced = true;
        previousInput = r.inputCents;
        previousOutput = r.outputCents;
    }
    setMovingColour(g, scene, juce::Colour(0xb2666666), faded);
    g.strokePath(input.path, juce::PathStrokeType(1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    setMovingColour(g, scene, juce::Colour(0xffa4a4a4), faded);
    g.strokePath(output.path, juce::PathStrokeType(1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void paintGutter(juce::Graphics& g, const RollGeometry& geo, const RollScene& scene, int lowLane, int highLane)
{
    const auto top = (float) RollGeometry::timeStripPx;
    const auto height = (float) geo.plotHeight;
    g.setColour(juce::Colour(0xff111111));
    g.fillRect(0.0f, top, (float) RollGeometry::gutterPx, height);
    g.setColour(juce::Colour(0xff222222));
    g.fillRect((float) RollGeometry::gutterPx - 1.0f, top, 1.0f, height);

    if (! scene.noteName)
        return;
    juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(0, RollGeometry::timeStripPx, RollGeometry::gutterPx, geo.plotHeight);
    for (int j = lowLane; j <= highLane; ++j)
    {
        const juce::Rectangle<float> box(8.0f, geo.yOf(100.0 * j) - 8.0f, 38.0f, 16.0f);
        const auto name = scene.noteName(j);
        // Laying out a name costs far more than testing it: a gutter redrawn
        // in part (rows a centre move uncovered) lays out only the names there.
        if (! g.clipRegionIntersects(box.getSmallestIntegerContainer().expanded(2)))
            continue;
        if (j == scene.highlightedNote)
        {
            g.setFont(fonts::mono(11.5f));
            g.setColour(juce::Colour(0xffc8c8c8));
        }
        else
        {
            g.setFont(fonts::mono(10.5f));
            g.setColour(juce::Colour(inSet(scene.noteSet, j) ? 0xff666666 : 0x80666666));
        }
        g.drawText(name, box, juce::Justification::centredLeft, true);
    }
}

void paintTimeLabel(juce::Graphics& g, double x, const juce::String& text)
{
    const auto fx = (float) x;
    g.setColour(juce::Colour(0xff404040));
    g.fillRect(fx - 0.5f, 20.0f, 1.0f, 5.0f);
    g.setColour(juce::Colour(0x99666666));
    g.drawText(text, juce::Rectangle<float>(fx - 30.0f, 1.0f, 60.0f, 18.0f), juce::Justification::centred, true);
}

void paintTimeLabels(juce::Graphics& g, const RollGeometry& geo, const RollScene& scene)
{
    const double fps = scene.framesPerSecond;
    if (! (fps > 0.0))
        return;
    juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(RollGeometry::gutterPx, 0, geo.plotWidth, RollGeometry::timeStripPx);
    g.setFont(fonts::mono(10.5f));
    if (scene.style == RollStyle::live)
    {
        // Whole frames per second: the labels count seconds back from now.
        const auto framesPerLabel = (double) (std::int64_t) fps;
        for (int k = 1; k <= 3; ++k)
        {
            const double x = geo.nowX - geo.pixelsPerFrame * k * framesPerLabel;
            if (x >= firstLabelPx)
                paintTimeLabel(g, x, minusSign() + juce::String(k) + " s");
        }
    }
    else
    {
        // Seconds from the take's start, on the second lines; none cut in
        // half by the right edge.
        const double lastLabelX = RollGeometry::gutterPx + geo.plotWidth - lastLabelInsetPx;
        for (std::int64_t k = 1; (double) k * fps <= (double) scene.lastFrame; ++k)
        {
            const double x = geo.xOf((double) k * fps);
            if (x >= firstLabelPx && x <= lastLabelX)
                paintTimeLabel(g, x, juce::String(k) + " s");
        }
    }
}

void paintNowMarker(juce::Graphics& g, const RollGeometry& geo)
{
    const auto nowX = (float) geo.nowX;
    juce::Path triangle;
    triangle.addTriangle(nowX - 5.0f, 18.0f, nowX + 5.0f, 18.0f, nowX, 25.0f);
    g.setColour(juce::Colour(0xff666666));
    g.fillPath(triangle);
    g.setFont(fonts::medium(11.0f));
    g.drawText("now", juce::Rectangle<float>(nowX - 30.0f, 1.0f, 60.0f, 14.0f), juce::Justification::centred, true);
}
} // namespace

RollGeometry::RollGeometry(int width, int height, const RollScene& scene) :
    plotWidth(std::max(width - gutterPx, 0)),
    plotHeight(std::max(height - timeStripPx, 0)),
    nowX(gutterPx + scene.nowFraction * plotWidth),
    pixelsPerFrame(scene.framesBeforeNow > 0.0 ? (nowX - gutterPx) / scene.framesBeforeNow : 0.0),
    centreCents(scene.centreCents),
    spanCents(scene.spanCents > 0.0 ? scene.spanCents : editorSpanCents),
    nowFrame(scene.nowFrame)
{
}

float RollGeometry::yOf(double cents) const
{
    return (float) (timeStripPx + plotHeight / 2.0 + plotHeight * (centreCents - cents) / spanCents);
}

float RollGeometry::xOf(double frame) const
{
    // The difference first: frame counts grow without bound, pixels must not
    // lose their fraction.
    return (float) (nowX - pixelsPerFrame * (nowFrame - frame));
}

namespace
{
struct LaneRange
{
    int low, high;
};

LaneRange lanesOf(const RollGeometry& geo)
{
    const double halfSpan = geo.spanCents / 2.0;
    // One lane more beyond each edge, so a lane cut by the edge is still shaded.
    return { (int) std::floor((geo.centreCents - halfSpan) / 100.0) - 1,
             (int) std::ceil((geo.centreCents + halfSpan) / 100.0) + 1 };
}

/** Fills a small shape within its own area. A window's repaint is often
    clipped to many small areas, and a shape is cut against every one of them
    unless the clip is first cut down to the shape's own area. */
template <typename Fill>
void fillWithin(juce::Graphics& g, juce::Rectangle<float> area, Fill&& fill)
{
    juce::Graphics::ScopedSaveState saved(g);
    if (g.reduceClipRegion(area.getSmallestIntegerContainer()))
        fill(area);
}

void paintNowLine(juce::Graphics& g, const RollGeometry& geo)
{
    g.setColour(juce::Colour(0xff404040));
    fillWithin(g, { (float) geo.nowX - 0.5f, (float) RollGeometry::timeStripPx, 1.0f, (float) geo.plotHeight },
               [&](juce::Rectangle<float> line) { g.fillRect(line); });
}
} // namespace

void paintRollFade(juce::Graphics& g, const RollGeometry& geo, juce::Rectangle<float> within)
{
    const auto left = (float) RollGeometry::gutterPx;
    const auto area = juce::Rectangle<float>(left, (float) RollGeometry::timeStripPx, fadePx, (float) geo.plotHeight)
                          .getIntersection(within);
    if (area.isEmpty())
        return;
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff111111), left, 0.0f, juce::Colour(0x00111111), left + fadePx,
                                           0.0f, false));
    g.fillRect(area);
}

void paintRollBackdrop(juce::Graphics& g, int width, int height, const RollScene& scene, bool fadeGround)
{
    const RollGeometry geo(width, height, scene);
    const auto lanes = lanesOf(geo);

    g.fillAll(juce::Colour(0xff111111));
    {
        juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(RollGeometry::gutterPx, RollGeometry::timeStripPx, geo.plotWidth, geo.plotHeight);
        paintLanes(g, geo, scene, lanes.low, lanes.high);
        if (scene.style == RollStyle::live)
        {
            // The ground fades into the gutter's colour at the left; a picture
            // that draws its traces over the plain ground lays the fade over
            // both afterwards instead.
            if (fadeGround)
                paintRollFade(g, geo, geo.plotArea());

            // Nothing is traced after the now line; its side is shaded darker
            // so the eye reads it as what is still to come.
            const auto nowX = (float) geo.nowX;
            g.setColour(juce::Colour(0x47000000));
            g.fillRect(nowX, (float) RollGeometry::timeStripPx,
                       (float) (geo.plotWidth + RollGeometry::gutterPx) - nowX, (float) geo.plotHeight);
            paintNowLine(g, geo);
        }
    }
    paintGutter(g, geo, scene, lanes.low, lanes.high);
    // The time strip's ground; its labels move and are painted with the traces.
    g.setColour(juce::Colour(0xff111111));
    g.fillRect(0.0f, 0.0f, (float) width, (float) RollGeometry::timeStripPx);
    g.setColour(juce::Colour(0xff222222));
    g.fillRect(0.0f, (float) RollGeometry::timeStripPx - 1.0f, (float) width, 1.0f);
    if (scene.style == RollStyle::live)
        paintNowMarker(g, geo);
}

juce::Rectangle<float> RollGeometry::plotArea() const
{
    return { (float) gutterPx, (float) timeStripPx, (float) plotWidth, (float) plotHeight };
}

int RollGeometry::motionRight(const RollScene& scene) const
{
    return scene.style == RollStyle::live ? (int) std::ceil(nowX + 0.5) : gutterPx + plotWidth;
}

void paintRollTraces(juce::Graphics& g, const RollGeometry& geo, const RollScene& scene, bool faded)
{
    paintSecondLines(g, geo, scene, faded);
    if (scene.recordAt)
        paintTraces(g, geo, scene, faded);
}

void paintRollNow(juce::Graphics& g, int width, int height, const RollScene& scene)
{
    const RollGeometry geo(width, height, scene);
    if (scene.style == RollStyle::live)
    {
        juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(RollGeometry::gutterPx, RollGeometry::timeStripPx, geo.plotWidth, geo.plotHeight);
        paintNowLine(g, geo); // over the traces' ends
        if (scene.recordAt)
        {
            // The newest frame traced is the one at the now line (the line
            // itself may stand a fraction of a pixel off it, see RollScene).
            const auto nowRecord = scene.recordAt(std::max<std::int64_t>(1, scene.lastFrame));
            if (nowRecord.inputCents > 0.0f)
            {
                const auto nowX = (float) geo.nowX;
                const auto dot = [&](juce::Rectangle<float> spot) { g.fillEllipse(spot); };
                g.setColour(juce::Colour(0xff666666));
                fillWithin(g, { nowX - 2.5f, geo.yOf(nowRecord.inputCents) - 2.5f, 5.0f, 5.0f }, dot);
                g.setColour(juce::Colour(0xffc8c8c8));
                fillWithin(g, { nowX - 3.0f, geo.yOf(nowRecord.outputCents) - 3.0f, 6.0f, 6.0f }, dot);
            }
        }
    }
    paintTimeLabels(g, geo, scene);
}

void paintRoll(juce::Graphics& g, int width, int height, const RollScene& scene)
{
    // A live roll's traces are drawn in their plain colours over the plain
    // lanes, and the fade laid over both, as the editor lays it over its kept
    // layers.
    const bool live = scene.style == RollStyle::live;
    paintRollBackdrop(g, width, height, scene, ! live);
    const RollGeometry geo(width, height, scene);
    {
        juce::Graphics::ScopedSaveState saved(g);
        // Left of the now line only: its right side belongs to the backdrop.
        g.reduceClipRegion(RollGeometry::gutterPx, RollGeometry::timeStripPx,
                           std::max(0, geo.motionRight(scene) - RollGeometry::gutterPx), geo.plotHeight);
        paintRollTraces(g, geo, scene, false);
    }
    if (live)
        paintRollFade(g, geo, geo.plotArea());
    paintRollNow(g, width, height, scene);
}

PitchSpread pitchSpread(float* values, int count)
{
    jassert(count >= 1);
    const auto low = (int) std::lround((count - 1) * 0.1);
    const auto high = (int) std::lround((count - 1) * 0.9);
    std::nth_element(values, values + high, values + count);
    std::nth_element(values, values + low, values + high);
    return { values[low], values[high] };
}

RollScene takeScene(const RollRecord* records, std::size_t count, double framesPerSecond, ScaleMask noteSet,
                    std::function<juce::String(int note)> noteName)
{
    RollScene scene;
    scene.recordAt = [records, count](std::int64_t frame) {
        return frame >= 1 && (std::size_t) frame <= count ? records[frame - 1] : RollRecord {};
    };
    scene.noteName = std::move(noteName);
    scene.firstFrame = 1;
    scene.lastFrame = (std::int64_t) count;
    scene.nowFrame = (double) count;
    scene.framesPerSecond = framesPerSecond;
    scene.framesBeforeNow = (double) std::max<std::size_t>(count, 1);
    scene.nowFraction = 1.0;
    scene.noteSet = noteSet;
    scene.style = RollStyle::take;

    std::vector<float> pitches;
    pitches.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i)
        if (records[i].inputCents > 0.0f)
        {
            pitches.push_back(records[i].inputCents);
            pitches.push_back(records[i].outputCents);
        }
    if (! pitches.empty())
    {
        const auto spread = pitchSpread(pitches.data(), (int) pitches.size());
        const double middle = (spread.low + spread.high) / 2.0;
        const double width = spread.high - spread.low;
        // As the live view does: a narrow take sits on its middle semitone,
        // a wide one is centred exactly. Half an octave of room on each side
        // keeps the outer tenth of the pitches in view.
        scene.centreCents = width > 1600.0 ? middle : 100.0 * std::round(middle / 100.0);
        scene.spanCents = std::max(editorSpanCents, 200.0 * std::ceil((width + 1200.0) / 200.0));
    }
    return scene;
}

int takeWidth(std::size_t count, double pixelsPerFrame)
{
    return RollGeometry::gutterPx + (int) std::ceil((double) count * pixelsPerFrame);
}

int takeHeight(const RollScene& scene)
{
    return RollGeometry::timeStripPx + (int) std::lround(editorPlotHeightPx * scene.spanCents / editorSpanCents);
}

} // namespace rizu
