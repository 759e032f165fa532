# The factory presets (presets/*.veskpreset) wherever a host looks for presets: compiled into the editor's
# preset menu (source/editor), declared as LV2 presets in the bundle, and written as VST3 preset files for
# ./vesk install to put where VST3 hosts look. vesk-presets (tools/presets) makes both host forms.

file (GLOB VESK_FACTORY_PRESET_FILES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/presets/*.veskpreset")

# vesk_factory_presets (<plug-in target> <LV2 URI> <preset files...>)
#
# After the framework has written the LV2 bundle's manifest, adds the presets to it (the framework's "Default"
# stays). After the VST3 is built, writes one .vstpreset per preset into
#   <artefacts>/VST3 presets/<vendor>/<plug-in name>/
# the layout of ~/.vst3/presets, with the vendor and name the VST3 reports and the class id of its component.
# Both steps run whenever the plug-in is linked again, which a changed preset causes through the editor.
function (vesk_factory_presets target lv2_uri)
    set (presets ${ARGN})
    add_custom_command (TARGET ${target}_LV2 POST_BUILD
        COMMAND vesk-presets lv2 "${lv2_uri}" "$<TARGET_FILE_DIR:${target}_LV2>" ${presets}
        VERBATIM)
    add_dependencies (${target}_LV2 vesk-presets)

    # The framework's VST3 component class id (without VST2 replacement): two fixed words, then the
    # manufacturer and plug-in codes as four ASCII characters each.
    get_target_property (manufacturer_code ${target} JUCE_PLUGIN_MANUFACTURER_CODE)
    get_target_property (plugin_code ${target} JUCE_PLUGIN_CODE)
    string (HEX "${manufacturer_code}" manufacturer_hex)
    string (HEX "${plugin_code}" plugin_hex)
    string (TOUPPER "ABCDEF019182FAEB${manufacturer_hex}${plugin_hex}" class_id)

    get_target_property (vendor ${target} JUCE_COMPANY_NAME)
    get_target_property (name ${target} JUCE_PLUGIN_NAME)
    set (artefacts "$<GENEX_EVAL:$<TARGET_PROPERTY:${target},LIBRARY_OUTPUT_DIRECTORY>>")
    add_custom_command (TARGET ${target}_VST3 POST_BUILD
        COMMAND vesk-presets vst3 "${class_id}" "${artefacts}/VST3 presets/${vendor}/${name}" ${presets}
        VERBATIM)
    add_dependencies (${target}_VST3 vesk-presets)
endfunction()
