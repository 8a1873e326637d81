# velmora_library(NAME SOURCES ... [LIBS ...]): a room's static library.
function(velmora_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LIBS} PRIVATE velmora_warnings)
endfunction()

# velmora_test(NAME SOURCES ... [LIBS ...] [EXHAUSTS_DESCRIPTORS FILTER]): a GoogleTest binary
# whose cases ctest runs one by one. The cases the gtest filter FILTER names use up the
# process's descriptors on purpose; under the sanitizers they run without the vptr check.
function(velmora_test name)
  cmake_parse_arguments(A "" "EXHAUSTS_DESCRIPTORS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gmock_main velmora_warnings)
  set(env ENVIRONMENT "VELMORA_BIN=${CMAKE_BINARY_DIR}/bin")
  if(NOT A_EXHAUSTS_DESCRIPTORS)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${env} ${VELMORA_SANITIZER_TEST_PROPERTIES})
    return()
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_FILTER "-${A_EXHAUSTS_DESCRIPTORS}"
    PROPERTIES ${env} ${VELMORA_SANITIZER_TEST_PROPERTIES})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_FILTER "${A_EXHAUSTS_DESCRIPTORS}"
    PROPERTIES ${env} ${VELMORA_SANITIZER_EXHAUSTION_PROPERTIES})
endfunction()

# velmora_sanitized_tests(TEST ...): tests added with add_test get the sanitizers' runtime
# options that every velmora_test has.
function(velmora_sanitized_tests)
  if(VELMORA_SANITIZER_TEST_PROPERTIES)
    set_tests_properties(${ARGN} PROPERTIES ${VELMORA_SANITIZER_TEST_PROPERTIES})
  endif()
endfunction()

# velmora_bench(NAME SOURCES ... [LIBS ...]): built always, run only by scripts/bench.
function(velmora_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark velmora_warnings)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# velmora_fuzz(NAME SOURCE [LIBS ...]): a libFuzzer target; in the normal build it links a
# replay driver and ctest replays fuzz/corpus/NAME.
function(velmora_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS} velmora_warnings)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(VELMORA_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  else()
    target_link_libraries(${name} PRIVATE velmora_fuzz_replay)
    add_test(NAME fuzz_replay.${name}
      COMMAND ${name} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
    velmora_sanitized_tests(fuzz_replay.${name})
  endif()
endfunction()

# Adds every subfolder of the current folder that has a CMakeLists.txt.
function(velmora_add_subfolders)
  file(GLOB subdirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir ${subdirs})
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
