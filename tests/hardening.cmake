# The hardening tests: fault injection through the platform seam, link confinement, and the
# files replaced whole. Included at the end of tests/CMakeLists.txt.
target_sources(velmora_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/faults/FaultyServices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/faults/FaultTest.cpp
)
if(NOT WIN32)
  # Symbolic links are a POSIX matter here; the Windows side tests its junctions in win32/.
  target_sources(velmora_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/LinkConfinementTest.cpp)
endif()
