// The real databases the data tests run against: SQLite natively and through
// ODBC, PostgreSQL through ODBC (when the test servers run), Firebird's
// embedded engine.
#ifndef ORVA_DATA_BACKENDS_FOR_TESTS_H_
#define ORVA_DATA_BACKENDS_FOR_TESTS_H_

#include <memory>
#include <string>
#include <vector>

#include "data/connection.h"

namespace orva::data::testing {

enum class Backend { kSqliteNative, kSqliteOdbc, kPostgresOdbc, kFirebird };

std::string BackendName(Backend b);
std::vector<Backend> AllBackends();

// A fresh, empty database of a backend, removed when the object goes.
class TestDatabase {
 public:
  explicit TestDatabase(Backend b);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // Empty when the backend cannot run here; then SkipReason() says why.
  const std::string& ConnectionString() const { return connection_string_; }
  const std::string& SkipReason() const { return skip_reason_; }
  Backend backend() const { return backend_; }

  std::shared_ptr<Connection> Open() const;

 private:
  Backend backend_;
  std::string dir_;
  std::string pg_schema_;
  std::string connection_string_;
  std::string skip_reason_;
};

// A private temporary folder, removed with its contents.
std::string MakeTempDir();
void RemoveTree(const std::string& dir);

// The PostgreSQL ODBC connection string for a port of the test servers; empty
// without them.
std::string PostgresConnectionString(const std::string& port, const std::string& extra = {});

}  // namespace orva::data::testing

#endif  // ORVA_DATA_BACKENDS_FOR_TESTS_H_
