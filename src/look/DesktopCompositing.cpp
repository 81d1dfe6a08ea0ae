#include "look/DesktopCompositing.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD
 #include <dlfcn.h>
#endif

namespace rizu
{

namespace
{
bool queryDesktopComposites()
{
#if JUCE_LINUX || JUCE_BSD
    // libX11 is opened at run time, as JUCE itself does, so that nothing that
    // only links the library (the command-line tool) needs X11 to start.
    struct Display;
    using OpenDisplay = Display* (*) (const char*);
    using CloseDisplay = int (*)(Display*);
    using DefaultScreen = int (*)(Display*);
    using InternAtom = unsigned long (*)(Display*, const char*, int);
    using GetSelectionOwner = unsigned long (*)(Display*, unsigned long);

    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return true;
    const auto openDisplay = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
    const auto closeDisplay = reinterpret_cast<CloseDisplay>(dlsym(x11, "XCloseDisplay"));
    const auto defaultScreen = reinterpret_cast<DefaultScreen>(dlsym(x11, "XDefaultScreen"));
    const auto internAtom = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
    const auto getSelectionOwner = reinterpret_cast<GetSelectionOwner>(dlsym(x11, "XGetSelectionOwner"));

    bool composites = true;
    if (openDisplay != nullptr && closeDisplay != nullptr && defaultScreen != nullptr && internAtom != nullptr
        && getSelectionOwner != nullptr)
    {
        if (auto* display = openDisplay(nullptr))
        {
            const auto selection = "_NET_WM_CM_S" + juce::String(defaultScreen(display));
            const auto atom = internAtom(display, selection.toRawUTF8(), 0);
            composites = atom != 0 && getSelectionOwner(display, atom) != 0;
            closeDisplay(display);
        }
    }
    dlclose(x11);
    return composites;
#else
    return true;
#endif
}
} // namespace

bool desktopComposites()
{
    // Every look (each window, each menu's) asks; opening a connection to the
    // X server each time would cost a round trip or more per window.
    static const bool composites = queryDesktopComposites();
    return composites;
}

} // namespace rizu
