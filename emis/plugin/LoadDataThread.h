// The worker thread that loads one EMIS search result (a ResponseDocument)
// into its data set's target table: a scan for fixed tags, one INSERT per row.
#ifndef ORVA_EMIS_PLUGIN_LOADDATATHREAD_H_
#define ORVA_EMIS_PLUGIN_LOADDATATHREAD_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/vrParseData.h"
#include "data/connection.h"
#include "emis/plugin/db_interface.h"
#include "emis/plugin/wide_texts.h"
#include "platform/concurrency/call_context.h"
#include "platform/concurrency/worker_thread.h"
#include "platform/vocabulary/datetime.h"
#include "platform/vocabulary/field_type.h"

namespace orva::emis::plugin {

// One field of the target table.
struct TFldDef {
  std::string FieldName;
  int32_t ColumnID = 0;  // ID of the result column feeding it; 0: none
  TFieldType DataType = ftUnknown;
  int32_t Size = 0;
};
using TFldDefArray = std::vector<TFldDef>;

class TLoadDataThread {
 public:
  TLoadDataThread() = default;
  // Stops and waits for a running thread.
  ~TLoadDataThread();
  TLoadDataThread(const TLoadDataThread&) = delete;
  TLoadDataThread& operator=(const TLoadDataThread&) = delete;

  // Set before Start.
  std::string Document;
  // The request's data sets (name, table), copied so that the thread shares
  // nothing with the main thread but its error text.
  std::vector<std::pair<std::string, std::string>> Datasets;
  common::TIntDBType IntDBType = common::TIntDBType::dbInterBase;
  DBInterface Interface = DBInterface::kADO;
  ::orva::FormatSettings FormatSettings;
  std::shared_ptr<data::Connection> Connection;
  // Runs on the worker thread after Execute; the creator posts its end
  // handler to the main thread from here.
  std::function<void(TLoadDataThread&)> OnTerminate;

  // Runs Execute and then OnTerminate on a thread of its own. Once only.
  void Start();
  // Asks a running load to stop before its next row.
  void Terminate() { thread_.RequestStop(); }
  bool Terminated() const { return thread_.StopRequested(); }
  // Waits for the thread's end (no-op when it never started or is joined).
  void WaitFor() { thread_.Join(); }
  bool Running() const { return thread_.Running(); }

  // The body: fills ErrorText() ("" on success). Public so the scan can run on
  // the calling thread.
  void Execute();
  const std::string& ErrorText() const { return error_text_; }
  // Values of the last load narrowed to the ANSI code page, since their
  // column cannot hold a character of theirs; each one is logged.
  int ChangedValues() const { return wide_texts_.Changed(); }
  // The GUID and Name of the result as read.
  const std::string& GUID() const { return guid_; }
  const std::string& Name() const { return name_; }
  const TFldDefArray& Fields() const { return fields_; }

  // The value of <name>...</name> found from pos (entities, as written,
  // decoded once); pos moves behind the end tag; "" and pos unchanged when
  // absent.
  static std::string ReadElementValue(std::string_view doc, std::string_view name, size_t& pos);

 private:
  struct RowValue {
    std::string value;
    int32_t id;
    // The value's characters when it holds one the code page lacks (value
    // then has "?" in its place); empty otherwise.
    std::u16string wide;
  };
  void ReadFieldDefs(const std::string& table);
  std::string ReadColumnInformation(size_t& pos);
  // False when no "<Row>" remains.
  bool ReadRow(size_t& pos, size_t max_values, std::vector<RowValue>& row);
  std::string BuildValues(const std::vector<RowValue>& row);
  std::string BuildValue(const RowValue& v);
  TFldDef* FindFieldByName(std::string_view name);
  const TFldDef* FindFieldByColumnID(int32_t id) const;
  void ExecSQL(const std::string& statement);

  std::string error_text_;
  std::string guid_;
  std::string name_;
  std::string table_;
  TFldDefArray fields_;
  std::vector<int32_t> column_ids_;  // of the column list, in its order
  std::string last_values_;
  WideTexts wide_texts_;
  size_t row_number_ = 0;

  platform::WorkerThread thread_{platform::CurrentEnv()};
};

}  // namespace orva::emis::plugin

#endif  // ORVA_EMIS_PLUGIN_LOADDATATHREAD_H_
