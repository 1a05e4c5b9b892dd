# The Qt side of the Windows code (the adapters of the Windows units, and the application
# library's binding to the Win32 host's window) is compiled here, against this build's Qt,
# so it stays buildable without a Qt for Windows; the Qt-free halves are built and tested by
# the project in windows/ under wine. Nothing links these objects.
include(${CMAKE_CURRENT_LIST_DIR}/WindowsSources.cmake)
orvane_windows_sources(${PROJECT_SOURCE_DIR} unused_win32_units ORVANE_WINDOWS_ADAPTERS)
add_library(orvane_windows_qt_adapters OBJECT ${ORVANE_WINDOWS_ADAPTERS})
target_include_directories(orvane_windows_qt_adapters PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(orvane_windows_qt_adapters PRIVATE orvane_common)
