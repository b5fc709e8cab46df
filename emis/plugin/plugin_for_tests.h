// Helpers of the EMIS plug-in's tests: a settings folder of their own and the
// backends the plug-in writes to.
#ifndef ORVA_EMIS_PLUGIN_PLUGIN_FOR_TESTS_H_
#define ORVA_EMIS_PLUGIN_PLUGIN_FOR_TESTS_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/backends_for_tests.h"
#include "data/connection.h"
#include "emis/plugin/EMISConfig.h"

namespace orva::emis::plugin::testing {

// The backends the plug-in writes to: ODBC over SQLite and PostgreSQL, the
// latter through both its drivers (DBInterface::kADO), and embedded Firebird
// (DBInterface::kFirebird).
inline std::vector<data::testing::Backend> PluginBackends() {
  return {data::testing::Backend::kSqliteOdbc, data::testing::Backend::kPostgresOdbc,
          data::testing::Backend::kPostgresAnsiOdbc, data::testing::Backend::kFirebird};
}

// Points the settings at a test database.
inline void UseDatabase(const data::testing::TestDatabase& db, TEMISConfig& config) {
  if (db.backend() == data::testing::Backend::kFirebird) {
    config.Interface = DBInterface::kFirebird;
    config.InterBaseDatabaseName =
        data::ParseConnectionString(db.ConnectionString()).Get("Database");
  } else {
    config.Interface = DBInterface::kADO;
    config.ADOConnectionstring = db.ConnectionString();
  }
}

// The user and password of the test databases' Firebird login.
inline constexpr const char* kFirebirdUser = "SYSDBA";

}  // namespace orva::emis::plugin::testing

#endif  // ORVA_EMIS_PLUGIN_PLUGIN_FOR_TESTS_H_
