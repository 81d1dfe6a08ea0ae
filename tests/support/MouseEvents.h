#pragma once

// Pointer events made by hand, for calling a component's mouse handlers
// directly without a window or a display.

#include <juce_gui_basics/juce_gui_basics.h>

namespace rizu::test
{

inline const juce::ModifierKeys shiftKey { juce::ModifierKeys::shiftModifier };

/** A mouse event at p in the component's own coordinates, as the main mouse
    delivers it; clicks is 2 for the second press of a double-click. */
inline juce::MouseEvent mouseAt(juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = {},
                                int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             p,
             mods,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &c,
             &c,
             now,
             p,
             now,
             clicks,
             false };
}

/** Moves the main mouse, without a button, to p in the window of a component on
    the desktop, as the window system reports it: the component's enter, exit
    and hover look follow. Needs a display. */
inline void movePointerTo(juce::ComponentPeer& window, juce::Point<float> p)
{
    window.handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, p, {},
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::Time::currentTimeMillis());
}

/** A vertical wheel turn of deltaY (about 1 a notch, positive away from the user). */
inline juce::MouseWheelDetails wheelBy(float deltaY)
{
    juce::MouseWheelDetails wheel;
    wheel.deltaX = 0.0f;
    wheel.deltaY = deltaY;
    wheel.isReversed = false;
    wheel.isSmooth = false;
    wheel.isInertial = false;
    return wheel;
}

} // namespace rizu::test
