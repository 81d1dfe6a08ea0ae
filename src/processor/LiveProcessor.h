#pragma once

#include "engine/VoiceEngine.h"
#include "presets/PresetValues.h"
#include "presets/UserPresets.h"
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

    // Presets and state
    /** The selected factory program and user preset, read together. */
    PresetSelection presetSelection() const;
    /** The selected user preset's name, else the selected factory program's. */
    juce::String currentPresetName() const;
    /** True while every tuning parameter lies within 0.05 of the selected preset's value. */
    bool presetMatches() const;
    /** The user presets in the presets folder, read now. */
    std::vector<UserPreset> listUserPresets() const;
    /** Saves the current tuning under the trimmed name and selects it; false when nothing was written. */
    bool saveUserPreset(const juce::String& name);
    /** Applies a user preset's values as host gestures and selects it. */
    void loadUserPreset(const UserPreset& preset);
    /** Moves the named preset's file to the trash; false when the file had to stay. */
    bool deleteUserPreset(const juce::String& name);
    /** Creates the presets folder when missing and shows it in the file browser. */
    void showPresetFolder();
    /** Where the user presets live; tests point it at a folder of their own. */
    UserPresetFolder& userPresetFolder() { return userPresets; }
    /** The work of setStateInformation: false, with nothing changed, for a blob it refuses. */
    bool restoreState(const void* data, int sizeInBytes);

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // Key finder
    /** Starts listening from nothing; pressing Find key again while listening starts over. */
    void startKeyFinder();

    /** The key finder's decision on the message thread, called by the 2 Hz timer
        and the editor's tick. Returns true when it committed a key on this call. */
    bool keyFinderStep();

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
    std::atomic<std::int32_t> midiNoteMask { -1 }; // held MIDI notes, read by the editor
    std::array<SharedRollRecord, rollLength> rollHistory {};
    std::atomic<std::int32_t> rollWriteIndex { 0 };
    std::atomic<std::int64_t> rollWriteCount { 0 };
    std::atomic<float> latencyMs { 0.0f };

    // Key finder
    std::atomic<bool> keyFinderActive { false };
    std::array<std::atomic<float>, 12> keyFinderWeights {};
    std::atomic<float> keyFinderSeconds { 0.0f };
    std::int32_t keyFinderKey = -1;  // message thread only
    std::int32_t keyFinderScale = 0; // message thread only
    double keyFinderSince = 0.0;     // message thread only

    /** The MIDI note now sounding on the MIDI output, -1 for none. */
    int sungNote() const { return noteFollower.sungNote(); }

    /** Read-only view of the engine, for tests and tools on the audio thread's side. */
    const VoiceEngine& voiceEngine() const { return engine; }

    /** Samples per analysis frame and the rate of the last prepare, as any
        thread may read them while the audio thread prepares anew. */
    int analysisFrameLength() const { return sharedFrameLength.load(std::memory_order_relaxed); }
    double analysisSampleRate() const { return sharedSampleRate.load(std::memory_order_relaxed); }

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
    // Copies of the two above for other threads, written by every prepare.
    std::atomic<double> sharedSampleRate { 44100.0 };
    std::atomic<int> sharedFrameLength { 294 };
    int framePosition = 0;
    double appliedRangeLowHz = 0.0;
    bool processingBypassed = false;
    bool resumeNeedsReset = false;
    std::atomic<bool> resetPending { false };
    std::vector<float> dryScratch;
    float bypassMix = 1.0f;
    double frameEnergy = 0.0;
    NoteFollower noteFollower;
    // MIDI storage handed to a host whose buffer has too little room.
    static constexpr int midiReserveBytes = 4096;
    juce::MidiBuffer spareMidi;
    const juce::MidiBuffer* midiLentTo = nullptr; // the host buffer that took it last; never dereferenced

    // Key finder
    // Raised by startKeyFinder(); the block driver zeroes the weights once more
    // and clears it before its next add, and keyFinderStep() judges nothing
    // while it is raised, so no weight from before a restart is ever read.
    std::atomic<bool> keyFinderRestartPending { false };

    // Presets and state
    // Host calls on any thread write the selection and the editor reads it;
    // the audio thread never takes this lock.
    mutable juce::CriticalSection presetLock;
    PresetSelection selection;
    PresetParameters presetParameters { parameters };
    UserPresetFolder userPresets;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LiveProcessor)
};

} // namespace rizu
