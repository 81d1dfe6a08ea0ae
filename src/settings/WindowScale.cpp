/*
 * Keeps the window's size factor in a small XML file under the user's configuration folder. load
 * reads the file with a size cap, parses it with a tag limit and falls back to 1 whenever anything
 * fails or the value is out of range. save creates the folder, writes the value after clamping it
 * with limited, and reports whether the write succeeded.
 */
#include "settings/WindowScale.h"

#include "presets/SafeFiles.h"
#include "presets/SafeXml.h"

#include <cmath>
#include <cstring>

namespace rizu::windowscale
{

namespace
{
// load accepts only a document whose root element has this tag.
const char* const rootTag = "CorvaneRizuWindow";
// The file holds one short element; anything longer is not ours.
constexpr size_t largestFileBytes = 4096;
// The tag limit handed to the XML parser.
constexpr int largestTagCount = 4;
} // namespace

float limited(float scale)
{
    // NaN and infinities become 1; any other value is clamped to 0.5 … 3, so 5 becomes 3.
    if (! std::isfinite(scale))
        return 1.0f;
    return juce::jlimit(smallest, largest, scale);
}

juce::File configFolder()
{
    // The XDG base directory rules: a relative path in the variable is ignored.
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable("XDG_CONFIG_HOME", {});
    // An empty or relative value falls through to ~/.config.
    if (juce::File::isAbsolutePath(fromEnvironment))
        return juce::File(fromEnvironment);
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".config");
}

juce::File storeFile()
{
    return configFolder().getChildFile("corvane-rizu").getChildFile("window.xml");
}

float load()
{
    const auto bytes = readSmallRegularFile(storeFile(), largestFileBytes);
    if (! bytes.has_value())
        return 1.0f;
    const auto xml = parseUntrustedXml(static_cast<const char*>(bytes->getData()), bytes->getSize(), largestTagCount);
    if (xml == nullptr || ! xml->hasTagName(rootTag))
        return 1.0f;
    const auto scale = parseDecimal(xml->getStringAttribute("scale"));
    // A stored value out of range is rejected and gives 1, unlike save, which clamps.
    if (! scale.has_value() || *scale < smallest || *scale > largest)
        return 1.0f;
    return (float) *scale;
}

bool save(float scale)
{
    const auto folder = storeFile().getParentDirectory();
    if (! folder.createDirectory().wasOk())
        return false;
    juce::XmlElement element(rootTag);
    // Written with four decimal places.
    element.setAttribute("scale", juce::String(limited(scale), 4));
    const auto text = element.toString();
    const auto utf8 = text.toRawUTF8();
    return replaceFileContents(storeFile(), utf8, std::strlen(utf8));
}

} // namespace rizu::windowscale
