#include "look/Fonts.h"

#include "FontData.h"

namespace fonts
{
namespace
{
juce::Typeface::Ptr load(const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor(data, static_cast<size_t>(size));
}

// Function-local statics: created once, thread-safely, kept until the process
// ends. On Linux a typeface made from memory is not findable by its family
// name, so the pointer itself is what every font is built around.
const juce::Typeface::Ptr& regularFace()
{
    static const juce::Typeface::Ptr face = load(fontdata::DMSansRegular_ttf, fontdata::DMSansRegular_ttfSize);
    return face;
}

const juce::Typeface::Ptr& mediumFace()
{
    static const juce::Typeface::Ptr face = load(fontdata::DMSansMedium_ttf, fontdata::DMSansMedium_ttfSize);
    return face;
}

const juce::Typeface::Ptr& semiBoldFace()
{
    static const juce::Typeface::Ptr face = load(fontdata::DMSansSemiBold_ttf, fontdata::DMSansSemiBold_ttfSize);
    return face;
}

const juce::Typeface::Ptr& monoFace()
{
    static const juce::Typeface::Ptr face = load(fontdata::GeistMonoRegular_ttf, fontdata::GeistMonoRegular_ttfSize);
    return face;
}

juce::Font sized(const juce::Typeface::Ptr& face, float h)
{
    return juce::Font(face).withHeight(h);
}
} // namespace

juce::Font regular(float h)
{
    return sized(regularFace(), h);
}

juce::Font medium(float h)
{
    return sized(mediumFace(), h);
}

juce::Font semiBold(float h)
{
    return sized(semiBoldFace(), h);
}

juce::Font mono(float h)
{
    return sized(monoFace(), h);
}

juce::Typeface::Ptr mediumTypeface()
{
    return mediumFace();
}
} // namespace fonts
