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

orva_test(dataservice_http_test
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/http_server_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/rodl_document_test.cpp
  DEPS orva_dataservice_http)
