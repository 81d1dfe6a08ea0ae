#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's colours: opaque greys from the darkest fill to the primary text,
// and one warm accent. Drawing code that needs an alpha variant writes it out
// where it is used (0x38d2cab8 is the accent at alpha 0x38, for example).
namespace palette
{
// Fills, darkest first
inline const juce::Colour darkest { 0xff111111 };      // widget background, pitch roll background
inline const juce::Colour window { 0xff181818 };       // window background
inline const juce::Colour control { 0xff202020 };      // control fill, text-field background
inline const juce::Colour controlHover { 0xff282828 }; // control fill under the pointer, menu highlight
inline const juce::Colour raised { 0xff3a3a3a };       // segment on, highlighted menu item, unlit lamp
inline const juce::Colour menuBody { 0xff2a2a2a };     // popup menu and tooltip body

// Lines
inline const juce::Colour segmentOnOutline { 0xff5c5c5c }; // outline of a segment that is on
inline const juce::Colour offOutline { 0xff2b2b2b };       // outline of an off segment or LED; short dividers
inline const juce::Colour divider { 0xff222222 };          // the editor's divider lines
inline const juce::Colour outline { 0xff404040 };          // default outline, ring and knob tracks, separators

// Text, brightest first
inline const juce::Colour textPrimary { 0xffeeeeee };
inline const juce::Colour textSecondary { 0xffc8c8c8 }; // also text under the pointer
inline const juce::Colour textMuted { 0xffa4a4a4 };     // muted text and icons
inline const juce::Colour textCaption { 0xff8a8a8a };   // captions, inactive labels
inline const juce::Colour textDisabled { 0xff666666 };  // disabled text, faint labels

// The warm light beige of values, ticks, lamps and selections
inline const juce::Colour accent { 0xffd2cab8 };
} // namespace palette
