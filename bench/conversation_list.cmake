orvane_bench(NAME bench_conversation_list SOURCES ${CMAKE_CURRENT_LIST_DIR}/conversation_list.cpp
  DEPS features_chat_presentation_shell app_composition)
