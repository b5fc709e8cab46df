# A scripted bespoke data class for the bespoke plug-in's tests.
add_library(test_bespoke_class SHARED ${CMAKE_CURRENT_LIST_DIR}/test_bespoke_class.cpp)
target_link_libraries(test_bespoke_class PRIVATE orva_automation)
orva_warnings(test_bespoke_class)
