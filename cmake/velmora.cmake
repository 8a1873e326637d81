# velmora_library(NAME SOURCES ... [LIBS ...]): a room's static library.
function(velmora_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LIBS} PRIVATE velmora_warnings)
endfunction()

# velmora_test(NAME SOURCES ... [LIBS ...] [EXHAUSTS_DESCRIPTORS FILTER] [WINDOWS_SKIP PATTERN ...]):
# a GoogleTest binary whose cases ctest runs one by one. The cases the gtest filter FILTER
# names use up the process's descriptors on purpose; under the sanitizers they run without
# the vptr check. WINDOWS_SKIP names the cases (gtest patterns) that the Windows build leaves
# out; the call site says why beside it.
function(velmora_test name)
  cmake_parse_arguments(A "" "EXHAUSTS_DESCRIPTORS" "SOURCES;LIBS;WINDOWS_SKIP" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gmock_main velmora_warnings)
  set(env ENVIRONMENT "VELMORA_BIN=${CMAKE_BINARY_DIR}/bin")
  set(skipped)
  set(prefix)
  if(WIN32)
    # One ctest runs both lanes; the prefix tells their cases apart in its summary.
    set(prefix TEST_PREFIX "win.")
    if(A_WINDOWS_SKIP)
      list(JOIN A_WINDOWS_SKIP ":" skipped)
    endif()
  endif()
  # Listing the cases of a Windows binary starts it under Wine, which takes longer.
  set(discover DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${prefix})
  if(NOT A_EXHAUSTS_DESCRIPTORS)
    set(filter)
    if(skipped)
      set(filter TEST_FILTER "-${skipped}")
    endif()
    gtest_discover_tests(${name} ${discover} ${filter} PROPERTIES ${env} ${VELMORA_SANITIZER_TEST_PROPERTIES})
    return()
  endif()
  set(negative "${A_EXHAUSTS_DESCRIPTORS}")
  if(skipped)
    string(APPEND negative ":${skipped}")
  endif()
  gtest_discover_tests(${name} ${discover} TEST_FILTER "-${negative}"
    PROPERTIES ${env} ${VELMORA_SANITIZER_TEST_PROPERTIES})
  set(positive "${A_EXHAUSTS_DESCRIPTORS}")
  if(skipped)
    string(APPEND positive "-${skipped}")
  endif()
  gtest_discover_tests(${name} ${discover} TEST_FILTER "${positive}"
    PROPERTIES ${env} ${VELMORA_SANITIZER_EXHAUSTION_PROPERTIES})
endfunction()

# velmora_desktop_test(NAME SOURCES ... [LIBS ...] [SKIP PATTERN ...]): Windows only. A
# GoogleTest binary run on Wine's virtual desktop (scripts/wine-desktop-run) as the one ctest
# test win.NAME, its cases one after another: they share the desktop, and the programs they
# start take the session's single-instance lock. SKIP names the cases (gtest patterns) left
# out; the call site says why beside it.
function(velmora_desktop_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;SKIP" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gmock_main velmora_warnings)
  set(filter)
  if(A_SKIP)
    list(JOIN A_SKIP ":" skipped)
    set(filter "--gtest_filter=-${skipped}")
  endif()
  add_test(NAME win.${name}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-desktop-run ${CMAKE_BINARY_DIR} $<TARGET_FILE:${name}> ${filter})
  # ctest runs one at a time, as the desktop's lock would anyway, without holding a slot.
  # The screenshots stay in the build folder for a person to look at.
  set_tests_properties(win.${name} PROPERTIES TIMEOUT 900 RESOURCE_LOCK wine_desktop
    ENVIRONMENT "VELMORA_BIN=${CMAKE_BINARY_DIR}/bin;VELMORA_SCREENSHOTS=${CMAKE_BINARY_DIR}/screenshots")
endfunction()

# velmora_sanitized_tests(TEST ...): tests added with add_test get the sanitizers' runtime
# options that every velmora_test has.
function(velmora_sanitized_tests)
  if(VELMORA_SANITIZER_TEST_PROPERTIES)
    set_tests_properties(${ARGN} PROPERTIES ${VELMORA_SANITIZER_TEST_PROPERTIES})
  endif()
endfunction()

# velmora_posix_only(REASON): ends the calling CMakeLists.txt in the Windows build, and says
# why in the configure output.
macro(velmora_posix_only reason)
  if(WIN32)
    message(STATUS "Windows build leaves out ${CMAKE_CURRENT_SOURCE_DIR}: ${reason}")
    return()
  endif()
endmacro()

# velmora_bench(NAME SOURCES ... [LIBS ...]): built always, run only by scripts/bench.
# Google Benchmark is packaged for the host only, so the Windows build has only the
# benchmarks that time with the clock themselves.
function(velmora_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS} velmora_warnings)
  if(NOT WIN32)
    target_link_libraries(${name} PRIVATE benchmark::benchmark)
  endif()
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

# velmora_windows_program(TARGET RC): on Windows, a GUI program (no console window) with the
# resources of RC (icons beside it) and the manifest both programs share; elsewhere nothing.
function(velmora_windows_program target rc)
  if(NOT WIN32)
    return()
  endif()
  get_filename_component(rc_dir ${rc} DIRECTORY)
  set(manifest_dir ${PROJECT_SOURCE_DIR}/cmake/windows)
  file(GLOB icons ${rc_dir}/*.ico)
  target_sources(${target} PRIVATE ${rc})
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
  # The resource texts are UTF-8.
  set_source_files_properties(${rc} PROPERTIES
    INCLUDE_DIRECTORIES "${rc_dir};${manifest_dir}"
    COMPILE_OPTIONS "--codepage=65001"
    OBJECT_DEPENDS "${manifest_dir}/program.manifest;${icons}")
endfunction()
