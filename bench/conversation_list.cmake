orvane_bench(NAME bench_conversation_list SOURCES ${CMAKE_CURRENT_LIST_DIR}/conversation_list.cpp
  DEPS shell app_composition)
