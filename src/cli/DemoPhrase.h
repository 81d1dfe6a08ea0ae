#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace rizu::cli {

/** One sung note of the demo phrase. */
struct DemoNote
{
    int midiNote = 60;
    double offsetCents = 0.0; // how far off its note the note is held
    double startSeconds = 0.0;
    double lengthSeconds = 0.0;
};

/** A short sung vowel, made here rather than shipped as a recording: a
    glottal pulse train through formant resonators, a few notes of a C major
    phrase, some held 20 to 40 cents off, with vibrato, onset scoops and
    small gaps between notes. */
class DemoPhrase
{
public:
    static constexpr double sampleRate = 44100.0;

    DemoPhrase();

    const std::vector<DemoNote>& notes() const { return phrase; }
    int lengthSamples() const;

    /** The phrase as a mono buffer; the same samples on every call. */
    juce::AudioBuffer<float> render() const;

private:
    std::vector<DemoNote> phrase;
};

} // namespace rizu::cli
