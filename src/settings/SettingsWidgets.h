#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The small widgets of the settings: the gear in the editor's top bar that
// opens and closes the settings sheet, and the read-only field the sheet shows
// in its rows. Both draw themselves completely, without the look and feel.
namespace rizu::settingsui
{
// The settings' own colours, for the widgets and the sheet around them.
namespace colours
{
inline const juce::Colour fieldFill { 0xff0d0d0d };
inline const juce::Colour fieldOutline { 0xff333333 };
inline const juce::Colour panelBody { 0xff1b1b1b };   // the sheet's panel
inline const juce::Colour card { 0xff141414 };        // the card holding a section's rows
inline const juce::Colour cardOutline { 0xff2c2c2c }; // the card's outline and its dividers
inline const juce::Colour accent { 0xffd2cab8 };      // the editor's one accent
} // namespace colours

/** The gear's tooltip, with the settings shortcut written the way this platform writes it. */
juce::String gearTooltip();

/** The round settings button: a cog that lights while the pointer is over it or the sheet is open. */
class Gear : public juce::Component, public juce::SettableTooltipClient
{
public:
    /** Called when a click ends over the gear. */
    std::function<void()> onClick;

    /** Whether the settings sheet is showing; the owner keeps it and repaints. */
    bool open = false;

    void paint(juce::Graphics& g) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
};

/** A read-only value field, 20 px high and centred in the component. */
class Readout : public juce::Component, public juce::SettableTooltipClient
{
public:
    /** The value shown; the owner assigns it and repaints. */
    juce::String text;

    void paint(juce::Graphics& g) override;
};
/** A row of segments, one per choice ("75 %", "100 %" ...), the chosen one
    lit; a click on a segment reports its index. */
class SegmentChoice : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit SegmentChoice(juce::StringArray segmentLabels);

    /** Called with the index of the segment clicked. */
    std::function<void(int)> onChoose;

    /** The lit segment, -1 for none; the owner sets it and repaints. */
    int chosen = -1;

    /** The segment under a point in the component's own coordinates, -1 for none. */
    int segmentAt(juce::Point<float> point) const;
    juce::Rectangle<float> segmentBounds(int index) const;

    void paint(juce::Graphics& g) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

    const juce::StringArray labels;

private:
    int hovered = -1;
};
} // namespace rizu::settingsui
