orvane_bench(NAME bench_message_decode SOURCES ${CMAKE_CURRENT_LIST_DIR}/message_decode.cpp
             DEPS domain_chat core_serialization)
