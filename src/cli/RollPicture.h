#pragma once

#include "TakeLog.h"

#include "processor/LiveProcessor.h"

#include <juce_core/juce_core.h>

namespace rizu::cli {

/** The widest plot the picture of a take gets, in pixels: a frame a pixel
    (150 pixels a second) up to here, so about three and a half minutes;
    longer takes are drawn narrower. */
constexpr int widestRollPlotPx = 32768;

/** A PNG of the whole take's pitch roll as the plug-in's editor paints it:
    the sung and the corrected pitch over note lanes, the lanes of the
    processor's note set shaded, named in its key's spelling. */
juce::MemoryBlock rollPictureOf(const TakeLog& log, LiveProcessor& processor);

} // namespace rizu::cli
