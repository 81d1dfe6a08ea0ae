#include "look/TuneRing.h"

#include "look/Fonts.h"
#include "look/Palette.h"
#include "look/SpeedStops.h"

#include <cmath>

namespace rizu
{
namespace
{
// The ring sweeps three quarters of a turn clockwise from 12 o'clock, its gap
// at the bottom; normalised 0 sits at the lower left, 1 at the lower right.
constexpr float startAngleRad = -2.35619f;
constexpr float sweepRad = 4.71238f;

// A press on the band this far (as a share of the whole range) from the value
// is taken for a slip, not an aim: the ring ignores it rather than leap. The
// same guard keeps a drag that crosses the gap from wrapping to the other end.
constexpr float jumpGuard = 0.6f;
// A press farther than this inside the ring radius grabs the band.
constexpr float bandGrabPx = 34.0f;

// A vertical drag covers the whole range in this many pixels.
constexpr float dragRangePx = 220.0f;
constexpr float fineDragRangePx = 800.0f;

// The deviation scale inside the ring: ±50 cents fill ±1 radian (a voice
// farther off is pinned at the end), a tick every 10 cents.
constexpr float centsPerRadian = 50.0f;
constexpr float maxDeviationRad = 1.0f;
constexpr float tickStepRad = 0.2f;
// The deviation's arc and dots run this far outside the inner radius; the
// output dot's halo reaches this far round its centre.
constexpr float deviationOffsetPx = 6.0f;
constexpr float outHaloRadiusPx = 9.0f;

// The glow and the value arc show the level in steps of 1/32. Their alphas
// follow the level by 0.07 and 0.12 per unit, over a colour at most 222
// levels from the ground: a step changes no colour by a whole level, and the
// ring keeps one face per step.
constexpr int levelSteps = 32;

// The face image is never kept at less than this many pixels per pixel of the ring.
constexpr float minimumPixelScale = 0.25f;

struct Geometry
{
    float cx;
    float cy;
    float outerRadius; // the ring
    float innerRadius; // the deviation scale and the glow
};

// Radii come from the narrower side so the ring always fits the component.
Geometry geometryOf(const juce::Component& c)
{
    const auto w = static_cast<float>(c.getWidth());
    const auto h = static_cast<float>(c.getHeight());
    const float outer = juce::jmin(w, h) / 2.0f - 22.0f;
    return { w / 2.0f, h / 2.0f + 4.0f, outer, outer - 38.0f };
}

float angleOf(float normalised)
{
    return startAngleRad + normalised * sweepRad;
}

juce::Point<float> pointAt(const Geometry& geo, float angleRad, float radius)
{
    return { geo.cx + radius * std::sin(angleRad), geo.cy - radius * std::cos(angleRad) };
}

juce::PathStrokeType roundStroke(float thicknessPx)
{
    return { thicknessPx, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

void strokeArc(juce::Graphics& g, const Geometry& geo, float radius, float fromRad, float toRad, float thicknessPx)
{
    juce::Path arc;
    arc.addCentredArc(geo.cx, geo.cy, radius, radius, 0.0f, fromRad, toRad, true);
    g.strokePath(arc, roundStroke(thicknessPx));
}

void fillDisc(juce::Graphics& g, juce::Point<float> centre, float radius)
{
    g.fillEllipse(centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
}

juce::Rectangle<float> noteNameBox(const Geometry& geo)
{
    return { geo.cx - 80.0f, geo.cy - 34.0f, 160.0f, 52.0f };
}

juce::Rectangle<float> captionBox(const Geometry& geo)
{
    return { geo.cx - 80.0f, geo.cy + 18.0f, 160.0f, 14.0f };
}

int levelStepOf(float level)
{
    if (!std::isfinite(level))
        return 0;
    return juce::roundToInt(juce::jlimit(0.0f, 1.0f, level) * static_cast<float>(levelSteps));
}

// Whole cents with a sign; a typographic minus so that +13 and −7 line up in
// the mono caption, and no sign for a deviation that rounds to nothing.
juce::String centsText(float cents)
{
    juce::String sign;

    if (cents > 0.5f)
        sign = "+";
    else if (cents < -0.5f)
        sign = juce::String::charToString(static_cast<juce::juce_wchar>(0x2212));

    return sign + juce::String(std::abs(juce::roundToInt(cents)));
}
} // namespace

TuneRing::TuneRing(juce::RangedAudioParameter& speedParameter) : ParameterControl(speedParameter)
{
    setTooltip("Speed: turn the ring. Robot snaps at once; Gentle lets the voice move. "
               "Double-click for 40 ms (Natural)");
}

void TuneRing::paint(juce::Graphics& g)
{
    const float scale = juce::jmax(minimumPixelScale, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int width = getWidth();
    const int height = getHeight();
    const FaceKey key { width, height, scale, value, isMouseOverOrDragging(), levelStepOf(level) };
    const int imageWidth = static_cast<int>(std::ceil(static_cast<float>(width) * scale));
    const int imageHeight = static_cast<int>(std::ceil(static_cast<float>(height) * scale));
    if (imageWidth <= 0 || imageHeight <= 0)
        return;

    const bool opaque = ground.isOpaque();
    const auto format = opaque ? juce::Image::RGB : juce::Image::ARGB;
    if (!(key == faceKey) || !face.isValid() || face.getFormat() != format)
    {
        if (face.getWidth() != imageWidth || face.getHeight() != imageHeight || face.getFormat() != format)
            face = juce::Image(format, imageWidth, imageHeight, true);
        face.clear(face.getBounds(), opaque ? ground : juce::Colours::transparentBlack);

        juce::Graphics painter(face);
        painter.addTransform(juce::AffineTransform::scale(scale));
        paintFace(painter, key.levelStep, key.hovered);
        faceKey = key;
    }

    // At a whole-number scale the face covers the ring pixel for pixel; at
    // another, the ground goes under the face's edge, should that sit half a
    // pixel in.
    if (opaque && scale != std::floor(scale))
        g.fillAll(ground);
    {
        // One image pixel on each screen pixel. Where the window's scale puts
        // the ring's corner between screen pixels (125 %, for one), the face
        // goes to the nearest whole pixel rather than be resampled half a
        // pixel over, which would blur its lines and labels.
        juce::Graphics::ScopedSaveState saved(g);
        g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
        g.drawImageTransformed(face, juce::AffineTransform::scale(1.0f / scale));
    }

    paintLiveParts(g);
}

void TuneRing::setGround(juce::Colour colour)
{
    ground = colour.isOpaque() ? colour : juce::Colours::transparentBlack;
    setOpaque(ground.isOpaque());
    faceKey = {};
    repaint();
}

juce::Rectangle<int> TuneRing::liveArea() const
{
    const auto geo = geometryOf(*this);
    // The arc and the dots stay within the scale's ±1 radian about 12 o'clock;
    // the output dot's halo is the widest of them.
    const float r = geo.innerRadius + deviationOffsetPx;
    const float reach = r * std::sin(maxDeviationRad) + outHaloRadiusPx;
    const juce::Rectangle<float> band(geo.cx - reach, geo.cy - r - outHaloRadiusPx, 2.0f * reach,
                                      r - r * std::cos(maxDeviationRad) + 2.0f * outHaloRadiusPx);
    // A glyph may reach a little past its advance, and so past its box.
    return band.getUnion(noteNameBox(geo))
        .getUnion(captionBox(geo))
        .expanded(2.0f)
        .getSmallestIntegerContainer()
        .getIntersection(getLocalBounds());
}

void TuneRing::repaintLiveValues(bool valuesMoved)
{
    // A level that creeps by less than the editor's smallest visible step on
    // each tick still crosses a step now and then; the face outside the live
    // area must then be drawn again too, or it would show the old step beside
    // the new one.
    const int step = levelStepOf(level);
    if (step != levelStepShown)
    {
        levelStepShown = step;
        repaint();
    }
    else if (valuesMoved)
    {
        repaint(liveArea());
    }
}

void TuneRing::paintFace(juce::Graphics& g, int levelStep, bool hovered) const
{
    const auto geo = geometryOf(*this);
    const float ringR = geo.outerRadius;
    const float innerR = geo.innerRadius;
    const float shownLevel = static_cast<float>(levelStep) / static_cast<float>(levelSteps);
    const auto accent = palette::accent;

    if (shownLevel > 0.01f)
    {
        const auto centreAlpha = juce::jlimit(0.0f, 1.0f, shownLevel * 0.07f);
        g.setGradientFill(juce::ColourGradient(accent.withAlpha(centreAlpha), geo.cx, geo.cy, accent.withAlpha(0.0f),
                                               geo.cx + innerR, geo.cy, true));
        fillDisc(g, { geo.cx, geo.cy }, innerR);
    }

    g.setColour(palette::outline);
    strokeArc(g, geo, ringR, startAngleRad, startAngleRad + sweepRad, 2.0f);

    const float speedMs = parameter.convertFrom0to1(value);
    const int litStop = speedBand(speedMs);
    g.setFont(fonts::medium(10.5f));

    for (int i = 0; i < static_cast<int>(speedStops.size()); ++i)
    {
        const auto& stop = speedStops[static_cast<std::size_t>(i)];
        const bool lit = i == litStop;
        const float angle = angleOf(parameter.convertTo0to1(stop.speedMs));

        g.setColour(lit ? accent : juce::Colour(0xcc8a8a8a));
        fillDisc(g, pointAt(geo, angle, ringR), 2.0f);

        // The label of the stop at 0 ms would sit on the ring's lower-left
        // end; it goes below it instead.
        auto labelCentre = pointAt(geo, angle, ringR + 15.0f);
        if (stop.speedMs == 0.0f)
            labelCentre.y += 16.0f;

        g.setColour(lit ? accent : palette::textDisabled);
        g.drawText(stop.label, juce::Rectangle<float>(labelCentre.x - 30.0f, labelCentre.y - 7.0f, 60.0f, 14.0f),
                   juce::Justification::centred, true);
    }

    const float valueAngle = angleOf(value);
    g.setColour(accent.withAlpha(juce::jlimit(0.0f, 1.0f, shownLevel * 0.12f + 0.1f)));
    strokeArc(g, geo, ringR, startAngleRad, valueAngle, 9.0f);
    g.setColour(accent);
    strokeArc(g, geo, ringR, startAngleRad, valueAngle, 3.0f);

    const float thumbR = hovered ? 8.0f : 7.0f;
    const auto thumbCentre = pointAt(geo, valueAngle, ringR);
    g.setColour(juce::Colour(0x26ffffff));
    fillDisc(g, thumbCentre, thumbR + 4.0f);
    g.setColour(juce::Colours::white);
    fillDisc(g, thumbCentre, thumbR);

    for (int k = -5; k <= 5; ++k)
    {
        const float angle = static_cast<float>(k) * tickStepRad;
        const float lengthPx = k == 0 ? 10.0f : (std::abs(k) == 5 ? 7.0f : 4.0f);
        juce::Path tick;
        tick.startNewSubPath(pointAt(geo, angle, innerR));
        tick.lineTo(pointAt(geo, angle, innerR - lengthPx));
        g.setColour(k == 0 ? palette::textMuted : palette::outline);
        g.strokePath(tick, roundStroke(k == 0 ? 1.5f : 1.0f));
    }

    g.setFont(fonts::mono(14.0f));
    g.setColour(hovered ? palette::textPrimary : palette::textSecondary);
    g.drawText(juce::String(juce::roundToInt(speedMs)) + " ms",
               juce::Rectangle<float>(geo.cx - 60.0f, geo.cy + ringR * 0.58f + 6.0f, 120.0f, 18.0f),
               juce::Justification::centred, true);
}

void TuneRing::paintLiveParts(juce::Graphics& g) const
{
    const auto geo = geometryOf(*this);

    if (voicePresent)
    {
        const float sungAngle = juce::jlimit(-maxDeviationRad, maxDeviationRad, sungCents / centsPerRadian);
        const float outAngle = juce::jlimit(-maxDeviationRad, maxDeviationRad, outCents / centsPerRadian);
        const float deviationR = geo.innerRadius + deviationOffsetPx;

        // The tiny overshoot keeps the arc drawable when both pitches agree.
        g.setColour(juce::Colour(0x738a8a8a));
        strokeArc(g, geo, deviationR, juce::jmin(sungAngle, outAngle), juce::jmax(sungAngle, outAngle) + 0.0001f,
                  3.0f);

        g.setColour(palette::textDisabled);
        fillDisc(g, pointAt(geo, sungAngle, deviationR), 3.5f);

        const auto outCentre = pointAt(geo, outAngle, deviationR);
        g.setColour(juce::Colour(0x2effffff));
        fillDisc(g, outCentre, outHaloRadiusPx);
        g.setColour(juce::Colours::white);
        fillDisc(g, outCentre, 5.0f);
    }

    g.setFont(fonts::semiBold(46.0f));
    g.setColour(voicePresent ? juce::Colours::white : palette::textDisabled);
    g.drawText(noteName, noteNameBox(geo), juce::Justification::centred, true);

    g.setFont(fonts::mono(10.5f));
    g.setColour(palette::textCaption);
    const auto caption =
        voicePresent ? "sung " + centsText(sungCents) + "  out " + centsText(outCents) : juce::String("pulled to");
    g.drawText(caption, captionBox(geo), juce::Justification::centred, true);
}

void TuneRing::mouseDown(const juce::MouseEvent& e)
{
    const auto geo = geometryOf(*this);
    draggingOnRing = e.position.getDistanceFrom({ geo.cx, geo.cy }) > geo.outerRadius - bandGrabPx;
    beginDrag(e);

    if (draggingOnRing)
        applyPointerAngle(e.position);
}

void TuneRing::mouseDrag(const juce::MouseEvent& e)
{
    // On the band the thumb follows the pointer round the ring; from inside
    // it, dragging upward means more milliseconds.
    if (draggingOnRing)
        applyPointerAngle(e.position);
    else
        dragVertically(e, dragRangePx, fineDragRangePx);
}

void TuneRing::applyPointerAngle(juce::Point<float> pointer)
{
    const auto geo = geometryOf(*this);
    // Below the gap the angle is held at the nearer end; the jump guard then
    // refuses the far end, so a drag past the bottom never wraps around.
    const float angle = juce::jlimit(startAngleRad, -startAngleRad, std::atan2(pointer.x - geo.cx, geo.cy - pointer.y));
    const float normalised = (angle - startAngleRad) / sweepRad;

    if (std::abs(normalised - value) > jumpGuard)
        return;

    setWithinGesture(juce::jlimit(0.0f, 1.0f, normalised));
}

} // namespace rizu
