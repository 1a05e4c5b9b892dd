orvane_bench(NAME bench_company_decode SOURCES ${CMAKE_CURRENT_LIST_DIR}/company_decode.cpp
  DEPS domain_company core_serialization)
