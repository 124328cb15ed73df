# Small helpers every folder of the suite uses to declare its targets.

# streng(<target>): the suite's warning set.
function(streng ziel)
  target_compile_options(${ziel} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                         -Wcast-align -Wunused)
endfunction()

# Tests that run threads go into the ThreadSanitizer pass as well.
add_custom_target(nebenlaeufige_tests)

# neuer_test(<name> QUELLEN a.cpp ... [BIBLIOTHEKEN x y] [NEBENLAEUFIG] [ZEIT seconds])
# Builds one GoogleTest executable and registers its tests with CTest.
function(neuer_test name)
  cmake_parse_arguments(T "NEBENLAEUFIG" "ZEIT" "QUELLEN;BIBLIOTHEKEN" ${ARGN})
  add_executable(${name} ${T_QUELLEN})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_BIBLIOTHEKEN} GTest::gtest GTest::gmock GTest::gtest_main)
  streng(${name})
  if(NOT T_ZEIT)
    set(T_ZEIT 300)
  endif()
  # One label per test: the test discovery writes the properties out unquoted, so a list
  # of labels would be split apart (the second label and TIMEOUT were lost).
  set(etiketten alle)
  if(T_NEBENLAEUFIG)
    set(etiketten nebenlaeufig)
    add_dependencies(nebenlaeufige_tests ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS "${etiketten}" TIMEOUT ${T_ZEIT}
                       WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()
