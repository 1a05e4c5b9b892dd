orvane_bench(NAME bench_favorites SOURCES ${CMAKE_CURRENT_LIST_DIR}/favorites.cpp
  DEPS features_favorites_presentation app_composition)
