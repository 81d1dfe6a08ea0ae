#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace rizu
{

/** The seven tuning values a preset carries, each in its parameter's own
    units: ms, %, %, %, voice index, semitones, semitones. */
struct PresetValues
{
    static constexpr int size = 7;

    float speed = 0.0f;
    float humanize = 0.0f;
    float amount = 0.0f;
    float leeway = 0.0f;
    float voice = 0.0f;
    float formant = 0.0f;
    float transpose = 0.0f;

    /** The value at a position of the preset order (speed first, transpose last). */
    float& operator[](int index) { return this->*members[(size_t) index]; }
    float operator[](int index) const { return this->*members[(size_t) index]; }

private:
    static constexpr std::array<float PresetValues::*, size> members {
        &PresetValues::speed, &PresetValues::humanize, &PresetValues::amount, &PresetValues::leeway,
        &PresetValues::voice, &PresetValues::formant, &PresetValues::transpose,
    };
};

/** The parameter IDs a preset moves, in the order presets apply them. */
inline constexpr std::array<const char*, PresetValues::size> presetParameterIds {
    "speed", "humanize", "amount", "leeway", "voice", "formant", "transpose",
};

/** How far a parameter may move, in its own units, before the preset counts as changed. */
inline constexpr float presetMatchTolerance = 0.05f;

/** True when every value lies within the tolerance of the other set's. */
bool presetValuesMatch(const PresetValues& a, const PresetValues& b);

/** What is selected: a factory program, or a user preset when its name is not empty. */
struct PresetSelection
{
    int currentProgram = 0;
    juce::String userPresetName;
    PresetValues userPresetValues {};
};

/** The seven parameters a preset moves, found once in the processor's tree. */
class PresetParameters
{
public:
    explicit PresetParameters(juce::AudioProcessorValueTreeState& state);

    /** The parameters' values now, in their own units. */
    PresetValues current() const;

    /** What the parameter at index would really hold if set to value: clamped
        to its range and snapped to its step. */
    float legalise(int index, float value) const;

    /** Sets the seven parameters as host-visible gestures, in preset order, and
        returns the values they took. */
    PresetValues apply(const PresetValues& values) const;

private:
    std::array<juce::RangedAudioParameter*, PresetValues::size> parameters {};
};

} // namespace rizu
