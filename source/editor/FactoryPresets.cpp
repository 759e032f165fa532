// The factory presets compiled in, listed once in the menu's order: names from their file names, bytes as built.
#include "FactoryPresets.h"

#include "VeskFactoryPresets.h"

namespace vesk
{
const std::vector<FactoryPreset>& factoryPresets()
{
    static const auto presets = []
    {
        std::vector<FactoryPreset> list;
        for (int i = 0; i < VeskFactoryPresets::namedResourceListSize; ++i)
        {
            int size = 0;
            const auto* data = VeskFactoryPresets::getNamedResource (VeskFactoryPresets::namedResourceList[i], size);
            const auto fileName = juce::String::fromUTF8 (VeskFactoryPresets::originalFilenames[i]);
            list.push_back ({ fileName.upToLastOccurrenceOf (".", false, false), data, (size_t) size });
        }
        std::sort (list.begin(), list.end(),
                   [] (const FactoryPreset& a, const FactoryPreset& b)
                   { return a.name.compareIgnoreCase (b.name) < 0; });
        return list;
    }();
    return presets;
}
} // namespace vesk
