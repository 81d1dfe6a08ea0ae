/*
 * Compares preset value sets and moves the seven preset parameters. The constructor looks each
 * parameter up once by id, in preset order, so index i means the same value in PresetValues and in
 * the array; current reads them back in their own units, legalise predicts what a value would
 * become, and apply sets each in its own gesture and then reads all back.
 */
#include "presets/PresetValues.h"

#include <cmath>

namespace rizu
{

bool presetValuesMatch(const PresetValues& a, const PresetValues& b)
{
    for (int i = 0; i < PresetValues::size; ++i)
        if (! (std::abs(a[i] - b[i]) <= presetMatchTolerance))
            return false;
    return true;
}

PresetParameters::PresetParameters(juce::AudioProcessorValueTreeState& state)
{
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        parameters[i] = state.getParameter(presetParameterIds[i]);
        jassert(parameters[i] != nullptr);
    }
}

PresetValues PresetParameters::current() const
{
    PresetValues v;
    for (int i = 0; i < PresetValues::size; ++i)
    {
        const auto* p = parameters[(size_t) i];
        v[i] = p->convertFrom0to1(p->getValue());
    }
    return v;
}

float PresetParameters::legalise(int index, float value) const
{
    // The normalised round trip clamps to the range and snaps to the step,
    // which is exactly what setting the parameter would do.
    const auto* p = parameters[(size_t) index];
    // A NaN or infinite value keeps the parameter's present value.
    if (! std::isfinite(value))
        return p->convertFrom0to1(p->getValue());
    return p->convertFrom0to1(p->convertTo0to1(value));
}

PresetValues PresetParameters::apply(const PresetValues& values) const
{
    for (int i = 0; i < PresetValues::size; ++i)
    {
        auto* p = parameters[(size_t) i];
        p->beginChangeGesture();
        p->setValueNotifyingHost(p->convertTo0to1(legalise(i, values[i])));
        p->endChangeGesture();
    }
    // Reads back what the parameters really took after clamping and snapping, not the values asked
    // for.
    return current();
}

} // namespace rizu
