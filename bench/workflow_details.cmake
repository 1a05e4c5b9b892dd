orvane_bench(NAME bench_workflow_details SOURCES ${CMAKE_CURRENT_LIST_DIR}/workflow_details.cpp
  DEPS features_workflow_data devserver_lib)
