# The hardening tests: fault injection through the platform seam, link confinement, and the
# files replaced whole. Included at the end of tests/CMakeLists.txt.
# Symbolic links run on both platforms: under Wine the file system's own links are made by the
# system's ln (support/SystemLink.h).
target_sources(velmora_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/faults/FaultyServices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/faults/FaultTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinkConfinementTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/SystemLink.cpp
)
if(NOT WIN32)
  # File-size limits and a child killed half-way through a write are POSIX matters here; the
  # Windows side tests its junctions and writes in win32/.
  target_sources(velmora_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/faults/AtomicReplaceTest.cpp)
endif()

# The soak runs on its own: it takes seconds natively and up to a minute or two under the
# sanitizers, and reads its resident memory from /proc.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_executable(velmora_soak ${CMAKE_CURRENT_LIST_DIR}/soak/SoakTest.cpp)
  target_include_directories(velmora_soak PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(velmora_soak PRIVATE velmora_plugin velmora_native GTest::gtest_main
                        velmora_warnings)
  velmora_add_gtest(velmora_soak PROPERTIES TIMEOUT 300 LABELS soak)
endif()
