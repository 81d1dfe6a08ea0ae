#pragma once

// What the host sees of one parameter while a control is used: its gestures,
// how deeply they nest, and the writes made inside and outside them.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <string>

namespace rizu::test
{

struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter(juce::AudioProcessorParameter& p) : parameter(p) { parameter.addListener(this); }
    ~GestureCounter() override { parameter.removeListener(this); }

    void parameterValueChanged(int, float) override
    {
        ++writes;
        if (depth == 0)
            ++writesOutsideGesture;
        else
            writtenInThisGesture = true;
    }

    void parameterGestureChanged(int, bool starting) override
    {
        if (starting)
        {
            ++begins;
            maxDepth = juce::jmax(maxDepth, ++depth);
            writtenInThisGesture = false;
        }
        else
        {
            ++ends;
            --depth;
            changingGestures += writtenInThisGesture ? 1 : 0;
        }
    }

    /** Exactly one gesture, opened and closed, with every write inside it. */
    ::testing::AssertionResult isOneGesture() const
    {
        if (begins == 1 && ends == 1 && maxDepth == 1 && writesOutsideGesture == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "not one gesture: " << counts();
    }

    /** Every gesture closed, none opened inside another, every write inside one. */
    ::testing::AssertionResult isClosedAndUnnested() const
    {
        if (begins == ends && maxDepth == 1 && writesOutsideGesture == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "gestures open or nested: " << counts();
    }

    std::string counts() const
    {
        return std::to_string(begins) + " begun, " + std::to_string(ends) + " ended, nested "
               + std::to_string(maxDepth) + " deep, " + std::to_string(writesOutsideGesture)
               + " writes outside";
    }

    juce::AudioProcessorParameter& parameter;
    int begins = 0;
    int ends = 0;
    int depth = 0;
    int maxDepth = 0;
    int writes = 0;
    int writesOutsideGesture = 0;
    int changingGestures = 0; // gestures that wrote the parameter at least once
    bool writtenInThisGesture = false;
};

} // namespace rizu::test
