orvane_bench(NAME bench_paged_list_memory SOURCES ${CMAKE_CURRENT_LIST_DIR}/paged_list_memory.cpp
  DEPS features_favorites_data)
