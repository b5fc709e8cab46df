# The extraction request lists of the data service.
orva_library(orva_requestlists
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/uSafeHostIFList.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/uSafeBespokeIFList.cpp
  DEPS orva_automation orva_common)

orva_test(requestlists_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/requestlists_test.cpp
  DEPS orva_requestlists)
if(TARGET requestlists_test)
  # The scripted plug-in server the tests start.
  add_dependencies(requestlists_test test_plugin_server)
endif()
