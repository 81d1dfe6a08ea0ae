#include "processor/LiveProcessor.h"

// The hook the plug-in client calls when a host creates an instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new rizu::LiveProcessor();
}
