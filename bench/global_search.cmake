orvane_bench(NAME bench_global_search SOURCES ${CMAKE_CURRENT_LIST_DIR}/global_search.cpp
  DEPS features_search_presentation app_composition)
