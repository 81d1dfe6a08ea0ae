/*
 * Checks the processor's fixed face as a host meets it: name, buses, latency, the ten parameters
 * in host order with their ids, version hints, names, labels and default texts, and which bus
 * layouts it accepts. It also checks value-to-text conversion and scaleMask bit patterns. It
 * checks that only key or scale changes reset the custom note set to -1. Saved state must restore
 * parameters and the custom mask, while damaged blobs leave an instance as it was.
 */
#include "processor/LiveProcessor.h"
#include "processor/ParameterText.h"
#include "processor/ScaleMask.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

namespace rizu
{
namespace
{

TEST(LiveProcessorFrame, AFreshInstanceDescribesItself)
{
    LiveProcessor p;
    EXPECT_EQ(p.getName(), "Corvane Rizu");
    EXPECT_EQ(p.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE(p.acceptsMidi());
    EXPECT_TRUE(p.producesMidi());
    EXPECT_TRUE(p.hasEditor());
    EXPECT_FALSE(p.supportsDoublePrecisionProcessing());
    EXPECT_EQ(p.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.getTotalNumInputChannels(), 2);
    EXPECT_EQ(p.getLatencySamples(), 0);
}

TEST(LiveProcessorFrame, TenParametersInTheHostsOrder)
{
    LiveProcessor p;
    struct Want
    {
        const char* id;
        int version;
        const char* name;
        const char* label;
        const char* defaultText;
    };
    // Row i must describe getParameters()[i]. Only bypass carries version hint 2. Defaults are
    // checked through their display text, so a changed default or text format fails here.
    const Want want[] = {
        { "key", 1, "Key", "", "C" },
        { "scale", 1, "Scale", "", "Chromatic" },
        { "speed", 1, "Speed", "ms", "40 ms" },
        { "humanize", 1, "Humanize", "%", "15%" },
        { "amount", 1, "Correction", "%", "100%" },
        { "voice", 1, "Voice", "", "Mid" },
        { "transpose", 1, "Transpose", "st", "0 st" },
        { "leeway", 1, "Leeway", "%", "0%" },
        { "formant", 1, "Formant", "st", "0 st" },
        { "bypass", 2, "Bypass", "", "Off" },
    };
    const auto& params = p.getParameters();
    ASSERT_EQ(params.size(), 10);
    for (int i = 0; i < 10; ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        ASSERT_NE(ranged, nullptr);
        EXPECT_EQ(ranged->getParameterID(), want[i].id);
        EXPECT_EQ(ranged->getVersionHint(), want[i].version) << want[i].id;
        EXPECT_EQ(ranged->getName(100), want[i].name);
        EXPECT_EQ(ranged->getLabel(), want[i].label) << want[i].id;
        EXPECT_EQ(ranged->getCurrentValueAsText(), want[i].defaultText) << want[i].id;
    }
    EXPECT_NE(p.bypassParameter, nullptr);
    // The plug-in's own bypass is an ordinary parameter, not the host's.
    EXPECT_EQ(p.getBypassParameter(), nullptr);
}

TEST(LiveProcessorFrame, ParameterTexts)
{
    LiveProcessor p;
    auto* speed = p.parameters.getParameter("speed");
    // The normalised midpoint reads as 40 ms, within 0.05, the same as the default text above.
    EXPECT_EQ(speed->getText(0.5f, 100), "40 ms");
    EXPECT_NEAR(speed->convertFrom0to1(0.5f), 40.0f, 0.05f);
    auto* formant = p.parameters.getParameter("formant");
    // The parameter conversions must route through the same signed text as signedSemitoneText
    // below, so formant shows a plus sign and a decimal, and transpose drops a trailing decimal.
    EXPECT_EQ(formant->getText(formant->convertTo0to1(0.3f), 100), "+0.3 st");
    auto* transpose = p.parameters.getParameter("transpose");
    EXPECT_EQ(transpose->getText(transpose->convertTo0to1(-3.0f), 100), "-3 st");

    // Positive values gain a plus sign, whole values lose their decimal, and one decimal is kept
    // otherwise. Magnitudes such as 0.04 round to zero and print as plain "0 st", never "-0 st".
    const std::pair<float, const char*> semitoneCases[] = {
        { 2.0f, "+2 st" }, { -1.5f, "-1.5 st" }, { 0.3f, "+0.3 st" }, { 0.04f, "0 st" },
        { -0.04f, "0 st" }, { 12.0f, "+12 st" }, { -12.0f, "-12 st" },
    };
    for (const auto& [value, text] : semitoneCases)
        EXPECT_EQ(signedSemitoneText(value), text) << value;
}

TEST(LiveProcessorFrame, BusLayouts)
{
    LiveProcessor p;
    using Set = juce::AudioChannelSet;
    const auto layout = [](Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add(in);
        l.outputBuses.add(out);
        return l;
    };
    // Only matching mono or stereo pairs pass; mismatched widths and 5.1 on both sides are
    // refused.
    EXPECT_TRUE(p.checkBusesLayoutSupported(layout(Set::mono(), Set::mono())));
    EXPECT_TRUE(p.checkBusesLayoutSupported(layout(Set::stereo(), Set::stereo())));
    EXPECT_FALSE(p.checkBusesLayoutSupported(layout(Set::mono(), Set::stereo())));
    EXPECT_FALSE(p.checkBusesLayoutSupported(layout(Set::stereo(), Set::mono())));
    EXPECT_FALSE(p.checkBusesLayoutSupported(layout(Set::create5point1(), Set::create5point1())));
    // A layout with an output bus but no input bus is refused through the public
    // isBusesLayoutSupported as well.
    juce::AudioProcessor::BusesLayout outputOnly;
    outputOnly.outputBuses.add(Set::stereo());
    EXPECT_FALSE(p.isBusesLayoutSupported(outputOnly));
}

TEST(ScaleMaskTest, KeysAndScales)
{
    // Bit n stands for pitch class n above C. For C major, bits 0, 2, 4, 5, 7, 9 and 11 give
    // 1+4+16+32+128+512+2048 = 2741. D major's bits 1, 2, 4, 6, 7, 9 and 11 give 2774.
    EXPECT_EQ(scaleMask(2, 1), 2774);  // D major
    EXPECT_EQ(scaleMask(9, 2), 2741);  // A minor, the notes of C major
    EXPECT_EQ(scaleMask(0, 1), 2741);
    EXPECT_EQ(scaleMask(11, 1), (1 << 11) | (1 << 1) | (1 << 3) | (1 << 4) | (1 << 6) | (1 << 8) | (1 << 10));
    EXPECT_EQ(scaleMask(5, 7), scaleMask(5, 2)); // any other scale counts as minor
    for (int key = 0; key < 12; ++key)
    {
        // Scale 0 sets all twelve bits; major and minor each set seven.
        EXPECT_EQ(scaleMask(key, 0), 4095);
        EXPECT_EQ(__builtin_popcount(scaleMask(key, 1)), 7);
        EXPECT_EQ(__builtin_popcount(scaleMask(key, 2)), 7);
    }
}

TEST(LiveProcessorFrame, KeyOrScaleChangesClearTheCustomNoteSet)
{
    test::ProcessorHarness h;
    // The four unrelated parameters come first. Each round resets the mask to 0x15, so any clear
    // is caught by the change that caused it.
    const std::pair<const char*, float> changes[] = {
        { "speed", 100.0f }, { "voice", 2.0f }, { "transpose", 3.0f }, { "bypass", 1.0f },
        { "key", 4.0f }, { "scale", 2.0f },
    };
    for (const auto& [id, value] : changes)
    {
        h.processor.customNoteMask = 0x15;
        h.set(id, value);
        const bool clears = juce::String(id) == "key" || juce::String(id) == "scale";
        EXPECT_EQ(h.processor.customNoteMask.load(), clears ? -1 : 0x15) << id;
    }
}

TEST(LiveProcessorFrame, StateRoundTripAndDamagedBlobs)
{
    LiveProcessor a;
    auto* speedA = a.parameters.getParameter("speed");
    speedA->setValueNotifyingHost(speedA->convertTo0to1(120.0f));
    a.parameters.getParameter("key")->setValueNotifyingHost(a.parameters.getParameter("key")->convertTo0to1(7.0f));
    a.customNoteMask = 0x91;
    // The saved blob carries both the parameter values and the custom note mask, which is not a
    // parameter.
    juce::MemoryBlock saved;
    a.getStateInformation(saved);

    LiveProcessor b;
    b.setStateInformation(saved.getData(), (int) saved.getSize());
    EXPECT_EQ(b.parameters.getParameter("speed")->getCurrentValueAsText(), "120 ms");
    EXPECT_EQ(b.parameters.getParameter("key")->getCurrentValueAsText(), "G");
    EXPECT_EQ(b.customNoteMask.load(), 0x91);

    // Damaged state changes nothing.
    const char fourBytes[4] = { 1, 2, 3, 4 };
    // Four bytes, a first byte flipped by 0x55 and a blob cut in half must each be rejected whole.
    // Speed and the mask keep the values restored from the good blob.
    b.setStateInformation(fourBytes, 4);
    juce::MemoryBlock wrongMagic(saved);
    static_cast<char*>(wrongMagic.getData())[0] ^= 0x55;
    b.setStateInformation(wrongMagic.getData(), (int) wrongMagic.getSize());
    juce::MemoryBlock truncated(saved.getData(), saved.getSize() / 2);
    b.setStateInformation(truncated.getData(), (int) truncated.getSize());
    EXPECT_EQ(b.parameters.getParameter("speed")->getCurrentValueAsText(), "120 ms");
    EXPECT_EQ(b.customNoteMask.load(), 0x91);
}

} // namespace
} // namespace rizu
