// Helpers of the EMIS plug-in's tests: settings pointed at a test database.
#ifndef ORVA_EMIS_PLUGIN_PLUGIN_FOR_TESTS_H_
#define ORVA_EMIS_PLUGIN_PLUGIN_FOR_TESTS_H_

#include <memory>
#include <string>
#include <string_view>

#include "data/backends_for_tests.h"
#include "data/connection.h"
#include "emis/plugin/EMISConfig.h"

namespace orva::emis::plugin::testing {

// Points the settings at a test database: Firebird by its own interface,
// every other backend through the ODBC interface's connection string.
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
