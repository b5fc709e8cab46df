# The MedicalRecord root and the record classes built on the engine.
list(APPEND ORVA_EMIS_MODEL_SOURCES
     ${CMAKE_CURRENT_SOURCE_DIR}/record_medication.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/record_investigations.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/record_places.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/record_staff.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/record_registration.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/record_message.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/record_consultations.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/record_root.cpp)
