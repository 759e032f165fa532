# The products: Vesk, and Vesk MIDI, which also sends the notes it plays. Both are one processor and one editor,
# compiled once into vesk_shared; each product is a plug-in target of the framework's (its wrappers: Standalone,
# LV2, VST3) holding nothing but the entry function, which tells the processor which product it is.

include ("${CMAKE_CURRENT_LIST_DIR}/FactoryPresets.cmake")

# vesk_shared: the processor and the editor (source/processor, source/editor add their files), linked by both
# products, vesk-render, the tests and the benchmarks.
add_library (vesk_shared STATIC)
target_link_libraries (vesk_shared
    PUBLIC vesk_simulation vesk_sound vesk_juce
    PRIVATE vesk_warnings)
target_include_directories (vesk_shared PUBLIC "${PROJECT_SOURCE_DIR}/source")

# The framework's LV2 manifest writer puts the scale points of stepped parameters at normalised positions while
# their ranges are plain; put them at their plain values, after the framework's own step has written dsp.ttl.
function (vesk_lv2_scale_points product)
    set (_ttl "$<TARGET_FILE_DIR:${product}_LV2>/dsp.ttl")
    add_custom_command (TARGET ${product}_LV2 POST_BUILD
        COMMAND awk -f "${PROJECT_SOURCE_DIR}/cmake/Lv2ScalePoints.awk" "${_ttl}" > "${_ttl}.plain"
        COMMAND "${CMAKE_COMMAND}" -E rename "${_ttl}.plain" "${_ttl}"
        VERBATIM)
endfunction()

# vesk_add_product (TARGET [SENDS_MIDI] PRODUCT_NAME file-name PLUGIN_NAME name DESCRIPTION text BUNDLE_ID id
#                   PLUGIN_CODE code LV2_URI uri VST3_CATEGORIES categories...)
# One product: the targets TARGET (its entry function), TARGET_Standalone, TARGET_LV2 and TARGET_VST3, with the
# bundles and the application named PRODUCT_NAME in TARGET_artefacts. SENDS_MIDI makes it send its notes.
function (vesk_add_product target)
    cmake_parse_arguments (ARG "SENDS_MIDI" "PRODUCT_NAME;PLUGIN_NAME;DESCRIPTION;BUNDLE_ID;PLUGIN_CODE;LV2_URI"
                           "VST3_CATEGORIES" ${ARGN})

    juce_add_plugin (${target}
        PRODUCT_NAME "${ARG_PRODUCT_NAME}"
        PLUGIN_NAME "${ARG_PLUGIN_NAME}"
        VERSION "${PROJECT_VERSION}"
        COMPANY_NAME "Vesk"
        COMPANY_WEBSITE "https://vesk.dev"
        DESCRIPTION "${ARG_DESCRIPTION}"
        BUNDLE_ID "${ARG_BUNDLE_ID}"
        PLUGIN_MANUFACTURER_CODE Vskd
        PLUGIN_CODE ${ARG_PLUGIN_CODE}
        FORMATS Standalone LV2 VST3
        IS_SYNTH TRUE
        NEEDS_MIDI_INPUT TRUE
        NEEDS_MIDI_OUTPUT ${ARG_SENDS_MIDI}
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS FALSE
        VST3_CATEGORIES ${ARG_VST3_CATEGORIES}
        LV2URI "${ARG_LV2_URI}"
        COPY_PLUGIN_AFTER_BUILD FALSE)

    # The entry function reads the product's MIDI output setting from the framework's definitions.
    target_sources (${target} PRIVATE "${PROJECT_SOURCE_DIR}/source/processor/PluginEntry.cpp")

    # Debian's JUCE falls back to the product name as the LV2 URI unless the macro is defined before its settings
    # header: define it here so that the manifest, the library and every LV2 host agree.
    target_compile_definitions (${target} PUBLIC
        JucePlugin_LV2URI="${ARG_LV2_URI}"
        JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=0)

    target_link_libraries (${target} PUBLIC vesk_shared PRIVATE vesk_warnings)

    # Steps after the framework's own, one line each.
    vesk_lv2_scale_points (${target})
    vesk_factory_presets (${target} "${ARG_LV2_URI}" ${VESK_FACTORY_PRESET_FILES})
endfunction()
