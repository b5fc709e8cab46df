#include "bespoke/uOrvaLoadDataThread.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

#include "bespoke/VrXMLDataSet.h"
#include "bespoke/bespoke_error.h"
#include "bespoke/bespoke_request.h"
#include "bespoke/data_packet.h"
#include "common/narrowed_texts.h"
#include "common/uVrLogging.h"
#include "data/command.h"
#include "data/connection.h"
#include "data/sql_identifier.h"
#include "data/transaction_guard.h"
#include "data/unicode_columns.h"
#include "platform/os/folders.h"
#include "platform/os/private_file.h"
#include "platform/text/ansi.h"
#include "platform/vocabulary/guid.h"

namespace orva::bespoke {
namespace {

// Long loads are not cut off.
constexpr int kCommandTimeoutSeconds = 60000;

}  // namespace

std::string InsertStatement(const std::string& table, const DataPacket& packet) {
  std::string names, values;
  for (size_t i = 0; i < packet.Fields().size(); ++i) {
    if (i > 0) {
      names += ",";
      values += ", ";
    }
    names += packet.Fields()[i].name;
    values += ":param" + std::to_string(i);
  }
  return "INSERT INTO " + table + " (" + names + ") " + "VALUES ( " + values + ") ";
}

TOrvaLoadDataThread::~TOrvaLoadDataThread() {
  Stop();
}

void TOrvaLoadDataThread::Start() {
  // What Execute lets out (memory running out) fails the load as its own errors do.
  thread_.Start([this] { Execute(); },
                [this] {
                  if (OnTerminate) OnTerminate();
                },
                [this](const std::string& what) { error_text_ = what; });
}

void TOrvaLoadDataThread::Stop() {
  thread_.RequestStop();
  thread_.WaitForBody(
      [this] {
        std::lock_guard<std::mutex> lock(mutex_);
        if (connection_) connection_->Cancel();
      },
      std::chrono::milliseconds(100));
  thread_.Join();
}

void TOrvaLoadDataThread::Join() {
  thread_.Join();
}

void TOrvaLoadDataThread::Execute() {
  common::VarnelLog().Info("Reading data in", RequestText);
  changed_values_.Reset();
  try {
    Load();
  } catch (const std::exception& e) {
    error_text_ = e.what();
  }
  changed_values_.LogCount();
  std::shared_ptr<data::Connection> closing;
  std::lock_guard<std::mutex> lock(mutex_);
  closing.swap(connection_);
}

std::shared_ptr<data::Connection> TOrvaLoadDataThread::OpenedConnection() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (connection_) return connection_;
  }
  std::shared_ptr<data::Connection> opened = data::OpenConnection(ConnectionString);
  std::lock_guard<std::mutex> lock(mutex_);
  connection_ = opened;
  return opened;
}

void TOrvaLoadDataThread::Load() {
  const BespokeRequest request = ReadRequest(RequestText);
  common::VarnelLog().Info("GUID to read data", request.guid);
  // The GUID and the data-set names become file names in the output folder.
  const auto bare = [](const std::string& name) {
    if (!platform::IsBareFileName(name))
      throw EBespokeError("Invalid BespokeData request: '" + name + "' is not a bare file name");
  };
  bare(request.guid);
  for (const BespokeDataSet& ds : request.datasets) {
    bare(ds.name);
    if (!data::IsSqlIdentifier(ds.target_table, true))
      throw EBespokeError("Invalid BespokeData request: target table '" + ds.target_table +
                          "' of data set " + ds.name + " is not an identifier");
  }

  if (OutputFolder.empty()) throw EBespokeError("No bespoke output folder was given");
  const std::string file_name = OutputFolder + "/" + request.guid + ".bdx";
  if (!platform::FileExists(file_name))
    throw EBespokeError("Bespoke output file " + file_name + "not found");
  TVrDataSetParser parser;
  if (!parser.VarnelExtractXMLToMIDASXMLCollection(file_name))
    throw EBespokeError("Bespoke output file parsing failed for " + file_name);

  for (const BespokeDataSet& ds : request.datasets) {
    // Only a packet of this extract is loaded, never a file left by another run.
    platform::TGUID id;
    const auto& written = parser.WrittenPackets();
    if (!platform::TryStringToGuid(ds.name, id) ||
        std::find(written.begin(), written.end(), id) == written.end())
      throw EBespokeError("No data packet for data set " + ds.name + " in " + file_name);
    LoadDataSet(ds.name, ds.target_table, TVrDataSetParser::PacketFileName(OutputFolder, id));
  }
}

void TOrvaLoadDataThread::LoadDataSet(const std::string& data_set, const std::string& table,
                                      const std::string& packet_file) {
  DataPacket packet;
  packet.LoadFromFile(packet_file);
  try {
    if (packet.Fields().empty()) throw EBespokeError("The data packet has no fields");
    for (const DataPacket::Field& f : packet.Fields())
      if (!data::IsSqlIdentifier(f.name, false))
        throw EBespokeError("Field name '" + f.name + "' is not an identifier");
    const std::shared_ptr<data::Connection> connection = OpenedConnection();
    // A data set goes in whole or not at all, so that a re-run never doubles rows.
    data::TransactionGuard transaction(*connection);
    data::Command command(connection);
    command.params().Clear();
    command.SetSQL(InsertStatement(table, packet));
    command.SetCommandTimeout(kCommandTimeoutSeconds);
    data::Params& params = command.params();
    const std::vector<DataPacket::Field>& fields = packet.Fields();
    const int n = static_cast<int>(fields.size());
    for (int i = 0; i < n; ++i) params[i].SetDataType(fields[i].type);
    // Whether each column holds characters beyond the code page; asked the
    // first time a value holds one.
    std::vector<std::optional<bool>> holds_unicode(fields.size());
    for (size_t r = 0; r < packet.RecordCount(); ++r) {
      if (thread_.StopRequested()) throw EBespokeError("Data load stopped");
      // Every value is set before the record is written: a value that fails
      // fails the data set, never writes a row holding the last record's values.
      for (int i = 0; i < n; ++i) {
        Variant v = packet.Value(r, i);
        TFieldType type = fields[i].type;
        if (v.type() == varOleStr && !common::FitsCodePage(v.raw_wide())) {
          std::optional<bool>& holds = holds_unicode[i];
          if (!holds) holds = data::ColumnHoldsUnicode(connection, table, fields[i].name);
          if (*holds) {
            type = ftWideString;
          } else {
            v = Variant(platform::WideToAnsi(v.raw_wide()));
            changed_values_.Count();
            common::VarnelLog().Error("Value changed to fit the ANSI code page",
                                      "data set " + data_set + ", row " + std::to_string(r + 1) +
                                          ", field " + fields[i].name);
          }
        }
        if (params[i].DataType() != type) {
          params[i].Clear();
          params[i].SetDataType(type);
        }
        params[i].SetValue(v);
      }
      command.Execute();
    }
    transaction.Commit();
  } catch (const std::exception& e) {
    // A statement cancelled by Stop fails with the driver's own text.
    throw EBespokeError(std::string("Error loading data set : ") +
                        (thread_.StopRequested() ? "Data load stopped" : e.what()));
  }
  packet.Close();
  // Only the packet file the splitter made goes, never a link put in its place.
  if (!platform::DeleteOwnFile(packet_file))
    common::VarnelLog().Error("Unable to delete data packet", packet_file);
}

}  // namespace orva::bespoke
