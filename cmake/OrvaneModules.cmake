# Unity builds compile a target's sources a few at a time in one translation unit: the Qt,
# QCoro and JSON templates are then instantiated and optimised once per batch instead of once
# per file, which roughly halves a cold build. Sources must therefore not clash in their
# file-local names.
function(orvane_unity TARGET)
  if(ORVANE_UNITY_BUILD)
    set_target_properties(${TARGET} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                          UNITY_BUILD_BATCH_SIZE ${ORVANE_UNITY_BATCH})
    # GCC takes every source included into a batch for a header and would warn at each type
    # of a file's anonymous namespace that a class of the file uses (test fixtures, frames).
    target_compile_options(${TARGET} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  # Sources include their own moc output, so the target's moc unit is (nearly) empty; loading
  # the precompiled header into it cost seconds per target for nothing.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${TARGET}_autogen/mocs_compilation.cpp
    TARGET_DIRECTORY ${TARGET} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# orvane_module(NAME <target> [DEPS <targets...>])
#   A static library made of the .cpp/.h files of the calling directory (not its
#   sub-directories). Files ending in _win.cpp build on Windows only, _linux.cpp
#   everywhere else. Includes are rooted at src/.
function(orvane_module)
  cmake_parse_arguments(M "" "NAME" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
    ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_linux\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win\\.cpp$")
  endif()
  add_library(${M_NAME} STATIC ${sources})
  orvane_unity(${M_NAME})
  target_include_directories(${M_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${M_NAME} PUBLIC orvane_common ${M_DEPS})
  if(ORVANE_USE_PCH AND TARGET orvane_pch)
    target_precompile_headers(${M_NAME} REUSE_FROM orvane_pch)
  endif()
  set_property(GLOBAL APPEND PROPERTY ORVANE_MODULES ${M_NAME})
endfunction()

# A loadable library placed in the data folder the host loads from ("lib<name>.so" here,
# "<name>.dll" on Windows).
function(orvane_data_folder_library TARGET)
  set_target_properties(${TARGET} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/data
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/data
    PREFIX "lib" OUTPUT_NAME ${TARGET})
  if(WIN32)
    set_target_properties(${TARGET} PROPERTIES PREFIX "")
  endif()
endfunction()

# orvane_test(NAME <target> [DEPS <targets...>] [SOURCES <files...>])
#   One GoogleTest executable from the .cpp files of the calling directory, run by ctest
#   with the offscreen platform. Sanitizer builds, about three times slower, get three times
#   the time-out.
function(orvane_test)
  cmake_parse_arguments(T "" "NAME" "DEPS;SOURCES" ${ARGN})
  if(NOT T_SOURCES)
    file(GLOB T_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  orvane_unity(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE orvane_test_support ${T_DEPS})
  if(ORVANE_USE_PCH)
    target_precompile_headers(${T_NAME} REUSE_FROM orvane_test_support)
  endif()
  set(timeout 300)
  if(ORVANE_SANITIZE)
    set(timeout 900)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=*.debug=false;ORVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    TIMEOUT ${timeout})
endfunction()

# Settings and libraries every module shares; the precompiled header is built once here
# and reused by every module, so keep the flag set identical across modules.
add_library(orvane_common INTERFACE)
target_link_libraries(orvane_common INTERFACE
  Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::WebSockets Qt6::DBus Qt6::Concurrent
  QCoro6::Core QCoro6::Network QCoro6::WebSockets
  nlohmann_json::nlohmann_json)
target_compile_definitions(orvane_common INTERFACE
  ORVANE_VERSION_STRING="${ORVANE_VERSION_STRING}"
  ORVANE_API_BASE_URL="${ORVANE_API_BASE_URL}"
  ORVANE_WS_URL="${ORVANE_WS_URL}")

add_library(orvane_pch STATIC ${PROJECT_SOURCE_DIR}/src/core/pch/pch.cpp)
target_include_directories(orvane_pch PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(orvane_pch PUBLIC orvane_common)
if(ORVANE_USE_PCH)
  target_precompile_headers(orvane_pch PRIVATE ${PROJECT_SOURCE_DIR}/src/core/pch/pch.h)
endif()
