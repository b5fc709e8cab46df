/*
 * Carries out the data service's remote operations over pooled database connections. Each
 * operation takes a connection by data name, reusing the held default connection only for its own
 * name, and runs its work inside Frame. Frame logs an error, clears the pool when the error shows
 * a lost link, and passes the error on. Writes run inside a TransactionGuard that joins a
 * transaction already open on the connection. The remote-service part answers over an empty
 * schema, refusing every named dataset or command. Query results stream through CallRows, copies
 * run a parameterised INSERT per source row, and the large-text operations need an ADO connection.
 */
#include "dataservice/OrvaDataservice_Impl.h"

#include <exception>
#include <optional>

#include "common/method_trace.h"
#include "common/narrowed_texts.h"
#include "common/uVrLogging.h"
#include "common/vrParseData.h"
#include "common/vrStringFuncs.h"
#include "data/command.h"
#include "data/connection.h"
#include "data/dataset.h"
#include "data/dataset_stream.h"
#include "data/transaction_guard.h"
#include "dataservice/copied_texts.h"
#include "dataservice/fServerDataModule.h"
#include "dataservice/insert_target.h"
#include "dataservice/queryfuncs/uQueryFunc.h"
#include "dataservice/service_error.h"
#include "platform/concurrency/call_context.h"
#include "platform/os/folders.h"
#include "platform/os/private_file.h"
#include "platform/text/ansi.h"
#include "wire/dastream/da_bin_adapter.h"
#include "wire/deflating_binary.h"

namespace orva::dataservice {

namespace {

using data::Command;
using data::Connection;
using data::Dataset;

using data::TransactionGuard;

// Each operation works in a transaction of its own, or inside one already
// open on the connection.
constexpr auto kOwnOrOpen = TransactionGuard::OpenTransaction::kJoin;

// UPDATETEXT is sent in pieces of at most this many characters, and each piece's offset moves on
// by the same amount.
constexpr size_t kUpdateTextChunk = 8000;
// READTEXT reads at most this many characters per statement; ReadLargeTextField loops over them.
constexpr int32_t kReadTextChunk = 4000;

rpc::StringArrayPtr NewStringArray(std::vector<std::string> items = {}) {
  return rpc::StringArrayPtr(std::make_unique<rpc::TDAStringArray>(std::move(items)));
}

// The first column of the current record; precondition: an open dataset.
const data::Field* FirstField(Dataset& ds) {
  // Refuses a result without columns instead of reaching for a field that is not there.
  if (ds.FieldCount() == 0) throw EDataServiceError("The query returned no columns");
  return &ds.Fields(0);
}

// The rows of a call whose client may go: the stream ends at the next row
// once the call is cancelled. The token is the one of the call context
// (platform/concurrency/call_context.h) of the thread that makes the stream.
class CallRows : public data::DatasetStreamAdapter {
 public:
  // The token is taken once when the stream is made; on a thread without a call context it is null
  // and the stream never ends early.
  explicit CallRows(Dataset& ds)
      : DatasetStreamAdapter(ds), call_(platform::CurrentCancelToken()) {}
  void Next() override {
    // Checked before every move, so a cancelled call stops the stream before the next row is
    // fetched.
    if (call_) call_->ThrowIfCancelled();
    DatasetStreamAdapter::Next();
  }

 private:
  const std::shared_ptr<platform::CancelToken> call_;
};

// Every remote-service entry that names a dataset or command ends here, since the schema holds
// none.
[[noreturn]] void NotInSchema(const std::string& kind, const std::string& name) {
  throw EDataServiceError(kind + " \"" + name + "\" does not exist in the schema");
}

}  // namespace

void SetAdoTimeout(Dataset& ds, int seconds) {
  // Only ADO datasets take a time-out; for others nothing is set and nothing is logged.
  if (!ds.IsAdo()) return;
  ds.SetCommandTimeout(seconds);
  common::VarnelLog().Info("ADOQuery Timeout set");
}

void SetAdoTimeout(Command& cmd, int seconds) {
  if (!cmd.IsAdo()) return;
  cmd.SetCommandTimeout(seconds);
  common::VarnelLog().Info("ADOQuery Timeout set");
}

TOrvaDataservice::TOrvaDataservice(TServerDataModule& module) : module_(module) {}

TOrvaDataservice::~TOrvaDataservice() = default;

void TOrvaDataservice::Activate() {
  std::shared_ptr<Connection> conn;
  try {
    // The open failure is logged here because no operation's frame surrounds Activate.
    conn = module_.ConnectionManager().NewDefaultConnection();
  } catch (const EDatabaseNotOpened& e) {
    // No operation runs, so no operation's frame logs it.
    LogError(e.what());
    throw;
  }
  // A non-ADO connection is refused and released when conn goes out of scope; default_connection_
  // keeps its previous value.
  if (!conn->IsAdo()) throw EDataServiceError("Invalid class typecast");
  conn->SetCommandTimeout(CommandTimeout());
  default_connection_ = std::move(conn);
  // TakeConnection reuses the held connection only for a data name equal to this one, compared
  // without case.
  default_name_ = module_.ConnectionManager().DefaultConnectionName();
}

void TOrvaDataservice::Deactivate() {
  ReleaseDefault();
}

void TOrvaDataservice::ReleaseDefault() {
  // Only this object's hold ends; operations that took the connection keep their own shared copy.
  default_connection_.reset();
}

int TOrvaDataservice::CommandTimeout() const {
  return module_.CommandTimeoutSeconds();
}

void TOrvaDataservice::LogError(const std::string& message) {
  common::VarnelLog().Error("Error", message);
}

void TOrvaDataservice::ResetPoolOnFailure(const std::string& message, bool link_lost) {
  // The pool is cleared when the error shows a lost link, or when its message contains "CONNECTION
  // FAILURE" in any case, so "Connection failure: ..." clears it too.
  if (!link_lost && platform::AnsiUpper(message).find("CONNECTION FAILURE") == std::string::npos) {
    return;
  }
  common::VarnelLog().Info("Resetting Pool");
  module_.ConnectionManager().ClearPool();
}

// Inside a handler: whether the error in flight says a server link is gone.
bool TOrvaDataservice::LinkLost() {
  try {
    // Rethrows the exception being handled in order to sort it by type; calling this with none in
    // flight would call std::terminate.
    throw;
  } catch (const data::EDatabaseError& e) {
    return e.connection_lost();
  } catch (...) {
    return false;
  }
}

// Many operations take their connections outside their error frame: a
// database that cannot be opened is logged here, once.
template <typename Take>
decltype(auto) TOrvaDataservice::LoggingOpenFailure(Take&& take) {
  try {
    return std::forward<Take>(take)();
  } catch (const EDatabaseNotOpened& e) {
    LogError(e.what());
    // Frame compares messages with this text so that the same open failure is not logged twice.
    logged_open_failure_ = e.what();
    throw;
  }
}

std::shared_ptr<Connection> TOrvaDataservice::TakeConnection(const std::string& data_name) {
  // The default is reused only for its own name; any other name releases it first, so it is held
  // only while calls keep using that name.
  if (default_connection_ && platform::SameText(data_name, default_name_)) {
    return default_connection_;
  }
  ReleaseDefault();
  std::shared_ptr<Connection> conn =
      LoggingOpenFailure([&] { return module_.ConnectionManager().NewConnection(data_name); });
  return conn;
}

std::vector<std::shared_ptr<Connection>> TOrvaDataservice::TakeConnections(
    const std::vector<std::string>& data_names) {
  // Always releases the default, even when one of the names matches it.
  ReleaseDefault();
  std::vector<std::shared_ptr<Connection>> conns =
      LoggingOpenFailure([&] { return module_.ConnectionManager().NewConnections(data_names); });
  return conns;
}

// The error frame of an operation: an error is logged, a lost connection
// empties the pool, and the error goes on to the caller.
template <typename Body>
decltype(auto) TOrvaDataservice::Frame(Body&& body) {
  return common::RunInErrorFrame(std::forward<Body>(body), [this](const std::string& message) {
    // LinkLost rethrows the error being handled, so this callback works only while RunInErrorFrame
    // is handling an exception.
    if (message != logged_open_failure_) LogError(message);
    ResetPoolOnFailure(message, LinkLost());
  });
}

// ---- The data-access pack's remote service, over an empty schema ----

rpc::BinaryPtr TOrvaDataservice::GetDatasetSchema(const std::string& aDatasetName) {
  common::MethodTrace trace(rpc::op::GetDatasetSchema::kName);
  // No dataset exists, so this always throws and never returns.
  NotInSchema("Dataset", aDatasetName);
}

std::string TOrvaDataservice::GetDatasetScripts(const std::string&) {
  common::MethodTrace trace(rpc::op::GetDatasetScripts::kName);
  return "";
}

rpc::BinaryPtr TOrvaDataservice::GetDatasetData(const std::string& DatasetName, const std::string&,
                                                bool, int32_t) {
  common::MethodTrace trace(rpc::op::GetDatasetData::kName);
  NotInSchema("Dataset", DatasetName);
}

rpc::BinaryPtr TOrvaDataservice::GetDatasetDataEx(const std::string& DatasetName,
                                                  const rpc::TDADatasetParamArray*,
                                                  const std::string&, bool, int32_t) {
  common::MethodTrace trace(rpc::op::GetDatasetDataEx::kName);
  NotInSchema("Dataset", DatasetName);
}

rpc::BinaryPtr TOrvaDataservice::UpdateData(const wire::Binary* Delta) {
  common::MethodTrace trace(rpc::op::UpdateData::kName);
  rpc::BinaryPtr result(std::make_unique<wire::Binary>());
  // A missing or empty delta gets an empty Binary back.
  if (!Delta || Delta->Size() == 0) return result;
  wire::MemoryStream in(std::string(Delta->View()));
  wire::dastream::TDABINAdapter adapter;
  adapter.InitializeStreamer(&in, wire::dastream::aiReadFromBeginning);
  // Finalize closes the streamer on every way out, including the throw below, and swallows its own
  // error so that the refusal is what reaches the client.
  struct Finalize {
    wire::dastream::TDABINAdapter& a;
    ~Finalize() {
      try {
        a.FinalizeStreamer();
      } catch (...) {
        // A destructor must not throw: the delta's refusal is what answers.
      }
    }
  } finalize{adapter};
  // Any delta is refused, and the message names only the first.
  if (adapter.DeltaCount() > 0) NotInSchema("Dataset", adapter.DeltaInfo(0).Name);
  return result;
}

int32_t TOrvaDataservice::ExecuteSQLCommand(const std::string&) {
  common::MethodTrace trace(rpc::op::ExecuteSQLCommand::kName);
  throw EDataServiceError("ExecuteSQLCommand is not allowed by this service");
}

std::string TOrvaDataservice::GetSchemaAsXML() {
  common::MethodTrace trace(rpc::op::GetSchemaAsXML::kName);
  // The schema lists no datasets or commands, matching the refusals of the other entries.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Schema Name=\"Schema\"><Datasets/>"
         "<Commands/><RelationShips/><UpdateRules/></Schema>";
}

rpc::BinaryPtr TOrvaDataservice::GetMultipleDatasets(
    const rpc::TDADatasetRequestInfoArray* requests) {
  common::MethodTrace trace(rpc::op::GetMultipleDatasets::kName);
  if (requests) {
    for (const auto& r : requests->items) {
      // Null entries are skipped; a request list with only null entries gets an empty stream.
      if (r) NotInSchema("Dataset", r->DatasetName);
    }
  }
  rpc::BinaryPtr result(std::make_unique<wire::Binary>());
  wire::dastream::TDABINAdapter adapter;
  // An adapter stream with no dataset in it, rewound so that the reader starts at its beginning.
  adapter.InitializeStreamer(result.get(), wire::dastream::aiWrite);
  adapter.FinalizeStreamer();
  result->Rewind();
  return result;
}

int32_t TOrvaDataservice::ExecuteSQLCommandEx(const std::string& CommandName,
                                              const rpc::TDADatasetParamArray*) {
  common::MethodTrace trace(rpc::op::ExecuteSQLCommandEx::kName);
  NotInSchema("Command", CommandName);
}

// ---- SQL, schema and datasets ----

int32_t TOrvaDataservice::CheckConnection() {
  common::MethodTrace trace(rpc::op::CheckConnection::kName);
  // Always 1; no database is touched.
  return 1;
}

rpc::StringArrayPtr TOrvaDataservice::GetAvailableDatabases() {
  common::MethodTrace trace(rpc::op::GetAvailableDatabases::kName);
  rpc::StringArrayPtr result = NewStringArray();
  // The names come from the configured definitions, not from a live connection.
  for (const auto& def : module_.ConnectionManager().ConnectionDefinitions()) {
    result->items.push_back(def.name);
  }
  return result;
}

rpc::StringArrayPtr TOrvaDataservice::SchemaNames(const std::string& data_name,
                                                  std::vector<std::string> (Connection::*list)()) {
  std::shared_ptr<Connection> conn = TakeConnection(data_name);
  rpc::StringArrayPtr result = NewStringArray();
  // Unlike Frame, an error here is logged and swallowed, so the caller gets an empty list instead
  // of the error.
  try {
    for (std::string& n : (*conn.*list)()) result->items.push_back(std::move(n));
  } catch (const std::exception& e) {
    LogError(e.what());
    ResetPoolOnFailure(e.what());
  }
  return result;
}

rpc::StringArrayPtr TOrvaDataservice::GetTableNames(const std::string& vDataname) {
  common::MethodTrace trace(rpc::op::GetTableNames::kName);
  return SchemaNames(vDataname, &Connection::GetTableNames);
}

rpc::StringArrayPtr TOrvaDataservice::GetViewNames(const std::string& vDataname) {
  common::MethodTrace trace(rpc::op::GetViewNames::kName);
  return SchemaNames(vDataname, &Connection::GetViewNames);
}

rpc::StringArrayPtr TOrvaDataservice::GetProcedureNames(const std::string& vDataname) {
  common::MethodTrace trace(rpc::op::GetProcedureNames::kName);
  std::shared_ptr<Connection> conn = TakeConnection(vDataname);
  rpc::StringArrayPtr result = NewStringArray();
  // The error is logged and passed on, but without Frame's pool reset.
  try {
    for (std::string& n : conn->GetStoredProcNames()) result->items.push_back(std::move(n));
  } catch (const std::exception& e) {
    LogError(e.what());
    throw;
  }
  return result;
}

bool TOrvaDataservice::TableExists(const std::string& vDataname, const std::string& vTablename) {
  common::MethodTrace trace(rpc::op::TableExists::kName);
  std::shared_ptr<Connection> conn = TakeConnection(vDataname);
  return Frame([&] {
    for (const std::string& n : conn->GetTableNames()) {
      // Table names are compared without case.
      if (platform::SameText(n, vTablename)) return true;
    }
    return false;
  });
}

std::u16string TOrvaDataservice::GetMSCatalogName(const std::string& vDataName) {
  common::MethodTrace trace(rpc::op::GetMSCatalogName::kName);
  std::shared_ptr<Connection> conn = TakeConnection(vDataName);
  const std::string& s = conn->ConnectionString();
  // Only a connection string containing "ADO" yields its Database value, widened; any other gets
  // an empty text.
  if (s.find("ADO") == std::string::npos) return u"";
  return platform::AnsiToWide(common::GetKeyValue(s, "Database"));
}

std::string TOrvaDataservice::GetStoredProcText(const std::string& vDataname,
                                                const std::string& vStoredprocName) {
  common::MethodTrace trace(rpc::op::GetStoredProcText::kName);
  std::shared_ptr<Connection> conn = TakeConnection(vDataname);
  // The dataset is built outside the frame; the procedure name goes in through common::SQLStr.
  Dataset ds(conn,
             "SELECT text FROM syscomments, sysobjects  WHERE syscomments.id = sysobjects.id AND "
             "sysobjects.name = " +
                 common::SQLStr(vStoredprocName));
  return Frame([&] {
    ds.Open();
    std::string result;
    // Only the first row's first column is taken, and the result is empty when there is no row.
    if (ds.RecordCount() > 0) result = FirstField(ds)->AsString();
    ds.Close();
    return result;
  });
}

int32_t TOrvaDataservice::GetIntegerFromSQL(const std::string& vDataname, const std::string& vSQL) {
  common::MethodTrace trace(rpc::op::GetIntegerFromSQL::kName);
  std::shared_ptr<Connection> conn = TakeConnection(vDataname);
  Dataset ds(conn, vSQL);
  SetAdoTimeout(ds, CommandTimeout());
  return Frame([&] {
    ds.Open();
    int32_t result = 0;
    if (!ds.Eof()) {
      const data::Field* field = FirstField(ds);
      const Variant& v = field->Value();
      // Empty or NULL gives 0.
      if (!v.IsEmptyOrNull()) {
        int64_t wide = 0;
        try {
          wide = v.AsInt64();
        } catch (const platform::Exception&) {
          // A value AsInt64 cannot read is reported with the column's name and its text, or just
          // "bytes" for an array.
          throw EDataServiceError(
              "Column " + field->FieldName() + " holds " +
              (v.IsArray() ? std::string("bytes") : "'" + field->AsString() + "'") +
              ", which is no integer");
        }
        // A value outside int32 is refused: 3000000000 raises rather than wrapping around.
        if (wide < INT32_MIN || wide > INT32_MAX) {
          throw EDataServiceError("The value " + std::to_string(wide) +
                                  " does not fit a 32-bit integer");
        }
        result = static_cast<int32_t>(wide);
      }
    }
    ds.Close();
    return result;
  });
}

Variant TOrvaDataservice::GetValueFromSQL(const std::string& vDataname, const std::string& vSQL) {
  common::MethodTrace trace(rpc::op::GetValueFromSQL::kName);
  std::shared_ptr<Connection> conn = TakeConnection(vDataname);
  Dataset ds(conn, vSQL);
  SetAdoTimeout(ds, CommandTimeout());
  return Frame([&] {
    ds.Open();
    Variant result = Variant::Null();
    if (!ds.Eof()) {
      const data::Field* field = FirstField(ds);
      result = field->Value();
      // The result is an ANSI string: a text the code page lacks characters
      // of is narrowed, and said so.
      if (result.type() == varOleStr && field->DataType() != ftWideString) {
        common::NarrowedTexts narrowed;
        result = Variant(narrowed.ToAnsi(result.raw_wide(), field->FieldName()));
        narrowed.LogCount();
      }
    }
    ds.Close();
    return result;
  });
}

rpc::BinaryPtr TOrvaDataservice::StreamDataset(Dataset& ds, int32_t max_rows) {
  // Deflated in pieces while rows are still fetched and encoded.
  rpc::BinaryPtr result(std::make_unique<wire::DeflatingBinary>());
  CallRows source(ds);
  wire::dastream::TDABINAdapter adapter;
  // Schema and rows are written, with max_rows passed on as the row limit.
  adapter.WriteDatasetToStream(*result, source, wire::dastream::woRows | wire::dastream::woSchema,
                               max_rows);
  // Rewound so that the reader starts at the first byte.
  result->Rewind();
  return result;
}

rpc::BinaryPtr TOrvaDataservice::GetDataAndSchema(const std::string& vDataname,
                                                  const std::string& vSQL, int32_t vMaxRows) {
  common::MethodTrace trace(rpc::op::GetDataAndSchema::kName);
  return Frame([&] {
    // Taken inside the frame, so an open failure passes both LoggingOpenFailure and the frame,
    // which skips logging it a second time.
    std::shared_ptr<Connection> conn = TakeConnection(vDataname);
    Dataset ds(conn, vSQL);
    SetAdoTimeout(ds, CommandTimeout());
    ds.Open();
    common::VarnelLog().Info("Dataset open, writing binary result");
    rpc::BinaryPtr result = StreamDataset(ds, vMaxRows);
    common::VarnelLog().Info("Binary result completed");
    return result;
  });
}

std::unique_ptr<queryfuncs::TQueryFuncList> TOrvaDataservice::BuildQueryFuncs(
    const rpc::orvaQueryFuncs* funcs, const std::shared_ptr<Connection>& conn) {
  // Null when there are no definitions; callers then leave the columns as they are.
  if (!funcs || funcs->DefinitionCount() == 0) return nullptr;
  auto list = std::make_unique<queryfuncs::TQueryFuncList>(
      funcs->AuthorityName, funcs->AuthorityID, static_cast<common::TIntDBType>(funcs->IntDBType),
      module_.Seed());
  for (const std::string& def : funcs->Definitions->items) {
    // A definition AddDefinition refuses is skipped without error.
    if (!list->AddDefinition(def)) continue;
    queryfuncs::TQueryFunc* f = list->LastFunc();
    if (f && f->NeedsLookup()) {
      // Each lookup runs on the same connection as the main query.
      auto lookup = std::make_shared<Dataset>(conn, f->LookupSQL());
      lookup->SetName("");
      f->SetLookupDataset(std::move(lookup));
    }
  }
  return list;
}

void TOrvaDataservice::RebuildColumns(Dataset& ds, queryfuncs::TQueryFuncList& funcs) {
  // The query is opened once only to learn its columns, then closed and emptied.
  ds.Open();
  std::vector<queryfuncs::TQueryField> kept;
  for (int i = 0; i < ds.FieldCount(); ++i) {
    const data::Field& f = ds.Fields(i);
    kept.push_back({f.DataType(), f.FieldName(), f.Required(), f.Size()});
  }
  ds.Close();
  ds.ClearFields();
  for (const queryfuncs::TQueryField& q : kept)
    ds.AddField({q.Name, q.DataType, q.Size, q.Required});
  // Each output name must be found by FieldByName among these fields and is marked calculated.
  for (const std::string& name : funcs.OutputFieldNames()) ds.FieldByName(name).SetCalculated(true);
  // The handler captures funcs by reference, so the list must outlive every use of ds; the callers
  // keep it in a unique_ptr declared before the dataset.
  ds.SetOnCalcFields([&funcs](Dataset& d) { funcs.CalcFields(d); });
}

rpc::BinaryPtr TOrvaDataservice::GetDataAndSchemaEx(const std::string& vDataname,
                                                    const std::string& vSQL, int32_t vMaxRows,
                                                    const rpc::orvaQueryFuncs* vQueryFuncs) {
  common::MethodTrace trace(rpc::op::GetDataAndSchemaEx::kName);
  std::shared_ptr<Connection> conn = TakeConnection(vDataname);
  // Built outside the frame, so an error while building it is not logged by Frame.
  std::unique_ptr<queryfuncs::TQueryFuncList> funcs = BuildQueryFuncs(vQueryFuncs, conn);
  return Frame([&] {
    Dataset ds(conn, vSQL);
    SetAdoTimeout(ds, CommandTimeout());
    // Columns are rebuilt before the transaction begins; RebuildColumns opens and closes the query
    // on its own.
    if (funcs) RebuildColumns(ds, *funcs);
    TransactionGuard tx(*conn, kOwnOrOpen, CommandTimeout());
    ds.Open();
    // Written as GetDataAndSchema writes it, without its two progress lines.
    rpc::BinaryPtr result = StreamDataset(ds, vMaxRows);
    // The read ends before the commit.
    ds.Close();
    tx.Commit();
    return result;
  });
}

int32_t TOrvaDataservice::ExecuteSQL(const std::string& vDataname, const std::string& vSQL) {
  common::MethodTrace trace(rpc::op::ExecuteSQL::kName);
  return Frame([&] {
    std::shared_ptr<Connection> conn = TakeConnection(vDataname);
    TransactionGuard tx(*conn, kOwnOrOpen, CommandTimeout());
    Command cmd(conn, vSQL);
    SetAdoTimeout(cmd, CommandTimeout());
    // The affected row count is narrowed to int32.
    auto rows = static_cast<int32_t>(cmd.Execute());
    tx.Commit();
    return rows;
  });
}

int32_t TOrvaDataservice::ExecuteSQLEx(const std::string& vDataname, const std::string& vSQL,
                                       const rpc::orvaQueryFuncs* vQueryFuncs,
                                       const std::string& vInsertStr) {
  common::MethodTrace trace(rpc::op::ExecuteSQLEx::kName);
  std::shared_ptr<Connection> conn = TakeConnection(vDataname);
  common::VarnelLog().Info("Created connection");
  std::unique_ptr<queryfuncs::TQueryFuncList> funcs;
  // The first frame only builds the functions; its error is logged there and passed on, so the
  // second frame never runs.
  Frame([&] {
    if (vQueryFuncs && vQueryFuncs->DefinitionCount() > 0) {
      common::VarnelLog().Info("Setting query functions",
                               static_cast<int32_t>(vQueryFuncs->DefinitionCount()));
      funcs = BuildQueryFuncs(vQueryFuncs, conn);
      common::VarnelLog().Info("Finished setting query functions");
    }
  });
  return Frame([&] {
    common::VarnelLog().Info("Creating working dataset");
    Dataset ds(conn, vSQL);
    common::VarnelLog().Info("Created working dataset");
    SetAdoTimeout(ds, CommandTimeout());
    if (funcs) RebuildColumns(ds, *funcs);
    TransactionGuard tx(*conn, kOwnOrOpen, CommandTimeout());
    ds.Open();
    const int k = ds.FieldCount();
    std::string insert = vInsertStr + " VALUES (";
    // One parameter per source column: k = 3 gives " VALUES (:Param0, :Param1, :Param2)" after
    // vInsertStr.
    for (int i = 0; i < k; ++i) insert += (i ? ", :Param" : ":Param") + std::to_string(i);
    insert += ")";
    Command cmd(conn, insert);
    std::string table;
    std::vector<std::string> columns;
    // Table and column names are read from vInsertStr for CopiedTexts.
    ReadInsertTarget(vInsertStr, table, columns);
    CopiedTexts texts(conn, table, columns);
    int32_t rows = 0;
    while (!ds.Eof()) {
      for (int i = 0; i < k; ++i) {
        data::Param& p = cmd.params()[i];
        // When BindWhole takes the column, the parameter stays as it set it; otherwise the field's
        // type and value are copied.
        if (texts.BindWhole(p, ds.Fields(i), i)) continue;
        p.SetDataType(ds.Fields(i).DataType());
        p.SetValue(ds.Fields(i).Value());
      }
      cmd.Execute();
      // Counts executed INSERTs, one per source row.
      ++rows;
      ds.Next();
    }
    ds.Close();
    tx.Commit();
    return rows;
  });
}

bool TOrvaDataservice::TestSQL(const std::string& vDataname, const std::string& vSQL) {
  common::MethodTrace trace(rpc::op::TestSQL::kName);
  return Frame([&] {
    std::shared_ptr<Connection> conn = TakeConnection(vDataname);
    // No time-out is passed here, unlike the other operations.
    TransactionGuard tx(*conn, kOwnOrOpen);
    Command cmd(conn, vSQL);
    cmd.Execute();
    // The statement runs and is then rolled back, so only whether it executes is tested; a failure
    // raises, and success always returns true.
    tx.Rollback();
    return true;
  });
}

int32_t TOrvaDataservice::PumpData(const std::string& vSourceDataName,
                                   const std::string& vDestDataName,
                                   const std::string& vSourceDatasetSQL,
                                   const std::string& vDestTableName,
                                   const rpc::TDAStringArray* vSourceFields,
                                   const rpc::TDAStringArray* vDestFields, int32_t vLimitRecords) {
  common::MethodTrace trace(rpc::op::PumpData::kName);
  return Frame([&] {
    // Two pooled connections, also for one data name, taken together.
    const std::vector<std::shared_ptr<Connection>> conns =
        TakeConnections({vSourceDataName, vDestDataName});
    // TakeConnections returns the connections in the order of the names given: source first,
    // destination second.
    const std::shared_ptr<Connection>& src = conns[0];
    const std::shared_ptr<Connection>& dst = conns[1];
    // The destination's transaction begins before the source's read: a
    // writer begun while the read holds the file (both may be one) would
    // wait on another writer, itself waiting for that read to end.
    TransactionGuard tx(*dst, kOwnOrOpen, CommandTimeout());
    Dataset source(src, vSourceDatasetSQL);
    SetAdoTimeout(source, CommandTimeout());
    source.Open();
    const int m = source.FieldCount();
    const std::vector<std::string> none;
    const std::vector<std::string>& dest_fields = vDestFields ? vDestFields->items : none;
    const std::vector<std::string>& source_fields = vSourceFields ? vSourceFields->items : none;
    const int n = dest_fields.empty() ? m : static_cast<int>(dest_fields.size());
    // n is the destination field count, or the source's column count when no fields are named.
    // When they differ, source_fields must name n source columns, matched by position: 5 source
    // columns with 3 destination fields needs 3 source names.
    const bool by_name = m != n;
    if (by_name && static_cast<int>(source_fields.size()) != n) {
      throw EDataServiceError("Destination field count " + std::to_string(n) +
                              " must match source count " + std::to_string(source_fields.size()));
    }
    std::string sql = "INSERT INTO " + vDestTableName + " ";
    if (!dest_fields.empty()) {
      sql += "( ";
      for (size_t i = 0; i < dest_fields.size(); ++i) sql += (i ? "," : "") + dest_fields[i];
      sql += " ) ";
    }
    sql += "Values (";
    // Destination T with fields a and b gives "INSERT INTO T ( a,b ) Values (:Params0,:Params1 )".
    for (int i = 0; i < n; ++i) sql += (i ? ",:Params" : ":Params") + std::to_string(i);
    sql += " )";
    Command cmd(dst, sql);
    SetAdoTimeout(cmd, CommandTimeout());
    CopiedTexts texts(dst, vDestTableName, dest_fields);
    int32_t rows = 0;
    while (!source.Eof()) {
      // Parameters are refreshed before every row's bindings.
      cmd.RefreshParams();
      ++rows;
      if (by_name) {
        for (int i = 0; i < n; ++i) {
          data::Field& f = source.FieldByName(source_fields[i]);
          if (texts.BindWhole(cmd.params()[i], f, i)) continue;
          cmd.params()[i].SetDataType(f.DataType());
          cmd.params()[i].SetValue(f.Value());
        }
      } else {
        for (int i = 0; i < m; ++i) {
          if (texts.BindWhole(cmd.params()[i], source.Fields(i), i)) continue;
          cmd.params()[i].SetValue(source.Fields(i).Value());
          cmd.params()[i].SetDataType(source.Fields(i).DataType());
        }
      }
      cmd.Execute();
      // The limit counts executed rows: the loop stops right after row vLimitRecords, and 0 or
      // less means no limit.
      if (vLimitRecords > 0 && rows >= vLimitRecords) break;
      source.Next();
    }
    // The source's read ends before the destination commits (both may be one file).
    source.Close();
    tx.Commit();
    return rows;
  });
}

// ---- Field input and output ----

std::string TOrvaDataservice::UpsertStatement(const std::shared_ptr<Connection>& conn,
                                              const std::string& table,
                                              const std::string& key_field,
                                              const std::string& field,
                                              const std::string& key_value, bool ado_timeout) {
  const std::string k = common::SQLStr(key_value);
  // Counts the rows with the key, which is quoted by common::SQLStr, on the given connection.
  Dataset count(conn, "select count(*) from " + table + " where " + key_field + " = " + k);
  if (ado_timeout) SetAdoTimeout(count, CommandTimeout());
  count.Open();
  // No result row counts as 0, giving an insert.
  int32_t c = count.Eof() ? 0 : FirstField(count)->AsInteger();
  count.Close();
  if (c != 0) {
    // A key already present gives an update and a new key gives an insert; both bind the content
    // as :content2.
    return "update " + table + " set " + field + " = :content2" + " where " + key_field + " = " + k;
  }
  return "insert into " + table + "(" + key_field + "," + field + ") VALUES (" + k + ", :content2)";
}

int32_t TOrvaDataservice::SaveBlobField(const std::string& vDataName, const std::string& vTableName,
                                        const std::string& vFieldName1,
                                        const std::string& vFieldName2,
                                        const std::string& vContent1,
                                        const wire::Binary* vContent2) {
  common::MethodTrace trace(rpc::op::SaveBlobField::kName);
  return Frame([&] {
    std::shared_ptr<Connection> conn = TakeConnection(vDataName);
    TransactionGuard tx(*conn, kOwnOrOpen, CommandTimeout());
    Command cmd(conn, UpsertStatement(conn, vTableName, vFieldName1, vFieldName2, vContent1, true));
    data::Param& content = cmd.params().ParamByName("content2");
    content.SetDataType(ftBlob);
    content.SetValue(
        Variant::ByteArray(vContent2 ? std::string(vContent2->View()) : std::string()));
    auto rows = static_cast<int32_t>(cmd.Execute());
    tx.Commit();
    return rows;
  });
}

int32_t TOrvaDataservice::SaveTextField(const std::string& vDataName, const std::string& vTableName,
                                        const std::string& vFieldName1,
                                        const std::string& vFieldName2,
                                        const std::string& vContent1,
                                        const std::string& vContent2) {
  common::MethodTrace trace(rpc::op::SaveTextField::kName);
  return Frame([&] {
    std::shared_ptr<Connection> conn = TakeConnection(vDataName);
    TransactionGuard tx(*conn, kOwnOrOpen, CommandTimeout());
    Command cmd(conn,
                UpsertStatement(conn, vTableName, vFieldName1, vFieldName2, vContent1, false));
    // The text is bound as a plain Variant without setting a data type.
    cmd.params().ParamByName("content2").SetValue(Variant(vContent2));
    auto rows = static_cast<int32_t>(cmd.Execute());
    tx.Commit();
    // After the commit, text saved to VRINPUTFILES under a key containing "EQD" in any case is
    // also written to the file cache, so a file error raises after the row is already stored.
    if (vTableName == "VRINPUTFILES" &&
        platform::AnsiUpper(vContent1).find("EQD") != std::string::npos) {
      SaveToFileCache(vContent2, vContent1);
    }
    return rows;
  });
}

void TOrvaDataservice::SaveToFileCache(const std::string& text, const std::string& file_name) {
  // A key with a folder part is refused before anything is written.
  if (!platform::IsBareFileName(file_name)) {
    throw EDataServiceError("SaveTextField - the key " + file_name +
                            " is not a bare file name; no file was written to the file cache");
  }
  std::string path = platform::IncludeTrailingPathDelimiter(module_.SQLScriptPath()) + file_name;
  std::string out;
  size_t i = 0;
  // Every line ends in CRLF: "a\nb\r\nc" becomes "a\r\nb\r\nc\r\n". A lone "\r" also ends a line,
  // a final line end adds no empty line, and an empty text writes an empty file.
  while (i < text.size()) {
    size_t j = text.find_first_of("\r\n", i);
    if (j == std::string::npos) j = text.size();
    out.append(text, i, j - i);
    out += "\r\n";
    if (j < text.size() && text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n') ++j;
    i = j + 1;
  }
  // Others may write into the cache: a link planted at the name is refused,
  // and the definition (a client's text) is readable by the service alone.
  try {
    platform::ReplaceFile(path, out);
  } catch (const platform::EPrivateFileError& e) {
    throw EDataServiceError("Cannot create file \"" + path + "\". " + e.what());
  }
}

rpc::BlobPointerPtr TOrvaDataservice::SaveLargeBlobFieldStart(
    const std::string& vDataName, const std::string& vTableName, const std::string& vFieldName1,
    const std::string& vFieldName2, const std::string& vContent1, const std::string& vContent2Chunk,
    int32_t) {
  common::MethodTrace trace(rpc::op::SaveLargeBlobFieldStart::kName);
  rpc::BlobPointerPtr result(std::make_unique<rpc::BlobPointerArray>());
  // Sixteen slots are returned; slot 0 stays -1 unless pointer bytes are read below.
  result->items.assign(16, 0);
  result->items[0] = -1;
  return Frame([&] {
    std::shared_ptr<Connection> conn = TakeConnection(vDataName);
    if (!conn->IsAdo()) {
      throw EDataServiceError(
          "SaveLargeBlobFieldStart - Attempting to use ADO Method with non-ADO database");
    }
    TransactionGuard tx(*conn, kOwnOrOpen, CommandTimeout());
    // The placeholder and pointer statements follow the count query on the same
    // ADO query, so they keep its time-out without logging it again.
    Command placeholder(
        conn, UpsertStatement(conn, vTableName, vFieldName1, vFieldName2, vContent1, true));
    // The time-out is set directly on the command.
    placeholder.SetCommandTimeout(CommandTimeout());
    data::Param& content = placeholder.params().ParamByName("content2");
    // A one-character placeholder gives the row text content before its pointer is read; WRITETEXT
    // below then replaces it with the first chunk.
    content.SetValue(Variant("z"));
    content.SetSize(2);
    common::VarnelLog().Info("Adding content ", vContent2Chunk);
    placeholder.Execute();

    Command pointer(conn, "SELECT :Pointer = TEXTPTR(" + vFieldName2 + ") FROM " + vTableName +
                              " WHERE " + vFieldName1 + " = " + common::SQLStr(vContent1));
    pointer.SetCommandTimeout(CommandTimeout());
    data::Param& ptr = pointer.params().ParamByName("Pointer");
    ptr.SetDataType(ftVarBytes);
    ptr.SetDirection(data::ParamType::kOutput);
    ptr.SetSize(16);
    pointer.Execute();
    std::string bytes = data::ValueBytes(ptr.Value());
    // Up to 16 pointer bytes are copied as 0..255, and any slot without a byte keeps its initial
    // value.
    for (size_t i = 0; i < 16 && i < bytes.size(); ++i) {
      result->items[i] = static_cast<unsigned char>(bytes[i]);
    }

    Command write(conn,
                  "WRITETEXT " + vTableName + "." + vFieldName2 + " :StPointer :ContentChunk");
    write.SetCommandTimeout(CommandTimeout());
    data::Param* st = write.params().FindParam("StPointer");
    if (!st) throw EDataServiceError("SaveLargeBlobFieldStart - StPointer parameter not found");
    data::Param* chunk = write.params().FindParam("ContentChunk");
    if (!chunk) {
      throw EDataServiceError("SaveLargeBlobFieldStart - ContentChunk parameter not found");
    }
    st->SetDataType(ftBytes);
    st->SetSize(16);
    st->SetValue(Variant::ByteArray(bytes.substr(0, 16)));
    chunk->SetDataType(ftMemo);
    chunk->SetSize(static_cast<int32_t>(vContent2Chunk.size()));
    chunk->SetValue(Variant(vContent2Chunk));
    write.Execute();
    tx.Commit();
    // result lives outside the lambda and is moved out as the frame's value.
    return std::move(result);  // declared outside the frame
  });
}

int32_t TOrvaDataservice::SaveLargeBlobFieldAddChunk(
    const std::string& vDataName, const std::string& vTableName, const std::string& vFieldName2,
    const std::string& vContentChunk, int32_t vOffset, const rpc::BlobPointerArray* vBlobPointer,
    int32_t) {
  common::MethodTrace trace(rpc::op::SaveLargeBlobFieldAddChunk::kName);
  // Its errors name the operation "SaveLargeBlobFielAddChunk": clients read them so.
  return Frame([&] {
    std::shared_ptr<Connection> conn = TakeConnection(vDataName);
    TransactionGuard tx(*conn, kOwnOrOpen, CommandTimeout());
    Command cmd(conn, "UPDATETEXT " + vTableName + "." + vFieldName2 +
                          " :StPointer :Offset 0 :ContentChunk");
    if (!cmd.IsAdo()) {
      throw EDataServiceError(
          "SaveLargeBlobFielAddChunk - Attempting to use ADO Method with non-ADO database");
    }
    SetAdoTimeout(cmd, CommandTimeout());
    data::Param* st = cmd.params().FindParam("StPointer");
    if (!st) throw EDataServiceError("SaveLargeBlobFielAddChunk - Pointer parameter not found");
    std::string pointer;
    if (vBlobPointer) {
      // Each item's low byte is taken, undoing the 0..255 layout SaveLargeBlobFieldStart returns;
      // a null array gives an empty pointer.
      for (int32_t b : vBlobPointer->items) pointer += static_cast<char>(b & 0xFF);
    }
    st->SetDataType(ftBytes);
    st->SetSize(16);
    st->SetValue(Variant::ByteArray(pointer));
    // WriteBlobChunk: one UPDATETEXT per 8000 characters, each inserting at its offset.
    for (size_t i = 0; i * kUpdateTextChunk < vContentChunk.size(); ++i) {
      std::string piece = vContentChunk.substr(i * kUpdateTextChunk, kUpdateTextChunk);
      data::Param* offset = cmd.params().FindParam("Offset");
      if (!offset)
        throw EDataServiceError("SaveLargeBlobFielAddChunk - Offset parameter not found");
      data::Param* content = cmd.params().FindParam("ContentChunk");
      if (!content) {
        throw EDataServiceError("SaveLargeBlobFielAddChunk - ContentChunk parameter not found");
      }
      offset->SetDataType(ftInteger);
      offset->SetValue(Variant(static_cast<int>(vOffset + i * kUpdateTextChunk)));
      content->SetDataType(ftMemo);
      content->SetSize(static_cast<int32_t>(piece.size()));
      content->SetValue(Variant(piece));
      cmd.Execute();
    }
    tx.Commit();
    // Always 1 once every piece has been written.
    return 1;
  });
}

rpc::BinaryPtr TOrvaDataservice::ReadLargeTextField(const std::string& vDataName,
                                                    const std::string& vTableName,
                                                    const std::string& vContentFieldName,
                                                    const std::string& vReferenceFieldName,
                                                    const Variant& vReferenceValue,
                                                    int32_t vStartPos, int32_t vLength) {
  common::MethodTrace trace(rpc::op::ReadLargeTextField::kName);
  return Frame([&] {
    rpc::BinaryPtr result(std::make_unique<wire::Binary>());
    std::shared_ptr<Connection> conn = TakeConnection(vDataName);
    // One batch reads the text pointer of the referenced row and then READTEXT from it; Start and
    // Length are parameters set per read.
    Dataset ds(conn, "DECLARE @ptrval varbinary(16); SELECT @ptrval = TEXTPTR(" +
                         vContentFieldName + ") " + "FROM  " + vTableName + "  " + "WHERE " +
                         vReferenceFieldName + " = :ReferenceValue " + "READTEXT " + vTableName +
                         "." + vContentFieldName + " @ptrval :Start :Length ");
    if (!ds.IsAdo()) {
      throw EDataServiceError(
          "ReadLargeTextField - Attempting to use ADO Method with non-ADO database");
    }
    SetAdoTimeout(ds, CommandTimeout());
    data::Param& length = ds.params().ParamByName("Length");
    length.SetDataType(ftInteger);
    length.SetValue(Variant(kReadTextChunk));
    ds.params().ParamByName("ReferenceValue").SetValue(vReferenceValue);
    data::Param& start = ds.params().ParamByName("Start");
    start.SetDataType(ftInteger);
    std::string work;
    int64_t pos = vStartPos;
    // vStartPos 100 with vLength 9000 reads 4000 at 100, 4000 at 4100 and 1000 at 8100; a vLength
    // of 0 or less reads nothing and returns an empty binary.
    for (int64_t left = vLength; left > 0; left -= kReadTextChunk, pos += kReadTextChunk) {
      if (left < kReadTextChunk) length.SetValue(Variant(static_cast<int>(left)));
      // ReadTextChunk
      start.SetValue(Variant(static_cast<int>(pos)));
      ds.Open();
      // Each read appends its first column, and a read with no row adds nothing.
      if (!ds.Eof()) work += FirstField(ds)->AsString();
      ds.Close();
    }
    result->Write(work);
    result->Rewind();
    return result;
  });
}

int32_t TOrvaDataservice::GetBlobLength(const std::string& vDataName, const std::string& vTableName,
                                        const std::string& vContentFieldName,
                                        const std::string& vReferenceFieldName,
                                        const Variant& vReferenceValue) {
  common::MethodTrace trace(rpc::op::GetBlobLength::kName);
  return Frame([&] {
    std::shared_ptr<Connection> conn = TakeConnection(vDataName);
    Dataset ds(conn, "SELECT DATALENGTH(" + vContentFieldName + ") " + "FROM  " + vTableName +
                         "  " + "WHERE " + vReferenceFieldName + " = :ReferenceValue ");
    if (!ds.IsAdo()) {
      throw EDataServiceError("GetBlobLength - Attempting to use ADO Method with non-ADO database");
    }
    SetAdoTimeout(ds, CommandTimeout());
    ds.params().ParamByName("ReferenceValue").SetValue(vReferenceValue);
    ds.Open();
    int32_t result = 0;
    // Both no row and a NULL length give 0.
    if (!ds.Eof() && !FirstField(ds)->IsNull()) result = FirstField(ds)->AsInteger();
    ds.Close();
    return result;
  });
}

// ---- Extraction requests, forwarded to the request lists ----

int32_t TOrvaDataservice::ExternalDataInit(const std::string& vDataname, const std::string& vAlias,
                                           const std::string& vLogin, const std::string& vPassword,
                                           const std::string& vDataRequest) {
  common::MethodTrace trace(rpc::op::ExternalDataInit::kName);
  return Frame([&] {
    // The request text is widened from ANSI; the module's answer is returned as the request's ID.
    return module_.StartExternalRequest(vAlias, vLogin, vPassword, vDataname,
                                        platform::AnsiToWide(vDataRequest));
  });
}

int32_t TOrvaDataservice::ExternalDataStatus(int32_t vID, std::u16string& ErrorMsg) {
  common::MethodTrace trace(rpc::op::ExternalDataStatus::kName);
  // The module fills ErrorMsg, which goes back to the client.
  return Frame([&] { return module_.ExternalRequestStatus(vID, ErrorMsg); });
}

void TOrvaDataservice::ExternalDataCancel(int32_t vID) {
  common::MethodTrace trace(rpc::op::ExternalDataCancel::kName);
  Frame([&] {
    // The cancel's message is dropped, and the client gets no answer text.
    std::u16string dropped;
    module_.CancelExternalRequest(vID, dropped);
  });
}

int32_t TOrvaDataservice::BespokeDataInit(const std::string& vClassName, const std::string& vAlias,
                                          const std::string& vDataName,
                                          const std::string& vConnectionString,
                                          const std::string& vDataRequest) {
  common::MethodTrace trace(rpc::op::BespokeDataInit::kName);
  return Frame([&] {
    // Widened from ANSI as in ExternalDataInit, with the class name and connection string passed
    // through.
    return module_.StartBespokeRequest(vClassName, vAlias, vDataName, vConnectionString,
                                       platform::AnsiToWide(vDataRequest));
  });
}

int32_t TOrvaDataservice::BespokeDataStatus(int32_t vID, std::u16string& vErrMsg) {
  common::MethodTrace trace(rpc::op::BespokeDataStatus::kName);
  return Frame([&] { return module_.BespokeRequestStatus(vID, vErrMsg); });
}

void TOrvaDataservice::BespokeDataCancel(int32_t vID) {
  common::MethodTrace trace(rpc::op::BespokeDataCancel::kName);
  Frame([&] {
    std::u16string dropped;
    module_.CancelBespokeRequest(vID, dropped);
  });
}

}  // namespace orva::dataservice
