orvane_bench(NAME bench_app_chat SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_chat.cpp
  DEPS features_apps_presentation features_account_presentation app_composition)
