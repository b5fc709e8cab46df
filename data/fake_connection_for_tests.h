// An in-memory connection for tests: each statement is answered by a function
// of the test, transactions are only tracked, and the link can be cut.
#ifndef ORVA_DATA_FAKE_CONNECTION_FOR_TESTS_H_
#define ORVA_DATA_FAKE_CONNECTION_FOR_TESTS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/connection.h"
#include "data/connection_string.h"
#include "data/data_error.h"
#include "data/driver.h"
#include "data/field.h"
#include "data/params.h"
#include "platform/vocabulary/variant.h"

namespace orva::data::testing {

// A result held in memory.
struct FakeTable {
  std::vector<FieldDef> columns;
  std::vector<std::vector<Variant>> rows;
};

// What a statement answers: its SQL (with "?" placeholders) and parameters.
using FakeAnswer = std::function<FakeTable(const std::string& sql, Params& params)>;

class FakeCursor : public Cursor {
 public:
  explicit FakeCursor(FakeTable table) : rows_(std::move(table.rows)) {
    columns_ = std::move(table.columns);
  }

 protected:
  bool FetchRow(std::vector<Variant>& row) override {
    if (next_ >= rows_.size()) return false;
    row = rows_[next_++];
    return true;
  }

 private:
  std::vector<std::vector<Variant>> rows_;
  size_t next_ = 0;
};

class FakeStatement : public Statement {
 public:
  FakeStatement(std::string sql, FakeAnswer answer)
      : sql_(std::move(sql)), answer_(std::move(answer)) {}
  int64_t Execute(Params&, int) override { return 0; }
  std::unique_ptr<Cursor> Open(Params& params, int) override {
    return std::make_unique<FakeCursor>(answer_(sql_, params));
  }

 private:
  std::string sql_;
  FakeAnswer answer_;
};

class FakeConnection : public Connection {
 public:
  // Without an answer, preparing a statement raises EDatabaseError.
  explicit FakeConnection(FakeAnswer answer = nullptr)
      : Connection(kText, ParseConnectionString(kText)), answer_(std::move(answer)) {}

  // Marks the link lost, as a driver does on a connection failure.
  void Cut() { MarkBroken(); }
  // Every later commit and rollback fails with message, the transaction
  // ended all the same (as SQLite ends an interrupted write's).
  void FailEnds(std::string message) { end_error_ = std::move(message); }

  void Close() override {}
  void DriverBegin() override { in_tx_ = true; }
  void DriverCommit() override { End(); }
  void DriverRollback() override { End(); }
  bool InTransaction() const override { return in_tx_; }
  std::vector<std::string> GetTableNames() override { return {}; }
  std::vector<std::string> GetViewNames() override { return {}; }
  std::vector<std::string> GetStoredProcNames() override { return {}; }
  std::vector<FieldDef> GetTableFields(std::string_view) override { return {}; }
  std::unique_ptr<Statement> Prepare(const ParsedSql& sql) override {
    if (!answer_) throw EDatabaseError("not a real connection");
    return std::make_unique<FakeStatement>(sql.sql, answer_);
  }

 private:
  void End() {
    in_tx_ = false;
    if (!end_error_.empty()) throw EDatabaseError(end_error_);
  }

  static constexpr char kText[] = "DBX?Database=fake;";
  FakeAnswer answer_;
  bool in_tx_ = false;
  std::string end_error_;
};

// A connection whose every statement answers table.
inline std::shared_ptr<Connection> TableConnection(FakeTable table) {
  return std::make_shared<FakeConnection>(
      [table = std::move(table)](const std::string&, Params&) { return table; });
}

}  // namespace orva::data::testing

#endif  // ORVA_DATA_FAKE_CONNECTION_FOR_TESTS_H_
