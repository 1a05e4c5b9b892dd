orvane_bench(NAME bench_company_departments SOURCES ${CMAKE_CURRENT_LIST_DIR}/company_departments.cpp
  DEPS features_company_presentation app_composition)
