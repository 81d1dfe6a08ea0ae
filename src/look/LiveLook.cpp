#include "look/LiveLook.h"

#include "look/Fonts.h"
#include "look/Palette.h"

#include "look/DesktopCompositing.h"

#include <cmath>

namespace rizu
{
namespace
{
constexpr float buttonCornerPx = 4.0f;
constexpr float menuCornerPx = 6.0f;
constexpr float menuItemCornerPx = 4.0f;
constexpr float tooltipCornerPx = 4.0f;

constexpr float buttonTextPx = 13.0f;
constexpr float menuTextPx = 13.0f;
constexpr float sectionHeaderPx = 10.5f;
constexpr float tooltipTextPx = 12.5f;

// An LED button's lamp, and the gap from its left edge to the text.
constexpr float lampPx = 6.0f;
constexpr float lampToTextPx = 14.0f;
constexpr float glowPx = 13.0f;

constexpr float tickColumnPx = 26.0f;
constexpr float tickPx = 10.0f; // the tick and the chevron are drawn in a 10 px tall box
constexpr float chevronColumnPx = 18.0f;
constexpr float chevronWidthPx = 6.0f;

constexpr int separatorHeightPx = 9;
constexpr int itemHeightPx = 28;
constexpr int itemExtraWidthPx = 64; // tick column, chevron column and margins around the text

// A tip is at most 320 px wide, 11 px of padding either side of its text,
// and one 17 px line per row of text, with 6 px of padding above and below.
constexpr int tooltipMaxWidthPx = 320;
constexpr int tooltipPaddingXPx = 22;
constexpr int tooltipLinePx = 17;
constexpr int tooltipPaddingYPx = 12;
constexpr int tooltipBelowPointerPx = 18;
constexpr int tooltipGapPx = 4; // between a tip and what it describes
// JUCE insets a section header's component by the menu's border; the items'
// text starts after the 4 px margin and the 26 px tick column.
constexpr int menuBorderPx = 5;
constexpr int itemTextIndentPx = 30;

bool styleFlag(const juce::Component& component, const char* name)
{
    return static_cast<bool>(component.getProperties()[name]);
}

// Corners on a connected side are squared so that neighbouring segments meet
// edge to edge; the top and bottom flags never apply to the editor's bars.
juce::Path buttonShape(juce::Rectangle<float> r, const juce::Button& button)
{
    const bool left = button.isConnectedOnLeft();
    const bool right = button.isConnectedOnRight();
    juce::Path p;
    p.addRoundedRectangle(r.getX(), r.getY(), r.getWidth(), r.getHeight(), buttonCornerPx, buttonCornerPx, !left,
                          !right, !left, !right);
    return p;
}

// A 1 px outline lies on the pixel grid when it is stroked half a pixel in.
juce::Rectangle<float> outlineBounds(juce::Rectangle<float> r)
{
    return { r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax(0.0f, r.getWidth() - 1.0f),
             juce::jmax(0.0f, r.getHeight() - 1.0f) };
}

void fillAndOutline(juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour fill,
                    juce::Colour line)
{
    g.setColour(fill);
    g.fillRoundedRectangle(r, corner);
    g.setColour(line);
    g.drawRoundedRectangle(outlineBounds(r), corner, 1.0f);
}

void strokeOpen(juce::Graphics& g, std::initializer_list<juce::Point<float>> points, juce::Colour colour,
                float thickness)
{
    juce::Path p;
    auto it = points.begin();
    p.startNewSubPath(*it);
    for (++it; it != points.end(); ++it)
        p.lineTo(*it);
    g.setColour(colour);
    g.strokePath(p, juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// The menu buttons end their text with a small down-pointing triangle (U+25BE)
// that DM Sans has no glyph for. It is drawn as a path of the text's colour,
// as wide as the glyph would be, so "C major  ▾" keeps its spacing.
constexpr juce::juce_wchar menuArrow = 0x25be;

void drawCentredText(juce::Graphics& g, const juce::String& text, const juce::Font& font,
                     juce::Rectangle<float> bounds)
{
    if (! text.endsWithChar(menuArrow))
    {
        g.drawText(text, bounds, juce::Justification::centred, true);
        return;
    }

    const auto words = text.dropLastCharacters(1);
    const float arrowWidth = std::round(font.getHeight() * 0.5f);
    const float arrowHeight = std::round(arrowWidth * 0.6f);
    const float wordsWidth = font.getStringWidthFloat(words);
    if (wordsWidth + arrowWidth > bounds.getWidth())
    {
        // Too narrow for both: the words alone, shortened.
        g.drawText(words.trimEnd(), bounds, juce::Justification::centred, true);
        return;
    }

    const float x0 = bounds.getCentreX() - (wordsWidth + arrowWidth) / 2.0f;
    g.drawText(words, juce::Rectangle<float>(x0, bounds.getY(), wordsWidth + 1.0f, bounds.getHeight()),
               juce::Justification::centredLeft, false);

    const float ax = x0 + wordsWidth;
    const float ay = bounds.getCentreY() - arrowHeight / 2.0f + 0.5f;
    juce::Path arrow;
    arrow.addTriangle(ax, ay, ax + arrowWidth, ay, ax + arrowWidth / 2.0f, ay + arrowHeight);
    g.fillPath(arrow);
}
} // namespace

LiveLook::LiveLook() :
    juce::LookAndFeel_V4(juce::LookAndFeel_V4::ColourScheme(0xff181818,   // window background
                                                             0xff111111,   // widget background
                                                             0xff202020,   // menu background
                                                             0xff404040,   // outline
                                                             0xffeeeeee,   // default text
                                                             0xff3a3a3a,   // default fill
                                                             0xffffffff,   // highlighted text
                                                             0xff3a3a3a,   // highlighted fill
                                                             0xffc8c8c8)) // menu text
{
    // The menu window itself stays clear: its body is drawn with rounded
    // corners in drawPopupMenuBackground.
    setColour(juce::PopupMenu::backgroundColourId, juce::Colour(0x00000000));
    setColour(juce::PopupMenu::textColourId, juce::Colour(0xffeeeeee));
    setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(0xff282828));
    setColour(juce::PopupMenu::highlightedTextColourId, juce::Colour(0xffffffff));
    setColour(juce::TooltipWindow::backgroundColourId, juce::Colour(0xff2a2a2a));
    setColour(juce::TooltipWindow::textColourId, juce::Colour(0xffc8c8c8));
    roundedPopups = desktopComposites();
}

juce::Typeface::Ptr LiveLook::getTypefaceForFont(const juce::Font& font)
{
    // Only JUCE's "<Sans-Serif>" placeholder becomes the plug-in's own face;
    // a font that names its typeface is resolved as JUCE always does.
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
        return fonts::mediumTypeface();

    return juce::LookAndFeel::getTypefaceForFont(font);
}

void LiveLook::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&, bool isHighlighted,
                                    bool isDown)
{
    const auto bounds = button.getLocalBounds().toFloat();
    const bool hot = isHighlighted && button.isEnabled();
    const bool on = button.getToggleState();

    juce::Colour fill;
    juce::Colour line;
    bool filled = true;

    if (styleFlag(button, "led"))
    {
        fill = hot ? juce::Colour(0xff282828) : juce::Colour(0xff202020);
        if (isDown)
            fill = fill.brighter(0.1f);
        line = on ? juce::Colour(0x995c5c5c) : juce::Colour(0xff2b2b2b);
    }
    else if (styleFlag(button, "seg"))
    {
        if (on)
            fill = hot ? juce::Colour(0xff454545) : juce::Colour(0xff3a3a3a);
        else
            fill = hot ? juce::Colour(0xff282828) : juce::Colour(0xff202020);
        if (isDown)
            fill = fill.brighter(0.15f);
        line = on ? juce::Colour(0xff5c5c5c) : juce::Colour(0xff2b2b2b);
    }
    else
    {
        // A plain button sits on the window and only lights up under the pointer.
        filled = hot;
        fill = juce::Colour(0xcc282828);
        line = button.isEnabled() ? juce::Colour(0xff404040) : juce::Colour(0x80404040);
    }

    if (filled)
    {
        g.setColour(fill);
        g.fillPath(buttonShape(bounds, button));
    }

    g.setColour(line);
    g.strokePath(buttonShape(outlineBounds(bounds), button), juce::PathStrokeType(1.0f));
}

void LiveLook::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool isHighlighted, bool)
{
    const auto font = fonts::medium(buttonTextPx);
    const bool enabled = button.isEnabled();
    const bool on = button.getToggleState();
    const auto text = button.getButtonText();
    g.setFont(font);

    if (styleFlag(button, "led"))
    {
        // Lamp and text are centred together as one group.
        const float width = static_cast<float>(button.getWidth());
        const float height = static_cast<float>(button.getHeight());
        const float tw = font.getStringWidthFloat(text);
        const float x0 = width / 2.0f - (tw + lampToTextPx) / 2.0f;
        const float y0 = height / 2.0f - lampPx / 2.0f;
        const float glowInsetPx = (glowPx - lampPx) / 2.0f;

        if (on)
        {
            g.setColour(juce::Colour(0x38d2cab8));
            g.fillEllipse(x0 - glowInsetPx, y0 - glowInsetPx, glowPx, glowPx);
        }
        g.setColour(on ? palette::accent : juce::Colour(0xff3a3a3a));
        g.fillEllipse(x0, y0, lampPx, lampPx);

        juce::Colour colour = palette::textCaption;
        if (! enabled)
            colour = palette::textDisabled;
        else if (on)
            colour = palette::textPrimary;
        else if (isHighlighted)
            colour = palette::textSecondary;

        g.setColour(colour);
        g.drawText(text, juce::Rectangle<float>(x0 + lampToTextPx, 0.0f, tw + 4.0f, height),
                   juce::Justification::centredLeft, true);
        return;
    }

    juce::Colour colour;
    if (! enabled)
        colour = palette::textDisabled;
    else if (styleFlag(button, "menu"))
        colour = isHighlighted ? juce::Colour(0xffffffff) : palette::textPrimary;
    else
    {
        // A segment is lit while it is on; a plain button always is.
        const bool lit = styleFlag(button, "seg") ? on : true;
        if (lit)
            colour = palette::textPrimary;
        else
            colour = isHighlighted ? palette::textSecondary : palette::textCaption;
    }

    g.setColour(colour);
    drawCentredText(g, text, font, button.getLocalBounds().toFloat());
}

void LiveLook::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    const juce::Rectangle<float> body(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
    fillAndOutline(g, body, roundedPopups ? menuCornerPx : 0.0f, palette::menuBody, palette::outline);
}

void LiveLook::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                 bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                 const juce::String& text, const juce::String&, const juce::Drawable*,
                                 const juce::Colour*)
{
    if (isSeparator)
    {
        // A menu narrower than the margins shows no line rather than a reversed one.
        g.setColour(palette::outline);
        g.fillRect(area.getX() + 8, area.getY() + (area.getHeight() - 1) / 2, juce::jmax(0, area.getWidth() - 16), 1);
        return;
    }

    const juce::Rectangle<float> inner(static_cast<float>(area.getX() + 4), static_cast<float>(area.getY() + 1),
                                       static_cast<float>(juce::jmax(0, area.getWidth() - 8)),
                                       static_cast<float>(juce::jmax(0, area.getHeight() - 2)));

    if (isActive && isHighlighted)
    {
        g.setColour(palette::raised);
        g.fillRoundedRectangle(inner, menuItemCornerPx);
    }

    // Every item keeps the tick column, so ticked and unticked names line up.
    const float tw = juce::jmin(inner.getWidth(), tickColumnPx);
    const float cy = inner.getY() + (inner.getHeight() - tickPx) / 2.0f;

    if (isTicked)
    {
        const float x0 = inner.getX() + (tw - tickPx) / 2.0f;
        strokeOpen(g, { { x0 + 1.0f, cy + 5.0f }, { x0 + 4.0f, cy + 8.5f }, { x0 + 9.5f, cy + 1.5f } },
                   palette::accent, 1.6f);
    }

    float rest = inner.getWidth() - tw;

    if (hasSubMenu)
    {
        const float aw = juce::jmin(rest, chevronColumnPx);
        const float ax = inner.getX() + tw + rest - aw + (aw - chevronWidthPx) / 2.0f;
        strokeOpen(g, { { ax + 1.0f, cy }, { ax + 5.0f, cy + 5.0f }, { ax + 1.0f, cy + 10.0f } },
                   isHighlighted ? palette::textPrimary : palette::textCaption, 1.4f);
        rest -= aw;
    }

    juce::Colour colour = palette::textSecondary;
    if (! isActive)
        colour = palette::textDisabled;
    else if (isHighlighted || isTicked)
        colour = juce::Colour(0xffffffff);

    // The ticked item is the chosen one: it reads a little heavier.
    g.setFont(isTicked ? fonts::medium(menuTextPx) : fonts::regular(menuTextPx));
    g.setColour(colour);
    g.drawText(text,
               juce::Rectangle<float>(inner.getX() + tw, inner.getY(), juce::jmax(rest - 10.0f, 0.0f),
                                      inner.getHeight()),
               juce::Justification::centredLeft, true);
}

void LiveLook::drawPopupMenuSectionHeader(juce::Graphics& g, const juce::Rectangle<int>& area,
                                          const juce::String& sectionName)
{
    g.setFont(fonts::medium(sectionHeaderPx).withExtraKerningFactor(0.06f));
    g.setColour(palette::textDisabled);
    // Indented past the tick column of the items below it.
    g.drawText(sectionName.toUpperCase(), area.withTrimmedLeft(itemTextIndentPx - menuBorderPx).withTrimmedTop(6),
               juce::Justification::centredLeft, true);
}

juce::Font LiveLook::getPopupMenuFont()
{
    return fonts::regular(menuTextPx);
}

void LiveLook::getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                         int& idealWidth, int& idealHeight)
{
    // A ticked item is drawn in the medium face but measured in the regular
    // one; the 64 px allowance covers the difference.
    idealHeight = isSeparator ? separatorHeightPx : itemHeightPx;
    // JUCE asks for a section header with a standard height of -1 and then
    // adds half again; answered so that a header comes out one item high.
    if (standardMenuItemHeight < 0 && ! isSeparator)
        idealHeight = (sectionHeaderHeightPx * 2 + 2) / 3;
    idealWidth = static_cast<int>(fonts::regular(menuTextPx).getStringWidthFloat(text)) + itemExtraWidthPx;
}

int LiveLook::getPopupMenuBorderSize()
{
    return menuBorderPx;
}

LiveLook::TipLayout LiveLook::layOutTip(const juce::String& text)
{
    TipLayout layout;
    const auto font = fonts::regular(tooltipTextPx);
    const float wrapWidth = (float) (tooltipMaxWidthPx - tooltipPaddingXPx);
    const float leading = (float) tooltipLinePx - font.getHeight();
    // The first line's baseline sits half the leading below the line's top.
    layout.glyphs.addJustifiedText(font, text, 0.0f, leading / 2.0f + font.getAscent(), wrapWidth,
                                   juce::Justification::left, leading);

    float lastBaseline = 0.0f;
    for (int i = 0; i < layout.glyphs.getNumGlyphs(); ++i)
    {
        const auto& glyph = layout.glyphs.getGlyph(i);
        if (layout.lines == 0 || glyph.getBaselineY() > lastBaseline + 0.5f)
        {
            ++layout.lines;
            lastBaseline = glyph.getBaselineY();
        }
        if (! glyph.isWhitespace())
            layout.widestLine = juce::jmax(layout.widestLine, glyph.getRight());
    }
    layout.lines = juce::jmax(1, layout.lines);
    layout.width = juce::jmin(tooltipMaxWidthPx, (int) std::ceil(layout.widestLine) + tooltipPaddingXPx);
    layout.height = layout.lines * tooltipLinePx + tooltipPaddingYPx;
    return layout;
}

juce::Rectangle<int> LiveLook::placeTip(int width, int height, juce::Point<int> pointer,
                                        juce::Rectangle<int> described, juce::Rectangle<int> parentArea)
{
    juce::Rectangle<int> box(pointer.x - width / 2, pointer.y + tooltipBelowPointerPx, width, height);
    if (! described.isEmpty())
    {
        // Beside what it describes, never over it: below, or above when the
        // space below is too short.
        const int below = described.getBottom() + tooltipGapPx;
        const int above = described.getY() - tooltipGapPx - height;
        if (below + height <= parentArea.getBottom())
            box.setY(below);
        else if (above >= parentArea.getY())
            box.setY(above);
    }
    return box.constrainedWithin(parentArea);
}

juce::Rectangle<int> LiveLook::getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                                juce::Rectangle<int> parentArea)
{
    const auto layout = layOutTip(tipText);

    // The tip belongs to the component under the pointer. The tooltip window
    // is a child of one of its parents; the area is wanted in that parent's
    // coordinates, as the pointer and the parent area are.
    juce::Rectangle<int> described;
    if (auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse())
        for (auto* parent = under->getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
        {
            bool holdsTooltips = false;
            for (auto* child : parent->getChildren())
                holdsTooltips = holdsTooltips || dynamic_cast<juce::TooltipWindow*>(child) != nullptr;
            if (holdsTooltips)
            {
                described = parent->getLocalArea(under, under->getLocalBounds());
                break;
            }
        }

    return placeTip(layout.width, layout.height, screenPos, described, parentArea);
}

void LiveLook::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    const juce::Rectangle<float> body(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
    fillAndOutline(g, body, tooltipCornerPx, palette::menuBody, palette::outline);

    // The same layout the box was sized from, so the text is never squeezed;
    // centred in the box should the box be taller.
    auto layout = layOutTip(text);
    const float top = ((float) height - (float) (layout.lines * tooltipLinePx)) / 2.0f;
    g.setColour(palette::textSecondary);
    g.reduceClipRegion(juce::Rectangle<int>(1, 1, juce::jmax(0, width - 2), juce::jmax(0, height - 2)));
    layout.glyphs.draw(g, juce::AffineTransform::translation((float) tooltipPaddingXPx / 2.0f, top));
}

} // namespace rizu
