# A fuzzing build: everything, JUCE included, instrumented for libFuzzer and checked by AddressSanitizer and
# UndefinedBehaviorSanitizer. Any report aborts, so a finding fails the run.
if (NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message (FATAL_ERROR "VESK_FUZZ needs clang (configure with CC=clang CXX=clang++)")
endif()

set (_vesk_sanitizers "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer")
set (CMAKE_C_FLAGS "${CMAKE_C_FLAGS} ${_vesk_sanitizers} -fsanitize=fuzzer-no-link")
set (CMAKE_CXX_FLAGS "${CMAKE_CXX_FLAGS} ${_vesk_sanitizers} -fsanitize=fuzzer-no-link")
set (CMAKE_EXE_LINKER_FLAGS "${CMAKE_EXE_LINKER_FLAGS} -fsanitize=address,undefined")
set (CMAKE_SHARED_LINKER_FLAGS "${CMAKE_SHARED_LINKER_FLAGS} -fsanitize=address,undefined")
set (CMAKE_MODULE_LINKER_FLAGS "${CMAKE_MODULE_LINKER_FLAGS} -fsanitize=address,undefined")
