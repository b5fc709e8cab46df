find_package(ZLIB REQUIRED)
orva_bench(wire_bench SOURCES wire_bench.cpp DEPS orva_wire ZLIB::ZLIB)
