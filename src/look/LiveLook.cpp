#include "look/LiveLook.h"

#include "look/Fonts.h"
#include "look/Palette.h"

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

// A tip grows one 17 px line for each further 320 px of text.
constexpr float tooltipMaxWidthPx = 320.0f;
constexpr float tooltipPaddingXPx = 22.0f;
constexpr int tooltipLinePx = 17;
constexpr int tooltipPaddingYPx = 12;
constexpr int tooltipBelowPointerPx = 18;
constexpr int tooltipMaxLines = 4;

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
    fillAndOutline(g, body, menuCornerPx, palette::menuBody, palette::outline);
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
    g.drawText(sectionName.toUpperCase(), area.withTrimmedLeft(30).withTrimmedTop(6),
               juce::Justification::centredLeft, true);
}

juce::Font LiveLook::getPopupMenuFont()
{
    return fonts::regular(menuTextPx);
}

void LiveLook::getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int, int& idealWidth,
                                         int& idealHeight)
{
    // A ticked item is drawn in the medium face but measured in the regular
    // one; the 64 px allowance covers the difference.
    idealHeight = isSeparator ? separatorHeightPx : itemHeightPx;
    idealWidth = static_cast<int>(fonts::regular(menuTextPx).getStringWidthFloat(text)) + itemExtraWidthPx;
}

int LiveLook::getPopupMenuBorderSize()
{
    return 5;
}

juce::Rectangle<int> LiveLook::getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                                juce::Rectangle<int> parentArea)
{
    const float span = fonts::regular(tooltipTextPx).getStringWidthFloat(tipText) + tooltipPaddingXPx;
    const int w = static_cast<int>(juce::jmin(span, tooltipMaxWidthPx));
    const int h = static_cast<int>(std::ceil(span / tooltipMaxWidthPx)) * tooltipLinePx + tooltipPaddingYPx;

    // Centred under the pointer, and kept on the screen.
    return juce::Rectangle<int>(screenPos.x - w / 2, screenPos.y + tooltipBelowPointerPx, w, h)
        .constrainedWithin(parentArea);
}

void LiveLook::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    const juce::Rectangle<float> body(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
    fillAndOutline(g, body, tooltipCornerPx, palette::menuBody, palette::outline);

    g.setColour(palette::textSecondary);
    g.setFont(fonts::regular(tooltipTextPx));
    g.drawFittedText(text, juce::Rectangle<int>(11, 6, juce::jmax(width - 22, 0), juce::jmax(height - 12, 0)),
                     juce::Justification::centredLeft, tooltipMaxLines);
}

} // namespace rizu
