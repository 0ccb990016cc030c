# The warnings of the project's own code: every target built from our sources links
# velmora_warnings; third-party code (GoogleTest, Google Benchmark) never does. Warnings become
# errors only when VELMORA_WERROR is on, as the presets and the test stages set it, so that a
# plain build with another compiler or build type still builds.
option(VELMORA_WERROR "Treat warnings in the project's own code as errors" OFF)

add_library(velmora_warnings INTERFACE)
# A target whose classes implement COM interfaces sets VELMORA_COM_CLASSES: those interfaces
# have no virtual destructor by design (an object deletes itself in Release), so
# -Wnon-virtual-dtor would fire on every one of them.
target_compile_options(velmora_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow
  $<$<NOT:$<BOOL:$<TARGET_PROPERTY:VELMORA_COM_CLASSES>>>:-Wnon-virtual-dtor>
  $<$<BOOL:${VELMORA_WERROR}>:-Werror>)
