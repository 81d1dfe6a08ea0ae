#include "presets/PluginState.h"

#include "presets/SafeXml.h"

#include <cmath>
#include <cstring>

namespace rizu
{

namespace
{

/** The framework's binary XML envelope starts with these bytes: 56 43 32 21. */
constexpr std::uint32_t stateMagic = 0x21324356;
/** A saved state is about a kilobyte: ten PARAMs and three properties. */
constexpr size_t maxStateTextBytes = 64 * 1024;
/** The declaration, the root's two tags and ten PARAMs, with room for what a
    future version adds. It also bounds how deep the parser recurses, which
    matters on a host thread with a small stack. */
constexpr int maxStateTags = 256;

const juce::Identifier customId { "custom" };
const juce::Identifier programId { "program" };
const juce::Identifier userId { "user" };
const juce::Identifier valueId { "value" };
const juce::Identifier idId { "id" };
const juce::Identifier paramType { "PARAM" };

/** An attribute read as a decimal number; nothing when it is absent or not a finite number. */
std::optional<double> numberAttribute(const juce::XmlElement& element, const juce::Identifier& name)
{
    if (! element.hasAttribute(name.toString()))
        return std::nullopt;
    return parseDecimal(element.getStringAttribute(name));
}

/** A number as an integer within low … high, truncated toward zero as an integer read would. */
int clampedInteger(double value, int low, int high)
{
    return (int) juce::jlimit((double) low, (double) high, std::trunc(value));
}

} // namespace

void writePluginState(juce::ValueTree tree, int customNoteMask, const PresetSelection& selection,
                      juce::MemoryBlock& destination)
{
    tree.setProperty(customId, customNoteMask, nullptr);
    tree.setProperty(programId, selection.currentProgram, nullptr);
    tree.setProperty(userId, selection.userPresetName, nullptr);
    if (const auto xml = tree.createXml())
        juce::AudioProcessor::copyXmlToBinary(*xml, destination);
}

std::optional<RestoredState> readPluginState(const void* data, int sizeInBytes, const juce::Identifier& rootType,
                                             const juce::AudioProcessor& processor, int numPrograms)
{
    if (data == nullptr || sizeInBytes <= 8 || numPrograms < 1)
        return std::nullopt;
    const auto* bytes = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != stateMagic)
        return std::nullopt;

    // The stored length may claim more than the blob holds; the text also
    // ends at the envelope's closing zero.
    const size_t stored = juce::ByteOrder::littleEndianInt(bytes + 4);
    const char* text = bytes + 8;
    const size_t length = ::strnlen(text, std::min(stored, (size_t) sizeInBytes - 8));
    if (length > maxStateTextBytes)
        return std::nullopt;

    const auto xml = parseUntrustedXml(text, length, maxStateTags);
    if (xml == nullptr || ! xml->hasTagName(rootType.toString()))
        return std::nullopt;

    RestoredState state;
    if (const auto custom = numberAttribute(*xml, customId))
        if (*custom >= 1.0 && *custom < 4096.0)
            state.customNoteMask = (int) *custom;
    if (const auto program = numberAttribute(*xml, programId))
        state.program = clampedInteger(*program, 0, numPrograms - 1);
    state.userPresetName = xml->getStringAttribute(userId);

    // The tree handed to the value-tree state holds one PARAM per parameter
    // and nothing else: the value-tree state would take "value" from any
    // child whose id names a parameter, pass a NaN straight to it, and add
    // valueless PARAMs for parameters it does not find. The last PARAM of an
    // id wins, as it would there; a value that is not a finite number, or a
    // missing PARAM, gives the parameter its default.
    juce::ValueTree clean(rootType);
    for (auto* parameter : processor.getParameters())
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;
        const auto id = ranged->getParameterID();
        const double defaultValue = ranged->convertFrom0to1(ranged->getDefaultValue());
        double value = defaultValue;
        for (const auto* child : xml->getChildWithTagNameIterator(paramType.toString()))
            if (child->getStringAttribute(idId) == id)
                value = numberAttribute(*child, valueId).value_or(defaultValue);
        clean.appendChild(juce::ValueTree(paramType, { { idId, id }, { valueId, juce::jlimit(-1.0e9, 1.0e9, value) } }),
                          nullptr);
    }
    state.parameters = clean;
    return state;
}

} // namespace rizu
