# The Qt adapters of the Windows units are compiled here, against this build's Qt, so they
# stay buildable without a Qt for Windows; their Qt-free halves are built and tested by the
# project in windows/ under wine. Nothing links these objects.
file(GLOB_RECURSE ORVANE_WINDOWS_ADAPTERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*_win.cpp)
foreach(source IN LISTS ORVANE_WINDOWS_ADAPTERS)
  file(STRINGS ${source} uses_win32 REGEX "#include <windows.h>")
  if(uses_win32)
    list(REMOVE_ITEM ORVANE_WINDOWS_ADAPTERS ${source})
  endif()
endforeach()
add_library(orvane_windows_qt_adapters OBJECT ${ORVANE_WINDOWS_ADAPTERS})
target_include_directories(orvane_windows_qt_adapters PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(orvane_windows_qt_adapters PRIVATE orvane_common)
