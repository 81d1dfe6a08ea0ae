// Reading a window's pixels back from the X server, for the editor pictures.
// Kept apart from the JUCE sources: Xlib's macros (None, Bool, Status...)
// clash with JUCE's names.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
// Without a window manager, Xvfb answers some of a window's requests with
// errors that Xlib's default handler turns into an exit. JUCE installs its own
// handler only inside an application object, so this program installs one.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

int lowestBit(unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1ul) == 0)
    {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

std::uint32_t channel(unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    const int shift = lowestBit(mask);
    const unsigned long top = mask >> shift;
    return (std::uint32_t) (((pixel & mask) >> shift) * 255ul / top);
}
} // namespace

void ignoreXErrors()
{
    XInitThreads();
    XSetErrorHandler(ignoreXError);
}

bool displayAvailable()
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == 0)
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    XCloseDisplay(display);
    return true;
}

bool grabWindowPixels(unsigned long window, int x0, int y0, int width, int height, std::vector<std::uint32_t>& argb)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    // Window 0 stands for the whole screen, menus and all.
    const Window source = window != 0 ? (Window) window : DefaultRootWindow(display);
    XImage* image = XGetImage(display, source, x0, y0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
    const bool grabbed = image != nullptr;
    if (grabbed)
    {
        argb.assign((size_t) width * (size_t) height, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const unsigned long p = XGetPixel(image, x, y);
                argb[(size_t) y * (size_t) width + (size_t) x] = 0xff000000u | channel(p, image->red_mask) << 16
                                                                 | channel(p, image->green_mask) << 8
                                                                 | channel(p, image->blue_mask);
            }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return grabbed;
}

bool focusWindow(unsigned long window)
{
    // With no window manager to hand out the focus, the window takes it
    // itself: JUCE closes a popup menu at once while none of its windows has it.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    XSetInputFocus(display, (Window) window, RevertToParent, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}
