/*
 * Checks the factory preset table against LiveProcessor's program interface. It covers program
 * count and names, how categories are grouped, and that program 0 equals the parameter defaults.
 * It also checks which parameters a program sets and which it leaves alone, the exact notification
 * order a host sees, and that out-of-range indices are ignored. Finally it checks the tolerance
 * used to decide whether the current values still match the selected preset. HostLog is attached
 * as a listener only around the calls under test, so its event list holds just those
 * notifications.
 */
#include "presets/FactoryPresets.h"
#include "support/PresetFolders.h"

#include <gtest/gtest.h>

namespace rizu
{
namespace
{

using test::setValue;
using test::valueOf;

/** Records what a host would be told. */
struct HostLog : juce::AudioProcessorListener
{
    // Each callback appends a short string, so a test can compare the whole notification sequence
    // with one EXPECT_EQ.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        events.push_back("set " + juce::String(index));
    }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        events.push_back("begin " + juce::String(index));
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        events.push_back("end " + juce::String(index));
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // The flags are appended in a fixed order, so a program switch that sets both reads
        // "changed program state".
        events.push_back(juce::String("changed") + (details.programChanged ? " program" : "")
                         + (details.nonParameterStateChanged ? " state" : ""));
    }
    std::vector<juce::String> events;
};

TEST(FactoryPresets, ElevenProgramsInCategoryRuns)
{
    LiveProcessor p;
    ASSERT_EQ(p.getNumPrograms(), 11);
    const char* names[] = { "Natural Lead", "Tight Pop", "Gentle Ballad", "Talk & Rap", "Hard Robot",
                            "Robot Low Voice", "High Voice Natural", "Low Voice Natural", "Octave Down",
                            "Deep", "Bright" };
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(p.getProgramName(i), names[i]);
    // Indices past the end and negative indices return an empty name rather than failing.
    EXPECT_EQ(p.getProgramName(11), "");
    EXPECT_EQ(p.getProgramName(-1), "");

    // A category never comes back once another has started.
    juce::StringArray seen;
    for (const auto& row : factoryPresets())
    {
        // A category is checked only when it differs from the previous row's, so a run of rows
        // adds it once, and a category reappearing later fails the EXPECT_FALSE.
        if (seen.isEmpty() || seen[seen.size() - 1] != row.category)
        {
            EXPECT_FALSE(seen.contains(row.category)) << row.category;
            seen.add(row.category);
        }
    }
    // Comparing the whole array also fixes the order in which the categories first appear.
    EXPECT_EQ(seen, juce::StringArray({ "Tuning", "Effect", "Voice", "Creative" }));
}

TEST(FactoryPresets, AFreshInstanceSitsOnNaturalLead)
{
    LiveProcessor p;
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.currentPresetName(), "Natural Lead");
    EXPECT_TRUE(p.presetMatches());
    // Program 0 is the parameters' defaults, value for value.
    for (int i = 0; i < PresetValues::size; ++i)
    {
        auto* parameter = p.parameters.getParameter(presetParameterIds[(size_t) i]);
        // The default is stored normalised, so convertFrom0to1 maps it back into the same units
        // the table uses before comparing.
        EXPECT_EQ(parameter->convertFrom0to1(parameter->getDefaultValue()), factoryPresets()[0].values[i])
            << presetParameterIds[(size_t) i];
    }
}

TEST(FactoryPresets, HardRobotSetsTheTuningAndLeavesKeyScaleBypassAndNoteSet)
{
    LiveProcessor p;
    // Every parameter is moved away from its default first: key, scale, bypass and the custom note
    // mask must survive the program change, while the rest must be overwritten.
    setValue(p, "key", 7);
    setValue(p, "scale", 2);
    setValue(p, "bypass", 1);
    setValue(p, "voice", 2);
    setValue(p, "formant", 4.5f);
    setValue(p, "transpose", -5);
    setValue(p, "leeway", 60);
    setValue(p, "amount", 30);
    p.customNoteMask.store(0x0f1);

    p.setCurrentProgram(4);

    EXPECT_EQ(p.getCurrentProgram(), 4);
    EXPECT_EQ(p.currentPresetName(), "Hard Robot");
    const std::pair<const char*, float> want[] = {
        { "speed", 0 }, { "humanize", 0 }, { "amount", 100 }, { "leeway", 0 }, { "voice", 1 }, { "formant", 0 },
        { "transpose", 0 }, { "key", 7 }, { "scale", 2 }, { "bypass", 1 },
    };
    for (const auto& [id, value] : want)
        EXPECT_FLOAT_EQ(valueOf(p, id), value) << id;
    // The custom note mask is not part of a preset, so 0x0f1 is still there afterwards.
    EXPECT_EQ(p.customNoteMask.load(), 0x0f1);
    EXPECT_TRUE(p.presetMatches());
}

TEST(FactoryPresets, AProgramIsSevenHostGesturesThenOneProgramChange)
{
    LiveProcessor p;
    HostLog host;
    p.addListener(&host);
    p.setCurrentProgram(8);
    p.removeListener(&host);

    // Parameter indices in the host's order: speed 2, humanize 3, amount 4,
    // leeway 7, voice 5, formant 8, transpose 6. Unchanged values are still
    // sent, so the host sees the whole preset.
    std::vector<juce::String> want;
    // The order follows the preset's fields, not the parameter indices, and every field gets a
    // begin, set and end triple.
    for (int index : { 2, 3, 4, 7, 5, 8, 6 })
        for (const char* step : { "begin ", "set ", "end " })
            want.push_back(step + juce::String(index));
    // A single program-change notification follows all seven gestures, flagged as both a program
    // and a non-parameter state change.
    want.push_back("changed program state");
    EXPECT_EQ(host.events, want);
}

TEST(FactoryPresets, ProgramsOutsideTheTableChangeNothing)
{
    LiveProcessor p;
    p.setCurrentProgram(2);
    setValue(p, "speed", 77);
    HostLog host;
    p.addListener(&host);
    // The list includes the most negative int as well as values just past each end of the table.
    for (int index : { 11, -1, 1000, std::numeric_limits<int>::min() })
        p.setCurrentProgram(index);
    p.removeListener(&host);

    EXPECT_TRUE(host.events.empty());
    EXPECT_EQ(p.getCurrentProgram(), 2);
    EXPECT_FLOAT_EQ(valueOf(p, "speed"), 77);
    // Leeway keeps the value it had after program 2, showing that nothing from another program was
    // applied.
    EXPECT_FLOAT_EQ(valueOf(p, "leeway"), 30);
}

TEST(FactoryPresets, DeepMatchesOnlyWithinAStepOfFormant)
{
    LiveProcessor p;
    p.setCurrentProgram(9);
    EXPECT_EQ(p.currentPresetName(), "Deep");
    EXPECT_FLOAT_EQ(valueOf(p, "formant"), -3.0f);
    EXPECT_TRUE(p.presetMatches());

    // -2.9 is 0.1 away from the stored -3, which is outside the matching tolerance.
    setValue(p, "formant", -2.9f);
    EXPECT_FALSE(p.presetMatches());
    setValue(p, "formant", -3.0f);
    EXPECT_TRUE(p.presetMatches());

    // Moving a parameter by hand keeps the selection.
    setValue(p, "speed", 41);
    EXPECT_FALSE(p.presetMatches());
    // The selection and its name stay on "Deep" even though the values no longer match.
    EXPECT_EQ(p.currentPresetName(), "Deep");
}

TEST(FactoryPresets, MatchingToleratesFiveHundredthsInEachUnit)
{
    // The fields follow the table order: speed, humanize, amount, leeway, voice, formant,
    // transpose.
    PresetValues a { 40, 15, 100, 0, 1, -3, 0 };
    for (int i = 0; i < PresetValues::size; ++i)
    {
        auto near = a;
        // The tolerance is applied per field, so each index is nudged alone: +0.04 stays within
        // 0.05, while -0.06 falls outside it.
        near[i] += 0.04f;
        EXPECT_TRUE(presetValuesMatch(a, near)) << i;
        auto far = a;
        far[i] -= 0.06f;
        EXPECT_FALSE(presetValuesMatch(a, far)) << i;
        auto broken = a;
        // NaN compares false with everything, so a NaN field never matches.
        broken[i] = std::numeric_limits<float>::quiet_NaN();
        EXPECT_FALSE(presetValuesMatch(a, broken)) << i;
    }
}

} // namespace
} // namespace rizu
