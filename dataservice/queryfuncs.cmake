# Query functions: the per-request list and the function catalogue that fill
# calculated columns of a result.
orva_library(orva_queryfuncs
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/query_date_funcs.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/query_func_util.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/query_id_funcs.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/query_text_funcs.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/uQueryFunc.cpp
  DEPS orva_ciphers orva_common orva_data orva_platform)

orva_test(queryfuncs_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/queryfuncs_test.cpp
  DEPS orva_queryfuncs)
