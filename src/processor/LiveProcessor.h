#pragma once

#include "engine/VoiceEngine.h"
#include "processor/NoteFollower.h"
#include "processor/RollRecord.h"
#include "processor/ScaleMask.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace rizu
{

/** The audio processor a host creates: parameters, buses, the voice engine
    and the block driver that ties MIDI, analysis and rendering together. */
class LiveProcessor : public juce::AudioProcessor,
                      private juce::Timer,
                      private juce::AudioProcessorValueTreeState::Listener
{
public:
    static constexpr int rollLength = 512;

    LiveProcessor();
    ~LiveProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;

    using AudioProcessor::processBlock;
    using AudioProcessor::processBlockBypassed;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    void reset() override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;

    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    /** Runs the key finder's decisions on the message thread (2 Hz). */
    void keyFinderStep();

    /** The note set shown when no MIDI note is held: the keyboard's set, else key and scale. */
    ScaleMask currentNoteMask() const;

    /** Takes a pitch class out of the shown set or puts it back; the last note
        of a set cannot be removed. Tells the host that its state changed. */
    void toggleNoteInSet(int pitchClass);

    /** A pitch class's name, spelt with sharps or flats to suit the key in force. */
    juce::String pitchClassName(int pitchClass) const;

    /** A MIDI note's name with its octave: 60 is "C4", 0 is "C-1". */
    juce::String noteName(int note) const;

    juce::AudioProcessorValueTreeState parameters;
    juce::AudioParameterBool* bypassParameter = nullptr;

    // Shared with the editor and other threads.
    std::atomic<bool> editorOpen { false };
    std::atomic<std::int32_t> customNoteMask { -1 };
    std::int32_t midiNoteMask = -1;
    std::array<RollRecord, rollLength> rollHistory {};
    std::atomic<std::int32_t> rollWriteIndex { 0 };
    std::atomic<std::int64_t> rollWriteCount { 0 };
    std::atomic<float> latencyMs { 0.0f };

    std::atomic<bool> keyFinderActive { false };
    std::array<std::atomic<float>, 12> keyFinderWeights {};
    std::atomic<float> keyFinderSeconds { 0.0f };
    int keyFinderKey = -1;
    int keyFinderScale = 0;
    double keyFinderSince = 0.0;

    /** The MIDI note now sounding on the MIDI output, -1 for none. */
    int sungNote() const { return noteFollower.sungNote(); }

    /** Read-only view of the engine, for tests and tools on the audio thread's side. */
    const VoiceEngine& voiceEngine() const { return engine; }
    int analysisFrameLength() const { return frameLength; }

private:
    void timerCallback() override;
    void parameterChanged(const juce::String& parameterID, float newValue) override;

    // Block driver steps.
    void prepareEngine(int numChannels, double rate);
    void writeEngineSettings(ScaleMask noteSet);
    void endOfFrame(juce::MidiBuffer& midi, int lastSample, bool bypassed);

    VoiceEngine engine;

    // Parameter values, read once per block.
    struct RawParameters
    {
        std::atomic<float>* key = nullptr;
        std::atomic<float>* scale = nullptr;
        std::atomic<float>* speed = nullptr;
        std::atomic<float>* humanize = nullptr;
        std::atomic<float>* amount = nullptr;
        std::atomic<float>* voice = nullptr;
        std::atomic<float>* transpose = nullptr;
        std::atomic<float>* leeway = nullptr;
        std::atomic<float>* formant = nullptr;
    } raw;

    std::array<std::uint8_t, 128> heldNotes {};
    double sampleRate = 44100.0;
    int frameLength = 294; // floor(44100 / 150)
    int framePosition = 0;
    double appliedRangeLowHz = 0.0;
    bool processingBypassed = false;
    bool resumeNeedsReset = false;
    std::atomic<bool> resetPending { false };
    std::vector<float> dryScratch;
    float bypassMix = 1.0f;
    double frameEnergy = 0.0;
    NoteFollower noteFollower;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LiveProcessor)
};

} // namespace rizu
