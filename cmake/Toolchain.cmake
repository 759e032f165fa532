# Language level and the flags every target of ours shares.
set (CMAKE_CXX_STANDARD 17)
set (CMAKE_CXX_STANDARD_REQUIRED ON)
set (CMAKE_CXX_EXTENSIONS OFF)
set (CMAKE_POSITION_INDEPENDENT_CODE ON)

if (NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set (CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

# Warnings for our own code (JUCE's sources are compiled with its own defaults).
add_library (vesk_warnings INTERFACE)
if (CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options (vesk_warnings INTERFACE -Wall -Wextra -Wshadow -Wno-unused-parameter)
endif()

# The simulation must give the same notes on every build and machine: no fused multiply-adds chosen by
# the optimiser, no fast-math reordering.
add_library (vesk_exact_math INTERFACE)
if (CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options (vesk_exact_math INTERFACE -ffp-contract=off -fno-fast-math)
endif()

# Plug-ins are shared objects loaded next to other plug-ins (often other builds of the same framework) in one
# host process: export nothing but the entry points, or the loader may bind one plug-in's calls to another's code.
set (CMAKE_CXX_VISIBILITY_PRESET hidden)
set (CMAKE_C_VISIBILITY_PRESET hidden)
set (CMAKE_VISIBILITY_INLINES_HIDDEN ON)
