find_package(EXPAT REQUIRED)
add_executable(bespoke_bench ${CMAKE_CURRENT_LIST_DIR}/bespoke_bench.cpp)
target_link_libraries(bespoke_bench PRIVATE orva_bespoke orva_data EXPAT::EXPAT benchmark::benchmark)
orva_warnings(bespoke_bench)
