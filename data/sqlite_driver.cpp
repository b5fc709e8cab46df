// The "DBX" driver: SQLite through its own library.
#include <sqlite3.h>

#include <cstring>
#include <mutex>

#include "data/connection.h"
#include "data/data_error.h"
#include "data/driver.h"
#include "data/drivers.h"
#include "data/type_map.h"
#include "data/value_text.h"
#include "platform/os/private_file.h"
#include "platform/text/ansi.h"
#include "platform/vocabulary/field_type.h"

namespace orva::data {

namespace {

[[noreturn]] void Fail(sqlite3* db) {
  throw EDatabaseError(platform::Utf8ToAnsi(sqlite3_errmsg(db)));
}

// A number in a date column: the Julian day SQLite keeps numeric dates as.
Variant JulianDateValue(sqlite3_stmt* st, int i, double julian, const FieldDef& column) {
  TDateTime dt;
  if (JulianDayToDateTime(julian, dt)) return Variant::Date(dt);
  FailNumberIsNoDate(column.name, reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
}

// The value of column i of the current row, as a field of type t holds it.
// A number or text stored in a numeric column of another type is taken when
// the field holds it exactly, else it fails naming the column and the value.
Variant ReadValue(sqlite3_stmt* st, int i, const FieldDef& column) {
  const TFieldType t = column.data_type;
  const bool number = IsIntegerType(t) || t == ftFloat || IsDecimalType(t);
  const int storage = sqlite3_column_type(st, i);
  switch (storage) {
    case SQLITE_NULL:
      return Variant::Null();
    case SQLITE_INTEGER: {
      const sqlite3_int64 v = sqlite3_column_int64(st, i);
      if (number) return NumberValue(static_cast<int64_t>(v), column);
      if (IsDateType(t)) return JulianDateValue(st, i, static_cast<double>(v), column);
      break;
    }
    case SQLITE_FLOAT: {
      const double v = sqlite3_column_double(st, i);
      if (number) return NumberValue(v, column);
      if (IsDateType(t)) return JulianDateValue(st, i, v, column);
      break;
    }
    case SQLITE_TEXT: {
      const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      const std::string_view text(p, sqlite3_column_bytes(st, i));
      if (t == ftString || t == ftFixedChar || t == ftMemo || t == ftGuid) {
        return TextValueOfUtf8(text);
      }
      if (IsDateType(t)) return DateTextValue(text, column.name);
      if (number) return NumberTextValue(text, column);
      break;
    }
    case SQLITE_BLOB: {
      const char* p = static_cast<const char*>(sqlite3_column_blob(st, i));
      std::string bytes(p == nullptr ? "" : std::string(p, sqlite3_column_bytes(st, i)));
      if (number) FailValueNotHeld(column, "a blob of " + std::to_string(bytes.size()) + " bytes");
      if (t == ftString || t == ftMemo) return Variant(std::move(bytes));
      return Variant::ByteArray(std::move(bytes));
    }
  }
  // A value stored in a column of another type: converted when it can be,
  // else given as stored (SQLite does not enforce column types).
  Variant raw;
  switch (storage) {
    case SQLITE_INTEGER:
      raw = Variant(static_cast<int64_t>(sqlite3_column_int64(st, i)));
      break;
    case SQLITE_FLOAT:
      raw = Variant(sqlite3_column_double(st, i));
      break;
    default: {
      const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      raw = Variant(platform::Utf8ToAnsi(std::string_view(p, sqlite3_column_bytes(st, i))));
    }
  }
  try {
    return ConvertToFieldType(raw, t);
  } catch (const EDatabaseError&) {
    return raw;
  }
}

void BindValue(sqlite3* db, sqlite3_stmt* st, int index, const Param& p) {
  const Variant& v = p.Value();
  int rc;
  if (v.IsEmptyOrNull()) {
    rc = sqlite3_bind_null(st, index);
  } else {
    TFieldType t = p.DataType();
    switch (IsBinaryFieldType(t) ? ftBlob : t) {  // ftBlob: every binary type
      case ftSmallint:
      case ftInteger:
      case ftWord:
      case ftAutoInc:
      case ftLargeint:
        rc = sqlite3_bind_int64(st, index, v.AsInt64());
        break;
      case ftBoolean:
        rc = sqlite3_bind_int(st, index, v.AsBoolean() ? 1 : 0);
        break;
      case ftCurrency:
      case ftBCD:
      case ftFMTBcd:
        // An exact decimal goes as its text, which SQLite keeps or makes a
        // number by the column's affinity; never through a double here.
        if (v.type() == varCurrency || v.type() == varString) {
          const std::string text = ExactDecimalText(v);
          rc = sqlite3_bind_text(st, index, text.c_str(), static_cast<int>(text.size()),
                                 SQLITE_TRANSIENT);
          break;
        }
        [[fallthrough]];
      case ftFloat:
        rc = sqlite3_bind_double(st, index, v.AsDouble());
        break;
      case ftDate:
      case ftTime:
      case ftDateTime:
      case ftTimeStamp: {
        std::string text = FormatIsoDateTime(v.AsDate(), t);
        rc = sqlite3_bind_text(st, index, text.c_str(), static_cast<int>(text.size()),
                               SQLITE_TRANSIENT);
        break;
      }
      case ftBlob: {
        const std::string& bytes = v.array().bytes;
        rc = sqlite3_bind_blob(st, index, bytes.data(), static_cast<int>(bytes.size()),
                               SQLITE_TRANSIENT);
        break;
      }
      case ftWideString: {
        std::string text = platform::WideToUtf8(v.AsWide());
        rc = sqlite3_bind_text(st, index, text.c_str(), static_cast<int>(text.size()),
                               SQLITE_TRANSIENT);
        break;
      }
      default: {
        std::string text = platform::AnsiToUtf8(v.AsString());
        rc = sqlite3_bind_text(st, index, text.c_str(), static_cast<int>(text.size()),
                               SQLITE_TRANSIENT);
      }
    }
  }
  if (rc != SQLITE_OK) Fail(db);
}

class SqliteStatement;

class SqliteCursor : public Cursor {
 public:
  SqliteCursor(SqliteStatement* owner, sqlite3_stmt* st, bool has_row);
  ~SqliteCursor() override;
  // The statement is gone or runs again: no more rows from it.
  void Orphan() { owner_ = nullptr; }

 protected:
  bool FetchRow(std::vector<Variant>& row) override;

 private:
  SqliteStatement* owner_;
  sqlite3_stmt* st_;
  bool pending_;  // a row is stepped to and not yet read
  bool done_ = false;
};

// One text may hold several statements; each runs in order, and the first
// that returns columns gives the cursor. Each is prepared when its turn comes,
// so a statement may use what an earlier one of the batch creates.
class SqliteStatement : public Statement {
 public:
  SqliteStatement(sqlite3* db, const ParsedSql& sql)
      : db_(db), sql_(platform::AnsiToUtf8(sql.sql)), names_(sql.names), tail_(0) {
    // The first one now, so that a bad single statement fails at once.
    At(0);
  }
  ~SqliteStatement() override {
    if (cursor_ != nullptr) cursor_->Orphan();
    Finalize();
  }

  int64_t Execute(Params& params, int) override {
    EndCursor();
    params_ = &params;
    const int before = sqlite3_total_changes(db_);
    for (size_t i = 0; sqlite3_stmt* st = Bound(i); ++i) Run(st);
    ResetAll();
    return sqlite3_total_changes(db_) - before;
  }

  std::unique_ptr<Cursor> Open(Params& params, int) override {
    EndCursor();
    params_ = &params;
    for (next_ = 0; sqlite3_stmt* st = Bound(next_); ++next_) {
      if (sqlite3_column_count(st) == 0) {
        Run(st);
        continue;
      }
      const int rc = sqlite3_step(st);
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        ResetAll();
        Fail(db_);
      }
      ++next_;
      auto cursor = std::make_unique<SqliteCursor>(this, st, rc == SQLITE_ROW);
      cursor_ = cursor.get();
      return cursor;
    }
    ResetAll();
    throw EDatabaseError("The statement returns no result set");
  }

  // The cursor's result is read: the statements after it run now.
  void RunRest() {
    for (; sqlite3_stmt* st = Bound(next_); ++next_) Run(st);
  }
  void CursorGone(SqliteCursor* c) {
    if (cursor_ == c) {
      cursor_ = nullptr;
      ResetAll();
    }
  }
  sqlite3* db() const { return db_; }

 private:
  struct Prepared {
    sqlite3_stmt* st;
    size_t first_slot;  // index into names_ of its first placeholder
  };

  // Statement i, prepared now when it is the next one of the text; null past
  // the last.
  sqlite3_stmt* At(size_t i) {
    while (i >= statements_.size()) {
      if (tail_ >= sql_.size()) return nullptr;
      const char* begin = sql_.c_str() + tail_;
      sqlite3_stmt* st = nullptr;
      const char* next = nullptr;
      if (sqlite3_prepare_v2(db_, begin, static_cast<int>(sql_.size() - tail_), &st, &next) !=
          SQLITE_OK) {
        std::string message = platform::Utf8ToAnsi(sqlite3_errmsg(db_));
        ResetAll();
        throw EDatabaseError(message);
      }
      tail_ = (next == nullptr || next == begin) ? sql_.size() : next - sql_.c_str();
      if (st == nullptr) continue;  // only blanks or a comment
      size_t first = 0;
      if (!statements_.empty()) {
        const Prepared& last = statements_.back();
        first = last.first_slot + sqlite3_bind_parameter_count(last.st);
      }
      statements_.push_back({st, first});
    }
    return statements_[i].st;
  }

  // Statement i with the parameters of this run bound.
  sqlite3_stmt* Bound(size_t i) {
    sqlite3_stmt* st = At(i);
    if (st == nullptr) return nullptr;
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    const int n = sqlite3_bind_parameter_count(st);
    size_t slot = statements_[i].first_slot;
    for (int k = 1; k <= n && slot < names_.size(); ++k, ++slot) {
      BindValue(db_, st, k, params_->ParamByName(names_[slot]));
    }
    return st;
  }

  void Run(sqlite3_stmt* st) {
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
      std::string message = platform::Utf8ToAnsi(sqlite3_errmsg(db_));
      ResetAll();
      throw EDatabaseError(message);
    }
  }

  void ResetAll() {
    for (const Prepared& p : statements_) sqlite3_reset(p.st);
  }

  void EndCursor();

  void Finalize() {
    for (const Prepared& p : statements_) sqlite3_finalize(p.st);
    statements_.clear();
  }

  sqlite3* db_;
  const std::string sql_;  // UTF-8, as SQLite reads it; the prepared statements point into it
  std::vector<std::string> names_;
  size_t tail_;  // where the statements not yet prepared begin
  std::vector<Prepared> statements_;
  Params* params_ = nullptr;  // of the current run
  size_t next_ = 0;
  SqliteCursor* cursor_ = nullptr;

  friend class SqliteCursor;
};

SqliteCursor::SqliteCursor(SqliteStatement* owner, sqlite3_stmt* st, bool has_row)
    : owner_(owner), st_(st), pending_(has_row) {
  sqlite3* db = owner->db();
  const int n = sqlite3_column_count(st);
  for (int i = 0; i < n; ++i) {
    const char* decl = sqlite3_column_decltype(st, i);
    FieldDef def;
    if (decl != nullptr) {
      def = SqliteFieldDef(decl);
    } else {
      switch (has_row ? sqlite3_column_type(st, i) : SQLITE_NULL) {
        case SQLITE_INTEGER:
          def.data_type = ftLargeint;
          break;
        case SQLITE_FLOAT:
          def.data_type = ftFloat;
          break;
        case SQLITE_BLOB:
          def.data_type = ftBlob;
          break;
        default:
          def.data_type = ftString;
      }
    }
    def.name = platform::Utf8ToAnsi(sqlite3_column_name(st, i));
    const char* table = sqlite3_column_table_name(st, i);
    const char* origin = sqlite3_column_origin_name(st, i);
    if (table != nullptr && origin != nullptr) {
      int not_null = 0, pk = 0, autoinc = 0;
      if (sqlite3_table_column_metadata(db, sqlite3_column_database_name(st, i), table, origin,
                                        nullptr, nullptr, &not_null, &pk, &autoinc) == SQLITE_OK) {
        def.required = not_null != 0;
      }
    }
    columns_.push_back(std::move(def));
  }
}

SqliteCursor::~SqliteCursor() {
  if (owner_ != nullptr) owner_->CursorGone(this);
}

bool SqliteCursor::FetchRow(std::vector<Variant>& row) {
  if (done_ || owner_ == nullptr) return false;
  if (!pending_) {
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_DONE) {
      done_ = true;
      owner_->RunRest();
      return false;
    }
    if (rc != SQLITE_ROW) {
      done_ = true;
      Fail(owner_->db());
    }
  }
  pending_ = false;
  const int n = static_cast<int>(columns_.size());
  row.resize(n);
  for (int i = 0; i < n; ++i) row[i] = ReadValue(st_, i, columns_[i]);
  return true;
}

void SqliteStatement::EndCursor() {
  if (cursor_ != nullptr) {
    // The next run replaces the result; rows not read yet are kept by the cursor.
    SqliteCursor* c = cursor_;
    c->BufferRest();
    c->Orphan();
    cursor_ = nullptr;
  }
  ResetAll();
}

class SqliteConnection : public Connection {
 public:
  std::string DbmsName() const override { return "SQLite"; }
  SqliteConnection(std::string text, ConnectionSpec spec)
      : Connection(std::move(text), std::move(spec)) {
    std::string path = Spec().Get("Database");
    if (path.empty()) throw EDatabaseError("No database file given (Database=)");
    CreateSqliteFileIfMissing(path);
    if (sqlite3_open_v2(platform::AnsiToUtf8(path).c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      std::string message = db_ ? platform::Utf8ToAnsi(sqlite3_errmsg(db_)) : "Out of memory";
      sqlite3_close(db_);
      db_ = nullptr;
      throw EDatabaseError(message + ": " + path);
    }
    sqlite3_busy_timeout(db_, SqliteLockWaitMs(0));
    sqlite3_extended_result_codes(db_, 1);
  }
  ~SqliteConnection() override { Close(); }

  void Close() override {
    std::lock_guard<std::mutex> lock(close_mutex_);
    if (db_ != nullptr) {
      sqlite3_close_v2(db_);
      db_ = nullptr;
    }
  }

  void DriverCancel() override {
    std::lock_guard<std::mutex> lock(close_mutex_);
    if (db_ != nullptr) sqlite3_interrupt(db_);
  }

  // A transaction takes the write lock at its begin, waiting there as long
  // as a statement may: one begun deferred that reads and then writes finds
  // another writer ahead and fails at once, holding its read lock meanwhile.
  void DriverBegin() override {
    Check();
    sqlite3_busy_timeout(db_, SqliteLockWaitMs(CommandTimeout()));
    Exec("BEGIN IMMEDIATE");
  }
  void DriverCommit() override { Exec("COMMIT"); }
  void DriverRollback() override { Exec("ROLLBACK"); }
  bool InTransaction() const override { return db_ != nullptr && !sqlite3_get_autocommit(db_); }

  std::vector<std::string> GetTableNames() override { return Names("table"); }
  std::vector<std::string> GetViewNames() override { return Names("view"); }
  std::vector<std::string> GetStoredProcNames() override { return {}; }

  std::vector<FieldDef> GetTableFields(std::string_view table) override {
    std::vector<FieldDef> out;
    sqlite3_stmt* st = PrepareOne("SELECT name, type, \"notnull\" FROM pragma_table_info(?)");
    std::string name = platform::AnsiToUtf8(table);
    sqlite3_bind_text(st, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      FieldDef def = SqliteFieldDef(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
      def.name = platform::Utf8ToAnsi(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
      def.required = sqlite3_column_int(st, 2) != 0;
      out.push_back(std::move(def));
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) Fail(db_);
    return out;
  }

  std::unique_ptr<Statement> Prepare(const ParsedSql& sql) override {
    Check();
    return std::make_unique<SqliteStatement>(db_, sql);
  }

 private:
  void Check() const {
    if (db_ == nullptr) throw EDatabaseError("The connection is closed");
  }

  void Exec(const char* sql) {
    Check();
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string message = platform::Utf8ToAnsi(err ? err : sqlite3_errmsg(db_));
      sqlite3_free(err);
      throw EDatabaseError(message);
    }
  }

  sqlite3_stmt* PrepareOne(const char* sql) {
    Check();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) Fail(db_);
    return st;
  }

  std::vector<std::string> Names(const char* type) {
    std::vector<std::string> out;
    sqlite3_stmt* st = PrepareOne(
        "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
        "ORDER BY name");
    sqlite3_bind_text(st, 1, type, -1, SQLITE_STATIC);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      out.push_back(
          platform::Utf8ToAnsi(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) Fail(db_);
    return out;
  }

  sqlite3* db_ = nullptr;
  std::mutex close_mutex_;  // Cancel may run on another thread than Close
};

}  // namespace

void PrepareSqlite() {
  // SQLite's memory statistics take one process-wide lock on every
  // allocation, and the SQLite ODBC driver allocates for every value it
  // formats: concurrent large reads would queue on that lock. They can only
  // be switched off before the library is first initialised.
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

std::unique_ptr<Connection> OpenSqliteConnection(std::string connection_string,
                                                 ConnectionSpec spec) {
  PrepareSqlite();
  return std::make_unique<SqliteConnection>(std::move(connection_string), std::move(spec));
}

int SqliteLockWaitMs(int command_timeout_seconds) {
  constexpr int kDefaultMs = 30000;
  return command_timeout_seconds > 0 ? command_timeout_seconds * 1000 : kDefaultMs;
}

void CreateSqliteFileIfMissing(const std::string& path) {
  if (path.empty() || path == ":memory:" || path.starts_with("file:")) return;
  // SQLite names its files in UTF-8, the path comes in the ANSI code page.
  platform::CreateEmptyFileIfMissing(platform::AnsiToUtf8(path));
}

}  // namespace orva::data
