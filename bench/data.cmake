orva_bench(orva_bench_data SOURCES data_bench.cpp DEPS orva_data sqlite3)
