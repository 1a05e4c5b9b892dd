orvane_bench(NAME bench_message_timeline SOURCES ${CMAKE_CURRENT_LIST_DIR}/message_timeline.cpp
  DEPS features_chat_presentation_timeline)
