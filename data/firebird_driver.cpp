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
#include "data/type_map.h"
#include "data/value_text.h"
#include "platform/ansi.h"
#include "platform/numconv.h"

namespace orva::data {

namespace {

constexpr int kMjdOfZeroDate = 15018;  // ISC_DATE of 1899-12-30
constexpr unsigned short kSegment = 32768;

bool IsLinkLost(const ISC_STATUS* st) {
  switch (st[1]) {
    case isc_network_error:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_lost_db_connection:
    case isc_shutdown:
    case isc_att_shutdown:
      return true;
    default:
      return false;
  }
}

EDatabaseError StatusError(const ISC_STATUS* status) {
  std::string message;
  const ISC_STATUS* p = status;
  char buf[1024];
  while (fb_interpret(buf, sizeof buf, &p) > 0) {
    if (!message.empty()) message += "\n";
    message += buf;
  }
  if (message.empty()) message = "The database request failed";
  return EDatabaseError(message, {}, IsLinkLost(status));
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// One XSQLDA with buffers for its variables.
class Sqlda {
 public:
  explicit Sqlda(int n) { Resize(n); }
  Sqlda(const Sqlda&) = delete;
  Sqlda& operator=(const Sqlda&) = delete;

  void Resize(int n) {
    if (n < 1) n = 1;
    raw_.assign(XSQLDA_LENGTH(n), 0);
    da()->version = SQLDA_VERSION1;
    da()->sqln = static_cast<ISC_SHORT>(n);
  }
  XSQLDA* da() { return reinterpret_cast<XSQLDA*>(raw_.data()); }
  int Count() { return da()->sqld; }
  XSQLVAR& Var(int i) { return da()->sqlvar[i]; }

  // Gives each variable a data buffer and a null indicator.
  void Allocate() {
    const int n = Count();
    data_.assign(n, {});
    ind_.assign(n, 0);
    for (int i = 0; i < n; ++i) {
      XSQLVAR& v = Var(i);
      size_t len = v.sqllen;
      if ((v.sqltype & ~1) == SQL_VARYING) len += 2;
      data_[i].assign(len + 8, 0);
      v.sqldata = reinterpret_cast<ISC_SCHAR*>(data_[i].data());
      v.sqlind = &ind_[i];
    }
  }

 private:
  std::vector<char> raw_;  // XSQLDA storage (trivially copyable)
  std::vector<std::vector<char>> data_;
  std::vector<ISC_SHORT> ind_;
};

class FirebirdConnection;

class FirebirdStatement;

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

class FirebirdConnection : public Connection {
 public:
  std::string DbmsName() const override { return "Firebird"; }
  FirebirdConnection(std::string text, ConnectionSpec spec)
      : Connection(std::move(text), std::move(spec)) {
    std::string path = Spec().Get("Database");
    std::string server = Spec().Get("Server");
    if (!server.empty()) path = server + ":" + path;
    if (path.empty()) throw EDatabaseError("No database given (Database=)");
    int32_t dialect = 3;
    std::string d = Spec().Has("SQLDialect") ? Spec().Get("SQLDialect") : Spec().Get("Dialect");
    if (!d.empty() && platform::TryStrToInt(d, dialect) && (dialect == 1 || dialect == 3)) {
      dialect_ = static_cast<unsigned short>(dialect);
    }
    std::string user = Spec().Get("UserID");
    if (user.empty()) user = Spec().Get("User_Name");
    if (user.empty()) user = Spec().Get("User Name");
    std::string password = Spec().Get("Password");

    std::vector<char> dpb = {isc_dpb_version1};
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
    for (int i = 0; i < 4; ++i) dpb.push_back(static_cast<char>((dialect_ >> (8 * i)) & 0xFF));
    const int timeout = 15;
    dpb.push_back(isc_dpb_connect_timeout);
    dpb.push_back(4);
    for (int i = 0; i < 4; ++i) dpb.push_back(static_cast<char>((timeout >> (8 * i)) & 0xFF));

    ISC_STATUS_ARRAY st;
    if (isc_attach_database(st, 0, path.c_str(), &db_, static_cast<short>(dpb.size()),
                            dpb.data())) {
      db_ = 0;
      throw StatusError(st);
    }
  }
  ~FirebirdConnection() override { Close(); }

  void Close() override {
    ISC_STATUS_ARRAY st;
    if (tr_) isc_rollback_transaction(st, &tr_);
    tr_ = 0;
    std::lock_guard<std::mutex> lock(close_mutex_);
    if (db_) isc_detach_database(st, &db_);
    db_ = 0;
  }

  void DriverCancel() override {
    std::lock_guard<std::mutex> lock(close_mutex_);
    ISC_STATUS_ARRAY st;
    if (db_) fb_cancel_operation(st, &db_, fb_cancel_raise);
  }

  void DriverBegin() override {
    CheckOpen();
    if (tr_) throw EDatabaseError("A transaction is already active");
    tr_ = StartTransaction();
  }
  void DriverCommit() override {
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
  isc_db_handle* db() { return &db_; }
  unsigned short dialect() const { return dialect_; }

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

  [[noreturn]] void Raise(const ISC_STATUS* st) {
    EDatabaseError e = StatusError(st);
    if (e.connection_lost()) MarkBroken();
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

Variant ReadBlob(FirebirdConnection& c, isc_tr_handle* tr, ISC_QUAD id, bool text) {
  ISC_STATUS_ARRAY st;
  isc_blob_handle blob = 0;
  if (isc_open_blob2(st, c.db(), tr, &blob, &id, 0, nullptr)) c.Raise(st);
  std::string bytes;
  char buf[kSegment];
  for (;;) {
    unsigned short got = 0;
    ISC_STATUS rc = isc_get_segment(st, &blob, &got, sizeof buf, buf);
    if (rc != 0 && rc != isc_segment) break;
    bytes.append(buf, got);
  }
  const bool failed = st[1] != 0 && st[1] != isc_segstr_eof && st[1] != isc_segment;
  ISC_STATUS_ARRAY st2;
  isc_close_blob(st2, &blob);
  if (failed) c.Raise(st);
  if (text) return Variant(std::move(bytes));
  return Variant::ByteArray(std::move(bytes));
}

ISC_QUAD WriteBlob(FirebirdConnection& c, isc_tr_handle* tr, const std::string& bytes) {
  ISC_STATUS_ARRAY st;
  isc_blob_handle blob = 0;
  ISC_QUAD id{};
  if (isc_create_blob2(st, c.db(), tr, &blob, &id, 0, nullptr)) c.Raise(st);
  for (size_t pos = 0; pos < bytes.size(); pos += kSegment) {
    const size_t n = std::min<size_t>(kSegment, bytes.size() - pos);
    if (isc_put_segment(st, &blob, static_cast<unsigned short>(n), bytes.data() + pos)) {
      ISC_STATUS_ARRAY st2;
      isc_cancel_blob(st2, &blob);
      c.Raise(st);
    }
  }
  if (isc_close_blob(st, &blob)) c.Raise(st);
  return id;
}

int64_t Pow10(int n) {
  int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// The value of an output variable, as a field of type t holds it.
Variant ReadVar(FirebirdConnection& c, isc_tr_handle* tr, XSQLVAR& v, TFieldType t) {
  if ((v.sqltype & 1) && *v.sqlind < 0) return Variant::Null();
  const char* d = v.sqldata;
  const int scale = -v.sqlscale;
  switch (v.sqltype & ~1) {
    case SQL_TEXT:
      return Variant(std::string(d, v.sqllen));
    case SQL_VARYING: {
      short len;
      std::memcpy(&len, d, 2);
      return Variant(std::string(d + 2, len));
    }
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
      int64_t n = 0;
      if ((v.sqltype & ~1) == SQL_SHORT) {
        int16_t x;
        std::memcpy(&x, d, 2);
        n = x;
      } else if ((v.sqltype & ~1) == SQL_LONG) {
        int32_t x;
        std::memcpy(&x, d, 4);
        n = x;
      } else {
        std::memcpy(&n, d, 8);
      }
      if (scale <= 0) {
        if (t == ftLargeint) return Variant(n);
        return Variant(static_cast<int>(n));
      }
      // Decimals exactly: a currency where one holds the value, else its text.
      if (t == ftBCD && scale <= 4) {
        const int64_t f = Pow10(4 - scale);
        if (n >= INT64_MIN / f && n <= INT64_MAX / f) return Variant::Currency(n * f);
      }
      if (t == ftBCD || t == ftFMTBcd || t == ftCurrency) {
        return ConvertToFieldType(Variant(platform::ScaledToStr(n, scale)), t);
      }
      return Variant(static_cast<double>(n) / static_cast<double>(Pow10(scale)));
    }
    case SQL_FLOAT: {
      float f;
      std::memcpy(&f, d, 4);
      return Variant(static_cast<double>(f));
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
      double x;
      std::memcpy(&x, d, 8);
      return Variant(x);
    }
    case SQL_TYPE_DATE: {
      ISC_DATE date;
      std::memcpy(&date, d, 4);
      return Variant::Date(static_cast<double>(date - kMjdOfZeroDate));
    }
    case SQL_TYPE_TIME: {
      ISC_TIME time;
      std::memcpy(&time, d, 4);
      // ISC_TIME counts 1/10000 seconds: cut to the millisecond, never
      // rounded up into the next day.
      return Variant::Date(static_cast<double>(time / 10) / 86400000.0);
    }
    case SQL_TIMESTAMP: {
      ISC_TIMESTAMP ts;
      std::memcpy(&ts, d, sizeof ts);
      const double days = static_cast<double>(ts.timestamp_date - kMjdOfZeroDate);
      const double frac = static_cast<double>(ts.timestamp_time / 10) / 86400000.0;
      return Variant::Date(days < 0 ? days - frac : days + frac);
    }
    case SQL_BOOLEAN:
      return Variant(*d != 0);
    case SQL_BLOB: {
      ISC_QUAD id;
      std::memcpy(&id, d, sizeof id);
      return ReadBlob(c, tr, id, t == ftMemo);
    }
    default:
      throw EDatabaseError("Column type " + std::to_string(v.sqltype & ~1) + " is not supported");
  }
}

// Writes a parameter value into an input variable described by the server.
void WriteVar(FirebirdConnection& c, isc_tr_handle* tr, XSQLVAR& v, const Param& p,
              std::vector<char>& store) {
  const Variant& value = p.Value();
  v.sqltype |= 1;
  if (value.IsEmptyOrNull()) {
    *v.sqlind = -1;
    return;
  }
  *v.sqlind = 0;
  char* d = v.sqldata;
  const int scale = -v.sqlscale;
  switch (v.sqltype & ~1) {
    case SQL_TEXT:
    case SQL_VARYING: {
      // Sent as VARYING of the text's own length.
      std::string s = value.IsArray() ? value.array().bytes : value.AsString();
      if (s.size() > 32765) s.resize(32765);
      store.assign(s.size() + 2, 0);
      const short len = static_cast<short>(s.size());
      std::memcpy(store.data(), &len, 2);
      std::memcpy(store.data() + 2, s.data(), s.size());
      v.sqltype = SQL_VARYING | 1;
      v.sqllen = len;
      v.sqldata = store.data();
      return;
    }
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
      int64_t n;
      if (scale <= 0) {
        n = value.AsInt64();
      } else if (value.type() == varCurrency && scale <= 4) {
        n = value.raw_int() / Pow10(4 - scale);
      } else if (value.type() == varCurrency || value.type() == varString) {
        // Exact decimals scaled exactly, rounded at the column's last place.
        const std::string text = ExactDecimalText(value);
        if (!platform::RoundedDecimal(platform::ReadDecimalText(text), scale, n)) {
          throw EDatabaseError("Arithmetic overflow for parameter " + p.Name() + ": value " + text);
        }
      } else {
        n = static_cast<int64_t>(
            std::llround(value.AsDouble() * static_cast<double>(Pow10(scale))));
      }
      const auto overflow = [&] {
        return EDatabaseError("Arithmetic overflow for parameter " + p.Name() + ": value " +
                              ExactDecimalText(value));
      };
      if ((v.sqltype & ~1) == SQL_SHORT) {
        const int16_t x = static_cast<int16_t>(n);
        if (x != n) throw overflow();
        std::memcpy(d, &x, 2);
      } else if ((v.sqltype & ~1) == SQL_LONG) {
        const int32_t x = static_cast<int32_t>(n);
        if (x != n) throw overflow();
        std::memcpy(d, &x, 4);
      } else {
        std::memcpy(d, &n, 8);
      }
      return;
    }
    case SQL_FLOAT: {
      const float f = static_cast<float>(value.AsDouble());
      std::memcpy(d, &f, 4);
      return;
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
      const double x = value.AsDouble();
      std::memcpy(d, &x, 8);
      return;
    }
    case SQL_TYPE_DATE: {
      const ISC_DATE date = static_cast<ISC_DATE>(std::trunc(value.AsDate())) + kMjdOfZeroDate;
      std::memcpy(d, &date, 4);
      return;
    }
    case SQL_TYPE_TIME: {
      // ISC_TIME counts 1/10000 seconds.
      const ISC_TIME time = static_cast<ISC_TIME>(SplitDayAndTime(value.AsDate()).ms) * 10;
      std::memcpy(d, &time, 4);
      return;
    }
    case SQL_TIMESTAMP: {
      const DayAndTime split = SplitDayAndTime(value.AsDate());
      ISC_TIMESTAMP ts;
      ts.timestamp_date = static_cast<ISC_DATE>(split.days) + kMjdOfZeroDate;
      ts.timestamp_time = static_cast<ISC_TIME>(split.ms) * 10;
      std::memcpy(d, &ts, sizeof ts);
      return;
    }
    case SQL_BOOLEAN:
      *d = value.AsBoolean() ? 1 : 0;
      return;
    case SQL_NULL:  // a parameter only tested for null ("? IS NULL")
      return;
    case SQL_BLOB: {
      std::string bytes = value.IsArray() ? value.array().bytes : value.AsString();
      ISC_QUAD id = WriteBlob(c, tr, bytes);
      std::memcpy(d, &id, sizeof id);
      return;
    }
    default:
      throw EDatabaseError("Parameter type " + std::to_string(v.sqltype & ~1) +
                           " is not supported");
  }
}

class FirebirdStatement : public Statement {
 public:
  FirebirdStatement(FirebirdConnection* conn, const ParsedSql& sql)
      : conn_(conn), sql_(sql.sql), names_(sql.names), in_(1), out_(1) {}
  ~FirebirdStatement() override {
    if (cursor_ != nullptr) cursor_->Orphan();
    EndRun(false);
    ISC_STATUS_ARRAY st;
    if (stmt_) isc_dsql_free_statement(st, &stmt_, DSQL_drop);
  }

  int64_t Execute(Params& params, int) override {
    Run(params);
    int64_t rows = -1;
    try {
      if (type_ == isc_info_sql_stmt_select || type_ == isc_info_sql_stmt_select_for_upd) {
        ISC_STATUS_ARRAY st;
        ISC_STATUS rc;
        while ((rc = isc_dsql_fetch(st, &stmt_, SQLDA_VERSION1, out_.da())) == 0) {
        }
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
    if (out_.Count() == 0) {
      EndRun(true);
      throw EDatabaseError("The statement returns no result set");
    }
    std::vector<FieldDef> columns;
    for (int i = 0; i < out_.Count(); ++i) {
      XSQLVAR& v = out_.Var(i);
      FieldDef def = FirebirdFieldDef(v.sqltype & ~1, v.sqlsubtype, v.sqllen, v.sqlscale);
      def.name = std::string(v.aliasname, v.aliasname_length);
      def.required = (v.sqltype & 1) == 0;
      columns.push_back(std::move(def));
    }
    auto cursor = std::make_unique<FirebirdCursor>(this, std::move(columns));
    cursor_ = cursor.get();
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

  isc_tr_handle* tr() { return own_tr_ ? &own_tr_ : conn_->explicit_tr(); }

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
    if (prep_tr) {
      ISC_STATUS_ARRAY st2;
      isc_commit_transaction(st2, &prep_tr);
    }
    if (rc != 0) {
      ISC_STATUS_ARRAY st2;
      isc_dsql_free_statement(st2, &stmt_, DSQL_drop);
      stmt_ = 0;
      conn_->Raise(st);
    }
    in_.Allocate();
    out_.Allocate();
  }

  void Run(Params& params) {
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
      if (static_cast<size_t>(n) != names_.size()) {
        throw EDatabaseError("The statement has " + std::to_string(n) +
                             " parameters where the text names " + std::to_string(names_.size()));
      }
      in_.Allocate();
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
    if (running_ &&
        (type_ == isc_info_sql_stmt_select || type_ == isc_info_sql_stmt_select_for_upd)) {
      isc_dsql_free_statement(st, &stmt_, DSQL_close);
    }
    running_ = false;
    if (own_tr_) {
      if (ok) {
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
      Param* p = params.FindParam(std::string(v.aliasname, v.aliasname_length));
      if (p == nullptr || p->Direction() == ParamType::kInput) continue;
      FieldDef def = FirebirdFieldDef(v.sqltype & ~1, v.sqlsubtype, v.sqllen, v.sqlscale);
      Variant value = ReadVar(*conn_, tr(), v, def.data_type);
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
  FirebirdStatement* owner = owner_;
  owner_ = nullptr;
  owner->CursorGone(this);
  return false;
}

std::unique_ptr<Statement> FirebirdConnection::Prepare(const ParsedSql& sql) {
  CheckOpen();
  return std::make_unique<FirebirdStatement>(this, sql);
}

std::vector<std::string> FirebirdConnection::Names(const char* sql) {
  FirebirdStatement stmt(this, ParseSql(sql));
  Params none;
  std::unique_ptr<Cursor> c = stmt.Open(none, 0);
  std::vector<std::string> out;
  std::vector<Variant> row;
  while (c->Next(row)) out.push_back(TrimRight(row[0].AsString()));
  return out;
}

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
          sql_type = 0;
      }
      FieldDef def = FirebirdFieldDef(sql_type, row[2].IsNull() ? 0 : row[2].AsInteger(),
                                      row[3].IsNull() ? 0 : row[3].AsInteger(),
                                      row[4].IsNull() ? 0 : row[4].AsInteger());
      def.name = TrimRight(row[0].AsString());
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
