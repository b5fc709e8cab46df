// Helpers of the EMIS plug-in's tests: a settings folder of their own and a
// connection that records the statements run through it.
#ifndef ORVA_EMIS_PLUGIN_PLUGIN_FOR_TESTS_H_
#define ORVA_EMIS_PLUGIN_PLUGIN_FOR_TESTS_H_

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "data/backends_for_tests.h"
#include "data/connection.h"
#include "data/connection_string.h"
#include "data/driver.h"
#include "emis/plugin/EMISConfig.h"

namespace orva::emis::plugin::testing {

// Passes every call to a real connection and keeps the text of every
// statement prepared on it.
class RecordingConnection : public data::Connection {
 public:
  explicit RecordingConnection(std::shared_ptr<data::Connection> inner)
      : data::Connection(inner->ConnectionString(), inner->Spec()), inner_(std::move(inner)) {}

  std::vector<std::string> Statements() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return statements_;
  }

  std::string DbmsName() const override { return inner_->DbmsName(); }
  void Close() override { inner_->Close(); }
  void BeginTransaction() override { inner_->BeginTransaction(); }
  void CommitTransaction() override { inner_->CommitTransaction(); }
  void RollbackTransaction() override { inner_->RollbackTransaction(); }
  bool InTransaction() const override { return inner_->InTransaction(); }
  std::vector<std::string> GetTableNames() override { return inner_->GetTableNames(); }
  std::vector<std::string> GetViewNames() override { return inner_->GetViewNames(); }
  std::vector<std::string> GetStoredProcNames() override { return inner_->GetStoredProcNames(); }
  std::vector<data::FieldDef> GetTableFields(std::string_view table) override {
    return inner_->GetTableFields(table);
  }
  std::unique_ptr<data::Statement> Prepare(const data::ParsedSql& sql) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      statements_.push_back(sql.sql);
    }
    return inner_->Prepare(sql);
  }

 private:
  std::shared_ptr<data::Connection> inner_;
  mutable std::mutex mutex_;
  std::vector<std::string> statements_;
};

// The backends the plug-in writes to: ODBC over SQLite and PostgreSQL
// (Interface 2) and embedded Firebird (Interface 1).
inline std::vector<data::testing::Backend> PluginBackends() {
  return {data::testing::Backend::kSqliteOdbc, data::testing::Backend::kPostgresOdbc,
          data::testing::Backend::kFirebird};
}

// Points the settings at a test database.
inline void UseDatabase(const data::testing::TestDatabase& db, TEMISConfig& config) {
  if (db.backend() == data::testing::Backend::kFirebird) {
    config.Interface = 1;
    config.InterBaseDatabaseName =
        data::ParseConnectionString(db.ConnectionString()).Get("Database");
  } else {
    config.Interface = 2;
    config.ADOConnectionstring = db.ConnectionString();
  }
}

// The user and password of the test databases' Firebird login.
inline constexpr const char* kFirebirdUser = "SYSDBA";

}  // namespace orva::emis::plugin::testing

#endif  // ORVA_EMIS_PLUGIN_PLUGIN_FOR_TESTS_H_
