/*
 * Builds and runs the editor window: it creates the child controls, ties each to a processor
 * parameter or action, lays them out on a fixed 940 x 644 grid that is scaled as a whole, and
 * paints the header, dividers, latency reading and key-finder bar. Clicks reach the processor
 * through setParameter, which wraps each change in a host gesture, and the controls are lit by the
 * parameters rather than by their own toggle state. The scale and preset menus open asynchronously
 * and answer through SafePointer callbacks, so a closed editor ignores late results. Naming a
 * preset is deferred: requestPresetNaming stores the request, startPendingNaming opens the field
 * once menus and focus have settled, and finishPresetNaming takes down the listeners that
 * startPresetNaming added.
 */
#include "editor/LiveEditor.h"

#include "WordmarkData.h"
#include "editor/PresetMenu.h"
#include "look/Fonts.h"
#include "look/Palette.h"
#include "look/SpeedStops.h"
#include "settings/WindowScale.h"

#include <cmath>

namespace rizu
{

namespace
{
// Kept as plain ints so they can be combined with | into the edge mask that setUpButton passes to
// setConnectedEdges.
constexpr int connectedLeft = juce::Button::ConnectedOnLeft;
constexpr int connectedRight = juce::Button::ConnectedOnRight;

// Indexed by speed-button position, so entry i must describe speedStops[i]; the constructor reads
// one per button.
const juce::String speedTooltips[] = {
    "0 ms: every moment on the note, the effect",
    "10 ms: in tune at once, a touch of the voice left",
    "40 ms and Humanize 15%: in tune, still the singer",
    "120 ms and Humanize 50%: a light hand, slides and vibrato kept",
};

// The voice lamp blends from lampOff to lampRed by the lamp level, and the glow around it uses
// lampRed with a level-scaled alpha.
const juce::Colour lampRed { 0xffef4b50 };
const juce::Colour lampOff { 0xff3a3a3a };

// The box the wordmark is fitted into, about as wide for its height as the artwork.
const juce::Rectangle<float> wordmarkBox { 20.0f, 16.0f, 78.0f, 20.6f };

// The key finder listens for 40 s of singing at the most; its bar fills in that time.
constexpr float keyFinderLongestSeconds = 40.0f;

/** The scale menu's "Your notes (picked on the keys)": ticked and greyed like
    any item, but in two lines, the name and under it how the set was made,
    so that the column it opens is no wider than the key columns beside it. */
class PickedNotesItem : public juce::PopupMenu::CustomComponent
{
public:
    // Passing false means a click on the item neither triggers it nor closes the menu, which suits
    // an item that is shown only for information.
    PickedNotesItem() : juce::PopupMenu::CustomComponent(false) {}

    // Width is the wider of the two lines plus 64 px for the tick column and margins, and the
    // height of 42 leaves room for both lines.
    void getIdealSize(int& idealWidth, int& idealHeight) override
    {
        const float text = juce::jmax(fonts::medium(13.0f).getStringWidthFloat(name),
                                      fonts::regular(11.5f).getStringWidthFloat(how));
        idealWidth = (int) text + 64;
        idealHeight = 42;
    }

    // The first line is drawn by the look-and-feel as an inactive, ticked, unhighlighted item, so
    // it matches the other entries; the second line is drawn by hand, smaller and grey,
    // overlapping the first line's lower part from y = 22.
    void paint(juce::Graphics& g) override
    {
        // JUCE insets a custom item by the menu's border: draw in the item's
        // own coordinates so that the text lines up with the other items'.
        const int border = getLookAndFeel().getPopupMenuBorderSize();
        // Widened by the border on both sides to undo the inset, so the look-and-feel places the
        // tick and text where it places them for ordinary items.
        const juce::Rectangle<int> firstLine(-border, 0, getWidth() + 2 * border, 28);
        getLookAndFeel().drawPopupMenuItem(g, firstLine, false, false, false, true, false, name, {}, nullptr, nullptr);
        g.setFont(fonts::regular(11.5f));
        g.setColour(juce::Colour(0xff666666));
        // The left edge of 30 px minus the border lines the caption up under the name's text, past
        // the tick column; jmax keeps the width from going negative in a narrow item.
        g.drawText(how, juce::Rectangle<int>(30 - border, 22, juce::jmax(0, getWidth() - 40 + border), 14),
                   juce::Justification::centredLeft, true);
    }

private:
    // Split over two lines so the column it opens stays no wider than the key columns beside it.
    const juce::String name { "Your notes" };
    const juce::String how { "picked on the keys" };
};
} // namespace

// std::lround rounds halves away from zero in both directions, so -2.5 reads "-3" and 12.5 reads
// "13".
juce::String wholeNumberText(float value)
{
    // Halves away from zero, as the parameter's own text rounds: 12.5 reads "13"
    // on the knob and in the host alike.
    return juce::String((int) std::lround(value));
}

// Shows semitones with an explicit sign, one decimal only when the value is not close to whole.
// Traces: 0.04 gives "0"; 2.97 is 0.03 from 3, so "+3"; -1.5 gives "-1.5", its minus coming from
// String itself since sign stays empty below zero.
juce::String signedSemitonesText(float value)
{
    const double v = value;
    // Anything within 0.05 of zero reads a bare "0", with no sign and no "-0.0".
    if (std::abs(v) < 0.05)
        return "0";
    const juce::String sign = v > 0.0 ? "+" : "";
    // Values within 0.05 of a whole number are shown whole, so 1.96 reads "+2" rather than "+2.0".
    const bool fractional = std::abs(v - std::round(v)) >= 0.05;
    return sign + (fractional ? juce::String(v, 1) : juce::String((int) std::round(v)));
}

// Returns an empty pointer for no data or data that is neither a readable image nor SVG text;
// paintHeader then simply skips the wordmark.
std::unique_ptr<juce::Drawable> LiveEditor::loadWordmark(const void* data, size_t numBytes)
{
    std::unique_ptr<juce::Drawable> drawable;
    if (data == nullptr || numBytes == 0)
        return drawable;

    // A raster image is tried first; only when that fails are the bytes read as UTF-8 text and
    // parsed as SVG.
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
        // The "<svg" check keeps arbitrary bytes from being handed to the XML parser as if they
        // were a document.
        if (text.contains("<svg"))
            if (const auto svg = juce::XmlDocument::parse(text))
                drawable = juce::Drawable::createFromSVG(*svg);
    }

    // The artwork is white; the header draws it in the primary text grey.
    if (drawable != nullptr)
        drawable->replaceColour(juce::Colour(0xffffffff), juce::Colour(0xffeeeeee));
    return drawable;
}

// Creates every child in turn; the order matters only for setSize, which must come after the
// children exist because it triggers resized, and before setWindowScale applies the stored scale.
LiveEditor::LiveEditor(LiveProcessor& owner) : juce::AudioProcessorEditor(owner), processor(owner)
{
    // Cleared again in the destructor, so the processor can tell whether an editor is showing.
    processor.editorOpen.store(true);
    setLookAndFeel(&look);

    // May yield null if the embedded data cannot be read; every later use checks for that.
    wordmark = loadWordmark(wordmarkdata::Wordmark_svg, (size_t) wordmarkdata::Wordmark_svgSize);

    addAndMakeVisible(roll);
    keyboard.setTooltip("The notes the voice is pulled to. Click a key to take it out or put it back");
    addAndMakeVisible(keyboard);

    setUpButton(highButton, true, false, connectedRight, "A high voice: 110 to 1300 Hz");
    setUpButton(midButton, true, false, connectedLeft | connectedRight, "Most voices: 75 to 900 Hz");
    setUpButton(lowButton, true, false, connectedLeft, "A low voice: 55 to 600 Hz");
    // The voice parameter takes the button's index: high is 0, mid 1 and low 2.
    juce::TextButton* voiceButtons[] = { &highButton, &midButton, &lowButton };
    for (int i = 0; i < 3; ++i)
        voiceButtons[i]->onClick = [this, i] { setParameter("voice", (float) i); };

    // The bypass button takes no segment styling and is marked with the "led" property instead.
    setUpButton(bypassButton, false, false, 0, "What comes in, untouched: to hear before and after");
    bypassButton.getProperties().set("led", true);
    bypassButton.onClick = [this]
    {
        // Flips the bypass parameter between 0 and 1 inside one gesture, and does nothing when the
        // processor has no bypass parameter.
        if (auto* bypass = processor.bypassParameter)
        {
            bypass->beginChangeGesture();
            bypass->setValueNotifyingHost(bypass->get() ? 0.0f : 1.0f);
            bypass->endChangeGesture();
        }
    };

    gear.setTooltip(settingsui::gearTooltip());
    // The gear toggles the settings sheet, matching the Cmd/Ctrl+comma shortcut in keyPressed.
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

    // Added hidden: the field is shown only in place of the preset button while a name is typed.
    setUpPresetNameField();
    addChildComponent(presetNameField);

    setUpButton(scaleButton, true, true, 0, "The notes the voice is pulled to: every semitone, or a key");
    scaleButton.onClick = [this] { showScaleMenu(); };

    setUpButton(findKeyButton, false, false, 0,
                "Sing a verse: the key is set once it is clear (15 to 40 seconds of singing)");
    // The key finder's progress is drawn under this button by paint while keyFinderActive is set.
    findKeyButton.onClick = [this] { processor.startKeyFinder(); };

    // Without a speed parameter no ring is made, and resized checks speedRing for null.
    if (auto* speed = processor.parameters.getParameter("speed"))
    {
        speedRing = std::make_unique<TuneRing>(*speed);
        // It sits on the window's plain ground.
        speedRing->setGround(palette::window);
        addAndMakeVisible(*speedRing);
    }

    // Each knob is null when its parameter id is missing; resized skips null knobs.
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

    // Speed buttons form one joined row: the first is open on the right, the last on the left, and
    // those between on both sides.
    for (size_t i = 0; i < speedButtons.size(); ++i)
    {
        const int edges = i == 0 ? connectedRight : i + 1 == speedButtons.size() ? connectedLeft
                                                                                : connectedLeft | connectedRight;
        speedButtons[i].setButtonText(speedStops[i].label);
        setUpButton(speedButtons[i], true, false, edges, speedTooltips[i]);
        // One click sets two parameters, each as its own host gesture: the stop's speed in ms and
        // its Humanize percentage.
        speedButtons[i].onClick = [this, i]
        {
            setParameter("speed", speedStops[i].speedMs);
            setParameter("humanize", speedStops[i].humanizePercent);
        };
    }

    // The grip reads the user's scale and, through setWindowScale, stores it only when the drag
    // reports final as true.
    scaleGrip.currentScale = [this] { return userScale; };
    scaleGrip.onScale = [this](float scale, bool final) { setWindowScale(scale, final); };
    addAndMakeVisible(scaleGrip);

    SettingsSheet::Config config;
    // The sheet reads its values through these callbacks each time, so it always shows the
    // editor's current latency text and window size.
    config.latencyText = [this] { return latencyReading; };
    // Reports the user's scale alone as a percentage, without the host's factor: a scale of 1.25
    // shows 125.
    config.windowPercent = [this] { return (int) std::lround(userScale * 100.0f); };
    // A percentage chosen in the sheet is applied and saved at once, since remember is true.
    config.chooseWindowPercent = [this](int percent) { setWindowScale((float) percent / 100.0f, true); };
    settingsSheet = std::make_unique<SettingsSheet>(std::move(config));
    settingsSheet->onClose = [this] { closeSettings(); };
    addChildComponent(*settingsSheet);

    // The shortcuts arrive through keyPressed while the editor holds the focus.
    setWantsKeyboardFocus(true);
    // Sets the unscaled layout size; the window's real size comes from the transform that
    // setWindowScale applies next.
    setSize(widthPx, heightPx);
    // Every new window opens at the size the user last chose.
    setWindowScale(windowscale::load(), false);
    // Starts a 60 Hz timer on the message thread.
    startTimerHz(60);
}

// The listeners are removed only when startPresetNaming added them and finishPresetNaming has not
// yet removed them, as the flag records.
LiveEditor::~LiveEditor()
{
    if (listeningForClicks)
    {
        juce::Desktop::getInstance().removeGlobalMouseListener(&clickOutsideField);
        juce::Desktop::getInstance().removeFocusChangeListener(this);
    }
    processor.editorOpen.store(false);
    // Detaches the look-and-feel member before it is destroyed, which JUCE requires of any
    // component still using it.
    setLookAndFeel(nullptr);
}

// Marks a button with "seg" and "menu" properties for styling, sets its joined edges and tooltip,
// and adds it to the editor.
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
    // Only Return, Escape and a click outside the field end the naming. The
    // focus is no guide: when a menu closes the window gets it back from the
    // X server a moment later and hands it to whatever held it before.
    field.onReturnKey = [this] { finishPresetNaming(true); };
    field.onEscapeKey = [this] { finishPresetNaming(false); };
}

// Builds a knob for a parameter id with its name, help text and value formatter, or returns null
// when the id is unknown.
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

// Takes a value in the parameter's own units, converts it to the 0 to 1 range the host sees, and
// wraps the change in one gesture so the host records a single edit. An unknown id is ignored.
void LiveEditor::setParameter(const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter(id);
    if (parameter == nullptr)
        return;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    parameter->endChangeGesture();
}

// Raw values are in the parameter's own units (a choice index, ms, a percentage), not normalised;
// fallback is returned for an unknown id.
float LiveEditor::parameterValue(const char* id, float fallback) const
{
    if (const auto* raw = processor.parameters.getRawParameterValue(id))
        return raw->load();
    return fallback;
}

// Repaints are cheap to trigger often: the header and latency text are drawn only when the clip
// region reaches them.
void LiveEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff181818));
    // A repaint of one child's area (the ring's middle, many times a second
    // while a voice sings) skips laying out the texts it cannot show.
    if (g.clipRegionIntersects({ 0, 0, getWidth(), headerHeightPx }))
        paintHeader(g);

    // Dividers: one under the header across the full 940 px width, one down the left of the
    // right-hand panel, and one across that panel at y = 488, above the scale controls.
    g.setColour(juce::Colour(0xff222222));
    g.fillRect(0, 49, 940, 1);
    g.fillRect(640, 50, 1, 594);
    g.fillRect(641, 488, 299, 1);

    if (g.clipRegionIntersects({ 640, 610, widthPx - 640, heightPx - 610 }))
        paintLatency(g);

    if (processor.keyFinderActive.load())
    {
        // Progress is the seconds heard over the 40 s limit, capped at 1: 10 s fills a quarter of
        // the button's width, and 50 s fills all of it.
        const float p = juce::jmin(processor.keyFinderSeconds.load() / keyFinderLongestSeconds, 1.0f);
        // A negative time reading draws no bar at all.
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

// Draws the wordmark, a thin divider, the product title with its version just after it, the voice
// lamp with its status text, and the "Voice" label beside the voice buttons.
void LiveEditor::paintHeader(juce::Graphics& g)
{
    if (wordmark != nullptr)
        wordmark->drawWithin(g, wordmarkBox, juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid, 1.0f);

    g.setColour(juce::Colour(0xff2b2b2b));
    g.fillRect(112, 15, 1, 22);

    const auto title = fonts::semiBold(15.0f);
    g.setFont(title);
    g.setColour(juce::Colour(0xffeeeeee));
    g.drawText("Rizu", 126, 12, 60, 18, juce::Justification::centredLeft, true);

    // The version text starts 6 px past the title's measured width, as the title itself starts at
    // x = 126.
    const int titleWidth = (int) std::lround(title.getStringWidthFloat("Rizu"));
    g.setFont(fonts::regular(11.0f));
    g.setColour(juce::Colour(0xff8a8a8a));
    g.drawText("1.0.0", titleWidth + 132, 13, 40, 18, juce::Justification::centredLeft, true);

    g.setFont(fonts::regular(11.5f));
    g.drawText("Real-time", 126, 29, 76, 14, juce::Justification::centredLeft, true);

    // Above 0.01 a red glow is drawn with alpha v * 0.35, so a level of 1 gives 35 % opacity; the
    // inner dot, 5 px smaller on each side, blends fully from grey to red.
    const float v = lampLevel;
    if (v > 0.01f)
    {
        g.setColour(lampRed.withAlpha(juce::jlimit(0.0f, 1.0f, v * 0.35f)));
        g.fillEllipse(lampGlowBox.toFloat());
    }
    g.setColour(lampOff.interpolatedWith(lampRed, v));
    g.fillEllipse(lampGlowBox.toFloat().reduced(5.0f));

    g.setFont(fonts::regular(12.0f));
    // The status text switches at a level of 0.5, so the lamp can glow faintly while it still
    // reads "Waiting for a voice".
    const bool hearing = v > 0.5f;
    g.setColour(juce::Colour(hearing ? 0xffc8c8c8 : 0xff666666));
    g.drawText(hearing ? "Hearing a voice" : "Waiting for a voice", statusTextBox, juce::Justification::centredLeft,
               true);

    g.setColour(juce::Colour(0xff8a8a8a));
    // Right-aligned in a 42 px box that ends 8 px before the high-voice button.
    g.drawText("Voice", highButton.getX() - 50, 13, 42, 24, juce::Justification::centredRight, true);
}

void LiveEditor::paintLatency(juce::Graphics& g)
{
    const auto caption = fonts::regular(11.0f);
    const juce::String latencyLabel = "Latency ";
    // The reading starts right after the measured label and is set in the mono font, so changing
    // digits keep their width.
    const int labelWidth = (int) caption.getStringWidthFloat(latencyLabel);
    g.setFont(caption);
    g.setColour(juce::Colour(0xff666666));
    g.drawText(latencyLabel, 660, 620, 260, 14, juce::Justification::centredLeft, true);
    g.setFont(fonts::mono(11.0f));
    g.setColour(juce::Colour(0xff8a8a8a));
    g.drawText(latencyReading, 660 + labelWidth, 620, juce::jmax(0, 260 - labelWidth), 14,
               juce::Justification::centredLeft, true);
}

// Returns true only for the two shortcuts it handles; every other key is passed on by returning
// false.
bool LiveEditor::keyPressed(const juce::KeyPress& key)
{
    const bool sheetOpen = settingsSheet != nullptr && settingsSheet->isVisible();
    const auto anyModifier = juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier
                             | juce::ModifierKeys::altModifier | juce::ModifierKeys::commandModifier;

    // Escape closes the sheet only with no modifier held, and only while the sheet is open;
    // otherwise it falls through.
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

// All positions are in the fixed 940 x 644 layout; scaling comes from the transform, not from
// these numbers.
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

    // Two rows of knobs at 86 px steps, three above and two below; a null knob leaves its slot
    // empty.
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
    scaleGrip.setBounds(widthPx - 14, heightPx - 14, 14, 14);
    // The hidden sheet is not resized here, since openSettings sets its bounds each time it opens.
    if (settingsSheet != nullptr && settingsSheet->isVisible())
        settingsSheet->setBounds(getLocalBounds());
}

// Sizes and refreshes the sheet before it is shown so it opens with current readouts, and marks
// the gear as open.
void LiveEditor::openSettings()
{
    if (settingsSheet == nullptr)
        return;
    settingsSheet->setBounds(getLocalBounds());
    settingsSheet->refresh();
    settingsSheet->setVisible(true);
    gear.open = true;
    gear.repaint();
    // Passing false brings the sheet to the front without moving the keyboard focus, which the
    // next line gives to the editor.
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

// A non-finite or non-positive host factor falls back to 1; the user's scale is then re-applied on
// top of the new host factor.
void LiveEditor::setScaleFactor(float newScale)
{
    hostScale = std::isfinite(newScale) && newScale > 0.0f ? newScale : 1.0f;
    setWindowScale(userScale, false);
}

// Clamps the user's scale through windowscale::limited and applies it times the host factor: a
// user scale of 1.25 under a host factor of 2 gives a transform of 2.5.
void LiveEditor::setWindowScale(float scale, bool remember)
{
    userScale = windowscale::limited(scale);
    // Everything is drawn in vector form through the transform, so the
    // layout keeps its 940 x 644 coordinates at any size. The window around
    // the editor (the host's, or the Standalone's) follows its transformed bounds.
    const float total = userScale * hostScale;
    // Skips the base call when the transform already matches, so repeated calls with the same
    // scale do not resize the window again.
    if (getTransform() != juce::AffineTransform::scale(total))
        juce::AudioProcessorEditor::setScaleFactor(total);
    // Only a final choice is saved, so intermediate values during a drag are not written.
    if (remember)
        windowscale::save(userScale);
    if (settingsSheet != nullptr && settingsSheet->isVisible())
        settingsSheet->refreshReadouts();
}

// Item ids encode the choice: 1 is Chromatic, 2 the picked set, and mode * 100 + key index for the
// rest, so "Eb" at index 3 in minor is 203 and reads "Eb minor".
juce::PopupMenu LiveEditor::buildScaleMenu()
{
    const int scale = (int) parameterValue("scale", 0.0f);
    const int key = (int) parameterValue("key", 0.0f);
    // A value of 0 or more means a set picked on the keys is in force; a negative value means the
    // scale and key parameters decide.
    const int custom = processor.customNoteMask.load();

    // The key names as the "key" parameter offers them: "C#", "Eb", ...
    juce::StringArray keyNames;
    if (auto* keyChoice = dynamic_cast<juce::AudioParameterChoice*>(processor.parameters.getParameter("key")))
        keyNames = keyChoice->choices;

    juce::PopupMenu menu;
    menu.setLookAndFeel(&look);
    menu.addSectionHeader("Scale");
    // Chromatic is ticked only when no picked set exists and the scale parameter is 0.
    menu.addItem(1, "Chromatic", true, custom < 0 && scale == 0);
    if (custom >= 0)
    {
        // Shown only while a picked set exists, ticked but disabled so it cannot be chosen;
        // scaleMenuChosen also ignores id 2.
        juce::PopupMenu::Item picked("Your notes (picked on the keys)");
        picked.itemID = 2;
        picked.isEnabled = false;
        picked.isTicked = true;
        // The item's reference-counted pointer holds the new component from here on.
        picked.customComponent = new PickedNotesItem();
        menu.addItem(std::move(picked));
    }

    const std::pair<int, const char*> modes[] = { { 1, "Major" }, { 2, "Minor" } };
    for (const auto& [mode, title] : modes)
    {
        // Each mode opens its own column beside the Scale column.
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
    // The menu is at least as wide as the scale button it drops from.
    auto options = juce::PopupMenu::Options()
                       .withTargetComponent(&scaleButton)
                       .withMinimumWidth(scaleButton.getWidth());
    // The SafePointer makes the callback do nothing when the editor has been deleted before the
    // menu returns.
    buildScaleMenu().showMenuAsync(options,
                                   [safe = juce::Component::SafePointer<LiveEditor>(this)](int result)
                                   {
                                       if (safe != nullptr)
                                           safe->scaleMenuChosen(result);
                                   });
}

// Result 0 is a dismissed menu and 2 the disabled picked-set item; both leave everything
// unchanged.
void LiveEditor::scaleMenuChosen(int result)
{
    if (result <= 0 || result == 2)
        return;

    // A chosen key or Chromatic replaces the set picked on the keys.
    const int custom = processor.customNoteMask.load();
    // Dropping the picked set is state outside the parameters, so the host is told of the change
    // only when a set existed.
    processor.customNoteMask.store(-1);
    if (custom >= 0)
        processor.updateHostDisplay(juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged(true));

    if (result == 1)
    {
        setParameter("scale", 0.0f);
    }
    else if (result >= 100)
    {
        // Ids of 200 and up are minor (scale 2) and 100 to 199 major (scale 1); the remainder is
        // the key index, so 203 sets scale 2 and key 3.
        setParameter("scale", result >= 200 ? 2.0f : 1.0f);
        setParameter("key", (float) (result % 100));
    }
    repaint();
}

void LiveEditor::showPresetMenu()
{
    // Held by a shared pointer that the callback also captures, so the menu object lives until the
    // asynchronous result has been handled.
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
                           // choose may answer with a suggested name; that request goes through
                           // the SafePointer too, in case the editor has gone by then.
                           presetMenu->choose(result, [safe](const juce::String& suggestion)
                                              {
                                                  if (safe != nullptr)
                                                      safe->requestPresetNaming(suggestion);
                                              });
                       });
}

// Only records the request and its time; the field opens later through startPendingNaming, after
// the menu and focus have settled.
void LiveEditor::requestPresetNaming(const juce::String& suggestedName)
{
    pendingNaming = suggestedName;
    namingPending = true;
    namingRequestedSeconds = juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

// Given the current time in seconds, opens the pending naming field once no modal component is
// left and the window has its focus back, or after 0.3 s without it.
void LiveEditor::startPendingNaming(double nowSeconds)
{
    if (! namingPending)
        return;
    // The menu's window and its modal state go after its result is handed
    // out, and the focus comes back to the window later still.
    if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        return;
    const auto* peer = getPeer();
    // A window with no peer is treated as focused, so the wait does not hold up naming.
    const bool focusBack = peer == nullptr || peer->isFocused();
    constexpr double focusWaitSeconds = 0.3; // an X server that never hands the focus back
    if (! focusBack && nowSeconds - namingRequestedSeconds < focusWaitSeconds)
        return;
    namingPending = false;
    startPresetNaming(pendingNaming);
}

void LiveEditor::startPresetNaming(const juce::String& suggestedName)
{
    namingPending = false;
    // The field takes the preset button's place and bounds; the button is hidden until naming
    // ends.
    presetNameField.setBounds(presetButton.getBounds());
    presetNameField.setText(suggestedName, false);
    presetNameField.setVisible(true);
    presetButton.setVisible(false);
    presetNameField.grabKeyboardFocus();
    // Selecting all text lets the first keystroke replace the suggested name.
    presetNameField.selectAll();
    // The flag ensures each listener is added once, however often naming starts.
    if (! listeningForClicks)
    {
        juce::Desktop::getInstance().addGlobalMouseListener(&clickOutsideField);
        juce::Desktop::getInstance().addFocusChangeListener(this);
        listeningForClicks = true;
    }
}

// Focus moving to a component in another top-level window is left there; only focus within this
// window is pulled back to the field.
void LiveEditor::globalFocusChanged(juce::Component* focused)
{
    // While a name is typed the field keeps the keys. When a menu closes the
    // window gets the focus back from the X server and hands it to whatever
    // held it before (the hidden preset button, or the window itself); the
    // field takes it back. Focus that went to another program is left there.
    if (! presetNameField.isVisible() || focused == nullptr || focused == &presetNameField)
        return;
    if (focused->getTopLevelComponent() == getTopLevelComponent())
        presetNameField.grabKeyboardFocus();
}

// Any click outside the field, or outside the components inside it, ends naming without saving.
void LiveEditor::ClickOutsideField::mouseDown(const juce::MouseEvent& e)
{
    auto& field = editor.presetNameField;
    if (e.eventComponent != &field && ! field.isParentOf(e.eventComponent))
        editor.finishPresetNaming(false);
}

// A mouse click is excluded, since a click outside the field already ends naming through
// ClickOutsideField.
void LiveEditor::focusGained(FocusChangeType cause)
{
    // While a name is typed the field keeps the keys, even when the window
    // gives its focus back to the editor after a menu or another window.
    if (presetNameField.isVisible() && cause != focusChangedByMouseClick)
        presetNameField.grabKeyboardFocus();
}

// Safe to call more than once: with the field already hidden it returns at once, so Return
// followed by a click does nothing twice.
void LiveEditor::finishPresetNaming(bool save)
{
    if (! presetNameField.isVisible())
        return;
    if (listeningForClicks)
    {
        juce::Desktop::getInstance().removeGlobalMouseListener(&clickOutsideField);
        juce::Desktop::getInstance().removeFocusChangeListener(this);
        listeningForClicks = false;
    }
    // The name is trimmed, and a blank name is never saved even when save is true.
    const auto name = presetNameField.getText().trim();
    presetNameField.setVisible(false);
    presetButton.setVisible(true);
    if (save && name.isNotEmpty())
        processor.saveUserPreset(name);
}

} // namespace rizu
