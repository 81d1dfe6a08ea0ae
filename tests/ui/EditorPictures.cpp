// The plug-in window without a host: a synthetic voice sings its phrase
// through the processor while the editor refreshes at 60 Hz, and the window is
// painted into a PNG; then, when there is a display, the real window is put on
// the screen and its pixels are read back from the X server.
//
//     rizu_editor_pictures [folder]
//
// Writes editor-singing.png and the same moment drawn at 150 % and 200 %
// (editor-singing-150.png, editor-singing-200.png), the settings sheet open
// over it (editor-settings.png), and when a display is there editor-screen.png, editor-scale-menu.png and editor-preset-menu.png.

#include "editor/LiveEditor.h"
#include "support/ProcessorHarness.h"
#include "support/SyntheticVoice.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

void ignoreXErrors();
bool displayAvailable();
bool grabWindowPixels(unsigned long window, int x, int y, int width, int height, std::vector<std::uint32_t>& argb);
bool focusWindow(unsigned long window);

namespace juce
{
// JUCE's own message pump on Linux; it has no header of its own.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using namespace rizu;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int samplesPerTick = 800; // 60 ticks a second at 48 kHz

bool savePng(const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}

/** The window at one moment, drawn at 100 % and at the larger sizes the
    settings offer, all from the same vector drawing. */
struct Pictures
{
    juce::Image at100, at150, at200;
};

Pictures renderWhileSinging(test::ProcessorHarness& harness, LiveEditor& editor, const std::vector<float>& voice)
{
    // The picture is taken three quarters into the phrase, at the first tick
    // whose newest frame is voiced, so the roll is full and the lamp lit.
    const long pictureFrom = (long) voice.size() * 3 / 4;
    long nextTick = samplesPerTick;
    Pictures picture;
    for (long position = 0; position < (long) voice.size() && ! picture.at100.isValid(); position += blockSize)
    {
        const int n = (int) std::min<long>(blockSize, (long) voice.size() - position);
        // The MIDI buffer carries the sung notes out; a host hands in a fresh one each block.
        harness.midi.clear();
        harness.block([&](int, long i) { return voice[(size_t) i]; }, n);
        for (; nextTick <= position + n; nextTick += samplesPerTick)
        {
            editor.tick(1.0 / 60.0);
            const auto& p = harness.processor;
            const auto newest = p.rollHistory[(size_t) p.rollWriteIndex.load()];
            if (nextTick >= pictureFrom && newest.inputCents > 0.0f && ! picture.at100.isValid())
            {
                picture.at100 = editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f);
                picture.at150 = editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.5f);
                picture.at200 = editor.createComponentSnapshot(editor.getLocalBounds(), true, 2.0f);
            }
        }
    }
    return picture;
}

void pumpFor(double milliseconds)
{
    const double start = juce::Time::getMillisecondCounterHiRes();
    while (juce::Time::getMillisecondCounterHiRes() - start < milliseconds)
        if (! juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(2);
}

/** Reads a rectangle of a window (0: of the screen) back from the X server. */
juce::Image grab(unsigned long window, juce::Rectangle<int> area)
{
    std::vector<std::uint32_t> pixels;
    const int w = area.getWidth(), h = area.getHeight();
    if (area.isEmpty() || ! grabWindowPixels(window, area.getX(), area.getY(), w, h, pixels))
        return {};
    juce::Image image(juce::Image::ARGB, w, h, false);
    juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            data.setPixelColour(x, y, juce::Colour(pixels[(size_t) (y * w + x)]));
    return image;
}

/** Puts the editor on the screen, lets it run in real time for a while as the
    voice goes on singing, and reads the window's pixels back. */
juce::Image screenshot(test::ProcessorHarness& harness, LiveEditor& editor, const std::vector<float>& voice)
{
    editor.setOpaque(true);
    editor.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    editor.setTopLeftPosition(40, 40);
    editor.setVisible(true);

    const double start = juce::Time::getMillisecondCounterHiRes();
    long sung = (long) voice.size() / 2;
    while (juce::Time::getMillisecondCounterHiRes() - start < 2500.0)
    {
        // Keep the voice in step with the clock, so the roll scrolls as it would in a host.
        const long due = (long) voice.size() / 2 + (long) ((juce::Time::getMillisecondCounterHiRes() - start) * 48.0);
        while (sung + blockSize <= due)
        {
            harness.midi.clear();
            harness.block([&](int, long i) { return voice[(size_t) (i % (long) voice.size())]; });
            sung += blockSize;
        }
        if (! juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(2);
    }

    auto* peer = editor.getPeer();
    if (peer == nullptr)
        return {};
    return grab((unsigned long) reinterpret_cast<std::uintptr_t>(peer->getNativeHandle()),
                { editor.getWidth(), editor.getHeight() });
}

/** Opens one of the editor's menus on the screen and reads back the screen
    around the window while the menu is up. */
juce::Image menuScreenshot(LiveEditor& editor, void (LiveEditor::*showMenu)())
{
    auto* peer = editor.getPeer();
    if (peer == nullptr)
        return {};
    const auto window = (unsigned long) reinterpret_cast<std::uintptr_t>(peer->getNativeHandle());

    // No window manager hands out the focus here, and a menu closes at once
    // while no window of ours has it: the window takes it itself, and again
    // when another program took it meanwhile.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        for (int i = 0; i < 40 && ! peer->isFocused(); ++i)
        {
            focusWindow(window);
            pumpFor(50.0);
        }
        (editor.*showMenu)();
        pumpFor(150.0);
        if (juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0)
            continue;

        auto area = editor.getScreenBounds().expanded(300);
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            area = area.getIntersection(display->totalArea);
        auto image = grab(0, area);
        juce::PopupMenu::dismissAllActiveMenus();
        pumpFor(100.0);
        return image;
    }
    return {};
}
} // namespace

int main(int argc, char** argv)
{
    // The pictures show the window at 100 % whatever size the user keeps.
    const auto config = juce::File::createTempFile("rizu-pictures-config");
    config.createDirectory();
    setenv("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
    ignoreXErrors();
    juce::ScopedJuceInitialiser_GUI gui;

    const juce::File folder = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile(argv[1])
                                       : juce::File(RIZU_PICTURES_DIR);
    folder.createDirectory();

    // A mid voice in C major at the Natural speed, the factory default.
    test::ProcessorHarness harness(1, sampleRate, blockSize);
    harness.set("key", 0.0f);
    harness.set("scale", 1.0f);
    const auto phrase = test::renderVoice(test::standardPhrase(test::VoiceType::mid, sampleRate));

    auto editor = std::make_unique<LiveEditor>(harness.processor);
    const auto singing = renderWhileSinging(harness, *editor, phrase.signal);
    // The settings sheet over the window as the voice left it.
    editor->openSettings();
    editor->tick(1.0 / 60.0);
    const auto settings = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    editor->closeSettings();
    const std::pair<const char*, const juce::Image*> sizes[] = {
        { "editor-singing.png", &singing.at100 },
        { "editor-singing-150.png", &singing.at150 },
        { "editor-singing-200.png", &singing.at200 },
        { "editor-settings.png", &settings },
    };
    for (const auto& [name, image] : sizes)
    {
        if (! image->isValid() || ! savePng(*image, folder.getChildFile(name)))
        {
            std::fprintf(stderr, "could not write %s\n", name);
            return 1;
        }
        std::printf("%s\n", folder.getChildFile(name).getFullPathName().toRawUTF8());
    }

    if (! displayAvailable())
    {
        std::printf("no display: the screenshot needs one (xvfb-run -a)\n");
        return 0;
    }
    const auto screen = screenshot(harness, *editor, phrase.signal);
    if (! screen.isValid() || ! savePng(screen, folder.getChildFile("editor-screen.png")))
    {
        std::fprintf(stderr, "could not read the window back from the screen\n");
        return 1;
    }
    std::printf("%s\n", folder.getChildFile("editor-screen.png").getFullPathName().toRawUTF8());

    // The two menus as they open on the screen.
    const std::pair<const char*, void (LiveEditor::*)()> menus[] = {
        { "editor-scale-menu.png", &LiveEditor::showScaleMenu },
        { "editor-preset-menu.png", &LiveEditor::showPresetMenu },
    };
    for (const auto& [name, show] : menus)
    {
        const auto picture = menuScreenshot(*editor, show);
        if (! picture.isValid() || ! savePng(picture, folder.getChildFile(name)))
        {
            std::fprintf(stderr, "could not keep %s open on the screen\n", name);
            return 1;
        }
        std::printf("%s\n", folder.getChildFile(name).getFullPathName().toRawUTF8());
    }
    editor.reset();
    config.deleteRecursively();
    return 0;
}
