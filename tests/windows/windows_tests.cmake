# Tests of the Windows build, run under wine (the tool chain's cross-compiling emulator).
# One program per area: every wine start costs about a second.
function(orvane_windows_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 ENVIRONMENT "WINEDEBUG=-all")
endfunction()

file(GLOB unit_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/units/*.cpp)
orvane_windows_test(orvane_windows_units_test ${unit_tests})
target_link_libraries(orvane_windows_units_test PRIVATE orvane_windows_units)
# The clipboard is one per wine session.
set_tests_properties(orvane_windows_units_test PROPERTIES RESOURCE_LOCK wine_clipboard)

# The Win32 host: its pieces directly, and the real OrvaneIM.exe with a stand-in
# application library.
add_library(orvane_stand_in_dependency SHARED ${CMAKE_CURRENT_LIST_DIR}/host/stand_in_dependency.cpp)
foreach(stand_in orvane_stand_in_app orvane_stand_in_app_importing)
  add_library(${stand_in} SHARED ${CMAKE_CURRENT_LIST_DIR}/host/stand_in_app.cpp)
  target_include_directories(${stand_in} PRIVATE ${ORVANE_ROOT}/src ${ORVANE_ROOT}/host/win32)
  target_compile_definitions(${stand_in} PRIVATE
    ORVANE_STAND_IN_DEPENDENCY="$<TARGET_FILE_NAME:orvane_stand_in_dependency>")
endforeach()
target_link_libraries(orvane_stand_in_app_importing PRIVATE orvane_stand_in_dependency)
target_compile_definitions(orvane_stand_in_app_importing PRIVATE ORVANE_STAND_IN_IMPORTS)
orvane_windows_test(orvane_windows_host_test
  ${CMAKE_CURRENT_LIST_DIR}/host/host_units_test_win.cpp ${CMAKE_CURRENT_LIST_DIR}/host/host_process_test_win.cpp)
target_link_libraries(orvane_windows_host_test PRIVATE win32_host_core)
target_compile_definitions(orvane_windows_host_test PRIVATE
  ORVANE_HOST_EXE="$<TARGET_FILE:OrvaneIM>" ORVANE_STAND_IN_DLL="$<TARGET_FILE:orvane_stand_in_app>"
  ORVANE_STAND_IN_IMPORTING_DLL="$<TARGET_FILE:orvane_stand_in_app_importing>"
  ORVANE_STAND_IN_DEPENDENCY_DLL="$<TARGET_FILE:orvane_stand_in_dependency>")
add_dependencies(orvane_windows_host_test OrvaneIM orvane_stand_in_app orvane_stand_in_app_importing
  orvane_stand_in_dependency)
# The host's instance objects and window class are one per wine session.
set_tests_properties(orvane_windows_host_test PROPERTIES RESOURCE_LOCK wine_host_instance)

# The upgrade relay's batch text, run by wine's cmd with a stub installer.
add_executable(orvane_stub_installer ${CMAKE_CURRENT_LIST_DIR}/relay/stub_installer.cpp)
target_link_options(orvane_stub_installer PRIVATE -municode)
orvane_windows_test(orvane_windows_relay_test ${CMAKE_CURRENT_LIST_DIR}/relay/relay_batch_test_win.cpp
  ${ORVANE_ROOT}/src/features/upgrade/data/relay_batch.cpp)
target_include_directories(orvane_windows_relay_test PRIVATE ${ORVANE_ROOT}/src)
target_compile_definitions(orvane_windows_relay_test PRIVATE ORVANE_STUB_INSTALLER="$<TARGET_FILE:orvane_stub_installer>")
add_dependencies(orvane_windows_relay_test orvane_stub_installer)
