# Start-up to the login screen's first frame against a bare Qt window; it runs the built host,
# so it is built after it.
orvane_bench(NAME bench_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup.cpp DEPS Qt6::Widgets)
target_compile_definitions(bench_startup PRIVATE
  ORVANE_HOST_EXE="$<TARGET_FILE:OrvaneIM>" ORVANE_APP_LIBRARY="$<TARGET_FILE:app>")
add_dependencies(bench_startup OrvaneIM app)
