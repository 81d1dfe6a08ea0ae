#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
// Without a window manager, Xvfb answers some of JUCE's window requests with
// errors that Xlib's default handler turns into an exit. JUCE installs its own
// handler only inside an application object, so a test program installs one.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // The window's size is kept per user; a test never reads the user's own
    // (every window then opens at 100 %) nor writes it.
    std::string config = "/tmp/rizu-gui-config-XXXXXX";
    if (mkdtemp(config.data()) != nullptr)
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    XInitThreads();
    XSetErrorHandler(ignoreXError);
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    juce::File(config).deleteRecursively();
    return result;
}
