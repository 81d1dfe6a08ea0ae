#include "editor/LiveEditor.h"

#include "WordmarkData.h"
#include "editor/PresetMenu.h"
#include "look/Fonts.h"
#include "look/SpeedStops.h"

#include <cmath>

namespace rizu
{

namespace
{
constexpr int connectedLeft = juce::Button::ConnectedOnLeft;
constexpr int connectedRight = juce::Button::ConnectedOnRight;

const juce::String speedTooltips[] = {
    "0 ms: every moment on the note, the effect",
    "10 ms: in tune at once, a touch of the voice left",
    "40 ms and Humanize 15%: in tune, still the singer",
    "120 ms and Humanize 50%: a light hand, slides and vibrato kept",
};

const juce::Colour lampRed { 0xffef4b50 };
const juce::Colour lampOff { 0xff3a3a3a };

// The box the wordmark is fitted into, about as wide for its height as the artwork.
const juce::Rectangle<float> wordmarkBox { 20.0f, 16.0f, 78.0f, 20.6f };

// The key finder listens for 40 s of singing at the most; its bar fills in that time.
constexpr float keyFinderLongestSeconds = 40.0f;
} // namespace

juce::String wholeNumberText(float value)
{
    // Halves away from zero, as the parameter's own text rounds: 12.5 reads "13"
    // on the knob and in the host alike.
    return juce::String((int) std::lround(value));
}

juce::String signedSemitonesText(float value)
{
    const double v = value;
    if (std::abs(v) < 0.05)
        return "0";
    const juce::String sign = v > 0.0 ? "+" : "";
    const bool fractional = std::abs(v - std::round(v)) >= 0.05;
    return sign + (fractional ? juce::String(v, 1) : juce::String((int) std::round(v)));
}

std::unique_ptr<juce::Drawable> LiveEditor::loadWordmark(const void* data, size_t numBytes)
{
    std::unique_ptr<juce::Drawable> drawable;
    if (data == nullptr || numBytes == 0)
        return drawable;

    const auto image = juce::ImageFileFormat::loadFrom(data, numBytes);
    if (image.isValid())
    {
        auto picture = std::make_unique<juce::DrawableImage>();
        picture->setImage(image);
        drawable = std::move(picture);
    }
    else
    {
        const auto text = juce::String::fromUTF8(static_cast<const char*>(data), (int) numBytes);
        if (text.contains("<svg"))
            if (const auto svg = juce::XmlDocument::parse(text))
                drawable = juce::Drawable::createFromSVG(*svg);
    }

    // The artwork is white; the header draws it in the primary text grey.
    if (drawable != nullptr)
        drawable->replaceColour(juce::Colour(0xffffffff), juce::Colour(0xffeeeeee));
    return drawable;
}

LiveEditor::LiveEditor(LiveProcessor& owner) : juce::AudioProcessorEditor(owner), processor(owner)
{
    processor.editorOpen.store(true);
    setLookAndFeel(&look);

    wordmark = loadWordmark(wordmarkdata::Wordmark_svg, (size_t) wordmarkdata::Wordmark_svgSize);

    addAndMakeVisible(roll);
    keyboard.setTooltip("The notes the voice is pulled to. Click a key to take it out or put it back");
    addAndMakeVisible(keyboard);

    setUpButton(highButton, true, false, connectedRight, "A high voice: 110 to 1300 Hz");
    setUpButton(midButton, true, false, connectedLeft | connectedRight, "Most voices: 75 to 900 Hz");
    setUpButton(lowButton, true, false, connectedLeft, "A low voice: 55 to 600 Hz");
    juce::TextButton* voiceButtons[] = { &highButton, &midButton, &lowButton };
    for (int i = 0; i < 3; ++i)
        voiceButtons[i]->onClick = [this, i] { setParameter("voice", (float) i); };

    setUpButton(bypassButton, false, false, 0, "What comes in, untouched: to hear before and after");
    bypassButton.getProperties().set("led", true);
    bypassButton.onClick = [this]
    {
        if (auto* bypass = processor.bypassParameter)
        {
            bypass->beginChangeGesture();
            bypass->setValueNotifyingHost(bypass->get() ? 0.0f : 1.0f);
            bypass->endChangeGesture();
        }
    };

    gear.setTooltip(settingsui::gearTooltip());
    gear.onClick = [this]
    {
        if (settingsSheet != nullptr && settingsSheet->isVisible())
            closeSettings();
        else
            openSettings();
    };
    addAndMakeVisible(gear);

    setUpButton(presetButton, true, true, 0, "Presets: how it tunes (never the key or the scale)");
    presetButton.onClick = [this] { showPresetMenu(); };

    setUpPresetNameField();
    addChildComponent(presetNameField);

    setUpButton(scaleButton, true, true, 0, "The notes the voice is pulled to: every semitone, or a key");
    scaleButton.onClick = [this] { showScaleMenu(); };

    setUpButton(findKeyButton, false, false, 0,
                "Sing a verse: the key is set once it is clear (15 to 40 seconds of singing)");
    findKeyButton.onClick = [this] { processor.startKeyFinder(); };

    if (auto* speed = processor.parameters.getParameter("speed"))
    {
        speedRing = std::make_unique<TuneRing>(*speed);
        addAndMakeVisible(*speedRing);
    }

    humanizeKnob = makeKnob("humanize", "Humanize", "how much held notes keep of their own movement", wholeNumberText);
    amountKnob = makeKnob("amount", "Correction", "how far the voice is pulled to the note", wholeNumberText);
    leewayKnob = makeKnob("leeway", "Leeway",
                          "only a voice already near its note is pulled; one further off is left as sung",
                          wholeNumberText);
    formantKnob = makeKnob("formant", "Formant",
                           "the voice's colour moved up or down (semitones), its pitch left where it is",
                           signedSemitonesText);
    transposeKnob = makeKnob("transpose", "Transpose", "everything moved by semitones, its colour kept",
                             signedSemitonesText);

    for (size_t i = 0; i < speedButtons.size(); ++i)
    {
        const int edges = i == 0 ? connectedRight : i + 1 == speedButtons.size() ? connectedLeft
                                                                                : connectedLeft | connectedRight;
        speedButtons[i].setButtonText(speedStops[i].label);
        setUpButton(speedButtons[i], true, false, edges, speedTooltips[i]);
        speedButtons[i].onClick = [this, i]
        {
            setParameter("speed", speedStops[i].speedMs);
            setParameter("humanize", speedStops[i].humanizePercent);
        };
    }

    SettingsSheet::Config config;
    config.latencyText = [this] { return latencyReading; };
    settingsSheet = std::make_unique<SettingsSheet>(std::move(config));
    settingsSheet->onClose = [this] { closeSettings(); };
    addChildComponent(*settingsSheet);

    // The shortcuts arrive through keyPressed while the editor holds the focus.
    setWantsKeyboardFocus(true);
    setSize(widthPx, heightPx);
    startTimerHz(60);
}

LiveEditor::~LiveEditor()
{
    processor.editorOpen.store(false);
    setLookAndFeel(nullptr);
}

void LiveEditor::setUpButton(juce::TextButton& button, bool segment, bool opensMenu, int connectedEdges,
                             const juce::String& tooltip)
{
    if (segment)
        button.getProperties().set("seg", true);
    if (opensMenu)
        button.getProperties().set("menu", true);
    button.setConnectedEdges(connectedEdges);
    button.setTooltip(tooltip);
    // Only the refresh lights a button, from the parameters; a click never toggles it.
    button.setClickingTogglesState(false);
    addAndMakeVisible(button);
}

void LiveEditor::setUpPresetNameField()
{
    auto& field = presetNameField;
    field.setFont(fonts::medium(13.0f));
    field.setJustification(juce::Justification::centred);
    field.setIndents(8, 5);
    field.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0xff202020));
    field.setColour(juce::TextEditor::textColourId, juce::Colour(0xffeeeeee));
    field.setColour(juce::TextEditor::highlightColourId, juce::Colour(0x59d2cab8));
    field.setColour(juce::TextEditor::highlightedTextColourId, juce::Colour(0xffffffff));
    field.setColour(juce::TextEditor::outlineColourId, juce::Colour(0xff5c5c5c));
    field.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colour(0xffd2cab8));
    field.setColour(juce::CaretComponent::caretColourId, juce::Colour(0xffd2cab8));
    field.setTextToShowWhenEmpty("Name the preset", juce::Colour(0xff666666));
    field.onReturnKey = [this] { finishPresetNaming(true); };
    field.onEscapeKey = [this] { finishPresetNaming(false); };
    field.onFocusLost = [this] { finishPresetNaming(false); };
}

std::unique_ptr<MiniKnob> LiveEditor::makeKnob(const char* id, const juce::String& name, const juce::String& help,
                                               std::function<juce::String(float)> format)
{
    auto* parameter = processor.parameters.getParameter(id);
    if (parameter == nullptr)
        return nullptr;
    auto knob = std::make_unique<MiniKnob>(*parameter, name, help, std::move(format));
    addAndMakeVisible(*knob);
    return knob;
}

void LiveEditor::setParameter(const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter(id);
    if (parameter == nullptr)
        return;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    parameter->endChangeGesture();
}

float LiveEditor::parameterValue(const char* id, float fallback) const
{
    if (const auto* raw = processor.parameters.getRawParameterValue(id))
        return raw->load();
    return fallback;
}

void LiveEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff181818));

    if (wordmark != nullptr)
        wordmark->drawWithin(g, wordmarkBox, juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid, 1.0f);

    g.setColour(juce::Colour(0xff2b2b2b));
    g.fillRect(112, 15, 1, 22);

    const auto title = fonts::semiBold(15.0f);
    g.setFont(title);
    g.setColour(juce::Colour(0xffeeeeee));
    g.drawText("Rizu", 126, 12, 60, 18, juce::Justification::centredLeft, true);

    const int titleWidth = (int) std::lround(title.getStringWidthFloat("Rizu"));
    g.setFont(fonts::regular(11.0f));
    g.setColour(juce::Colour(0xff8a8a8a));
    g.drawText("1.0.0", titleWidth + 132, 13, 40, 18, juce::Justification::centredLeft, true);

    g.setFont(fonts::regular(11.5f));
    g.drawText("Real-time", 126, 29, 76, 14, juce::Justification::centredLeft, true);

    const float v = lampLevel;
    if (v > 0.01f)
    {
        g.setColour(lampRed.withAlpha(juce::jlimit(0.0f, 1.0f, v * 0.35f)));
        g.fillEllipse(199.0f, 16.0f, 18.0f, 18.0f);
    }
    g.setColour(lampOff.interpolatedWith(lampRed, v));
    g.fillEllipse(204.0f, 21.0f, 8.0f, 8.0f);

    g.setFont(fonts::regular(12.0f));
    const bool hearing = v > 0.5f;
    g.setColour(juce::Colour(hearing ? 0xffc8c8c8 : 0xff666666));
    g.drawText(hearing ? "Hearing a voice" : "Waiting for a voice", 218, 17, 160, 16,
               juce::Justification::centredLeft, true);

    g.setColour(juce::Colour(0xff8a8a8a));
    g.drawText("Voice", highButton.getX() - 50, 13, 42, 24, juce::Justification::centredRight, true);

    g.setColour(juce::Colour(0xff222222));
    g.fillRect(0, 49, 940, 1);
    g.fillRect(640, 50, 1, 594);
    g.fillRect(641, 488, 299, 1);

    const auto caption = fonts::regular(11.0f);
    const juce::String latencyLabel = "Latency ";
    const int labelWidth = (int) caption.getStringWidthFloat(latencyLabel);
    g.setFont(caption);
    g.setColour(juce::Colour(0xff666666));
    g.drawText(latencyLabel, 660, 620, 260, 14, juce::Justification::centredLeft, true);
    g.setFont(fonts::mono(11.0f));
    g.setColour(juce::Colour(0xff8a8a8a));
    g.drawText(latencyReading, 660 + labelWidth, 620, juce::jmax(0, 260 - labelWidth), 14,
               juce::Justification::centredLeft, true);

    if (processor.keyFinderActive.load())
    {
        const float p = juce::jmin(processor.keyFinderSeconds.load() / keyFinderLongestSeconds, 1.0f);
        if (p >= 0.0f)
        {
            const auto b = findKeyButton.getBounds().toFloat();
            const float y = b.getBottom() + 4.0f;
            g.setColour(juce::Colour(0xff2b2b2b));
            g.fillRect(b.getX(), y, b.getWidth(), 2.0f);
            g.setColour(juce::Colour(0xffd2cab8));
            g.fillRect(b.getX(), y, p * b.getWidth(), 2.0f);
        }
    }
}

bool LiveEditor::keyPressed(const juce::KeyPress& key)
{
    const bool sheetOpen = settingsSheet != nullptr && settingsSheet->isVisible();
    const auto anyModifier = juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier
                             | juce::ModifierKeys::altModifier | juce::ModifierKeys::commandModifier;

    if (sheetOpen && key.getKeyCode() == juce::KeyPress::escapeKey && ! key.getModifiers().testFlags(anyModifier))
    {
        closeSettings();
        return true;
    }
    // The command modifier is Ctrl here and on Windows, Cmd on macOS.
    if (key.getModifiers().isCommandDown() && key.getTextCharacter() == ',')
    {
        if (sheetOpen)
            closeSettings();
        else
            openSettings();
        return true;
    }
    return false;
}

void LiveEditor::resized()
{
    highButton.setBounds(588, 12, 66, 26);
    midButton.setBounds(654, 12, 66, 26);
    lowButton.setBounds(720, 12, 66, 26);
    bypassButton.setBounds(792, 12, 88, 26);
    gear.setBounds(890, 10, 30, 30);
    presetButton.setBounds(372, 12, 168, 26);
    roll.setBounds(0, 50, 640, 594);
    if (speedRing != nullptr)
        speedRing->setBounds(650, 58, 280, 252);
    for (int i = 0; i < (int) speedButtons.size(); ++i)
        speedButtons[(size_t) i].setBounds(660 + 65 * i, 316, 65, 26);

    const std::pair<MiniKnob*, juce::Rectangle<int>> knobs[] = {
        { humanizeKnob.get(), { 660, 354, 86, 60 } }, { amountKnob.get(), { 746, 354, 86, 60 } },
        { leewayKnob.get(), { 832, 354, 86, 60 } },   { formantKnob.get(), { 660, 418, 86, 60 } },
        { transposeKnob.get(), { 746, 418, 86, 60 } },
    };
    for (const auto& [knob, bounds] : knobs)
        if (knob != nullptr)
            knob->setBounds(bounds);

    scaleButton.setBounds(660, 502, 148, 28);
    findKeyButton.setBounds(816, 502, 104, 28);
    keyboard.setBounds(660, 540, 260, 70);
    if (settingsSheet != nullptr && settingsSheet->isVisible())
        settingsSheet->setBounds(getLocalBounds());
}

void LiveEditor::openSettings()
{
    if (settingsSheet == nullptr)
        return;
    settingsSheet->setBounds(getLocalBounds());
    settingsSheet->refresh();
    settingsSheet->setVisible(true);
    gear.open = true;
    gear.repaint();
    settingsSheet->toFront(false);
    // Escape and the settings shortcut keep arriving at keyPressed.
    grabKeyboardFocus();
}

void LiveEditor::closeSettings()
{
    if (settingsSheet != nullptr)
        settingsSheet->setVisible(false);
    gear.open = false;
    gear.repaint();
}

juce::PopupMenu LiveEditor::buildScaleMenu()
{
    const int scale = (int) parameterValue("scale", 0.0f);
    const int key = (int) parameterValue("key", 0.0f);
    const int custom = processor.customNoteMask.load();

    // The key names as the "key" parameter offers them: "C#", "Eb", ...
    juce::StringArray keyNames;
    if (auto* keyChoice = dynamic_cast<juce::AudioParameterChoice*>(processor.parameters.getParameter("key")))
        keyNames = keyChoice->choices;

    juce::PopupMenu menu;
    menu.setLookAndFeel(&look);
    menu.addSectionHeader("Scale");
    menu.addItem(1, "Chromatic", true, custom < 0 && scale == 0);
    if (custom >= 0)
        menu.addItem(2, "Your notes (picked on the keys)", false, true);

    const std::pair<int, const char*> modes[] = { { 1, "Major" }, { 2, "Minor" } };
    for (const auto& [mode, title] : modes)
    {
        menu.addColumnBreak();
        menu.addSectionHeader(title);
        const auto suffix = juce::String(" ") + juce::String(title).toLowerCase();
        for (int j = 0; j < keyNames.size(); ++j)
            menu.addItem(mode * 100 + j, keyNames[j] + suffix, true, custom < 0 && scale == mode && key == j);
    }
    return menu;
}

void LiveEditor::showScaleMenu()
{
    auto options = juce::PopupMenu::Options()
                       .withTargetComponent(&scaleButton)
                       .withMinimumWidth(scaleButton.getWidth());
    buildScaleMenu().showMenuAsync(options,
                                   [safe = juce::Component::SafePointer<LiveEditor>(this)](int result)
                                   {
                                       if (safe != nullptr)
                                           safe->scaleMenuChosen(result);
                                   });
}

void LiveEditor::scaleMenuChosen(int result)
{
    if (result <= 0 || result == 2)
        return;

    // A chosen key or Chromatic replaces the set picked on the keys.
    const int custom = processor.customNoteMask.load();
    processor.customNoteMask.store(-1);
    if (custom >= 0)
        processor.updateHostDisplay(juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged(true));

    if (result == 1)
    {
        setParameter("scale", 0.0f);
    }
    else if (result >= 100)
    {
        setParameter("scale", result >= 200 ? 2.0f : 1.0f);
        setParameter("key", (float) (result % 100));
    }
    repaint();
}

void LiveEditor::showPresetMenu()
{
    auto presetMenu = std::make_shared<const PresetMenu>(processor);
    auto menu = presetMenu->items();
    menu.setLookAndFeel(&look);
    auto options = juce::PopupMenu::Options()
                       .withTargetComponent(&presetButton)
                       .withMinimumWidth(presetButton.getWidth());
    menu.showMenuAsync(options,
                       [safe = juce::Component::SafePointer<LiveEditor>(this), presetMenu](int result)
                       {
                           if (safe == nullptr)
                               return;
                           presetMenu->choose(result, [safe](const juce::String& suggestion)
                                              {
                                                  if (safe != nullptr)
                                                      safe->startPresetNaming(suggestion);
                                              });
                       });
}

void LiveEditor::startPresetNaming(const juce::String& suggestedName)
{
    presetNameField.setBounds(presetButton.getBounds());
    presetNameField.setText(suggestedName, false);
    presetNameField.setVisible(true);
    presetButton.setVisible(false);
    presetNameField.grabKeyboardFocus();
    presetNameField.selectAll();
}

void LiveEditor::finishPresetNaming(bool save)
{
    if (! presetNameField.isVisible())
        return;
    const auto name = presetNameField.getText().trim();
    // Hiding the field takes its focus, which ends the naming once more:
    // the visibility check above makes that second call do nothing.
    presetNameField.setVisible(false);
    presetButton.setVisible(true);
    if (save && name.isNotEmpty())
        processor.saveUserPreset(name);
}

} // namespace rizu
