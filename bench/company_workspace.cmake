orvane_bench(NAME bench_company_workspace SOURCES ${CMAKE_CURRENT_LIST_DIR}/company_workspace.cpp
  DEPS features_company_presentation app_composition)
