#include "data/backends_for_tests.h"

#include <dlfcn.h>
#include <ibase.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "data/command.h"

namespace orva::data::testing {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

// The embedded engine keeps its lock files in FIREBIRD_LOCK; a private folder
// per test process keeps runs apart, and goes when the process ends.
class FirebirdLockDir {
 public:
  FirebirdLockDir() : dir_(MakeTempDir()) { setenv("FIREBIRD_LOCK", dir_.c_str(), 1); }
  ~FirebirdLockDir() { RemoveTree(dir_); }

 private:
  std::string dir_;
};

// The embedded engine is a plug-in that the client loads and unloads as
// databases are attached and detached; the leak check of a sanitized build
// then walks the thread-local storage of an engine gone by then, and
// crashes. Kept for good once the client has loaded it: loaded by us before
// that, the client's plug-in loader refuses it ("Standard plugin entrypoint
// does not exist").
void KeepFirebirdEngineLoaded() {
  Dl_info client{};
  if (dladdr(reinterpret_cast<void*>(&isc_attach_database), &client) == 0 ||
      client.dli_fname == nullptr) {
    return;
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path root = fs::path(client.dli_fname).parent_path() / "firebird";
  for (const fs::directory_entry& version : fs::directory_iterator(root, ec)) {
    for (const fs::directory_entry& plugin :
         fs::directory_iterator(version.path() / "plugins", ec)) {
      if (plugin.path().filename().string().rfind("libEngine", 0) == 0) {
        dlopen(plugin.path().c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
      }
    }
  }
}

void PrepareFirebirdEnvironment() {
  static FirebirdLockDir lock_dir;
  // The engine's threads end before the exit-time leak check looks at them.
  static const bool shut_down_at_exit =
      (std::atexit([] { fb_shutdown(0, fb_shutrsn_app_stopped); }), true);
  (void)shut_down_at_exit;
}

std::string CreateFirebirdDatabase(const std::string& path) {
  PrepareFirebirdEnvironment();
  ISC_STATUS_ARRAY st;
  isc_db_handle db = 0;
  isc_tr_handle tr = 0;
  std::string sql = "CREATE DATABASE '" + path + "' USER 'SYSDBA' DEFAULT CHARACTER SET WIN1252";
  if (isc_dsql_execute_immediate(st, &db, &tr, 0, sql.c_str(), 3, nullptr)) {
    char buf[512];
    const ISC_STATUS* p = st;
    std::string message;
    while (fb_interpret(buf, sizeof buf, &p) > 0) message += std::string(buf) + " ";
    return message;
  }
  static const bool engine_kept = (KeepFirebirdEngineLoaded(), true);  // loaded by now
  (void)engine_kept;
  isc_detach_database(st, &db);
  return {};
}

std::atomic<int> counter{0};

}  // namespace

std::string BackendName(Backend b) {
  switch (b) {
    case Backend::kSqliteNative:
      return "SqliteNative";
    case Backend::kSqliteOdbc:
      return "SqliteOdbc";
    case Backend::kPostgresOdbc:
      return "PostgresOdbc";
    case Backend::kPostgresAnsiOdbc:
      return "PostgresAnsiOdbc";
    case Backend::kFirebird:
      return "FirebirdEmbedded";
  }
  return "?";
}

std::vector<Backend> AllBackends() {
  return {Backend::kSqliteNative, Backend::kSqliteOdbc, Backend::kPostgresOdbc,
          Backend::kPostgresAnsiOdbc, Backend::kFirebird};
}

std::string MakeTempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "orva-data-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

void RemoveTree(const std::string& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

bool OdbcDriverInstalled(const std::string& name) {
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return false;
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  bool found = false;
  SQLCHAR desc[256], attrs[2048];
  SQLSMALLINT desc_len = 0, attrs_len = 0;
  SQLUSMALLINT dir = SQL_FETCH_FIRST;
  while (!found && SQL_SUCCEEDED(SQLDrivers(env, dir, desc, sizeof desc, &desc_len, attrs,
                                            sizeof attrs, &attrs_len))) {
    dir = SQL_FETCH_NEXT;
    if (name != reinterpret_cast<char*>(desc)) continue;
    // The attributes are "Key=value" texts, each ended by a zero byte.
    for (const char* a = reinterpret_cast<char*>(attrs); *a != 0; a += std::strlen(a) + 1) {
      std::string kv(a);
      if (kv.rfind("Driver=", 0) != 0) continue;
      std::string lib = kv.substr(7);
      if (lib.find('/') == std::string::npos) lib = "/usr/lib/x86_64-linux-gnu/odbc/" + lib;
      found = std::filesystem::exists(lib);
    }
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return found;
}

std::string PostgresConnectionString(const std::string& port, const std::string& extra,
                                     const std::string& driver) {
  const std::string host = Env("ORVA_PG_HOST");
  if (host.empty() || port.empty()) return {};
  return "ADO?AuxDriver=MSDASQL;Driver=" + driver + ";Server=" + host + ";Port=" + port +
         ";Database=" + Env("ORVA_PG_DB") + ";UserID=" + Env("ORVA_PG_USER") +
         ";Password=" + Env("ORVA_PG_PASSWORD") + ";" + extra;
}

TestDatabase::TestDatabase(Backend b) : backend_(b) {
  switch (b) {
    case Backend::kSqliteNative:
      dir_ = MakeTempDir();
      connection_string_ = "DBX?Database=" + dir_ + "/test.db;";
      break;
    case Backend::kSqliteOdbc:
      if (!OdbcDriverInstalled("SQLite3")) {
        skip_reason_ = "ODBC driver \"SQLite3\" not installed";
        return;
      }
      dir_ = MakeTempDir();
      connection_string_ = "ADO?AuxDriver=MSDASQL;Driver=SQLite3;Database=" + dir_ + "/test.db;";
      break;
    case Backend::kPostgresOdbc:
    case Backend::kPostgresAnsiOdbc: {
      if (Env("ORVA_PG_HOST").empty()) {
        skip_reason_ = "PostgreSQL test server not running (ORVA_PG_HOST unset)";
        return;
      }
      const std::string driver =
          b == Backend::kPostgresOdbc ? "PostgreSQL Unicode" : "PostgreSQL ANSI";
      if (!OdbcDriverInstalled(driver)) {
        skip_reason_ = "ODBC driver \"" + driver + "\" not installed";
        return;
      }
      // Each test works in a schema of its own, so tests run side by side.
      pg_schema_ = "t" + std::to_string(getpid()) + "_" + std::to_string(counter++);
      std::string base = PostgresConnectionString(Env("ORVA_PG_PORT"), {}, driver);
      pg_base_ = base;
      {
        auto c = std::shared_ptr<Connection>(OpenConnection(base));
        Command(c, "CREATE SCHEMA " + pg_schema_).Execute();
      }
      connection_string_ = base + "ConnSettings=SET search_path TO " + pg_schema_ + ";";
      break;
    }
    case Backend::kFirebird: {
      dir_ = MakeTempDir();
      std::string path = dir_ + "/test.fdb";
      std::string error = CreateFirebirdDatabase(path);
      if (!error.empty()) {
        skip_reason_ = "Firebird embedded engine unavailable: " + error;
        return;
      }
      connection_string_ = "IBX?Database=" + path + ";UserID=SYSDBA;Password=;";
      break;
    }
  }
}

TestDatabase::~TestDatabase() {
  if (!pg_schema_.empty()) {
    try {
      auto c = std::shared_ptr<Connection>(OpenConnection(pg_base_));
      Command(c, "DROP SCHEMA " + pg_schema_ + " CASCADE").Execute();
    } catch (...) {
      // The cluster goes at the end of the run in any case.
    }
  }
  if (!dir_.empty()) RemoveTree(dir_);
}

std::shared_ptr<Connection> TestDatabase::Open() const {
  return std::shared_ptr<Connection>(OpenConnection(connection_string_));
}

}  // namespace orva::data::testing

// The Firebird client and the ICU it loads keep converters for the life of the
// process; they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfbclient.so\nleak:libicuuc.so\nleak:libEngine12.so\nleak:libicui18n.so\n";
}
