# The data service: library, program OrvaDataService and its tests.
find_package(Threads REQUIRED)
find_package(pugixml REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORVA_CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(ORVA_SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)

# The HTTP road and the library description: no other layer needed.
orva_library(orva_dataservice_http
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/library_description.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/rodl_document.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/worker_pool.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/http_server.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/http_client_channel.cpp
  DEPS orva_platform pugixml::pugixml PkgConfig::ORVA_CURL Threads::Threads)

# The RPC interface of OrvaDataServerLib: types, invoker, dispatcher, client proxy.
orva_library(orva_dataservice_rpc
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/OrvaDataServerLib_Intf.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/OrvaDataServerLib_Invk.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/OrvaDataServerLib_Proxy.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/dataset_stream_reader.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/rpc_dispatcher.cpp
  DEPS orva_dataservice_http orva_wire)

# The data service: settings and pool, the operations, the service host.
orva_library(orva_dataservice
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/fServerDataModule.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/OrvaDataservice_Impl.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/uServiceModule.cpp
  DEPS orva_dataservice_rpc orva_data orva_queryfuncs orva_requestlists orva_ciphers orva_common
       PkgConfig::ORVA_SYSTEMD)

add_executable(OrvaDataService ${CMAKE_CURRENT_SOURCE_DIR}/OrvaDataService.cpp)
target_link_libraries(OrvaDataService PRIVATE orva_dataservice)
orva_warnings(OrvaDataService)

orva_test(dataservice_http_test
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/http_server_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/rodl_document_test.cpp
  DEPS orva_dataservice_http)

orva_test(dataservice_test
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/OrvaDataServerLib_Invk_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/service_e2e_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/service_host_test.cpp
  DEPS orva_dataservice)
if(TARGET dataservice_test)
  add_dependencies(dataservice_test OrvaDataService)
endif()

# Extraction requests end to end, against the scripted plug-in server.
orva_test(extraction_e2e_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/extraction_e2e_test.cpp
  DEPS orva_dataservice)
if(TARGET extraction_e2e_test)
  add_dependencies(extraction_e2e_test OrvaDataService test_plugin_server)
endif()
