# The hardening tests: fault injection through the platform seam, link confinement, and the
# files replaced whole. Included at the end of tests/CMakeLists.txt.
target_sources(velmora_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/faults/FaultyServices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/faults/FaultTest.cpp
)
if(NOT WIN32)
  # Symbolic links, file-size limits and a child killed half-way through a write are POSIX
  # matters here; the Windows side tests its junctions and writes in win32/.
  target_sources(velmora_tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/LinkConfinementTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/faults/AtomicReplaceTest.cpp
  )
endif()
