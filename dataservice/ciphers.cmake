# Identifier ciphers: the key digest, the triple-DES and Rijndael components
# and their Base64 text form.
find_package(PkgConfig REQUIRED)
if(NOT TARGET PkgConfig::BOTAN2)
  pkg_check_modules(BOTAN2 REQUIRED IMPORTED_TARGET botan-2)
endif()

orva_library(orva_ciphers
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/authority_key.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/lb_3des.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/lb_base64.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/lb_block_cipher.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/lb_key_digest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/lb_rijndael.cpp
  DEPS orva_platform PkgConfig::BOTAN2)

orva_test(ciphers_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ciphers_test.cpp
  DEPS orva_ciphers)

if(ORVA_FUZZ)
  include(${CMAKE_CURRENT_SOURCE_DIR}/fuzz.cmake)
endif()
