// A connection that records the exact text of every statement run on it,
// commands included, and answers from a function of the test: rows for
// queries, a server error for any statement. Unlike the data layer's fake
// connection, commands reach the answer too, so their text can be checked
// and their failures staged.
#ifndef ORVA_SETUP_RECORDING_CONNECTION_FOR_TESTS_H_
#define ORVA_SETUP_RECORDING_CONNECTION_FOR_TESTS_H_

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/connection.h"
#include "data/data_error.h"
#include "data/driver.h"
#include "data/fake_connection_for_tests.h"
#include "platform/variant.h"

namespace orva::setup::testing {

// What the connection answers to one statement.
struct Answer {
  std::string error;  // raised as the server's message when not empty
  std::vector<std::string> columns = {"value"};
  std::vector<std::vector<Variant>> rows;
};

class RecordingConnection : public data::Connection {
 public:
  using Responder = std::function<Answer(const std::string& sql)>;

  using Journal = std::shared_ptr<std::vector<std::string>>;

  // journal, when given, outlives the connection so a test can read it after
  // the code under test has closed and freed the connection.
  explicit RecordingConnection(Responder responder = {}, Journal journal = nullptr)
      : Connection("DBX?Database=recording;",
                   data::ParseConnectionString("DBX?Database=recording;")),
        responder_(std::move(responder)),
        statements_(journal ? std::move(journal) : std::make_shared<std::vector<std::string>>()) {}

  // Every statement run (sent to Execute or Open), in order.
  const std::vector<std::string>& Statements() const { return *statements_; }

  void Close() override {}
  void BeginTransaction() override {}
  void CommitTransaction() override {}
  void RollbackTransaction() override {}
  bool InTransaction() const override { return false; }
  std::vector<std::string> GetTableNames() override { return {}; }
  std::vector<std::string> GetViewNames() override { return {}; }
  std::vector<std::string> GetStoredProcNames() override { return {}; }
  std::vector<data::FieldDef> GetTableFields(std::string_view) override { return {}; }

  std::unique_ptr<data::Statement> Prepare(const data::ParsedSql& sql) override {
    return std::make_unique<RecordedStatement>(*this, sql.sql);
  }

 private:
  class RecordedStatement : public data::Statement {
   public:
    RecordedStatement(RecordingConnection& c, std::string sql) : c_(c), sql_(std::move(sql)) {}
    int64_t Execute(data::Params&, int) override {
      Run();
      return 0;
    }
    std::unique_ptr<data::Cursor> Open(data::Params&, int) override {
      Answer a = Run();
      data::testing::FakeTable table;
      for (const std::string& name : a.columns) {
        data::FieldDef def;
        def.name = name;
        table.columns.push_back(def);
      }
      table.rows = std::move(a.rows);
      return std::make_unique<data::testing::FakeCursor>(std::move(table));
    }

   private:
    Answer Run() {
      c_.statements_->push_back(sql_);
      Answer a = c_.responder_ ? c_.responder_(sql_) : Answer{};
      if (!a.error.empty()) throw data::EDatabaseError(a.error);
      return a;
    }
    RecordingConnection& c_;
    std::string sql_;
  };

  Responder responder_;
  Journal statements_;
};

}  // namespace orva::setup::testing

#endif  // ORVA_SETUP_RECORDING_CONNECTION_FOR_TESTS_H_
