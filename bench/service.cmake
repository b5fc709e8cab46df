# The data service end to end: GetDataAndSchema throughput against a direct
# SQLite read, and CheckConnection round trips with 1, 8 and 64 clients.
if(TARGET orva_dataservice)
  orva_bench(orva_bench_service SOURCES ${CMAKE_CURRENT_LIST_DIR}/service_bench.cpp
             DEPS orva_dataservice)
endif()
