orvane_bench(NAME bench_rest_decode SOURCES ${CMAKE_CURRENT_LIST_DIR}/rest_decode.cpp DEPS core_serialization)
