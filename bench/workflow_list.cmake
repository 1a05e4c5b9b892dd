orvane_bench(NAME bench_workflow_list SOURCES ${CMAKE_CURRENT_LIST_DIR}/workflow_list.cpp
  DEPS features_workflow_presentation app_composition)
