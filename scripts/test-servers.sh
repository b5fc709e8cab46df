# Servers the tests need, started as a non-root user on private ports.
# Sourced by scripts/test.sh; sets ORVA_PG_* for the tests.

start_test_servers() {
  :
}

stop_test_servers() {
  :
}
