#pragma once

namespace rizu
{

/** Whether the desktop blends transparent windows onto what lies under them:
    on X11, whether a compositing manager owns the screen's _NET_WM_CM_S
    selection. Without a display, or where there is no X11, true: nothing
    then shows a window's transparent corners. Asked of the display once per
    process; a compositing manager started or stopped later is not seen. */
bool desktopComposites();

} // namespace rizu
