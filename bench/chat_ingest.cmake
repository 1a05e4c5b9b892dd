orvane_bench(NAME bench_chat_ingest SOURCES ${CMAKE_CURRENT_LIST_DIR}/chat_ingest.cpp DEPS features_chat_data)
