# vesk_juce: every JUCE module the instrument uses, compiled once into one static library.
#
# JUCE's modules are INTERFACE libraries that carry their .cpp files, so linking them into several targets
# compiles them several times. Here they are linked privately into one static library; what consumers need to
# include the headers (the module folder, the SDK folders and the configuration macros) is re-exported through
# vesk_juce_config, so the plug-in, the tools and the tests all share one compiled copy.

set (VESK_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors juce_audio_utils juce_dsp)

add_library (vesk_juce_config INTERFACE)

set (_vesk_lv2_sdk "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/LV2_SDK")
target_include_directories (vesk_juce_config INTERFACE
    "${JUCE_MODULES_DIR}"
    "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK"
    "${_vesk_lv2_sdk}" "${_vesk_lv2_sdk}/lv2" "${_vesk_lv2_sdk}/serd" "${_vesk_lv2_sdk}/sord"
    "${_vesk_lv2_sdk}/sord/src" "${_vesk_lv2_sdk}/sratom" "${_vesk_lv2_sdk}/lilv" "${_vesk_lv2_sdk}/lilv/src")

set (_vesk_module_flags)
foreach (_module IN LISTS VESK_JUCE_MODULES)
    list (APPEND _vesk_module_flags "JUCE_MODULE_AVAILABLE_${_module}=1")
endforeach()

target_compile_definitions (vesk_juce_config INTERFACE
    ${_vesk_module_flags}
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>
    # Debian strips the bundled codecs and we need neither a browser nor curl.
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_JACK=1
    JUCE_ALSA=1
    JUCE_JACK_CLIENT_NAME="Vesk"
    # The host tests load the built VST3 and LV2 through JUCE's own hosting, as a DAW would.
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1)

target_compile_features (vesk_juce_config INTERFACE cxx_std_17)

add_library (vesk_juce STATIC)
set_target_properties (vesk_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)

foreach (_module IN LISTS VESK_JUCE_MODULES)
    target_link_libraries (vesk_juce PRIVATE "juce::${_module}")
endforeach()

# Debian's JUCE decodes images with the system's libpng and libjpeg.
target_link_libraries (vesk_juce
    PUBLIC vesk_juce_config
    PRIVATE juce::juce_recommended_config_flags juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
