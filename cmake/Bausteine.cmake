# Small helpers every folder of the suite uses to declare its targets.

# streng(<target>): the suite's warning set; with WARNUNGEN_SIND_FEHLER (the test command
# sets it) a warning fails the build.
option(WARNUNGEN_SIND_FEHLER "treat the suite's warnings as errors" OFF)
function(streng ziel)
  target_compile_options(${ziel} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                         -Wcast-align -Wunused)
  if(WARNUNGEN_SIND_FEHLER)
    target_compile_options(${ziel} PRIVATE -Werror)
  endif()
endfunction()

option(MIT_FUZZ "build the libFuzzer targets (clang only)" OFF)
if(MIT_FUZZ)
  add_compile_options(-Wno-builtin-macro-redefined -U__cpp_concepts -D__cpp_concepts=202002L)
  # clang's precompiled headers keep the feature macro of the compiler, not the one stated
  # here; the fuzz build is small enough without them.
  set(CMAKE_DISABLE_PRECOMPILE_HEADERS ON)
endif()

# The libraries and programs share one precompiled header with the standard library, JSON
# and fmt: most of a file's build time went into parsing them. Built with -pthread, like every
# file that uses it, so that the header and the files see the same macros.
add_library(bibkopf STATIC ${PROJECT_SOURCE_DIR}/cmake/bibkopf.cpp)
target_link_libraries(bibkopf PUBLIC nlohmann_json::nlohmann_json fmt::fmt)
target_compile_options(bibkopf PUBLIC -pthread)
target_link_options(bibkopf PUBLIC -pthread)
target_precompile_headers(bibkopf PRIVATE ${PROJECT_SOURCE_DIR}/cmake/bibkopf.h)
streng(bibkopf)

# bibkopf_nutzen(<target>...): the targets take the libraries' precompiled header.
function(bibkopf_nutzen)
  foreach(ziel ${ARGN})
    target_link_libraries(${ziel} PRIVATE bibkopf)
    target_precompile_headers(${ziel} REUSE_FROM bibkopf)
  endforeach()
endfunction()

# Tests that run threads go into the ThreadSanitizer pass as well.
add_custom_target(nebenlaeufige_tests)

# The test drivers are compiled with light optimisation in every build (the code under test
# keeps the build's own), and share one precompiled header with what nearly every test reads:
# parsing GoogleTest, JSON and fmt once instead of in each file halves the build of the tests.
set(TEST_OPTIMIERUNG -Og)
if(SANITIZE MATCHES "undefined")
  # UndefinedBehaviorSanitizer checks the code under test; in the test drivers its checks on
  # every GoogleTest macro triple their build time and find nothing of the suite's.
  list(APPEND TEST_OPTIMIERUNG -fno-sanitize=undefined)
endif()
add_library(testkopf STATIC ${PROJECT_SOURCE_DIR}/cmake/testkopf.cpp)
target_link_libraries(testkopf PUBLIC GTest::gtest GTest::gmock nlohmann_json::nlohmann_json fmt::fmt)
# Every test is built with -pthread (some libraries under test ask for it, and the header
# must be compiled with the same macros as the files that use it).
target_compile_options(testkopf PUBLIC -pthread)
target_link_options(testkopf PUBLIC -pthread)
target_precompile_headers(testkopf PRIVATE ${PROJECT_SOURCE_DIR}/cmake/testkopf.h)
streng(testkopf)
target_compile_options(testkopf PRIVATE ${TEST_OPTIMIERUNG})

# testkopf_nutzen(<target>): a test executable takes the tests' optimisation, their
# precompiled header and the libraries the header comes from.
function(testkopf_nutzen ziel)
  target_link_libraries(${ziel} PRIVATE testkopf)
  target_compile_options(${ziel} PRIVATE ${TEST_OPTIMIERUNG})
  target_precompile_headers(${ziel} REUSE_FROM testkopf)
endfunction()

# A library whose code runs threads of its own (a store with its index thread, a server)
# carries the target property NEBENLAEUFIG; every test that links it, directly or through
# other libraries, runs in the ThreadSanitizer pass as well.
define_property(TARGET PROPERTY NEBENLAEUFIG
  BRIEF_DOCS "the library runs threads of its own"
  FULL_DOCS "Tests that link a library with this property run under ThreadSanitizer too.")

# nebenlaeufig_verlinkt(<result> <library>...): TRUE when one of the libraries, or one they
# link, carries NEBENLAEUFIG.
function(nebenlaeufig_verlinkt ergebnis)
  set(offen ${ARGN})
  set(gesehen "")
  while(offen)
    list(POP_FRONT offen ziel)
    # A private dependency of a static library appears as $<LINK_ONLY:name>.
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" ziel "${ziel}")
    if(NOT TARGET "${ziel}" OR "${ziel}" IN_LIST gesehen)
      continue()
    endif()
    list(APPEND gesehen "${ziel}")
    get_target_property(markiert "${ziel}" NEBENLAEUFIG)
    if(markiert)
      set(${ergebnis} TRUE PARENT_SCOPE)
      return()
    endif()
    foreach(eigenschaft INTERFACE_LINK_LIBRARIES LINK_LIBRARIES)
      get_target_property(weitere "${ziel}" ${eigenschaft})
      if(weitere)
        list(APPEND offen ${weitere})
      endif()
    endforeach()
  endwhile()
  set(${ergebnis} FALSE PARENT_SCOPE)
endfunction()

# neuer_test(<name> QUELLEN a.cpp ... [BIBLIOTHEKEN x y] [NEBENLAEUFIG] [ZEIT seconds])
# Builds one GoogleTest executable, linked with the shared test support (testhilfe/), and
# registers its tests with CTest. NEBENLAEUFIG puts a
# test that runs threads of its own into the ThreadSanitizer pass; a test that links a
# library marked NEBENLAEUFIG goes there without it.
function(neuer_test name)
  cmake_parse_arguments(T "NEBENLAEUFIG" "ZEIT" "QUELLEN;BIBLIOTHEKEN" ${ARGN})
  if(NOT T_NEBENLAEUFIG)
    nebenlaeufig_verlinkt(T_NEBENLAEUFIG ${T_BIBLIOTHEKEN})
  endif()
  add_executable(${name} ${T_QUELLEN})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_BIBLIOTHEKEN} testhilfe GTest::gtest_main)
  streng(${name})
  testkopf_nutzen(${name})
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

# Fuzz targets (libFuzzer) are built only in a clang build with MIT_FUZZ=ON; scripts/test runs
# each of them for a bounded time. clang's own feature macro for concepts lags behind what it
# implements, and libstdc++ hides std::expected behind it, so the fuzz build states it (set up
# at the top of this file).
add_custom_target(fuzzziele)

# neues_fuzzziel(<name> QUELLEN a.cpp ... [BIBLIOTHEKEN x y])
# The seed inputs lie in korpus/<name>/ beside the first source file; the file
# <name>.saat beside the binary names that folder for scripts/test.
function(neues_fuzzziel name)
  if(NOT MIT_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "QUELLEN;BIBLIOTHEKEN" ${ARGN})
  list(GET F_QUELLEN 0 erste)
  get_filename_component(ort ${CMAKE_CURRENT_SOURCE_DIR}/${erste} DIRECTORY)
  set(saat ${ort}/korpus/${name})
  if(NOT IS_DIRECTORY ${saat})
    message(FATAL_ERROR "Dem Fuzz-Ziel ${name} fehlen seine Starteingaben in ${saat}.")
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${name}.saat "${saat}\n")
  add_executable(${name} ${F_QUELLEN})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_BIBLIOTHEKEN})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzziele ${name})
endfunction()
