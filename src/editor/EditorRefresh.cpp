// The editor's 60 Hz refresh: everything the window shows is polled from the
// processor here, smoothed on the measured time step, and only the regions
// that move are repainted.

#include "editor/LiveEditor.h"
#include "look/SpeedStops.h"

#include <cmath>

namespace rizu
{

namespace
{
const juce::String menuArrow { juce::CharPointer_UTF8("  \xe2\x96\xbe") }; // two spaces and a small down triangle

// Time constants of the display smoothing, in seconds.
constexpr double distanceSeconds = 0.06; // the ring's sung and output distances
constexpr double lampSeconds = 0.12;     // the voice lamp
constexpr double latencySeconds = 0.5;   // the latency reading
// A voice counts as gone after this long without a voiced frame.
constexpr double voiceHoldSeconds = 0.25;
// The latency reading is rewritten this often, so its digits can be read.
constexpr double latencyRewriteSeconds = 0.4;

float approach(float value, float target, double dt, double tauSeconds)
{
    return value + (float) (1.0 - std::exp(-dt / tauSeconds)) * (target - value);
}

int pitchClassOf(int note)
{
    return ((note % 12) + 12) % 12;
}
} // namespace

void LiveEditor::timerCallback()
{
    const double now = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    startPendingNaming(now);
    tick(timeStep(now));
}

double LiveEditor::timeStep(double nowSeconds)
{
    // A window hidden for a while, or a busy message thread, counts as 0.1 s.
    const double dt = lastTickSeconds <= 0.0 ? 1.0 / 60.0 : juce::jlimit(0.001, 0.1, nowSeconds - lastTickSeconds);
    lastTickSeconds = nowSeconds;
    return dt;
}

void LiveEditor::readCurrentRecord(double dt)
{
    const auto frame = (std::int64_t) juce::jmax(1.0, std::floor(roll.scrollPosition));
    const RollRecord r = processor.rollHistory[(size_t) (frame % LiveProcessor::rollLength)];

    if (r.inputCents <= 0.0f)
    {
        silentSeconds += dt;
        if (silentSeconds > voiceHoldSeconds)
        {
            voicePresent = false;
            keyboard.sungPitchClass = -1;
        }
        return;
    }

    voicePresent = true;
    silentSeconds = 0.0;
    const int n = (int) std::lround(r.noteCents / 100.0f);
    const float a = r.inputCents - r.noteCents;
    const float b = r.outputCents - r.noteCents;
    // A new note starts the distances from where they are, not from a glide off the old note.
    if (n != lastNote)
    {
        lastNote = n;
        sungCents = a;
        outCents = b;
    }
    noteNameText = processor.noteName(n);
    sungCents = approach(sungCents, a, dt, distanceSeconds);
    outCents = approach(outCents, b, dt, distanceSeconds);
    keyboard.sungPitchClass = pitchClassOf(n);
}

void LiveEditor::tick(double dt)
{
    roll.advance(dt);
    readCurrentRecord(dt);

    lampLevel = approach(lampLevel, voicePresent ? 1.0f : 0.0f, dt, lampSeconds);

    smoothedLatencyMs = approach(smoothedLatencyMs, processor.latencyMs.load(), dt, latencySeconds);
    latencyReadingSeconds += dt;
    if (latencyReadingSeconds > latencyRewriteSeconds)
    {
        latencyReadingSeconds = 0.0;
        const auto reading = juce::String(smoothedLatencyMs, 1) + " ms";
        const auto line = juce::Rectangle<int>::leftTopRightBottom(640, 616, juce::jmin(getWidth(), widthPx),
                                                                   juce::jmin(getHeight(), heightPx));
        // Redrawn only when its digits change, and never under the open sheet,
        // whose own readout follows the same text.
        if (reading != latencyReading)
        {
            latencyReading = reading;
            if (! line.isEmpty() && ! sheetIsOpen())
                repaint(line);
        }
    }

    if (speedRing != nullptr)
    {
        speedRing->noteName = noteNameText;
        speedRing->voicePresent = voicePresent;
        speedRing->sungCents = sungCents;
        speedRing->outCents = outCents;
        speedRing->level = lampLevel;
    }

    const float speed = parameterValue("speed", -1.0f);
    const float humanize = parameterValue("humanize", -1.0f);
    for (size_t i = 0; i < speedButtons.size(); ++i)
    {
        const bool on = std::abs(humanize - speedStops[i].humanizePercent) < 0.5f
                        && std::abs(speed - speedStops[i].speedMs) < 0.5f;
        speedButtons[i].setToggleState(on, juce::dontSendNotification);
    }

    const bool keySetChanged = processor.keyFinderStep();

    findKeyButton.setButtonText(findKeyText());
    presetButton.setButtonText(presetText());
    scaleButton.setButtonText(scaleText());

    const int voice = (int) parameterValue("voice", -1.0f);
    highButton.setToggleState(voice == 0, juce::dontSendNotification);
    midButton.setToggleState(voice == 1, juce::dontSendNotification);
    lowButton.setToggleState(voice == 2, juce::dontSendNotification);
    const auto* bypass = processor.bypassParameter;
    bypassButton.setToggleState(bypass != nullptr && bypass->get(), juce::dontSendNotification);

    if (sheetIsOpen())
    {
        // The sheet's scrim lies over everything: a region repainted under it
        // drags the scrim and the panel along. It is all repainted as the sheet closes.
        settingsSheet->refreshReadouts();
        return;
    }
    if (keySetChanged)
        keyboard.repaint();
    repaintWhatChanged();
}

bool LiveEditor::sheetIsOpen() const
{
    return settingsSheet != nullptr && settingsSheet->isVisible();
}

void LiveEditor::repaintWhatChanged()
{
    roll.repaintIfMoved();
    keyboard.repaintIfChanged();

    // A change smaller than this in a level drawn as a colour or a glow does
    // not show; in a distance drawn on the ring, a twentieth of a cent does not.
    constexpr float levelStep = 1.0f / 256.0f;
    constexpr float centsStep = 0.05f;
    const auto moved = [](float shown, float now, float step)
    {
        return std::abs(now - shown) >= step || ((now == 0.0f || now == 1.0f) && now != shown);
    };

    if (speedRing != nullptr)
    {
        // The whole ring when the level moves its glow to another step;
        // otherwise only its middle, where the deviation and the note are
        // drawn, when they moved.
        auto& r = ringShown;
        const bool valuesMoved = r.noteName != noteNameText || r.voicePresent != voicePresent
                                 || moved(r.sungCents, sungCents, centsStep) || moved(r.outCents, outCents, centsStep);
        if (valuesMoved)
            r = { noteNameText, voicePresent, sungCents, outCents };
        speedRing->repaintLiveValues(valuesMoved);
    }

    // The lamp and its glow; the status text when the lamp crosses half way.
    if (moved(lampShown, lampLevel, levelStep))
    {
        if ((lampShown > 0.5f) != (lampLevel > 0.5f))
            repaint(statusTextBox.getIntersection(getLocalBounds()));
        lampShown = lampLevel;
        repaint(lampGlowBox.getIntersection(getLocalBounds()));
    }

    // The key finder's progress bar under its button: while it listens, and
    // once more when it stops, to take the bar away.
    const bool listening = processor.keyFinderActive.load();
    if (listening || keyFinderShown)
    {
        keyFinderShown = listening;
        const auto progress = findKeyButton.getBounds().expanded(0, 8).getIntersection(getLocalBounds());
        if (! progress.isEmpty())
            repaint(progress);
    }
}

juce::String LiveEditor::findKeyText() const
{
    if (! processor.keyFinderActive.load())
        return "Find key";
    const int key = processor.keyFinderKey;
    if (key < 0 || key > 11)
        return juce::String(juce::CharPointer_UTF8("Listening\xe2\x80\xa6"));

    juce::String name;
    if (auto* keyChoice = dynamic_cast<juce::AudioParameterChoice*>(processor.parameters.getParameter("key")))
        name = keyChoice->choices[key];
    return name + (processor.keyFinderScale == 2 ? " minor" : " major") + "?";
}

juce::String LiveEditor::presetText() const
{
    return processor.currentPresetName() + (processor.presetMatches() ? "" : "*") + menuArrow;
}

juce::String LiveEditor::scaleText() const
{
    if (processor.midiNoteMask >= 0)
        return "MIDI notes" + menuArrow;
    if (processor.customNoteMask.load() >= 0)
        return "Your notes" + menuArrow;
    const int scale = (int) parameterValue("scale", 0.0f);
    if (scale == 0)
        return "Chromatic" + menuArrow;
    const int key = (int) parameterValue("key", 0.0f);
    // Spelt as the key demands: key 1 major reads "Db major".
    return processor.pitchClassName(key) + (scale == 2 ? " minor" : " major") + menuArrow;
}

} // namespace rizu
