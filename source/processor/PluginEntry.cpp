// The plug-in entry function of one product, compiled by each product's target with the framework's definitions
// of that product (cmake/Plugin.cmake): a product declared with a MIDI output is Vesk MIDI, the other is Vesk.
#include "processor/Processor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VeskProcessor (JucePlugin_ProducesMidiOutput ? VeskProcessor::Product::veskMidi
                                                            : VeskProcessor::Product::vesk);
}
