# A scripted plug-in server for the request-list tests.
add_executable(test_plugin_server ${CMAKE_CURRENT_LIST_DIR}/test_plugin_server.cpp)
target_link_libraries(test_plugin_server PRIVATE orva_automation)
orva_warnings(test_plugin_server)
