/*
 * Tests how LiveProcessor writes and reads its state blob. getStateInformation puts a CorvaneLive
 * XML element into the framework's binary envelope; the element holds three attributes (custom
 * note mask, program, user preset name) and one PARAM child per parameter. setStateInformation and
 * restoreState read the blob back. The helpers convert between processors, blobs and XML, so a
 * test can edit a saved state and hand it to a processor. In the fixture, two processors share a
 * preset folder inside a scratch folder, so a user preset one saves can be found by the other and
 * by processors made inside a test.
 */
#include "support/PresetFolders.h"

#include <gtest/gtest.h>

namespace rizu
{
namespace
{

using test::setValue;
using test::valueOf;

// The ten ids a written state must hold; tests check each of them, and the sorted list in the
// cluttered-state test is the same ten.
const char* const allParameterIds[] = { "key", "scale", "speed", "humanize", "amount",
                                        "voice", "transpose", "leeway", "formant", "bypass" };

// Each call gives a fresh block, so two states can be compared byte for byte, as the round-trip
// tests do.
juce::MemoryBlock stateOf(LiveProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

/** The XML inside a state blob, read the framework's way. */
std::unique_ptr<juce::XmlElement> xmlOf(const juce::MemoryBlock& block)
{
    // Returns null when the blob is not a valid envelope, which is why callers assert on it before
    // use.
    return juce::AudioProcessor::getXmlFromBinary(block.getData(), (int) block.getSize());
}

// Wraps edited XML back into the envelope, so a processor can be handed a state it never wrote.
juce::MemoryBlock blobOf(const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(xml, block);
    return block;
}

class PluginState : public ::testing::Test
{
protected:
    // Both processors look in the same folders, so the preset file saved through saved is on disk
    // where restored searches.
    void SetUp() override
    {
        test::usePresetFolders(saved, scratch.root);
        test::usePresetFolders(restored, scratch.root);
    }

    /** Moves every parameter and the note set away from their defaults. */
    void changeEverything(LiveProcessor& p)
    {
        const std::pair<const char*, float> values[] = {
            { "key", 9 }, { "scale", 2 }, { "speed", 250 }, { "humanize", 33 }, { "amount", 71 },
            { "voice", 0 }, { "transpose", -4 }, { "leeway", 12 }, { "formant", 1.7f }, { "bypass", 1 },
        };
        for (const auto& [id, value] : values)
            setValue(p, id, value);
        // A nonzero mask below 4096, the kind restore keeps as it is (compare 2741 and 1 in
        // StoredNumbersAreBroughtIntoRange).
        p.customNoteMask.store(0x5a5);
    }

    // Compares the parameters, the mask, the program and the user preset name; the preset's stored
    // values are left to the tests that need them.
    void expectSameState(LiveProcessor& a, LiveProcessor& b)
    {
        for (const char* id : allParameterIds)
            EXPECT_FLOAT_EQ(valueOf(b, id), valueOf(a, id)) << id;
        EXPECT_EQ(b.customNoteMask.load(), a.customNoteMask.load());
        EXPECT_EQ(b.getCurrentProgram(), a.getCurrentProgram());
        EXPECT_EQ(b.presetSelection().userPresetName, a.presetSelection().userPresetName);
    }

    test::ScratchFolder scratch;
    LiveProcessor saved;
    LiveProcessor restored;
};

TEST_F(PluginState, AFreshInstanceWritesTheEnvelopeAndItsAttributesInOrder)
{
    // Bytes 0 to 3 hold the magic that rawEnvelope below writes with writeInt, and 4 to 7 a
    // little-endian length; then come the text and one zero byte. With 8 header bytes plus the
    // zero, the length equals the size minus 9.
    const auto block = stateOf(saved);
    const auto* bytes = static_cast<const unsigned char*>(block.getData());
    ASSERT_GT(block.getSize(), 9u);
    EXPECT_EQ(bytes[0], 0x56);
    EXPECT_EQ(bytes[1], 0x43);
    EXPECT_EQ(bytes[2], 0x32);
    EXPECT_EQ(bytes[3], 0x21);
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes + 4), block.getSize() - 9);
    EXPECT_EQ(bytes[block.getSize() - 1], 0);
    const juce::String text = juce::String::fromUTF8((const char*) bytes + 8, (int) block.getSize() - 9);
    EXPECT_FALSE(text.containsAnyOf("\r\n")) << text;

    const auto xml = xmlOf(block);
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("CorvaneLive"));
    // The attributes come in a fixed order: custom, program, user. A fresh instance writes custom
    // -1 (no custom set), program 0 and an empty user name.
    ASSERT_GE(xml->getNumAttributes(), 3);
    EXPECT_EQ(xml->getAttributeName(0), "custom");
    EXPECT_EQ(xml->getAttributeValue(0), "-1");
    EXPECT_EQ(xml->getAttributeName(1), "program");
    EXPECT_EQ(xml->getAttributeValue(1), "0");
    EXPECT_EQ(xml->getAttributeName(2), "user");
    EXPECT_EQ(xml->getAttributeValue(2), "");
    EXPECT_EQ(xml->getNumChildElements(), 10);
    for (auto* param : xml->getChildIterator())
    {
        EXPECT_TRUE(param->hasTagName("PARAM"));
        EXPECT_TRUE(param->hasAttribute("id"));
        EXPECT_TRUE(param->hasAttribute("value"));
    }
    // A fresh speed of 40 is the value the default-taking tests below expect back.
    EXPECT_EQ(xml->getChildByAttribute("id", "speed")->getDoubleAttribute("value"), 40.0);
}

TEST_F(PluginState, ARoundTripBringsBackEverything)
{
    saved.setCurrentProgram(9);
    changeEverything(saved);
    ASSERT_TRUE(saved.saveUserPreset("Stage"));
    setValue(saved, "speed", 300); // moved after saving: the preset no longer matches

    // The user name brings the preset's saved values back from its file, so userPresetValues.speed
    // is 250 while the live speed is 300, and presetMatches is false.
    restored.setStateInformation(stateOf(saved).getData(), (int) stateOf(saved).getSize());

    expectSameState(saved, restored);
    EXPECT_EQ(restored.getCurrentProgram(), 9);
    EXPECT_EQ(restored.currentPresetName(), "Stage");
    EXPECT_EQ(restored.presetSelection().userPresetValues.speed, 250.0f);
    EXPECT_FALSE(restored.presetMatches());
    EXPECT_EQ(restored.customNoteMask.load(), 0x5a5);

    // Saved again, the attributes keep their order.
    const auto again = xmlOf(stateOf(restored));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getAttributeName(0), "custom");
    EXPECT_EQ(again->getAttributeName(1), "program");
    EXPECT_EQ(again->getAttributeName(2), "user");
    EXPECT_EQ(again->getStringAttribute("user"), "Stage");
}

TEST_F(PluginState, AUserPresetWhoseFileWasDeletedIsNotSelected)
{
    saved.setCurrentProgram(3);
    changeEverything(saved);
    ASSERT_TRUE(saved.saveUserPreset("Vanishing"));
    const auto block = stateOf(saved);
    // The state still names the deleted preset; restore keeps the blob's parameter values but
    // drops the user name, so the shown name falls back to program 3's.
    ASSERT_TRUE(scratch.root.getChildFile("Presets/Vanishing.clpreset").deleteFile());

    restored.setStateInformation(block.getData(), (int) block.getSize());

    EXPECT_FLOAT_EQ(valueOf(restored, "speed"), 250.0f);
    EXPECT_FLOAT_EQ(valueOf(restored, "formant"), 1.7f);
    EXPECT_EQ(restored.presetSelection().userPresetName, "");
    EXPECT_EQ(restored.getCurrentProgram(), 3);
    EXPECT_EQ(restored.currentPresetName(), "Talk & Rap");
}

TEST_F(PluginState, StoredNumbersAreBroughtIntoRange)
{
    struct Case
    {
        const char* attribute;
        const char* stored;
        int program;
        int custom;
    };
    // Each case overwrites one attribute of a fresh state; the other attribute stays at custom -1
    // or program 0. Before restoring, p is set to program 5 and mask 0x0ff, so an attribute that
    // is ignored would show up. The program is clamped: 42 and 1e300 give 10, -3 gives 0, and
    // unreadable text gives 0. The custom mask keeps 2741 and 1, while 0, 4096, -7 and nan all
    // become -1.
    const Case cases[] = {
        { "program", "42", 10, -1 },     { "program", "-3", 0, -1 },      { "program", "7", 7, -1 },
        { "program", "banana", 0, -1 },  { "program", "1e300", 10, -1 },  { "custom", "0", 0, -1 },
        { "custom", "4096", 0, -1 },     { "custom", "-7", 0, -1 },       { "custom", "2741", 0, 2741 },
        { "custom", "1", 0, 1 },         { "custom", "nan", 0, -1 },
    };
    for (const auto& c : cases)
    {
        auto xml = xmlOf(stateOf(saved));
        xml->setAttribute(c.attribute, c.stored);
        const auto block = blobOf(*xml);
        LiveProcessor p;
        test::usePresetFolders(p, scratch.root);
        p.setCurrentProgram(5);
        p.customNoteMask.store(0x0ff);
        EXPECT_TRUE(p.restoreState(block.getData(), (int) block.getSize())) << c.attribute << "=" << c.stored;
        EXPECT_EQ(p.getCurrentProgram(), c.program) << c.attribute << "=" << c.stored;
        EXPECT_EQ(p.customNoteMask.load(), c.custom) << c.attribute << "=" << c.stored;
    }
}

TEST_F(PluginState, ACustomSetOfZeroLeavesKeyAndScaleInCharge)
{
    setValue(saved, "key", 2);
    setValue(saved, "scale", 1);
    auto xml = xmlOf(stateOf(saved));
    // A stored 0 is read as -1, so the mask comes from key 2 and scale 1: 2 + 4 + 16 + 64 + 128 +
    // 512 + 2048 = 2774.
    xml->setAttribute("custom", 0);
    const auto block = blobOf(*xml);
    restored.customNoteMask.store(0x001);
    restored.setStateInformation(block.getData(), (int) block.getSize());
    EXPECT_EQ(restored.customNoteMask.load(), -1);
    EXPECT_EQ(restored.currentNoteMask(), 2774); // D major
}

TEST_F(PluginState, ParameterValuesThatAreNotNumbersTakeTheDefault)
{
    // Speed, voice and amount get text that is not a finite number and come back at 40, 1 and 100,
    // replacing the values changeEverything set. Formant's 99 comes back as 12.
    auto xml = xmlOf(stateOf(saved));
    xml->getChildByAttribute("id", "speed")->setAttribute("value", "nan");
    xml->getChildByAttribute("id", "voice")->setAttribute("value", "inf");
    xml->getChildByAttribute("id", "formant")->setAttribute("value", "99");
    xml->getChildByAttribute("id", "amount")->setAttribute("value", "fifty");
    const auto block = blobOf(*xml);
    changeEverything(restored);
    restored.setStateInformation(block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ(valueOf(restored, "speed"), 40.0f);
    EXPECT_FLOAT_EQ(valueOf(restored, "voice"), 1.0f);
    EXPECT_FLOAT_EQ(valueOf(restored, "formant"), 12.0f);
    EXPECT_FLOAT_EQ(valueOf(restored, "amount"), 100.0f);
    // Checks the raw parameter storage as well, not only the values read through valueOf.
    for (const char* id : allParameterIds)
    {
        auto* raw = restored.parameters.getRawParameterValue(id);
        EXPECT_TRUE(std::isfinite(raw->load())) << id;
    }
}

TEST_F(PluginState, APartialOrClutteredStateComesBackAsTenParameters)
{
    // The document mixes an unknown attribute, a misspelt PARAO element, two speeds, two leeways
    // (the last not a number) and an unrelated child.
    const auto xml = juce::parseXML("<CorvaneLive custom=\"3\" future=\"yes\">"
                                    "<PARAM id=\"speed\" value=\"100\"/><PARAO id=\"key\" value=\"5\"/>"
                                    "<PARAM id=\"speed\" value=\"120\"/><PARAM id=\"leeway\" value=\"50\"/>"
                                    "<PARAM id=\"leeway\" value=\"oops\"/><Other/></CorvaneLive>");
    ASSERT_NE(xml, nullptr);
    const auto block = blobOf(*xml);
    changeEverything(restored);
    ASSERT_TRUE(restored.restoreState(block.getData(), (int) block.getSize()));

    // The last PARAM of an id wins; anything else that is not a PARAM is not
    // a parameter; what is missing takes its default.
    EXPECT_FLOAT_EQ(valueOf(restored, "speed"), 120.0f);
    // The last leeway PARAM holds "oops", so leeway takes 0 rather than the earlier 50. Key
    // appeared only in the PARAO element, so it also comes back at 0.
    EXPECT_FLOAT_EQ(valueOf(restored, "leeway"), 0.0f);
    EXPECT_FLOAT_EQ(valueOf(restored, "key"), 0.0f);
    EXPECT_FLOAT_EQ(valueOf(restored, "amount"), 100.0f);
    EXPECT_EQ(restored.customNoteMask.load(), 3);

    const auto blob = stateOf(restored);
    const auto written = xmlOf(blob);
    ASSERT_NE(written, nullptr);
    // The unknown future attribute is not written back: only custom, program and user.
    EXPECT_EQ(written->getNumAttributes(), 3);
    juce::StringArray ids;
    for (auto* child : written->getChildIterator())
    {
        EXPECT_TRUE(child->hasTagName("PARAM"));
        EXPECT_TRUE(child->hasAttribute("value")) << child->toString();
        ids.add(child->getStringAttribute("id"));
    }
    // Sorted because only the set of ids is checked, not the order they were written in.
    ids.sort(false);
    EXPECT_EQ(ids, juce::StringArray({ "amount", "bypass", "formant", "humanize", "key", "leeway", "scale", "speed",
                                       "transpose", "voice" }));

    // And what it writes now it reads back unchanged.
    ASSERT_TRUE(restored.restoreState(blob.getData(), (int) blob.getSize()));
    // Reading the written state and writing it again gives an identical blob.
    EXPECT_EQ(stateOf(restored), blob);
}

// A name as long as a careless paste, typed into the save box or found in a
// preset file: with it selected, the state the host saves still reopens
// with every setting, and the selection comes back under the kept name.
TEST_F(PluginState, AVeryLongPresetNameStillGivesAStateThatReopens)
{
    changeEverything(saved);
    // 10867 copies of six characters make 65,202 characters; trim drops the final space.
    const auto typed = juce::String::repeatedString("Verse ", 10867).trim(); // 65,201 characters
    ASSERT_TRUE(saved.saveUserPreset(typed));
    // The saved name is cut to maxPresetNameLength and then trimmed at the end, since the cut can
    // land just after a space between words.
    const auto kept = typed.substring(0, maxPresetNameLength).trimEnd();
    EXPECT_EQ(saved.currentPresetName(), kept);

    // A file written elsewhere, just inside the size a preset file may have.
    const auto inFile = juce::String::repeatedString("b", 65000);
    // A preset document with default values and CRLF line endings, whose name has no spaces, so
    // its shown name is a plain cut with nothing to trim.
    ASSERT_TRUE(scratch.root.getChildFile("Presets/Long.clpreset")
                    .replaceWithText(presetDocument(inFile, PresetValues {}), false, false, "\r\n"));
    LiveProcessor other;
    test::usePresetFolders(other, scratch.root);
    // Loads the listed preset whose name starts with b, which is the file written just above.
    for (const auto& preset : other.listUserPresets())
        if (preset.name.startsWith("b"))
            other.loadUserPreset(preset);
    EXPECT_EQ(other.currentPresetName(), inFile.substring(0, maxPresetNameLength));

    // Both long names, one saved here and one read from a file, must survive a state round trip
    // into a new processor.
    for (auto* source : { &saved, &other })
    {
        const auto block = stateOf(*source);
        LiveProcessor reopened;
        test::usePresetFolders(reopened, scratch.root);
        ASSERT_TRUE(reopened.restoreState(block.getData(), (int) block.getSize())) << block.getSize() << " bytes";
        expectSameState(*source, reopened);
        EXPECT_EQ(reopened.currentPresetName(), source->currentPresetName());
    }
}

TEST_F(PluginState, DamagedOrForeignBlobsChangeNothing)
{
    changeEverything(saved);
    saved.setCurrentProgram(6);
    ASSERT_TRUE(saved.saveUserPreset("Keep Me"));
    const auto good = stateOf(saved);

    // Gives an empty block when parseXML fails; otherwise the XML in the framework's envelope.
    const auto withText = [](const char* text)
    {
        juce::MemoryBlock block;
        const auto xml = juce::parseXML(text);
        if (xml != nullptr)
            juce::AudioProcessor::copyXmlToBinary(*xml, block);
        return block;
    };
    // Builds the envelope by hand around any text, so text that is not well-formed XML reaches the
    // reader. MemoryOutputStream::writeInt writes little-endian, matching the header bytes checked
    // in the first test.
    const auto rawEnvelope = [](const std::string& text)
    {
        juce::MemoryOutputStream out;
        out.writeInt(0x21324356);
        out.writeInt((int) text.size());
        out.write(text.data(), text.size());
        out.writeByte(0);
        return out.getMemoryBlock();
    };

    juce::MemoryBlock wrongMagic(good);
    static_cast<char*>(wrongMagic.getData())[0] = 0x57;
    // Keeps the body but clears the length field in bytes 4 to 7.
    juce::MemoryBlock zeroLength(good);
    static_cast<char*>(zeroLength.getData())[4] = 0;
    static_cast<char*>(zeroLength.getData())[5] = 0;
    static_cast<char*>(zeroLength.getData())[6] = 0;
    static_cast<char*>(zeroLength.getData())[7] = 0;

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "four bytes", juce::MemoryBlock(good.getData(), 4) },
        { "header only", juce::MemoryBlock(good.getData(), 8) },
        { "wrong magic", wrongMagic },
        { "zero length", zeroLength },
        { "cut short", juce::MemoryBlock(good.getData(), good.getSize() / 2) },
        { "another root", withText("<SomethingElse custom=\"3\"/>") },
        { "not XML", rawEnvelope("CorvaneLive custom=3") },
        { "doctype", rawEnvelope("<!DOCTYPE CorvaneLive [<!ENTITY e SYSTEM \"/dev/zero\">]>"
                                 "<CorvaneLive user=\"&e;\"/>") },
        { "bad UTF-8", rawEnvelope("<CorvaneLive user=\"\xff\xfe\"/>") },
        { "dangling reference", rawEnvelope("<CorvaneLive user=\"&#x") },
    };

    for (const auto& [what, blob] : cases)
    {
        LiveProcessor p;
        test::usePresetFolders(p, scratch.root);
        // p starts from the good state; a bad blob passed to setStateInformation must leave it
        // unchanged, and restoreState on the same blob must report false.
        p.setStateInformation(good.getData(), (int) good.getSize());
        const auto before = stateOf(p);
        p.setStateInformation(blob.getData(), (int) blob.getSize());
        EXPECT_FALSE(p.restoreState(blob.getData(), (int) blob.getSize())) << what;
        EXPECT_EQ(stateOf(p), before) << what;
        EXPECT_EQ(p.currentPresetName(), "Keep Me") << what;
    }
    // A null pointer with size 0 is refused as well.
    EXPECT_FALSE(restored.restoreState(nullptr, 0));
}

} // namespace
} // namespace rizu
