// Kept apart from the JUCE sources: Xlib's macros (None, Bool, Status...)
// clash with JUCE's names.

#include <X11/Xlib.h>

namespace
{
// Without a window manager, Xvfb answers some of a window's requests with
// errors that Xlib's default handler turns into an exit. JUCE installs its own
// handler only inside an application object, so a host program installs one.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

void ignoreXErrors()
{
    XInitThreads();
    XSetErrorHandler(ignoreXError);
}
