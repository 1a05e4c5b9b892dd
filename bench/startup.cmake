# Start-up to the login screen's first frame against a bare Qt window; it runs the built host,
# so it is built after it.
orvane_bench(NAME bench_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup.cpp DEPS Qt6::Widgets)
target_compile_definitions(bench_startup PRIVATE
  ORVANE_HOST_EXE="$<TARGET_FILE:OrvaneIM>" ORVANE_APP_LIBRARY="$<TARGET_FILE:app>"
  ORVANE_ICON_FONT="${PROJECT_SOURCE_DIR}/third_party/npm/node_modules/lucide-static/font/lucide.ttf")
add_dependencies(bench_startup OrvaneIM app)
