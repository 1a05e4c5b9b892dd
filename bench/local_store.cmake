orvane_bench(NAME bench_local_store SOURCES ${CMAKE_CURRENT_LIST_DIR}/local_store.cpp DEPS data_local)
