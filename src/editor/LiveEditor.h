#pragma once

#include "editor/Keyboard.h"
#include "editor/PitchRoll.h"
#include "editor/ScaleGrip.h"
#include "look/LiveLook.h"
#include "look/MiniKnob.h"
#include "look/TuneRing.h"
#include "processor/LiveProcessor.h"
#include "settings/SettingsSheet.h"
#include "settings/SettingsWidgets.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>

namespace rizu
{

/** A knob's value as a whole number with no unit: "15". */
juce::String wholeNumberText(float value);

/** A knob's value in semitones with its sign and no unit: "+2", "-1.5", "+0.3", "0". */
juce::String signedSemitonesText(float value);

/** The plug-in's window: a fixed 940 x 644 layout of the header controls, the
    pitch roll, the control column and the keyboard. It learns everything it
    shows by polling the processor on a 60 Hz timer and writes the processor's
    state only through parameter gestures, the note set and the presets. */
class LiveEditor : public juce::AudioProcessorEditor, private juce::Timer, private juce::FocusChangeListener
{
public:
    static constexpr int widthPx = 940;
    static constexpr int heightPx = 644;
    static constexpr int headerHeightPx = 50;

    explicit LiveEditor(LiveProcessor& owner);
    ~LiveEditor() override;

    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;
    void focusGained(FocusChangeType cause) override;

    /** The host's own scale for the window (VST3 content scaling); the
        user's window size is applied on top of it. */
    void setScaleFactor(float newScale) override;

    /** Draws the window at a size, as a factor of 940 x 644 (kept within
        0.5 .. 3); remember also keeps it for every new window. */
    void setWindowScale(float scale, bool remember);
    /** The user's window size, as a factor of 940 x 644. */
    float windowScale() const { return userScale; }

    /** Builds the scale menu and shows it under the scale button. */
    void showScaleMenu();
    /** Builds the preset menu and shows it under the preset button. */
    void showPresetMenu();

    void openSettings();
    void closeSettings();

    /** Puts the name field in the preset button's place, holding the suggestion, all selected. */
    void startPresetNaming(const juce::String& suggestedName);
    /** Starts the naming once the menu that asked for it is gone and the
        window has the keyboard focus back (or a moment has passed). */
    void requestPresetNaming(const juce::String& suggestedName);
    /** Ends the naming, saving a non-blank name when asked; does nothing while no naming runs. */
    void finishPresetNaming(bool save);

    /** The scale menu as it stands now: Chromatic, the custom set while there
        is one, and every major and minor key. */
    juce::PopupMenu buildScaleMenu();
    /** Acts on a result of the scale menu; 0 is a dismissed menu. */
    void scaleMenuChosen(int result);

    /** The refresh's time step for a tick at nowSeconds: a sixtieth of a second
        on the first tick, else the time since the last one within 1 ms .. 0.1 s. */
    double timeStep(double nowSeconds);
    /** One refresh of everything the window shows, dtSeconds after the last. */
    void tick(double dtSeconds);

    /** The wordmark drawable from its resource bytes: an image, else SVG text,
        recoloured to the primary text grey; null when the bytes are neither. */
    static std::unique_ptr<juce::Drawable> loadWordmark(const void* data, size_t numBytes);

private:
    friend struct LiveEditorInspector;

    void timerCallback() override;
    /** The header's wordmark, title, lamp and status; the latency line. */
    void paintHeader(juce::Graphics& g);
    void paintLatency(juce::Graphics& g);
    void globalFocusChanged(juce::Component* focused) override;

    /** One complete host gesture; a parameter the tree lacks is skipped. */
    void setParameter(const char* id, float value);
    /** A parameter's value in its own units, or fallback when the tree lacks it. */
    float parameterValue(const char* id, float fallback) const;

    void setUpButton(juce::TextButton& button, bool segment, bool opensMenu, int connectedEdges,
                     const juce::String& tooltip);
    void setUpPresetNameField();
    std::unique_ptr<MiniKnob> makeKnob(const char* id, const juce::String& name, const juce::String& help,
                                       std::function<juce::String(float)> format);

    void readCurrentRecord(double dt);
    void repaintWhatChanged();
    bool sheetIsOpen() const;
    void startPendingNaming(double nowSeconds);
    juce::String findKeyText() const;
    juce::String presetText() const;
    juce::String scaleText() const;

    settingsui::Gear gear;
    std::unique_ptr<SettingsSheet> settingsSheet;
    LiveProcessor& processor;
    LiveLook look;
    std::unique_ptr<juce::Drawable> wordmark;
    PitchRoll roll { processor };
    Keyboard keyboard { processor };
    juce::TextButton highButton { "High" }, midButton { "Mid" }, lowButton { "Low" };
    juce::TextButton bypassButton { "Bypass" };
    juce::TextButton scaleButton;
    juce::TextButton findKeyButton { "Find key" };
    std::array<juce::TextButton, 4> speedButtons;
    juce::TextButton presetButton;
    juce::TextEditor presetNameField;
    std::unique_ptr<TuneRing> speedRing;
    std::unique_ptr<MiniKnob> humanizeKnob, amountKnob, leewayKnob, formantKnob, transposeKnob;
    juce::TooltipWindow tooltipWindow { this, 600 };
    ScaleGrip scaleGrip;

    // A click anywhere but in the name field ends the naming without saving.
    struct ClickOutsideField : juce::MouseListener
    {
        explicit ClickOutsideField(LiveEditor& e) : editor(e) {}
        void mouseDown(const juce::MouseEvent& e) override;
        LiveEditor& editor;
    };
    ClickOutsideField clickOutsideField { *this };
    bool listeningForClicks = false;

    // A name waiting for the preset menu to be gone.
    juce::String pendingNaming;
    bool namingPending = false;
    double namingRequestedSeconds = 0.0;

    // The window's size: the user's, and the host's scale on top of it.
    float userScale = 1.0f;
    float hostScale = 1.0f;

    // What the refresh keeps between ticks.
    juce::String noteNameText { juce::CharPointer_UTF8("\xe2\x80\x93") };
    float sungCents = 0.0f, outCents = 0.0f; // distances from the note the voice is pulled to
    float smoothedLatencyMs = 0.0f;
    float lampLevel = 0.0f;
    bool voicePresent = false;
    std::int32_t lastNote = -1;
    double lastTickSeconds = 0.0;
    // Both start at a second, so the first tick already counts as silent and
    // already writes the latency reading.
    double silentSeconds = 1.0;
    double latencyReadingSeconds = 1.0;
    juce::String latencyReading { juce::CharPointer_UTF8("\xe2\x80\x93") };

    // What was last handed to the screen, so that a tick repaints only what changed.
    struct RingShown
    {
        juce::String noteName;
        bool voicePresent = false;
        float sungCents = 0.0f, outCents = 0.0f;
    } ringShown;
    // The voice lamp with its glow, and the status text beside it.
    inline static const juce::Rectangle<int> lampGlowBox { 199, 16, 18, 18 };
    inline static const juce::Rectangle<int> statusTextBox { 218, 17, 160, 16 };
    float lampShown = -1.0f;
    bool keyFinderShown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LiveEditor)
};

} // namespace rizu
