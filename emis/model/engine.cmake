# The engine, the EnquiryDocument and the MedicalRecord classes in one library.
# The remaining MedicalRecord classes append their sources to
# ORVA_EMIS_MODEL_SOURCES in medicalrecord_sources.cmake.
set(ORVA_EMIS_MODEL_SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/emisXMLParser.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/binding.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/record_identity.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/record_codes.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/record_problems.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/record_items.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/record_entries.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/record_test_requests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/enquiry_document.cpp)
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/medicalrecord_sources.cmake)
  include(${CMAKE_CURRENT_SOURCE_DIR}/medicalrecord_sources.cmake)
endif()
orva_library(orva_emis_model SOURCES ${ORVA_EMIS_MODEL_SOURCES} DEPS orva_platform)

orva_test(emis_model_test
          SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/emisXMLParser_test.cpp
                  ${CMAKE_CURRENT_SOURCE_DIR}/binding_test.cpp
                  ${CMAKE_CURRENT_SOURCE_DIR}/enquiry_document_test.cpp
                  ${CMAKE_CURRENT_SOURCE_DIR}/record_classes_test.cpp
          DEPS orva_emis_model)
