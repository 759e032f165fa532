# A ThreadSanitizer build: everything, JUCE included, instrumented, so that the thread tests report any data race
# between the audio thread and the message thread. Any report fails the test that caused it.
set (_vesk_tsan "-fsanitize=thread -fno-omit-frame-pointer")
if (CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    string (APPEND _vesk_tsan " -gline-tables-only")
else()
    string (APPEND _vesk_tsan " -g1")
endif()
set (CMAKE_C_FLAGS "${CMAKE_C_FLAGS} ${_vesk_tsan}")
set (CMAKE_CXX_FLAGS "${CMAKE_CXX_FLAGS} ${_vesk_tsan}")
set (CMAKE_EXE_LINKER_FLAGS "${CMAKE_EXE_LINKER_FLAGS} -fsanitize=thread")
set (CMAKE_SHARED_LINKER_FLAGS "${CMAKE_SHARED_LINKER_FLAGS} -fsanitize=thread")
set (CMAKE_MODULE_LINKER_FLAGS "${CMAKE_MODULE_LINKER_FLAGS} -fsanitize=thread")
