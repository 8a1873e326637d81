# The launcher core (start-up, folders, log, command line, hand-off, migration) and the
# executable that links every room.
velmora_library(velmora_core
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/compat_url.cpp ${CMAKE_CURRENT_SOURCE_DIR}/handle.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/handoff.cpp ${CMAKE_CURRENT_SOURCE_DIR}/log_file.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/migrate.cpp ${CMAKE_CURRENT_SOURCE_DIR}/request.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/start.cpp ${CMAKE_CURRENT_SOURCE_DIR}/step.cpp
  LIBS velmora_media velmora_apps velmora_update velmora_nearby velmora_radar velmora_lx velmora_bt velmora_services velmora_brand velmora_config velmora_tray velmora_browser velmora_platform)

add_executable(velmora-launcher ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
if(WIN32)
  target_link_options(velmora-launcher PRIVATE -municode)  # wmain: the arguments in UTF-16
endif()
target_link_libraries(velmora-launcher PRIVATE velmora_core velmora_warnings)
velmora_windows_program(velmora-launcher ${CMAKE_CURRENT_SOURCE_DIR}/resources/velmora-launcher.rc)

velmora_test(core_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/compat_url_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/handle_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/handoff_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/log_file_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/migrate_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/request_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/step_test.cpp
  LIBS velmora_core velmora_platform_sim velmora_test_support
  # A named pipe in the file system, which Windows has not; and the rewrite of legacy paths,
  # which on Windows matches the fixed folders of the user's profile, not a test folder.
  WINDOWS_SKIP MoveTree.CopyAcrossVolumesDeletesSourceOnlyWhenComplete
               MigrateLegacy.MovesDataRewritesProfilesAndMergesKeepingNewer)
