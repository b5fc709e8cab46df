# Tests of the MedicalRecord root and its classes.
orva_test(emis_record_test
          SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/record_root_test.cpp
          DEPS orva_emis_model)
