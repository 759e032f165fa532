// The preset menu and its file dialogs. A preset file holds exactly the saved state, byte for byte, and is
// loaded through the same hardened state loader as a host's project; the factory presets are such files compiled
// in. Menus and dialogs are asynchronous; their callbacks hold a weak reference to the editor and do nothing once
// it is gone. A save that fails says so; a load that fails changes nothing, silently.
#include "Editor.h"
#include "FactoryPresets.h"
#include "WholeFile.h"

namespace
{
constexpr const char* extension = ".veskpreset";
constexpr const char* pattern = "*.veskpreset";
constexpr const char* defaultName = "Vesk.veskpreset";
} // namespace

juce::File VeskEditor::presetFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Vesk Standalone")
        .getChildFile ("Presets");
}

juce::Array<juce::File> VeskEditor::listPresets (const juce::File& folder)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, pattern,
                                        juce::File::FollowSymlinks::yes);
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });
    return files;
}

juce::PopupMenu VeskEditor::presetMenuFor (const juce::Array<juce::File>& listed)
{
    juce::PopupMenu menu;
    menu.addItem (1, juce::String::fromUTF8 ("SAVE CURRENT PRESET\xe2\x80\xa6"));
    menu.addItem (2, juce::String::fromUTF8 ("LOAD PRESET FILE\xe2\x80\xa6"));
    if (! listed.isEmpty())
    {
        menu.addSeparator();
        for (int i = 0; i < listed.size(); ++i)
            menu.addItem (100 + i, listed[i].getFileNameWithoutExtension());
    }

    // A folder preset named like a factory preset is listed in both places: the folder's may have been changed.
    menu.addSeparator();
    menu.addSectionHeader ("FACTORY");
    const auto& factory = vesk::factoryPresets();
    for (int i = 0; i < (int) factory.size(); ++i)
        menu.addItem (firstFactoryItem + i, factory[(size_t) i].name);
    return menu;
}

void VeskEditor::presetMenu()
{
    // The folder is read anew each time, so presets saved meanwhile appear; the callback keeps its own list.
    const auto listed = listPresets (presetFolder());
    auto menu = presetMenuFor (listed);
    menu.setLookAndFeel (&look);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&presetsButton),
                        [editor = juce::Component::SafePointer<VeskEditor> (this), listed] (int result)
                        { menuClosed (editor, result, listed); });
}

void VeskEditor::menuClosed (juce::Component::SafePointer<VeskEditor> editor, int result,
                             const juce::Array<juce::File>& listed)
{
    if (editor == nullptr)
        return;
    if (result == 1 || result == 2)
        editor->choosePreset (result == 1);
    else if (result >= 100 && result < 100 + listed.size())
        editor->loadPreset (listed[result - 100]);
    else if (const auto& factory = vesk::factoryPresets();
             result >= firstFactoryItem && result < firstFactoryItem + (int) factory.size())
    {
        const auto& preset = factory[(size_t) (result - firstFactoryItem)];
        editor->loadPresetData (preset.data, preset.size);
    }
}

void VeskEditor::choosePreset (bool save)
{
    const auto folder = presetFolder();
    folder.createDirectory(); // if this fails the dialog simply opens elsewhere

    // Replacing the chooser closes and destroys any dialog still open.
    chooser = std::make_unique<juce::FileChooser> (save ? "Save Vesk preset" : "Load Vesk preset",
                                                   folder.getChildFile (defaultName), pattern, true, false, nullptr);
    const int browserFlags = save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                        | juce::FileBrowserComponent::warnAboutOverwriting
                                  : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    chooser->launchAsync (browserFlags,
                          [editor = juce::Component::SafePointer<VeskEditor> (this), save] (const juce::FileChooser& dialog)
                          { dialogClosed (editor, save, dialog.getResult()); });
}

void VeskEditor::dialogClosed (juce::Component::SafePointer<VeskEditor> editor, bool save, const juce::File& chosen)
{
    if (editor == nullptr || chosen == juce::File())
        return;
    if (save)
        editor->savePreset (chosen);
    else
        editor->loadPreset (chosen);
}

void VeskEditor::savePreset (const juce::File& file)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto target = file.withFileExtension (extension);
    const auto written = vesk::writeWholeFile (target, [&state] (juce::OutputStream& out)
                                               { return out.write (state.getData(), state.getSize()); });
    if (written.failed())
        alert ("Preset not saved", "The preset could not be written to " + target.getFullPathName() + ".\n\n"
                                       + written.getErrorMessage() + ". Any earlier file of that name is unchanged.");
}

void VeskEditor::loadPreset (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > maxPresetBytes)
        return;

    juce::MemoryBlock data;
    if (file.loadFileAsData (data))
        loadPresetData (data.getData(), data.getSize());
}

void VeskEditor::loadPresetData (const void* data, size_t size)
{
    if (size >= 1 && size < (size_t) maxPresetBytes)
        processor.setStateInformation (data, (int) size);
}

void VeskEditor::showAlert (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (title)
                                      .withMessage (message)
                                      .withButton ("OK")
                                      .withAssociatedComponent (this),
                                  nullptr);
}
