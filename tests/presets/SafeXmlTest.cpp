/*
 * Tests parseUntrustedXml and parseDecimal. The first test round-trips an element written by
 * JUCE's own serialiser and requires the attribute to come back unchanged. The second runs a table
 * of inputs, each with its expected accept or refuse outcome, passing the same limit argument of 8
 * to every call. The last test checks parseDecimal, where an empty optional means the text was
 * refused.
 */
#include "presets/SafeXml.h"

#include <gtest/gtest.h>

#include <cstring>

namespace rizu
{
namespace
{

TEST(SafeXml, AcceptsWhatTheFrameworkWrites)
{
    juce::XmlElement e("CorvaneLivePreset");
    // The name mixes characters the writer must escape with non-ASCII bytes, a tab and a control
    // character, so the round trip covers escaping and references.
    e.setAttribute("name", juce::String(juce::CharPointer_UTF8("Tom & Jerry <\"live\"> \xc3\xa9\t\x01")));
    e.setAttribute("speed", "40");
    const auto text = e.toString();
    // The length is given in UTF-8 bytes, not characters, because the parser takes a raw byte
    // buffer.
    const auto parsed = parseUntrustedXml(text.toRawUTF8(), text.getNumBytesAsUTF8(), 8);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->getStringAttribute("name"), e.getStringAttribute("name"));
}

TEST(SafeXml, RefusesWhatCouldReachFilesOrTripTheParser)
{
    struct Case
    {
        const char* what;
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        { "plain", "<a b=\"1\"/>", true },
        { "byte order mark", "\xef\xbb\xbf<a/>", true },
        { "comment and CDATA", "<!-- note --><a><![CDATA[x < y]]></a>", true },
        { "character references", "<a b=\"&#233;&#xE9;&#x10FFFF;&lt;&amp;\"/>", true },
        { "doctype", "<!DOCTYPE a><a/>", false },
        { "lower-case doctype", "<!doctype a><a/>", false },
        { "external entity", "<!DOCTYPE a [<!ENTITY e SYSTEM \"/dev/zero\">]><a b=\"&e;\"/>", false },
        { "unknown entity", "<a b=\"&e;\"/>", false },
        { "bare ampersand", "<a b=\"R&B\"/>", false },
        { "reference cut off", "<a b=\"&#x", false },
        { "reference too long", "<a b=\"&#99999999999;\"/>", false },
        { "reference to a surrogate", "<a b=\"&#xD800;\"/>", false },
        { "reference to zero", "<a b=\"&#0;\"/>", false },
        { "reference past Unicode", "<a b=\"&#x110000;\"/>", false },
        { "invalid UTF-8", "<a b=\"\xc3\x28\"/>", false },
        { "overlong UTF-8", "<a b=\"\xc0\xaf\"/>", false },
        { "UTF-8 surrogate", "<a b=\"\xed\xa0\x80\"/>", false },
        { "declaration after white space", " \r\n<?xml version=\"1.0\"?><a/>", true },
        { "processing instruction inside", "<a><?pi x?>text</a>", false },
        { "second declaration", "<?xml version=\"1.0\"?><?xml version=\"1.0\"?><a/>", false },
        { "unclosed", "<a b=\"1\"", false },
        { "empty", "", false },
        { "too many tags", "<a><a><a><a><a/></a></a></a></a>", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseUntrustedXml(c.text, std::strlen(c.text), 8) != nullptr, c.accepted) << c.what;

    const char withZero[] = "<a/>\0<b/>";
    // The length excludes only the terminator, so the zero byte and the second element lie inside
    // the buffer, and the whole input must be refused.
    EXPECT_EQ(parseUntrustedXml(withZero, sizeof(withZero) - 1, 8), nullptr);
}

TEST(SafeXml, DecimalNumbers)
{
    // Surrounding spaces, a leading plus, exponents and a leading dot are accepted. Non-finite
    // words, overflow, empty text, trailing characters, doubled signs, hex and embedded spaces are
    // refused.
    const std::pair<const char*, std::optional<double>> cases[] = {
        { "40", 40.0 },      { " -1.5 ", -1.5 },  { "+3", 3.0 },         { "1e2", 100.0 },
        { ".5", 0.5 },       { "nan", {} },       { "inf", {} },         { "-infinity", {} },
        { "1e999", {} },     { "", {} },          { "12abc", {} },       { "+-1", {} },
        { "0x10", {} },      { "1 2", {} },
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(parseDecimal(text), want) << text;
}

} // namespace
} // namespace rizu
