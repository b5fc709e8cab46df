// The "IBX" driver: Firebird through its client library (the InterBase API).
// The connection speaks WIN1252, so texts cross as ANSI unchanged. A local
// database path runs on the embedded engine when no server is there.
#include <ibase.h>

#include <cmath>
#include <cstring>
#include <mutex>

#include "data/connection.h"
#include "data/data_error.h"
#include "data/driver.h"
#include "data/drivers.h"
#include "data/firebird_values.h"
#include "data/type_map.h"
#include "data/value_text.h"
#include "platform/text/ansi.h"
#include "platform/vocabulary/numconv.h"

namespace orva::data {

namespace {

class FirebirdConnection;

// Declared ahead so the cursor can point back to the statement that feeds it its rows.
class FirebirdStatement;

// Takes its rows one at a time from its statement. Once orphaned, it reports that no more rows
// come and never calls back.
class FirebirdCursor : public Cursor {
 public:
  FirebirdCursor(FirebirdStatement* owner, std::vector<FieldDef> columns) : owner_(owner) {
    columns_ = std::move(columns);
  }
  ~FirebirdCursor() override;
  void Orphan() { owner_ = nullptr; }

 protected:
  bool FetchRow(std::vector<Variant>& row) override;

 private:
  FirebirdStatement* owner_;
};

// Holds the database handle and at most one explicit transaction. Statements started outside that
// transaction run in short transactions of their own.
class FirebirdConnection : public Connection, public FirebirdAttachment {
 public:
  std::string DbmsName() const override { return "Firebird"; }
  FirebirdConnection(std::string text, ConnectionSpec spec)
      : Connection(std::move(text), std::move(spec)) {
    std::string path = Spec().Get("Database");
    std::string server = Spec().Get("Server");
    // A server name is put in front of the path as "server:path".
    if (!server.empty()) path = server + ":" + path;
    if (path.empty()) throw EDatabaseError("No database given (Database=)");
    int32_t dialect = 3;
    std::string d = Spec().Has("SQLDialect") ? Spec().Get("SQLDialect") : Spec().Get("Dialect");
    // Only 1 or 3 are taken. Any other or unreadable value keeps dialect 3. SQLDialect, when
    // present, wins over Dialect.
    if (!d.empty() && platform::TryStrToInt(d, dialect) && (dialect == 1 || dialect == 3)) {
      dialect_ = static_cast<unsigned short>(dialect);
    }
    std::string user = Spec().Get("UserID");
    if (user.empty()) user = Spec().Get("User_Name");
    if (user.empty()) user = Spec().Get("User Name");
    std::string password = Spec().Get("Password");

    std::vector<char> dpb = {isc_dpb_version1};
    // Writes the tag, a one-byte length, then the value. The length byte is why a value is cut at
    // 255 bytes.
    auto add = [&](char tag, const std::string& value) {
      dpb.push_back(tag);
      dpb.push_back(static_cast<char>(std::min<size_t>(value.size(), 255)));
      dpb.insert(dpb.end(), value.begin(), value.begin() + std::min<size_t>(value.size(), 255));
    };
    if (!user.empty()) add(isc_dpb_user_name, user);
    if (!password.empty()) add(isc_dpb_password, password);
    add(isc_dpb_lc_ctype, "WIN1252");
    dpb.push_back(isc_dpb_sql_dialect);
    dpb.push_back(4);
    // Writes the four bytes lowest first, so dialect 3 becomes 3, 0, 0, 0.
    for (int i = 0; i < 4; ++i) dpb.push_back(static_cast<char>((dialect_ >> (8 * i)) & 0xFF));
    const int timeout = 15;
    dpb.push_back(isc_dpb_connect_timeout);
    dpb.push_back(4);
    for (int i = 0; i < 4; ++i) dpb.push_back(static_cast<char>((timeout >> (8 * i)) & 0xFF));

    ISC_STATUS_ARRAY st;
    if (isc_attach_database(st, 0, path.c_str(), &db_, static_cast<short>(dpb.size()),
                            dpb.data())) {
      // Cleared so that the destructor's Close does not detach a handle the failed attach left
      // behind.
      db_ = 0;
      throw StatusError(st);
    }
  }
  ~FirebirdConnection() override { Close(); }

  // Rolls back an open explicit transaction before detaching. Both handles are zeroed, so calling
  // Close again does nothing.
  void Close() override {
    ISC_STATUS_ARRAY st;
    if (tr_) isc_rollback_transaction(st, &tr_);
    tr_ = 0;
    // Detaching under the mutex keeps DriverCancel from using db_ at the same time.
    std::lock_guard<std::mutex> lock(close_mutex_);
    if (db_) isc_detach_database(st, &db_);
    db_ = 0;
  }

  void DriverCancel() override {
    std::lock_guard<std::mutex> lock(close_mutex_);
    ISC_STATUS_ARRAY st;
    if (db_) fb_cancel_operation(st, &db_, fb_cancel_raise);
  }

  void DriverPing() override {
    CheckOpen();
    ISC_STATUS_ARRAY st;
    // A status that marks a lost link goes through Raise to RaiseLinkLost.
    if (fb_ping(st, &db_)) Raise(st);
  }

  void DriverBegin() override {
    CheckOpen();
    // Only one explicit transaction at a time; nesting raises.
    if (tr_) throw EDatabaseError("A transaction is already active");
    tr_ = StartTransaction();
  }
  void DriverCommit() override {
    // With no transaction open, commit and rollback do nothing.
    if (!tr_) return;
    ISC_STATUS_ARRAY st;
    if (isc_commit_transaction(st, &tr_)) Raise(st);
    tr_ = 0;
  }
  void DriverRollback() override {
    if (!tr_) return;
    ISC_STATUS_ARRAY st;
    if (isc_rollback_transaction(st, &tr_)) Raise(st);
    tr_ = 0;
  }
  bool InTransaction() const override { return tr_ != 0; }

  std::vector<std::string> GetTableNames() override {
    // Relations with a system flag of 0 or Null are user relations; a view is one that has view
    // BLR.
    return Names(
        "SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
        "AND RDB$VIEW_BLR IS NULL ORDER BY 1");
  }
  std::vector<std::string> GetViewNames() override {
    return Names(
        "SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
        "AND RDB$VIEW_BLR IS NOT NULL ORDER BY 1");
  }
  std::vector<std::string> GetStoredProcNames() override {
    return Names(
        "SELECT RDB$PROCEDURE_NAME FROM RDB$PROCEDURES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
        "ORDER BY 1");
  }
  std::vector<FieldDef> GetTableFields(std::string_view table) override;

  std::unique_ptr<Statement> Prepare(const ParsedSql& sql) override;

  // The explicit transaction, or 0 when statements run in their own.
  isc_tr_handle* explicit_tr() { return tr_ ? &tr_ : nullptr; }
  isc_db_handle* db() override { return &db_; }
  unsigned short dialect() const { return dialect_; }

  // Starts a read-committed, record-version, no-wait write transaction. The explicit transaction,
  // the short prepare transactions and each statement's own transaction are all started here.
  isc_tr_handle StartTransaction() {
    static const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                               isc_tpb_rec_version, isc_tpb_nowait};
    ISC_STATUS_ARRAY st;
    isc_tr_handle tr = 0;
    if (isc_start_transaction(st, &tr, 1, &db_, static_cast<unsigned short>(sizeof tpb), tpb)) {
      Raise(st);
    }
    return tr;
  }

  // Hands errors that the status marks as a lost connection to RaiseLinkLost and throws the rest
  // as they are.
  [[noreturn]] void Raise(const ISC_STATUS* st) override {
    EDatabaseError e = StatusError(st);
    if (e.connection_lost()) RaiseLinkLost(e);
    throw e;
  }
  void CheckOpen() const {
    if (!db_) throw EDatabaseError("The connection is closed");
  }

 private:
  std::vector<std::string> Names(const char* sql);

  isc_db_handle db_ = 0;
  std::mutex close_mutex_;  // Cancel may run on another thread than Close
  isc_tr_handle tr_ = 0;
  unsigned short dialect_ = 3;
};

// Prepares itself on its first run. Each run binds the parameters, executes, and then counts rows,
// drains a select, or hands out a cursor. Without an explicit transaction, a run uses own_tr_ and
// commits it when the run ends well.
class FirebirdStatement : public Statement {
 public:
  // in_ and out_ start with room for one variable; PrepareOnce grows them to what the statement
  // describes.
  FirebirdStatement(FirebirdConnection* conn, const ParsedSql& sql)
      : conn_(conn), sql_(sql.sql), names_(sql.names), in_(1), out_(1) {}
  ~FirebirdStatement() override {
    // The cursor is orphaned first, so that its own destructor never calls into this destroyed
    // statement.
    if (cursor_ != nullptr) cursor_->Orphan();
    EndRun(false);
    ISC_STATUS_ARRAY st;
    if (stmt_) isc_dsql_free_statement(st, &stmt_, DSQL_drop);
  }

  int64_t Execute(Params& params, int) override {
    Run(params);
    int64_t rows = -1;
    try {
      // A select run through Execute is fetched to the end with its rows thrown away, and the
      // count stays -1.
      if (type_ == isc_info_sql_stmt_select || type_ == isc_info_sql_stmt_select_for_upd) {
        ISC_STATUS_ARRAY st;
        ISC_STATUS rc;
        while ((rc = isc_dsql_fetch(st, &stmt_, SQLDA_VERSION1, out_.da())) == 0) {
        }
        // The fetch answers 0 for each row and 100 at the end. Any other answer raises.
        if (rc != 100) conn_->Raise(st);
      } else {
        rows = RowsAffected();
      }
      if (type_ == isc_info_sql_stmt_exec_procedure) StoreOutputs(params);
    } catch (...) {
      EndRun(false);
      throw;
    }
    EndRun(true);
    return rows;
  }

  std::unique_ptr<Cursor> Open(Params& params, int) override {
    Run(params);
    // A statement with no output columns ends its run committed before raising, so its transaction
    // is not left open.
    if (out_.Count() == 0) {
      EndRun(true);
      throw EDatabaseError("The statement returns no result set");
    }
    std::vector<FieldDef> columns;
    for (int i = 0; i < out_.Count(); ++i) {
      XSQLVAR& v = out_.Var(i);
      // The low bit of sqltype flags a nullable column. It is stripped for the type, and a clear
      // bit makes the column required.
      FieldDef def = FirebirdFieldDef(v.sqltype & ~1, v.sqlsubtype, v.sqllen, v.sqlscale);
      def.name = std::string(v.aliasname, v.aliasname_length);
      def.required = (v.sqltype & 1) == 0;
      columns.push_back(std::move(def));
    }
    auto cursor = std::make_unique<FirebirdCursor>(this, std::move(columns));
    // The raw pointer lets a later run or the destructor orphan this cursor.
    cursor_ = cursor.get();
    // A procedure's single row is already in out_, filled by execute2.
    procedure_row_ = type_ == isc_info_sql_stmt_exec_procedure;
    return cursor;
  }

  bool Fetch(std::vector<Variant>& row, const std::vector<FieldDef>& columns) {
    if (procedure_row_) {
      // EXECUTE PROCEDURE gives its one output row at execution.
      procedure_row_ = false;
      if (!procedure_done_) {
        procedure_done_ = true;
        ReadRow(row, columns);
        return true;
      }
    }
    // After a procedure's one row there is nothing left to fetch, so the run ends.
    if (type_ == isc_info_sql_stmt_exec_procedure) {
      EndRun(true);
      return false;
    }
    ISC_STATUS_ARRAY st;
    ISC_STATUS rc = isc_dsql_fetch(st, &stmt_, SQLDA_VERSION1, out_.da());
    if (rc == 100) {
      EndRun(true);
      return false;
    }
    if (rc != 0) {
      // The run's own transaction is rolled back before the fetch error goes on.
      try {
        conn_->Raise(st);
      } catch (...) {
        EndRun(false);
        throw;
      }
    }
    ReadRow(row, columns);
    return true;
  }

  void CursorGone(FirebirdCursor* c) {
    // A cursor that an earlier run already replaced does not end the current run.
    if (cursor_ != c) return;
    cursor_ = nullptr;
    EndRun(true);
  }

 private:
  void ReadRow(std::vector<Variant>& row, const std::vector<FieldDef>& columns) {
    row.resize(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
      row[i] = ReadVar(*conn_, tr(), out_.Var(static_cast<int>(i)), columns[i].data_type);
    }
  }

  // Gives the run's own transaction when there is one, else the explicit one; outside both it
  // gives null.
  isc_tr_handle* tr() { return own_tr_ ? &own_tr_ : conn_->explicit_tr(); }

  // Runs only once, while stmt_ is unset. After the first prepare, each descriptor is grown and
  // described again if it has more variables than slots. The statement type is read from an info
  // reply: a tag, a two-byte length, then the value.
  void PrepareOnce() {
    if (stmt_) return;
    conn_->CheckOpen();
    ISC_STATUS_ARRAY st;
    if (isc_dsql_allocate_statement(st, conn_->db(), &stmt_)) conn_->Raise(st);
    // Preparing needs a transaction; without an explicit one a short one serves.
    isc_tr_handle prep_tr = 0;
    isc_tr_handle* t = conn_->explicit_tr();
    if (t == nullptr) {
      prep_tr = conn_->StartTransaction();
      t = &prep_tr;
    }
    ISC_STATUS rc = isc_dsql_prepare(st, t, &stmt_, 0, sql_.c_str(), conn_->dialect(), out_.da());
    if (rc == 0 && out_.da()->sqld > out_.da()->sqln) {
      out_.Resize(out_.da()->sqld);
      rc = isc_dsql_describe(st, &stmt_, SQLDA_VERSION1, out_.da());
    }
    if (rc == 0) rc = isc_dsql_describe_bind(st, &stmt_, SQLDA_VERSION1, in_.da());
    if (rc == 0 && in_.da()->sqld > in_.da()->sqln) {
      in_.Resize(in_.da()->sqld);
      rc = isc_dsql_describe_bind(st, &stmt_, SQLDA_VERSION1, in_.da());
    }
    if (rc == 0) {
      char item = isc_info_sql_stmt_type;
      char info[16];
      rc = isc_dsql_sql_info(st, &stmt_, 1, &item, sizeof info, info);
      if (rc == 0 && info[0] == isc_info_sql_stmt_type) {
        const short len = static_cast<short>(isc_vax_integer(info + 1, 2));
        type_ = static_cast<int>(isc_vax_integer(info + 3, len));
      }
    }
    // The short prepare transaction is committed whether or not the prepare worked.
    if (prep_tr) {
      ISC_STATUS_ARRAY st2;
      isc_commit_transaction(st2, &prep_tr);
    }
    if (rc != 0) {
      ISC_STATUS_ARRAY st2;
      isc_dsql_free_statement(st2, &stmt_, DSQL_drop);
      // Reset so that the next run tries to prepare again.
      stmt_ = 0;
      conn_->Raise(st);
    }
    in_.Allocate();
    out_.Allocate();
  }

  void Run(Params& params) {
    // The rows the old cursor has not yet read are buffered before it is detached, so a new run
    // does not cut off a caller that is still reading.
    if (cursor_ != nullptr) {
      cursor_->BufferRest();
      cursor_->Orphan();
      cursor_ = nullptr;
    }
    EndRun(true);
    PrepareOnce();
    if (conn_->explicit_tr() == nullptr) own_tr_ = conn_->StartTransaction();
    try {
      const int n = in_.Count();
      // The parameter count of the prepared statement must match the names the parsed text gives,
      // one for one.
      if (static_cast<size_t>(n) != names_.size()) {
        throw EDatabaseError("The statement has " + std::to_string(n) +
                             " parameters where the text names " + std::to_string(names_.size()));
      }
      in_.Allocate();
      // Gives each parameter a buffer held on the statement, so it is still alive during the
      // execute call.
      stores_.assign(n, {});
      for (int i = 0; i < n; ++i) {
        WriteVar(*conn_, tr(), in_.Var(i), params.ParamByName(names_[i]), stores_[i]);
      }
      ISC_STATUS_ARRAY st;
      const bool procedure = type_ == isc_info_sql_stmt_exec_procedure;
      procedure_done_ = false;
      if (isc_dsql_execute2(st, tr(), &stmt_, SQLDA_VERSION1, n > 0 ? in_.da() : nullptr,
                            procedure && out_.Count() > 0 ? out_.da() : nullptr)) {
        conn_->Raise(st);
      }
      // Tells EndRun that a select's open cursor must be closed.
      running_ = true;
    } catch (...) {
      EndRun(false);
      throw;
    }
  }

  // Ends a run: closes the cursor, and ends the statement's own transaction
  // (committed when the run succeeded).
  void EndRun(bool ok) {
    ISC_STATUS_ARRAY st;
    // Only a select that has run has a cursor to close.
    if (running_ &&
        (type_ == isc_info_sql_stmt_select || type_ == isc_info_sql_stmt_select_for_upd)) {
      isc_dsql_free_statement(st, &stmt_, DSQL_close);
    }
    running_ = false;
    if (own_tr_) {
      if (ok) {
        // If the commit fails, the transaction is rolled back and the handle cleared before
        // raising, so no run leaves it open.
        if (isc_commit_transaction(st, &own_tr_)) {
          ISC_STATUS_ARRAY st2;
          isc_rollback_transaction(st2, &own_tr_);
          own_tr_ = 0;
          conn_->Raise(st);
        }
      } else {
        isc_rollback_transaction(st, &own_tr_);
      }
      own_tr_ = 0;
    }
  }

  // Reads the records info: after the tag and its length, entries of a kind, a two-byte length and
  // a value follow until the end tag. Only insert, update and delete counts are summed, so an
  // update of 3 rows gives 3. The answer is -1 when the info cannot be read.
  int64_t RowsAffected() {
    ISC_STATUS_ARRAY st;
    char item = isc_info_sql_records;
    char info[64];
    if (isc_dsql_sql_info(st, &stmt_, 1, &item, sizeof info, info)) return -1;
    if (info[0] != isc_info_sql_records) return -1;
    int64_t rows = 0;
    const char* p = info + 3;
    while (*p != isc_info_end) {
      const char kind = *p++;
      const short len = static_cast<short>(isc_vax_integer(p, 2));
      p += 2;
      const int64_t n = isc_vax_integer(p, len);
      p += len;
      if (kind == isc_info_req_insert_count || kind == isc_info_req_update_count ||
          kind == isc_info_req_delete_count) {
        rows += n;
      }
    }
    return rows;
  }

  void StoreOutputs(Params& params) {
    for (int i = 0; i < out_.Count(); ++i) {
      XSQLVAR& v = out_.Var(i);
      // Output columns are matched to parameters by alias name; output values with no matching
      // parameter, or whose parameter is input only, are skipped.
      Param* p = params.FindParam(std::string(v.aliasname, v.aliasname_length));
      if (p == nullptr || p->Direction() == ParamType::kInput) continue;
      FieldDef def = FirebirdFieldDef(v.sqltype & ~1, v.sqlsubtype, v.sqllen, v.sqlscale);
      Variant value = ReadVar(*conn_, tr(), v, def.data_type);
      // A Null output clears the parameter rather than storing Null in it.
      if (value.IsNull()) {
        p->Clear();
      } else {
        p->SetValue(value);
      }
    }
  }

  FirebirdConnection* conn_;
  std::string sql_;
  std::vector<std::string> names_;
  isc_stmt_handle stmt_ = 0;
  isc_tr_handle own_tr_ = 0;
  Sqlda in_;
  Sqlda out_;
  std::vector<std::vector<char>> stores_;
  // Stays 0 until PrepareOnce reads the statement type.
  int type_ = 0;
  bool running_ = false;
  bool procedure_row_ = false;
  bool procedure_done_ = false;
  FirebirdCursor* cursor_ = nullptr;
};

FirebirdCursor::~FirebirdCursor() {
  if (owner_ != nullptr) owner_->CursorGone(this);
}

bool FirebirdCursor::FetchRow(std::vector<Variant>& row) {
  if (owner_ == nullptr) return false;
  if (owner_->Fetch(row, columns_)) return true;
  // Detached before CursorGone, so that the destructor does not end the run a second time.
  FirebirdStatement* owner = owner_;
  owner_ = nullptr;
  owner->CursorGone(this);
  return false;
}

std::unique_ptr<Statement> FirebirdConnection::Prepare(const ParsedSql& sql) {
  CheckOpen();
  return std::make_unique<FirebirdStatement>(this, sql);
}

// Runs the query on a statement of its own, so it gets its own transaction. Each name has its
// trailing blanks removed.
std::vector<std::string> FirebirdConnection::Names(const char* sql) {
  FirebirdStatement stmt(this, ParseSql(sql));
  Params none;
  std::unique_ptr<Cursor> c = stmt.Open(none, 0);
  std::vector<std::string> out;
  std::vector<Variant> row;
  while (c->Next(row)) out.push_back(std::string(platform::TrimRightChars(row[0].AsString(), " ")));
  return out;
}

// Tries the name as given first, then upper-cased, and the first try that gives columns wins; with
// no columns either way the list is empty. Both tries reuse one statement, so the second Open
// reruns it.
std::vector<FieldDef> FirebirdConnection::GetTableFields(std::string_view table) {
  FirebirdStatement stmt(
      this, ParseSql("SELECT RF.RDB$FIELD_NAME, F.RDB$FIELD_TYPE, F.RDB$FIELD_SUB_TYPE, "
                     "COALESCE(F.RDB$CHARACTER_LENGTH, F.RDB$FIELD_LENGTH), F.RDB$FIELD_SCALE, "
                     "COALESCE(RF.RDB$NULL_FLAG, F.RDB$NULL_FLAG, 0) "
                     "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F "
                     "ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                     "WHERE RF.RDB$RELATION_NAME = :name ORDER BY RF.RDB$FIELD_POSITION"));
  // Unquoted names are stored upper-cased.
  for (const std::string& name : {std::string(table), platform::AsciiUpper(table)}) {
    Params params;
    params.Add("name").SetValue(Variant(name));
    std::unique_ptr<Cursor> c = stmt.Open(params, 0);
    std::vector<FieldDef> out;
    std::vector<Variant> row;
    while (c->Next(row)) {
      // RDB$FIELD_TYPE codes to the described SQL types.
      int sql_type;
      switch (row[1].AsInteger()) {
        case 7:
          sql_type = SQL_SHORT;
          break;
        case 8:
          sql_type = SQL_LONG;
          break;
        case 10:
          sql_type = SQL_FLOAT;
          break;
        case 12:
          sql_type = SQL_TYPE_DATE;
          break;
        case 13:
          sql_type = SQL_TYPE_TIME;
          break;
        case 14:
          sql_type = SQL_TEXT;
          break;
        case 16:
          sql_type = SQL_INT64;
          break;
        case 23:
          sql_type = SQL_BOOLEAN;
          break;
        case 27:
          sql_type = SQL_DOUBLE;
          break;
        case 35:
          sql_type = SQL_TIMESTAMP;
          break;
        case 37:
          sql_type = SQL_VARYING;
          break;
        case 261:
          sql_type = SQL_BLOB;
          break;
        default:
          // A code not listed gives 0, which is passed to FirebirdFieldDef as it is.
          sql_type = 0;
      }
      // A Null subtype, length or scale is passed as 0.
      FieldDef def = FirebirdFieldDef(sql_type, row[2].IsNull() ? 0 : row[2].AsInteger(),
                                      row[3].IsNull() ? 0 : row[3].AsInteger(),
                                      row[4].IsNull() ? 0 : row[4].AsInteger());
      def.name = std::string(platform::TrimRightChars(row[0].AsString(), " "));
      // A nonzero null flag, on the column or its domain, makes the field required.
      def.required = row[5].AsInteger() != 0;
      out.push_back(std::move(def));
    }
    if (!out.empty()) return out;
  }
  return {};
}

}  // namespace

std::unique_ptr<Connection> OpenFirebirdConnection(std::string connection_string,
                                                   ConnectionSpec spec) {
  return std::make_unique<FirebirdConnection>(std::move(connection_string), std::move(spec));
}

}  // namespace orva::data
