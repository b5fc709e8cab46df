// The "ADO" driver: OLE DB providers mapped onto ODBC drivers through unixODBC.
// SQLOLEDB, SQLOLEDB.1 and SQLNCLI go to the FreeTDS driver; MSDASQL hands
// its pairs to ODBC as the connection string.
#include <dlfcn.h>
#include <link.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "data/connection.h"
#include "data/data_error.h"
#include "data/driver.h"
#include "data/drivers.h"
#include "data/odbc_connect.h"
#include "data/odbc_values.h"
#include "data/type_map.h"
#include "data/value_text.h"
#include "platform/text/ansi.h"
#include "platform/vocabulary/field_type.h"
#include "platform/vocabulary/numconv.h"

namespace orva::data {

namespace {

SQLHENV Environment() {
  static SQLHENV env = [] {
    PrepareSqlite();  // before a driver can load that uses it
    SQLHENV h = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h))) {
      throw EDatabaseError("Cannot allocate the ODBC environment");
    }
    SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    return h;
  }();
  return env;
}

// Whether the loaded driver library whose file name ends in file_name
// exports the wide (UTF-16) calls; true when it cannot be told.
bool DriverHasWideCalls(const std::string& file_name) {
  struct Search {
    std::string name;
    std::string path;
  } search{file_name, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        // Drivers report their file name, some without its "lib" prefix.
        const std::string path = info->dlpi_name ? info->dlpi_name : "";
        if (!s->name.empty() && path.size() > s->name.size() &&
            path.compare(path.size() - s->name.size(), s->name.size(), s->name) == 0) {
          s->path = path;
          return 1;
        }
        return 0;
      },
      &search);
  if (search.path.empty()) return true;
  void* lib = dlopen(search.path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (lib == nullptr) return true;
  const bool wide = dlsym(lib, "SQLExecDirectW") != nullptr;
  dlclose(lib);
  return wide;
}

// Connects and disconnects of the drivers that need it are entered by one
// thread at a time (see PrepareConnects), each kind under a lock of its own;
// other drivers connect and disconnect side by side, so that a server slow
// to answer holds up only its own.
std::unique_lock<std::mutex> EnterAlone(ConnectEntry entry) {
  // Never destroyed: closes run at exit.
  static std::mutex* sqlite = new std::mutex;
  static std::mutex* locale = new std::mutex;
  switch (entry) {
    case ConnectEntry::kConnectAndDisconnectAlone:
      return std::unique_lock<std::mutex>(*sqlite);
    case ConnectEntry::kConnectAlone:
      return std::unique_lock<std::mutex>(*locale);
    case ConnectEntry::kSideBySide:
      break;
  }
  return std::unique_lock<std::mutex>();
}

class OdbcConnection;
class OdbcStatement;

class OdbcCursor : public Cursor {
 public:
  OdbcCursor(OdbcStatement* owner, std::vector<FieldDef> columns);
  ~OdbcCursor() override;
  // Reads the rest into memory and frees the connection for other statements.
  void Detach();
  // The connection closed under the cursor: it has no more rows, and its
  // statement forgets it.
  void Orphan();
  // Binds what columns the driver lets us fetch in blocks of rows.
  void Bind();

 protected:
  bool FetchRow(std::vector<Variant>& row) override;
  // A row of the block in hand, none left to ask for, or a database without
  // a server to ask (SQLite).
  bool DriverHasRow() const override;

 private:
  friend class OdbcStatement;
  [[noreturn]] void Fail(SQLHSTMT st);
  [[noreturn]] void FailWith(const EDatabaseError& e);

  OdbcStatement* owner_;
  std::vector<TFieldType> types_;
  std::vector<BoundColumn> bound_;  // one per column; empty when nothing is bound
  SQLULEN block_rows_ = 1;
  SQLULEN fetched_ = 0;  // rows of the current block
  SQLULEN next_ = 0;     // next row of it to hand out
  std::vector<SQLUSMALLINT> status_;
};

class OdbcConnection : public Connection {
 public:
  OdbcConnection(std::string text, ConnectionSpec spec)
      : Connection(std::move(text), std::move(spec)) {
    OdbcTarget target = OdbcTargetFor(Spec());
    // The SQLite driver would create a missing database under the umask.
    if (platform::AsciiContainsText(Spec().Get("Driver"), "sqlite"))
      CreateSqliteFileIfMissing(Spec().Get("Database"));
    sql_server_ = target.sql_server;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, Environment(), &dbc_))) {
      throw EDatabaseError("Cannot allocate an ODBC connection");
    }
    SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(target.login_timeout)), 0);
    std::u16string in = platform::AnsiToWide(target.connection_string);
    SQLWCHAR out[1024];
    SQLSMALLINT out_len = 0;
    entry_ = target.entry;
    std::unique_lock<std::mutex> entered = EnterAlone(entry_);
    SQLRETURN rc = SQLDriverConnectW(dbc_, nullptr, const_cast<SQLWCHAR*>(W(in)), SQL_NTS, out,
                                     sizeof out / sizeof out[0], &out_len, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
      EDatabaseError e = Diagnostics(SQL_HANDLE_DBC, dbc_, "Cannot connect");
      SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
      dbc_ = SQL_NULL_HDBC;
      throw e;
    }
    connected_ = true;
    open_ = true;
    // The SQLite driver's information calls write a buffer of its own that
    // every connection shares: it stays entered alone for them.
    if (entry_ != ConnectEntry::kConnectAndDisconnectAlone && entered.owns_lock()) entered.unlock();
    ProbeDriver();
  }
  // A cancel still running on another thread uses the connection: it is
  // waited for.
  ~OdbcConnection() override {
    Close();
    std::unique_lock<std::mutex> lock(running_mutex_);
    cancels_ended_.wait(lock, [&] { return cancelling_.empty() && !close_left_to_cancel_; });
  }

  std::string DbmsName() const override { return dbms_name_; }

  // The connection's handles are freed here, once: its statements', then
  // its own. While a cancel still runs on one of its statements (it may wait
  // as long as its server does), the last cancel to end frees them instead.
  void Close() override {
    if (active_ != nullptr) {
      active_->Orphan();
      active_ = nullptr;
    }
    open_ = false;
    {
      std::lock_guard<std::mutex> lock(running_mutex_);
      if (close_left_to_cancel_) return;  // a cancel lets them go
      rollback_at_close_ = rollback_at_close_ || (connected_ && in_transaction_);
      in_transaction_ = false;
      if (!cancelling_.empty()) {
        close_left_to_cancel_ = true;
        return;
      }
    }
    LetGo();
  }

  void DriverBegin() override {
    FreeForNext(nullptr);
    if (sqlite_) {
      // The driver begins its own deferred: begun by statement instead, so
      // that it takes the write lock at once (see the native driver's). The
      // wait for it is the driver's busy time-out (its Timeout setting).
      Run("BEGIN IMMEDIATE");
      in_transaction_ = true;
      return;
    }
    CheckDbc(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                               reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0));
    in_transaction_ = true;
  }
  void DriverCommit() override { End(SQL_COMMIT); }
  void DriverRollback() override { End(SQL_ROLLBACK); }
  bool InTransaction() const override { return in_transaction_; }

  // On another thread. The lock is not held while the driver cancels, which
  // may wait as long as the server does: the statement's thread goes on
  // meanwhile, and a handle it frees is freed once the cancel is done.
  void DriverCancel() override {
    SQLHSTMT st = SQL_NULL_HSTMT;
    {
      std::lock_guard<std::mutex> lock(running_mutex_);
      if (running_ == SQL_NULL_HSTMT) return;
      st = running_;
      ++cancelling_[st];
    }
    SQLCancel(st);
    std::unique_lock<std::mutex> lock(running_mutex_);
    auto it = cancelling_.find(st);
    if (--it->second > 0) return;
    cancelling_.erase(it);
    auto freed = std::find(freed_while_cancelling_.begin(), freed_while_cancelling_.end(), st);
    if (freed != freed_while_cancelling_.end()) {
      freed_while_cancelling_.erase(freed);
      SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
    if (cancelling_.empty() && close_left_to_cancel_) {
      lock.unlock();
      LetGo();
      lock.lock();
      close_left_to_cancel_ = false;
    }
    if (cancelling_.empty()) cancels_ended_.notify_all();
  }
  // Marks the statement handle whose call may block, so that Cancel can end it.
  void SetRunning(SQLHSTMT st) {
    std::lock_guard<std::mutex> lock(running_mutex_);
    running_ = st;
  }
  // Frees a statement handle, or leaves it to the cancel still using it;
  // nothing for one the connection's close has freed already.
  void FreeStatement(SQLHSTMT st) {
    {
      std::lock_guard<std::mutex> lock(running_mutex_);
      if (handles_.erase(st) == 0) return;
      if (cancelling_.count(st) > 0) {
        freed_while_cancelling_.push_back(st);
        return;
      }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
  }
  // Whether st is still a handle of this connection: a statement whose
  // handle the close freed allocates a new one.
  bool HandleLive(SQLHSTMT st) {
    std::lock_guard<std::mutex> lock(running_mutex_);
    return handles_.count(st) > 0;
  }
  // At the close: every statement handle still allocated is freed, but one
  // a cancel still uses, which the disconnect frees.
  void FreeStatements() {
    std::set<SQLHSTMT> handles;
    {
      std::lock_guard<std::mutex> lock(running_mutex_);
      handles.swap(handles_);
      for (SQLHSTMT st : freed_while_cancelling_) handles.erase(st);
      for (const auto& [st, count] : cancelling_) handles.erase(st);
      freed_while_cancelling_.clear();
    }
    for (SQLHSTMT st : handles) SQLFreeHandle(SQL_HANDLE_STMT, st);
  }

  // A statement that needs no table, in the database's own dialect; none
  // for SQLite, which has no link to lose.
  void DriverPing() override {
    if (sqlite_) return;
    FreeForNext(nullptr);
    std::optional<EDatabaseError> e = RoundTrip();
    if (!e) return;
    if (e->connection_lost()) RaiseLinkLost(*e);
    throw *e;
  }

  std::vector<std::string> GetTableNames() override { return Tables(u"TABLE"); }
  std::vector<std::string> GetViewNames() override { return Tables(u"VIEW"); }
  std::vector<std::string> GetStoredProcNames() override;
  std::vector<FieldDef> GetTableFields(std::string_view table) override;

  std::unique_ptr<Statement> Prepare(const ParsedSql& sql) override;

  // Before a statement runs: a cursor still reading on another statement is
  // read to its end into memory, as most drivers allow one active result.
  void FreeForNext(OdbcCursor* keep) {
    CheckOpen();
    if (active_ != nullptr && active_ != keep) active_->Detach();
  }
  void SetActive(OdbcCursor* c) { active_ = c; }
  void ClearActive(OdbcCursor* c) {
    if (active_ == c) active_ = nullptr;
  }

  // A new statement handle, freed only through FreeStatement (or at the
  // close). Raises the driver's error when none can be had.
  SQLHSTMT NewHandle() {
    SQLHSTMT st = SQL_NULL_HSTMT;
    CheckDbc(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st));
    Record(st);
    return st;
  }
  // The same, SQL_NULL_HSTMT when none can be had.
  SQLHSTMT TryNewHandle() {
    SQLHSTMT st = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st))) return SQL_NULL_HSTMT;
    Record(st);
    return st;
  }

  // A statement handle for one use within a call (a catalogue list, a
  // ping, the driver's probe), freed through the connection as it goes.
  class OwnedHandle {
   public:
    OwnedHandle(OdbcConnection& c, SQLHSTMT st) : c_(c), st_(st) {}
    ~OwnedHandle() {
      if (st_ != SQL_NULL_HSTMT) c_.FreeStatement(st_);
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    SQLHSTMT get() const { return st_; }

   private:
    OdbcConnection& c_;
    SQLHSTMT st_;
  };

  // Raises the statement's diagnostics; a lost link marks the connection.
  [[noreturn]] void Raise(SQLHSTMT st) {
    Fail(Diagnostics(SQL_HANDLE_STMT, st, "The statement failed"));
  }
  // Raises e; a lost link marks the connection. The driver manager's own
  // "Function sequence error" means the statement is no longer where its
  // last call left it: a cancel ended it after that call had returned. On a
  // link lost meanwhile it is raised as the lost link it is, naming the
  // data name, as the server's own lost-link errors are.
  [[noreturn]] void Fail(const EDatabaseError& e) {
    if (e.sqlstate() == "HY010" && (!Healthy() || LinkGone())) {
      MarkBroken();
      const std::string& name = DataName();
      throw EDatabaseError("The statement" + (name.empty() ? "" : " on \"" + name + "\"") +
                               " failed: the connection to its server was lost",
                           "08S01", true);
    }
    if (e.connection_lost()) RaiseLinkLost(e);
    // A driver may give only its own step's failure ("internal SAVEPOINT
    // failed", "PGAPI_Procedures query error") on a link it found gone.
    if (LinkDead()) RaiseLinkLost(EDatabaseError(e.what(), e.sqlstate(), true));
    throw e;
  }
  void Check(SQLRETURN rc, SQLHSTMT st) {
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) Raise(st);
  }
  bool sql_server() const { return sql_server_; }
  // The driver refuses wide-character (UTF-16) values: texts cross as narrow
  // characters instead.
  bool narrow() const { return narrow_; }
  // The database is SQLite, whose integers are all 64-bit and whose dates
  // are read from the texts it keeps.
  bool sqlite() const { return sqlite_; }
  // Date columns are read as their texts: SQLite's as it keeps them;
  // PostgreSQL's because its dates reach beyond a TDateTime (infinity, BC,
  // years past 9999), which its driver's date structure turns into other
  // dates without a word.
  bool dates_as_text() const { return sqlite_ || postgres_; }
  // The database is PostgreSQL (see DriverDateText).
  bool postgres() const { return postgres_; }
  // SQLGetData extensions (SQL_GD_*) the driver supports.
  SQLUINTEGER getdata_extensions() const { return getdata_extensions_; }
  // The driver has no wide-character calls: statement texts go to it as
  // UTF-8 rather than through the driver manager's conversion, which
  // depends on the process's locale.
  bool narrow_sql() const { return narrow_ || narrow_sql_; }
  // The driver has wide-character calls of its own (else the driver manager
  // converts every wide call).
  bool wide_calls() const { return !narrow_sql_; }

 private:
  // What the driver speaks: the DBMS name, whether it has wide calls, and
  // whether a wide fetch of a catalog text works. Raises nothing: a failed
  // probe keeps the defaults.
  void ProbeDriver() {
    SQLWCHAR dbms[128] = {0};
    SQLSMALLINT len = 0;
    if (SQL_SUCCEEDED(SQLGetInfoW(dbc_, SQL_DBMS_NAME, dbms, sizeof dbms, &len))) {
      dbms_name_ = platform::WideToAnsi(reinterpret_cast<const char16_t*>(dbms));
      sqlite_ = platform::AsciiUpper(dbms_name_).rfind("SQLITE", 0) == 0;
      postgres_ = platform::AsciiUpper(dbms_name_).rfind("POSTGRESQL", 0) == 0;
    }
    SQLUINTEGER gd = 0;
    if (SQL_SUCCEEDED(SQLGetInfoW(dbc_, SQL_GETDATA_EXTENSIONS, &gd, sizeof gd, nullptr))) {
      getdata_extensions_ = gd;
    }
    char driver[512] = {0};
    if (SQL_SUCCEEDED(SQLGetInfo(dbc_, SQL_DRIVER_NAME, driver, sizeof driver, &len))) {
      narrow_sql_ = !DriverHasWideCalls(driver);
    }
    OwnedHandle owned(*this, TryNewHandle());
    const SQLHSTMT st = owned.get();
    if (st == SQL_NULL_HSTMT) return;
    if (SQL_SUCCEEDED(SQLGetTypeInfoW(st, SQL_ALL_TYPES)) && SQL_SUCCEEDED(SQLFetch(st))) {
      SQLWCHAR buf[256];
      SQLLEN ind = 0;
      narrow_ = !SQL_SUCCEEDED(SQLGetData(st, 1, SQL_C_WCHAR, buf, sizeof buf, &ind));
    }
  }

  void Record(SQLHSTMT st) {
    std::lock_guard<std::mutex> lock(running_mutex_);
    handles_.insert(st);
  }

  // Frees the statement handles, ends a transaction left open, disconnects
  // and frees the connection handle; on the closing thread, or on the last
  // cancel's when one still ran at the close.
  void LetGo() {
    if (dbc_ == SQL_NULL_HDBC) return;
    FreeStatements();
    if (connected_ && rollback_at_close_) SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    // A driver found to be SQLite only once connected (through a DSN)
    // disconnects alone too.
    const bool alone = sqlite_ || entry_ == ConnectEntry::kConnectAndDisconnectAlone;
    std::unique_lock<std::mutex> entered =
        EnterAlone(alone ? ConnectEntry::kConnectAndDisconnectAlone : ConnectEntry::kSideBySide);
    if (connected_) {
      if (!SQL_SUCCEEDED(SQLDisconnect(dbc_)) && sqlite_) {
        EndStaleSqliteTransaction();
        SQLDisconnect(dbc_);
      }
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    dbc_ = SQL_NULL_HDBC;
    connected_ = false;
    rollback_at_close_ = false;
  }

  void CheckOpen() const {
    if (!open_) throw EDatabaseError("The connection is closed");
  }
  void CheckDbc(SQLRETURN rc) {
    if (SQL_SUCCEEDED(rc)) return;
    Fail(Diagnostics(SQL_HANDLE_DBC, dbc_, "The connection failed"));
  }
  // The driver's cheapest statement on a handle of its own; its error, if
  // it fails.
  std::optional<EDatabaseError> RoundTrip() {
    const std::string name = platform::AsciiUpper(dbms_name_);
    std::string sql = "SELECT 1";
    if (name.rfind("FIREBIRD", 0) == 0 || name.rfind("INTERBASE", 0) == 0) {
      sql += " FROM RDB$DATABASE";
    } else if (name.rfind("ORACLE", 0) == 0) {
      sql += " FROM DUAL";
    }
    OwnedHandle owned(*this, TryNewHandle());
    const SQLHSTMT st = owned.get();
    if (st == SQL_NULL_HSTMT) return Diagnostics(SQL_HANDLE_DBC, dbc_, "The connection failed");
    SetRunning(st);
    SQLRETURN rc = SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
    SetRunning(SQL_NULL_HSTMT);
    if (SQL_SUCCEEDED(rc)) {
      while (SQL_SUCCEEDED(rc = SQLFetch(st))) {
      }
    }
    if (rc == SQL_NO_DATA) return std::nullopt;
    return Diagnostics(SQL_HANDLE_STMT, st, "The connection failed");
  }
  // Whether the server link is gone: as the driver last saw it, else by a
  // round trip (the driver sees a link its server closed only once it uses
  // it). SQLite has none to lose.
  bool LinkGone() {
    if (sqlite_ || !connected_) return false;
    if (LinkDead()) return true;
    std::optional<EDatabaseError> e = RoundTrip();
    return e && e->connection_lost();
  }
  // Whether the driver has seen its link fail, without a round trip.
  bool LinkDead() {
    if (sqlite_ || !connected_) return false;
    SQLUINTEGER dead = SQL_CD_FALSE;
    return SQL_SUCCEEDED(SQLGetConnectAttr(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
           dead == SQL_CD_TRUE;
  }
  // A failed end leaves the transaction counted open and auto-commit off:
  // switching it on would commit whatever the transaction still holds.
  void End(SQLSMALLINT how) {
    FreeForNext(nullptr);
    if (!in_transaction_) return;
    if (sqlite_) {
      Run(how == SQL_COMMIT ? "COMMIT" : "ROLLBACK");
      in_transaction_ = false;
      return;
    }
    CheckDbc(SQLEndTran(SQL_HANDLE_DBC, dbc_, how));
    in_transaction_ = false;
    SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                      0);
  }
  // One statement of ours on a handle of its own, ended by a cancel.
  void Run(std::string sql) {
    OwnedHandle owned(*this, NewHandle());
    SetRunning(owned.get());
    const SQLRETURN rc =
        SQLExecDirect(owned.get(), reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
    SetRunning(SQL_NULL_HSTMT);
    Check(rc, owned.get());
  }
  // The SQLite driver refuses to disconnect while it counts a transaction
  // that SQLite ended itself (an interrupted write): one begun again lets
  // it end that one.
  void EndStaleSqliteTransaction() {
    {
      OwnedHandle owned(*this, TryNewHandle());
      if (owned.get() == SQL_NULL_HSTMT) return;
      char begin[] = "BEGIN";
      SQLExecDirect(owned.get(), reinterpret_cast<SQLCHAR*>(begin), SQL_NTS);
    }
    SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
  }

  std::vector<std::string> Tables(const std::u16string& type);

  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;  // the driver's link is up (LetGo's)
  bool open_ = false;       // for statements: not yet closed
  ConnectEntry entry_ = ConnectEntry::kSideBySide;
  bool in_transaction_ = false;
  bool rollback_at_close_ = false;  // a transaction was open at the close
  bool sql_server_ = false;
  std::string dbms_name_;
  bool narrow_ = false;
  bool narrow_sql_ = false;
  bool sqlite_ = false;
  bool postgres_ = false;
  SQLUINTEGER getdata_extensions_ = 0;
  OdbcCursor* active_ = nullptr;
  std::mutex running_mutex_;
  // Guarded by running_mutex_: the handle a cancel may end, the handles
  // cancels are using (with how many), and those of them already freed.
  SQLHSTMT running_ = SQL_NULL_HSTMT;
  std::map<SQLHSTMT, int> cancelling_;
  std::vector<SQLHSTMT> freed_while_cancelling_;
  // The close came while cancels ran: the last of them lets the handles go.
  bool close_left_to_cancel_ = false;
  std::condition_variable cancels_ended_;
  // The statement handles allocated and not yet freed. The close frees them
  // before it disconnects: a statement object that outlives the close must
  // never free or use its handle after the driver manager has let it go, as
  // the handle's memory may by then be another connection's statement.
  std::set<SQLHSTMT> handles_;
};

// A statement handle with its parsed text; run with SQLExecDirect each time.
class OdbcStatement : public Statement {
 public:
  OdbcStatement(OdbcConnection* conn, const ParsedSql& sql)
      : conn_(conn), sql_(platform::AnsiToWide(sql.sql)), names_(sql.names) {}
  ~OdbcStatement() override {
    EndCursor();
    if (st_ != SQL_NULL_HSTMT) conn_->FreeStatement(st_);
  }

  int64_t Execute(Params& params, int timeout) override {
    Run(params, timeout);
    int64_t rows = -1;
    // Every result of the batch is read, so a failure in a later statement is seen.
    for (;;) {
      SQLSMALLINT cols = 0;
      conn_->Check(SQLNumResultCols(st_, &cols), st_);
      if (cols == 0) {
        SQLLEN n = -1;
        if (SQL_SUCCEEDED(SQLRowCount(st_, &n)) && n >= 0) rows = (rows < 0 ? 0 : rows) + n;
      } else {
        SQLRETURN rc;
        while ((rc = SQLFetch(st_)) != SQL_NO_DATA) conn_->Check(rc, st_);
      }
      if (!MoreResults()) break;
    }
    Finish(params);
    return rows;
  }

  std::unique_ptr<Cursor> Open(Params& params, int timeout) override {
    Run(params, timeout);
    for (;;) {
      SQLSMALLINT cols = 0;
      conn_->Check(SQLNumResultCols(st_, &cols), st_);
      if (cols > 0) {
        auto cursor = std::make_unique<OdbcCursor>(this, Describe(cols));
        cursor_ = cursor.get();
        conn_->SetActive(cursor_);
        cursor->Bind();
        return cursor;
      }
      if (!MoreResults()) break;
    }
    Finish(params);
    throw EDatabaseError("The statement returns no result set");
  }

  // The cursor read its last row: the rest of the batch is drained.
  void EndOfResult(OdbcCursor* c) {
    if (cursor_ != c) return;
    cursor_ = nullptr;
    conn_->ClearActive(c);
    Unbind();
    while (MoreResults()) {
      SQLSMALLINT cols = 0;
      conn_->Check(SQLNumResultCols(st_, &cols), st_);
      if (cols > 0) {
        SQLRETURN rc;
        while ((rc = SQLFetch(st_)) != SQL_NO_DATA) conn_->Check(rc, st_);
      }
    }
    SQLFreeStmt(st_, SQL_CLOSE);
  }
  void CursorGone(OdbcCursor* c) {
    if (cursor_ != c) return;
    cursor_ = nullptr;
    conn_->ClearActive(c);
    SQLFreeStmt(st_, SQL_CLOSE);
    Unbind();
  }

  SQLHSTMT handle() const { return st_; }
  OdbcConnection* conn() const { return conn_; }

 private:
  // Drops a cursor's column bindings and block settings, whose buffers go
  // with the cursor.
  void Unbind() {
    SQLFreeStmt(st_, SQL_UNBIND);
    SQLSetStmtAttr(st_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    SQLSetStmtAttr(st_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    SQLSetStmtAttr(st_, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
  }

  void EndCursor() {
    if (cursor_ != nullptr) cursor_->Detach();
  }

  void Run(Params& params, int timeout) {
    EndCursor();
    conn_->FreeForNext(nullptr);
    if (st_ != SQL_NULL_HSTMT && !conn_->HandleLive(st_)) st_ = SQL_NULL_HSTMT;
    if (st_ == SQL_NULL_HSTMT) st_ = conn_->NewHandle();
    SQLFreeStmt(st_, SQL_CLOSE);
    SQLFreeStmt(st_, SQL_RESET_PARAMS);
    Unbind();
    // A driver that refuses the time-out runs the statement without one.
    SQLSetStmtAttr(st_, SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout < 0 ? 0 : timeout)),
                   0);
    buffers_.clear();
    buffers_.resize(names_.size());
    for (size_t i = 0; i < names_.size(); ++i) {
      ParamBuffer& b = buffers_[i];
      b.param = &params.ParamByName(names_[i]);
      PrepareBuffer(b, conn_->narrow());
      SQLSMALLINT io = SQL_PARAM_INPUT;
      if (b.param->Direction() == ParamType::kOutput) io = SQL_PARAM_OUTPUT;
      if (b.param->Direction() == ParamType::kInputOutput) io = SQL_PARAM_INPUT_OUTPUT;
      conn_->Check(SQLBindParameter(st_, static_cast<SQLUSMALLINT>(i + 1), io, b.c_type, b.sql_type,
                                    b.column_size, b.digits, b.data, b.capacity, &b.indicator),
                   st_);
    }
    SQLRETURN rc;
    std::string text;
    if (conn_->narrow_sql()) text = platform::WideToUtf8(sql_);
    conn_->SetRunning(st_);
    if (conn_->narrow_sql()) {
      rc = SQLExecDirect(st_, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
    } else {
      rc = SQLExecDirectW(st_, const_cast<SQLWCHAR*>(W(sql_)), SQL_NTS);
    }
    conn_->SetRunning(SQL_NULL_HSTMT);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
      try {
        conn_->Raise(st_);
      } catch (...) {
        SQLFreeStmt(st_, SQL_CLOSE);
        throw;
      }
    }
  }

  bool MoreResults() {
    SQLRETURN rc = SQLMoreResults(st_);
    if (rc == SQL_NO_DATA) return false;
    if (!SQL_SUCCEEDED(rc)) {
      try {
        conn_->Raise(st_);
      } catch (...) {
        SQLFreeStmt(st_, SQL_CLOSE);
        throw;
      }
    }
    return true;
  }

  // Output parameters are complete once every result is read.
  void Finish(Params&) {
    for (ParamBuffer& b : buffers_) {
      if (b.param->Direction() == ParamType::kOutput ||
          b.param->Direction() == ParamType::kInputOutput) {
        Variant v = OutputValue(b);
        if (v.IsNull()) {
          b.param->Clear();
        } else {
          b.param->SetValue(v);
        }
      }
    }
    SQLFreeStmt(st_, SQL_CLOSE);
  }

  std::vector<FieldDef> Describe(SQLSMALLINT cols) {
    std::vector<FieldDef> out;
    for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(cols); ++i) {
      SQLSMALLINT name_len = 0, type = 0, digits = 0, nullable = SQL_NULLABLE_UNKNOWN;
      SQLULEN size = 0;
      std::u16string name;
      if (!conn_->wide_calls()) {
        // Asked narrow into a buffer of ours: the driver manager's conversion
        // of the wide call reads its own buffer up to a NUL, which a driver
        // that lost its link under the call may not have written.
        SQLCHAR narrow[1024] = {0};
        conn_->Check(SQLDescribeCol(st_, i, narrow, sizeof narrow, &name_len, &type, &size, &digits,
                                    &nullable),
                     st_);
        name = DriverNarrowText(
            std::string_view(reinterpret_cast<const char*>(narrow),
                             strnlen(reinterpret_cast<const char*>(narrow), sizeof narrow - 1)));
      } else {
        SQLWCHAR wide[512] = {0};
        conn_->Check(SQLDescribeColW(st_, i, wide, sizeof wide / sizeof wide[0], &name_len, &type,
                                     &size, &digits, &nullable),
                     st_);
        name_len = std::clamp<SQLSMALLINT>(name_len, 0, sizeof wide / sizeof wide[0] - 1);
        name.assign(reinterpret_cast<const char16_t*>(wide), static_cast<size_t>(name_len));
      }
      FieldDef def = OdbcFieldDef(type, size, digits, conn_->sql_server(), conn_->sqlite());
      def.name = platform::WideToAnsi(name);
      def.required = nullable == SQL_NO_NULLS;
      out.push_back(std::move(def));
    }
    return out;
  }

  OdbcConnection* conn_;
  std::u16string sql_;
  std::vector<std::string> names_;
  SQLHSTMT st_ = SQL_NULL_HSTMT;
  std::vector<ParamBuffer> buffers_;
  OdbcCursor* cursor_ = nullptr;

  friend class OdbcCursor;
};

OdbcCursor::OdbcCursor(OdbcStatement* owner, std::vector<FieldDef> columns) : owner_(owner) {
  columns_ = std::move(columns);
  for (const FieldDef& c : columns_) types_.push_back(c.data_type);
}

OdbcCursor::~OdbcCursor() {
  if (owner_ != nullptr) owner_->CursorGone(this);
}

void OdbcCursor::Orphan() {
  if (owner_ != nullptr && owner_->cursor_ == this) owner_->cursor_ = nullptr;
  owner_ = nullptr;
}

void OdbcCursor::Detach() {
  if (owner_ == nullptr) return;
  BufferRest();
  if (owner_ != nullptr) owner_->CursorGone(this);
  owner_ = nullptr;
}

void OdbcCursor::Bind() {
  if (owner_ == nullptr) return;
  const OdbcConnection& conn = *owner_->conn();
  const SQLUINTEGER gd = conn.getdata_extensions();
  const bool narrow = conn.narrow();
  std::vector<BoundColumn> cols;
  bool all_fixed = true;
  for (size_t i = 0; i < columns_.size(); ++i) {
    cols.push_back(
        BindingFor(types_[i], columns_[i].size, narrow, conn.dates_as_text(), conn.sqlite()));
    cols.back().zero_date_fails = conn.postgres();
    if (cols.back().c_type == 0 || cols.back().text) all_fixed = false;
  }
  // A text bound in a block of rows may come back cut; reading it again needs
  // SQLGetData within a block, or a block of one row and SQLGetData on a bound
  // column. Columns that stay unbound are read with SQLGetData, which in
  // plain ODBC only works on columns after the last bound one.
  const bool blocks = all_fixed || (gd & SQL_GD_BLOCK) != 0;
  const bool reread = (gd & SQL_GD_BLOCK) != 0 || (!all_fixed && (gd & SQL_GD_BOUND) != 0);
  bool bound_any = false;
  bool unbound_seen = false;
  for (BoundColumn& c : cols) {
    if (c.text && !reread) c.c_type = 0;
    if (c.c_type != 0 && unbound_seen && (gd & SQL_GD_ANY_COLUMN) == 0) c.c_type = 0;
    if (c.c_type == 0) {
      unbound_seen = true;
    } else {
      bound_any = true;
    }
  }
  if (!bound_any) return;  // every cell read with SQLGetData
  size_t row_width = 0;
  for (const BoundColumn& c : cols) row_width += static_cast<size_t>(c.width) + sizeof(SQLLEN);
  SQLULEN rows = 1;
  if (blocks) rows = std::clamp<size_t>(kBlockBytes / row_width, 1, kMaxBlockRows);
  SQLHSTMT st = owner_->handle();
  if (rows > 1) {
    SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rows), 0);
    // The driver may have lowered it.
    SQLULEN actual = 1;
    if (!SQL_SUCCEEDED(SQLGetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, &actual, 0, nullptr)))
      actual = 1;
    rows = std::max<SQLULEN>(1, std::min(rows, actual));
    if (rows > 1 && !all_fixed && (gd & SQL_GD_BLOCK) == 0) rows = 1;
  }
  if (rows == 1) SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
  status_.assign(rows, SQL_ROW_SUCCESS);
  SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0);
  SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, status_.data(), 0);
  for (size_t i = 0; i < cols.size(); ++i) {
    BoundColumn& c = cols[i];
    if (c.c_type == 0) continue;
    c.cells.resize(static_cast<size_t>(c.width) * rows);
    c.indicators.resize(rows);
    owner_->conn()->Check(SQLBindCol(st, static_cast<SQLUSMALLINT>(i + 1), c.c_type, c.cells.data(),
                                     c.width, c.indicators.data()),
                          st);
  }
  bound_ = std::move(cols);
  block_rows_ = rows;
}

void OdbcCursor::Fail(SQLHSTMT st) {
  FailWith(Diagnostics(SQL_HANDLE_STMT, st, "The statement failed"));
}

void OdbcCursor::FailWith(const EDatabaseError& e) {
  OdbcStatement* owner = owner_;
  owner_ = nullptr;
  try {
    owner->conn()->Fail(e);
  } catch (...) {
    owner->CursorGone(this);
    throw;
  }
}

bool OdbcCursor::DriverHasRow() const {
  return owner_ == nullptr || next_ < fetched_ || owner_->conn()->sqlite();
}

bool OdbcCursor::FetchRow(std::vector<Variant>& row) {
  if (owner_ == nullptr) return false;
  SQLHSTMT st = owner_->handle();
  if (next_ >= fetched_) {
    fetched_ = 0;
    next_ = 0;
    // A fetch may be a round trip (a block of a server-side cursor): Cancel
    // can end it.
    owner_->conn()->SetRunning(st);
    SQLRETURN rc = SQLFetch(st);
    owner_->conn()->SetRunning(SQL_NULL_HSTMT);
    if (rc == SQL_NO_DATA || (rc == SQL_SUCCESS && !bound_.empty() && fetched_ == 0)) {
      OdbcStatement* owner = owner_;
      owner_ = nullptr;
      owner->EndOfResult(this);
      return false;
    }
    if (!SQL_SUCCEEDED(rc)) Fail(st);
    if (bound_.empty()) fetched_ = 1;
  }
  const SQLULEN r = next_++;
  if (!bound_.empty() && status_[r] == SQL_ROW_ERROR) Fail(st);
  const bool narrow = owner_->conn()->narrow();
  const size_t n = types_.size();
  row.resize(n);
  // Within a block, SQLGetData reads the row the cursor is positioned on.
  bool positioned = block_rows_ == 1;
  try {
    for (size_t i = 0; i < n; ++i) {
      if (!bound_.empty() && bound_[i].c_type != 0 &&
          BoundValue(bound_[i], r, columns_[i], narrow, row[i])) {
        continue;
      }
      if (!positioned) {
        if (!SQL_SUCCEEDED(SQLSetPos(st, static_cast<SQLSETPOSIROW>(r + 1), SQL_POSITION,
                                     SQL_LOCK_NO_CHANGE))) {
          Fail(st);
        }
        positioned = true;
      }
      const auto col = static_cast<SQLUSMALLINT>(i + 1);
      const OdbcConnection* conn = owner_->conn();
      if ((conn->dates_as_text() && IsDateType(types_[i])) || types_[i] == ftTime) {
        row[i] = ReadDateText(st, col, columns_[i].name, conn->postgres());
      } else if (conn->sqlite() && IsSqliteNumber(types_[i])) {
        row[i] = ReadNumberText(st, col, columns_[i]);
      } else {
        row[i] = ReadValue(st, col, columns_[i], narrow);
      }
    }
  } catch (const EDatabaseError& e) {
    // A cell's read met what a late cancel left (see OdbcConnection::Fail);
    // a failure already raised through the connection has no owner left.
    if (e.sqlstate() != "HY010" || owner_ == nullptr) throw;
    FailWith(e);
  }
  return true;
}

std::unique_ptr<Statement> OdbcConnection::Prepare(const ParsedSql& sql) {
  CheckOpen();
  return std::make_unique<OdbcStatement>(this, sql);
}

// Runs a catalog function on a fresh handle and reads text column col of each row.
template <typename Call>
std::vector<std::vector<Variant>> CatalogRows(OdbcConnection& c, Call call,
                                              const std::vector<std::pair<int, TFieldType>>& cols) {
  c.FreeForNext(nullptr);
  OdbcConnection::OwnedHandle owned(c, c.NewHandle());
  const SQLHSTMT st = owned.get();
  std::vector<std::vector<Variant>> rows;
  c.Check(call(st), st);
  SQLRETURN rc;
  while ((rc = SQLFetch(st)) != SQL_NO_DATA) {
    c.Check(rc, st);
    std::vector<Variant> row;
    for (const auto& [col, type] : cols) {
      row.push_back(ReadValue(st, static_cast<SQLUSMALLINT>(col), {"", type}, c.narrow()));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> OdbcConnection::Tables(const std::u16string& type) {
  auto rows = CatalogRows(*this,
                          [&](SQLHSTMT st) {
                            return SQLTablesW(st, nullptr, 0, nullptr, 0, nullptr, 0,
                                              const_cast<SQLWCHAR*>(W(type)), SQL_NTS);
                          },
                          {{3, ftString}});
  std::vector<std::string> out;
  for (auto& r : rows) out.push_back(r[0].AsString());
  return out;
}

std::vector<std::string> OdbcConnection::GetStoredProcNames() {
  auto rows = CatalogRows(
      *this, [&](SQLHSTMT st) { return SQLProceduresW(st, nullptr, 0, nullptr, 0, nullptr, 0); },
      {{3, ftString}});
  std::vector<std::string> out;
  for (auto& r : rows) {
    std::string name = r[0].AsString();
    // SQL Server numbers procedure groups ("name;1").
    size_t semi = name.rfind(';');
    if (semi != std::string::npos) name.resize(semi);
    out.push_back(std::move(name));
  }
  return out;
}

std::vector<FieldDef> OdbcConnection::GetTableFields(std::string_view table) {
  // The name is a search pattern for the driver: its wildcards are escaped,
  // and only rows of exactly that table (of the first schema found) are kept.
  // Drivers that fold unquoted names are tried in both cases.
  SQLWCHAR esc[8] = {0};
  SQLSMALLINT esc_len = 0;
  SQLGetInfoW(dbc_, SQL_SEARCH_PATTERN_ESCAPE, esc, sizeof esc, &esc_len);
  const std::u16string escape(reinterpret_cast<char16_t*>(esc));
  std::vector<std::string> tries = {std::string(table), platform::AsciiLower(table),
                                    platform::AsciiUpper(table)};
  for (const std::string& name : tries) {
    std::u16string pattern;
    for (char16_t ch : platform::AnsiToWide(name)) {
      if (!escape.empty() && (ch == u'_' || ch == u'%' || escape.find(ch) == 0)) pattern += escape;
      pattern += ch;
    }
    auto rows =
        CatalogRows(*this,
                    [&](SQLHSTMT st) {
                      return SQLColumnsW(st, nullptr, 0, nullptr, 0,
                                         const_cast<SQLWCHAR*>(W(pattern)), SQL_NTS, nullptr, 0);
                    },
                    {{1, ftString},
                     {2, ftString},
                     {3, ftString},
                     {4, ftString},
                     {5, ftInteger},
                     {7, ftLargeint},
                     {9, ftInteger},
                     {11, ftInteger},
                     {6, ftString}});
    std::vector<FieldDef> out;
    std::string catalog, schema;
    bool first = true;
    for (auto& r : rows) {
      if (r[2].AsString() != name) continue;
      if (first) {
        catalog = r[0].AsString();
        schema = r[1].AsString();
        first = false;
      } else if (r[0].AsString() != catalog || r[1].AsString() != schema) {
        continue;
      }
      // The SQLite driver lists NUMERIC, DECIMAL and MONEY columns as texts
      // whose size is the declared scale; their declared type says what they are.
      const std::string declared = platform::AsciiUpper(r[8].IsNull() ? "" : r[8].AsString());
      const bool sqlite_number = sqlite_ && (declared.find("NUMERIC") != std::string::npos ||
                                             declared.find("DECIMAL") != std::string::npos ||
                                             declared.find("MONEY") != std::string::npos);
      FieldDef def =
          sqlite_number
              ? SqliteFieldDef(declared)
              : OdbcFieldDef(
                    r[4].IsNull() ? 0 : r[4].AsInteger(),
                    r[5].IsNull() ? 0 : static_cast<uint64_t>(std::max<int64_t>(0, r[5].AsInt64())),
                    r[6].IsNull() ? 0 : r[6].AsInteger(), sql_server_, sqlite_);
      def.name = r[3].AsString();
      def.required = !r[7].IsNull() && r[7].AsInteger() == SQL_NO_NULLS;
      out.push_back(std::move(def));
    }
    if (!out.empty()) return out;
  }
  return {};
}

}  // namespace

std::unique_ptr<Connection> OpenOdbcConnection(std::string connection_string, ConnectionSpec spec) {
  return std::make_unique<OdbcConnection>(std::move(connection_string), std::move(spec));
}

}  // namespace orva::data
