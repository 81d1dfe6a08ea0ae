#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rizu
{

/** The editor's one look and feel: a dark colour scheme, the plug-in's own
    sans-serif in place of JUCE's default, and the plug-in's buttons, popup
    menus and tooltips.

    Buttons take their style from boolean component properties the editor
    puts on them: "led" (a lamp before the text shows the toggle state), "seg"
    (a segment of a segmented control, filled while on) and "menu" (opens a
    menu, so its text stays bright). A button with both "led" and "seg" is an
    LED button. The left and right connected-edge flags square off the corners
    on that side so that adjacent segments join into one bar. */
class LiveLook : public juce::LookAndFeel_V4
{
public:
    LiveLook();

    /** Whether popup menus and tooltips get rounded corners. Their windows are
        transparent only where a compositing manager blends them onto the
        desktop; without one the corners would show as white, so they are
        drawn square. Set from the desktop at construction. */
    bool roundedPopups = true;

    /** A tooltip's text laid out exactly as it is drawn: wrapped at word
        breaks in at most 298 px, never squeezed, one 17 px line per row. */
    struct TipLayout
    {
        juce::GlyphArrangement glyphs; // first line's top at y 0, left edge at x 0
        int lines = 0;
        float widestLine = 0.0f;
        int width = 0;  // of the box, padding included
        int height = 0; // of the box, padding included
    };
    static TipLayout layOutTip(const juce::String& text);

    /** Where a tip of a width and height goes: beside the area it describes
        (below it, else above it when there is no room below), across from the
        pointer; with no area known, under the pointer. Always kept inside parentArea. */
    static juce::Rectangle<int> placeTip(int width, int height, juce::Point<int> pointer,
                                         juce::Rectangle<int> described, juce::Rectangle<int> parentArea);

    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool isHighlighted, bool isDown) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool isHighlighted, bool isDown) override;

    void drawPopupMenuBackground(juce::Graphics& g, int width, int height) override;
    void drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader(juce::Graphics& g, const juce::Rectangle<int>& area,
                                    const juce::String& sectionName) override;

    /** The height of a section header in a menu: one item's. */
    static constexpr int sectionHeaderHeightPx = 28;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                   int& idealWidth, int& idealHeight) override;
    int getPopupMenuBorderSize() override;

    juce::Rectangle<int> getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;
    void drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height) override;
};

} // namespace rizu
