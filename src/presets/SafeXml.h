#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <optional>

namespace rizu
{

/** Parses XML that came from outside the plug-in (a host's project, a preset
    file someone copied in), refusing instead of trusting it.

    The text must be well-formed UTF-8 without zero bytes and hold at most
    maxTags '<' characters (which bounds the nesting the parser recurses
    through). Document type declarations and entity references other than the
    five predefined ones and valid character references are refused: the
    parser would otherwise read files named in the declaration, and it
    mishandles some malformed references; so are processing instructions
    other than the leading declaration, as one inside an element can send
    the parser round forever. The parser is given the text only, with no
    file behind it, so it has nothing to open. */
std::unique_ptr<juce::XmlElement> parseUntrustedXml(const char* utf8, size_t numBytes, int maxTags);

/** True when the bytes are well-formed UTF-8 (no overlong forms, surrogates
    or code points above U+10FFFF) and contain no zero byte. */
bool isCleanUtf8(const char* bytes, size_t numBytes);

/** A number written as decimal text (surrounding white space allowed), or
    nothing when the text is not one number or the number is not finite. */
std::optional<double> parseDecimal(const juce::String& text);

} // namespace rizu
