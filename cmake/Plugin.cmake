# The plug-in's shared code (the "Vesk" target made by juce_add_plugin) is the processor and the editor; it
# links the one compiled copy of JUCE, and the wrappers (Standalone, LV2, VST3) link it.

# Debian's JUCE falls back to the product name as the LV2 URI unless the macro is defined before its settings
# header: define it here so that the manifest, the library and every LV2 host agree.
target_compile_definitions (Vesk PUBLIC
    JucePlugin_LV2URI="${VESK_LV2_URI}"
    JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=0)

target_link_libraries (Vesk
    PUBLIC vesk_simulation vesk_sound vesk_juce
    PRIVATE vesk_warnings)

target_include_directories (Vesk PUBLIC "${PROJECT_SOURCE_DIR}/source")

# The framework's LV2 manifest writer puts the scale points of stepped parameters at normalised positions while
# their ranges are plain; put them at their plain values, after the framework's own step has written dsp.ttl.
add_custom_command (TARGET Vesk_LV2 POST_BUILD
    COMMAND awk -f "${PROJECT_SOURCE_DIR}/cmake/Lv2ScalePoints.awk" "$<TARGET_FILE_DIR:Vesk_LV2>/dsp.ttl"
            > "$<TARGET_FILE_DIR:Vesk_LV2>/dsp.ttl.plain"
    COMMAND "${CMAKE_COMMAND}" -E rename "$<TARGET_FILE_DIR:Vesk_LV2>/dsp.ttl.plain" "$<TARGET_FILE_DIR:Vesk_LV2>/dsp.ttl"
    VERBATIM)

include ("${CMAKE_CURRENT_LIST_DIR}/FactoryPresets.cmake")
vesk_factory_presets (Vesk "${VESK_LV2_URI}" ${VESK_FACTORY_PRESET_FILES})
