// The one place where the processor meets its window: the plug-in is the
// processor and the editor together, while the processor itself (and the
// command-line tool built on it) knows nothing of the editor.

#include "editor/LiveEditor.h"
#include "processor/LiveProcessor.h"

namespace rizu
{

juce::AudioProcessorEditor* LiveProcessor::createEditor()
{
    return new LiveEditor(*this);
}

} // namespace rizu
