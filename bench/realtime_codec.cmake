orvane_bench(NAME bench_realtime_codec SOURCES ${CMAKE_CURRENT_LIST_DIR}/realtime_codec.cpp
             DEPS core_protocol OpenSSL::Crypto ZLIB::ZLIB)
