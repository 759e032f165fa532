// The painted display: for now the skin's background under the controls.
#include "Editor.h"

void VeskEditor::paint (juce::Graphics& g)
{
    g.fillAll (skin (shownStyle).background);
}
