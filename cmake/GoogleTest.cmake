# GoogleTest, added once for every test folder. It is built from source with our compiler and
# flags (Debian's googletest package puts the source in /usr/src/googletest), so the sanitizer
# builds instrument it and the same suites cross-compile for Windows. Where that source is
# missing, a natively built GoogleTest is looked up instead.
set(VELMORA_GOOGLETEST_SOURCE /usr/src/googletest
    CACHE PATH "GoogleTest's source folder (Debian: the googletest package)")
if(EXISTS ${VELMORA_GOOGLETEST_SOURCE}/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${VELMORA_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest
                   EXCLUDE_FROM_ALL SYSTEM)
elseif(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest REQUIRED)
else()
  message(FATAL_ERROR "GoogleTest's source not found in ${VELMORA_GOOGLETEST_SOURCE} "
                      "(install Debian's googletest package or set VELMORA_GOOGLETEST_SOURCE)")
endif()

include(GoogleTest)

# velmora_add_gtest(TARGET [PROPERTIES ...]): the tests of a GoogleTest program for ctest.
# Natively each test is its own ctest entry, TARGET.Suite.Name, so that ctest lists them, runs
# one alone (-R) and runs them in parallel (-j); they are listed when ctest runs, so that a
# build never runs test programs. A cross-built program runs under an emulator (Wine), where
# starting a process costs far more than most tests, so it stays one entry named TARGET.
function(velmora_add_gtest target)
  cmake_parse_arguments(ARG "" "" "PROPERTIES" ${ARGN})
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target})
    if(ARG_PROPERTIES)
      set_tests_properties(${target} PROPERTIES ${ARG_PROPERTIES})
    endif()
  else()
    set(properties)
    if(ARG_PROPERTIES)
      set(properties PROPERTIES ${ARG_PROPERTIES})
    endif()
    gtest_discover_tests(${target} TEST_PREFIX ${target}. DISCOVERY_MODE PRE_TEST
                         DISCOVERY_TIMEOUT 60 ${properties})
  endif()
endfunction()
