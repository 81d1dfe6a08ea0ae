#include "presets/SafeXml.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace rizu
{

namespace
{

bool isContinuation(unsigned char c)
{
    return (c & 0xc0) == 0x80;
}

/** A character a reference may stand for. Control characters are allowed:
    the framework writes them as references when a name holds one. Zero
    would end the text, and surrogates are not characters. */
bool isReferableChar(std::uint32_t c)
{
    return c != 0 && c <= 0x10ffff && (c < 0xd800 || c > 0xdfff);
}

bool startsWith(const char* p, const char* end, const char* prefix)
{
    const auto n = std::strlen(prefix);
    return (size_t) (end - p) >= n && std::memcmp(p, prefix, n) == 0;
}

/** Length of the reference starting at the '&' at p, or 0 when it is not one
    the parser reads correctly: a predefined entity in lower case, or a
    character reference short enough for the parser's arithmetic. */
size_t referenceLength(const char* p, const char* end)
{
    for (const char* named : { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" })
        if (startsWith(p, end, named))
            return std::strlen(named);

    if (! startsWith(p, end, "&#"))
        return 0;
    const bool hex = startsWith(p, end, "&#x") || startsWith(p, end, "&#X");
    const char* digits = p + (hex ? 3 : 2);
    // Six hex or seven decimal digits reach past U+10FFFF; more would overflow
    // the parser's arithmetic.
    const int maxDigits = hex ? 6 : 7;
    std::uint32_t code = 0;
    int count = 0;
    const char* q = digits;
    for (; q < end && *q != ';'; ++q)
    {
        const int d = juce::CharacterFunctions::getHexDigitValue((juce::juce_wchar) (unsigned char) *q);
        if (d < 0 || (! hex && d > 9) || ++count > maxDigits)
            return 0;
        code = code * (hex ? 16u : 10u) + (std::uint32_t) d;
    }
    if (q == end || count == 0 || ! isReferableChar(code))
        return 0;
    return (size_t) (q - p) + 1;
}

bool hasOnlySafeMarkup(const char* text, size_t numBytes, int maxTags)
{
    const char* end = text + numBytes;
    const char* start = text;
    while (start < end && juce::CharacterFunctions::isWhitespace(*start))
        ++start;
    int tags = 0;
    for (const char* p = text; p < end; ++p)
    {
        if (*p == '<')
        {
            if (++tags > maxTags)
                return false;
            // Only the XML declaration may be a processing instruction: inside
            // an element, one followed by text sends the parser round forever.
            if (p + 1 < end && p[1] == '?' && p != start)
                return false;
            // Comments and character data are harmless; any other declaration
            // (a document type, an entity) is not something we ever write.
            if (startsWith(p, end, "<!") && ! startsWith(p, end, "<!--") && ! startsWith(p, end, "<![CDATA["))
                return false;
        }
        else if (*p == '&')
        {
            const auto n = referenceLength(p, end);
            if (n == 0)
                return false;
            p += n - 1;
        }
    }
    return true;
}

} // namespace

bool isCleanUtf8(const char* bytes, size_t numBytes)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    size_t i = 0;
    while (i < numBytes)
    {
        const unsigned char c = s[i];
        if (c == 0)
            return false;
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        int extra = 0;
        std::uint32_t code = 0;
        if (c >= 0xc2 && c <= 0xdf)
        {
            extra = 1;
            code = c & 0x1fu;
        }
        else if (c >= 0xe0 && c <= 0xef)
        {
            extra = 2;
            code = c & 0x0fu;
        }
        else if (c >= 0xf0 && c <= 0xf4)
        {
            extra = 3;
            code = c & 0x07u;
        }
        else
        {
            return false;
        }
        if (numBytes - i <= (size_t) extra)
            return false;
        for (int k = 1; k <= extra; ++k)
        {
            if (! isContinuation(s[i + (size_t) k]))
                return false;
            code = (code << 6) | (s[i + (size_t) k] & 0x3fu);
        }
        const std::uint32_t smallest[] = { 0, 0x80, 0x800, 0x10000 };
        if (code < smallest[extra] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += (size_t) extra + 1;
    }
    return true;
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml(const char* utf8, size_t numBytes, int maxTags)
{
    if (numBytes >= 3 && std::memcmp(utf8, "\xef\xbb\xbf", 3) == 0)
    {
        utf8 += 3;
        numBytes -= 3;
    }
    if (numBytes == 0 || numBytes > (size_t) std::numeric_limits<int>::max() || ! isCleanUtf8(utf8, numBytes)
        || ! hasOnlySafeMarkup(utf8, numBytes, maxTags))
        return nullptr;

    // The parser accepts a root whose start tag was cut off between two
    // attributes; a whole document ends with a '>'.
    size_t last = numBytes;
    while (last > 0 && juce::CharacterFunctions::isWhitespace(utf8[last - 1]))
        --last;
    if (last == 0 || utf8[last - 1] != '>')
        return nullptr;

    // Built from text, the document has no input source, so even a reference
    // that slipped through could not open a file.
    juce::XmlDocument document(juce::String::fromUTF8(utf8, (int) numBytes));
    auto root = document.getDocumentElement();
    if (root == nullptr || document.getLastParseError().isNotEmpty())
        return nullptr;
    return root;
}

std::optional<double> parseDecimal(const juce::String& text)
{
    const auto trimmed = text.trim();
    const char* begin = trimmed.toRawUTF8();
    const char* end = begin + trimmed.getNumBytesAsUTF8();
    // from_chars takes no plus sign; a sign after it would make "+-1" a number.
    if (end - begin >= 2 && *begin == '+' && begin[1] != '-')
        ++begin;
    double value = 0.0;
    const auto [next, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || next != end || ! std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace rizu
