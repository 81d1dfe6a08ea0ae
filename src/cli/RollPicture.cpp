/*
 * Renders a take's logged frames as a PNG. It builds a scene from the frames, the processor's note
 * mask and its note names, sizes the image from that scene, paints it with the editor's roll
 * painter and encodes the result. A take longer than widestRollPlotPx frames gets less than a
 * pixel per frame.
 */
#include "RollPicture.h"

#include "editor/RollPainter.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>

namespace rizu::cli {

juce::MemoryBlock rollPictureOf(const TakeLog& log, LiveProcessor& processor)
{
    const auto& frames = log.frames();
    // An empty log still counts as one frame, so the division below never divides by zero.
    const auto count = std::max<size_t>(frames.size(), 1);
    const double pixelsPerFrame = std::min(1.0, (double) widestRollPlotPx / (double) count);
    const auto scene = takeScene(frames.data(), frames.size(), 1.0 / log.frameSeconds(), processor.currentNoteMask(),
                                 [&processor](int note) { return processor.noteName(note); });
    const int width = takeWidth(count, pixelsPerFrame);
    const int height = takeHeight(scene);

    juce::Image picture(juce::Image::RGB, width, height, true);
    {
        juce::Graphics g(picture);
        paintRoll(g, width, height, scene);
    }
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream(picture, png);
    return png.getMemoryBlock();
}

} // namespace rizu::cli
