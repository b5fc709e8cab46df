// A connection that records the exact text of every statement run on it
// (Execute or Open), commands included. It either passes every call on to a
// real connection, or answers each statement from a function of the test:
// rows for queries, a server error for any statement, so failures can be
// staged where the fake connection only answers queries.
#ifndef ORVA_DATA_RECORDING_CONNECTION_FOR_TESTS_H_
#define ORVA_DATA_RECORDING_CONNECTION_FOR_TESTS_H_

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/connection.h"
#include "data/connection_string.h"
#include "data/data_error.h"
#include "data/driver.h"
#include "data/fake_connection_for_tests.h"
#include "platform/vocabulary/variant.h"

namespace orva::data::testing {

// What the connection answers to one statement when it has no real one.
struct StatementAnswer {
  std::string error;  // raised as the server's message when not empty
  std::vector<std::string> columns = {"value"};
  std::vector<std::vector<Variant>> rows;
};

// The statements run, in order. Shared, so a test can read it after the code
// under test has freed the connection; load threads may write to it.
class StatementJournal {
 public:
  void Add(std::string sql) {
    std::lock_guard<std::mutex> lock(mutex_);
    statements_.push_back(std::move(sql));
  }
  std::vector<std::string> Statements() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return statements_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> statements_;
};

class RecordingConnection : public Connection {
 public:
  using Responder = std::function<StatementAnswer(const std::string& sql)>;
  using Journal = std::shared_ptr<StatementJournal>;

  // Answers from responder (no rows when there is none).
  explicit RecordingConnection(Responder responder = {}, Journal journal = nullptr)
      : Connection(kText, ParseConnectionString(kText)),
        responder_(std::move(responder)),
        journal_(journal ? std::move(journal) : std::make_shared<StatementJournal>()) {}
  // Passes every call to inner.
  explicit RecordingConnection(std::shared_ptr<Connection> inner, Journal journal = nullptr)
      : Connection(inner->ConnectionString(), inner->Spec()),
        inner_(std::move(inner)),
        journal_(journal ? std::move(journal) : std::make_shared<StatementJournal>()) {}

  std::vector<std::string> Statements() const { return journal_->Statements(); }

  std::string DbmsName() const override { return inner_ ? inner_->DbmsName() : std::string(); }
  void Close() override {
    if (inner_) inner_->Close();
  }
  void DriverBegin() override {
    if (inner_) return inner_->BeginTransaction();
    in_tx_ = true;
  }
  void DriverCommit() override {
    if (inner_) return inner_->CommitTransaction();
    in_tx_ = false;
  }
  void DriverRollback() override {
    if (inner_) return inner_->RollbackTransaction();
    in_tx_ = false;
  }
  bool InTransaction() const override { return inner_ ? inner_->InTransaction() : in_tx_; }
  std::vector<std::string> GetTableNames() override {
    return inner_ ? inner_->GetTableNames() : std::vector<std::string>{};
  }
  std::vector<std::string> GetViewNames() override {
    return inner_ ? inner_->GetViewNames() : std::vector<std::string>{};
  }
  std::vector<std::string> GetStoredProcNames() override {
    return inner_ ? inner_->GetStoredProcNames() : std::vector<std::string>{};
  }
  std::vector<FieldDef> GetTableFields(std::string_view table) override {
    return inner_ ? inner_->GetTableFields(table) : std::vector<FieldDef>{};
  }

  std::unique_ptr<Statement> Prepare(const ParsedSql& sql) override {
    return std::make_unique<RecordedStatement>(*this, sql.sql,
                                               inner_ ? inner_->Prepare(sql) : nullptr);
  }

 private:
  class RecordedStatement : public Statement {
   public:
    RecordedStatement(RecordingConnection& c, std::string sql, std::unique_ptr<Statement> inner)
        : c_(c), sql_(std::move(sql)), inner_(std::move(inner)) {}
    int64_t Execute(Params& params, int timeout_seconds) override {
      c_.journal_->Add(sql_);
      if (inner_) return inner_->Execute(params, timeout_seconds);
      Answer();
      return 0;
    }
    std::unique_ptr<Cursor> Open(Params& params, int timeout_seconds) override {
      c_.journal_->Add(sql_);
      if (inner_) return inner_->Open(params, timeout_seconds);
      StatementAnswer a = Answer();
      FakeTable table;
      for (const std::string& name : a.columns) {
        FieldDef def;
        def.name = name;
        table.columns.push_back(def);
      }
      table.rows = std::move(a.rows);
      return std::make_unique<FakeCursor>(std::move(table));
    }

   private:
    StatementAnswer Answer() {
      StatementAnswer a = c_.responder_ ? c_.responder_(sql_) : StatementAnswer{};
      if (!a.error.empty()) throw EDatabaseError(a.error);
      return a;
    }
    RecordingConnection& c_;
    std::string sql_;
    std::unique_ptr<Statement> inner_;
  };

  static constexpr char kText[] = "DBX?Database=recording;";
  std::shared_ptr<Connection> inner_;
  Responder responder_;
  Journal journal_;
  bool in_tx_ = false;
};

}  // namespace orva::data::testing

#endif  // ORVA_DATA_RECORDING_CONNECTION_FOR_TESTS_H_
