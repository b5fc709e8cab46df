// The plug-in's one external data request: the parsed request document, the
// progress through its data sets, the status polls report and the local copy
// of the request's search definition.
#ifndef ORVA_EMIS_PLUGIN_DATAREQUEST_H_
#define ORVA_EMIS_PLUGIN_DATAREQUEST_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/extraction_states.h"
#include "emis/plugin/EMISConfig.h"
#include "platform/vocabulary/datetime.h"

namespace orva::emis::plugin {

class TExternalDataRequest {
 public:
  // Precondition: config outlives the request.
  explicit TExternalDataRequest(const TEMISConfig& config = GetEMISConfig());

  // Reads the document (upper-cased whole): RequestText, GUID, Data,
  // CodedRecord, Cutoff and Datasets, then the local report definition.
  // Number, Status, Current and Rerun stay. Raises EEMISPluginError
  // "Invalid XML \r\n" + RequestText for text without a document element, and
  // for a GUID that is not a bare file name or a TARGETTABLE that is not a
  // plain table name.
  void Parse(std::string_view text);
  // Definition := the text of EQDFileName() ("" when missing); never raises.
  void LoadEMISReportDefinition();
  std::string EQDFileName() const;
  // True when the API definition's first report has a Version at least that of
  // the local report whose GUID is CurrentDatasetName(); False on any problem.
  bool IsReportCurrent(std::string_view api_definition) const;
  // Status := kFinished when the last run lies more than a millisecond after
  // Cutoff, else kOutOfDate. last_run is read with the settings' format ("" or bad: zero date).
  void SetLastRun(std::string_view last_run);
  // Raises "A dataset has not been requested" / "Invalid status request,
  // currently processing request <Number>".
  void CheckID(int32_t id) const;

  int32_t DatasetCount() const { return static_cast<int32_t>(Datasets.size()); }
  // "" when index is out of range.
  std::string GetDatasetName(int32_t index) const;
  std::string CurrentDatasetName() const { return GetDatasetName(Current); }
  // The table of the first data set named name upper-cased; "" when none.
  std::string GetTargetTable(std::string_view name) const;
  void Reset();

  // The cut-off for a RUNPARAM text "days,hours,minutes" taken from now.
  static TDateTime RunParamToCutoff(std::string_view run_param, int32_t minimum_minutes,
                                    TDateTime now);
  // The three numbers as RunParamToCutoff reads them, before the floor.
  static void ReadRunParam(std::string_view run_param, int32_t& days, int32_t& hours,
                           int32_t& minutes);

  std::string RequestText;
  std::string GUID;
  std::string Data;
  int32_t Number = 0;
  common::ExtractionStatus Status = common::ExtractionStatus::kRunning;
  std::vector<std::pair<std::string, std::string>> Datasets;  // name, table
  int32_t Current = 0;
  bool Rerun = false;
  TDateTime Cutoff = 0;
  std::string Definition;
  bool CodedRecord = false;

 private:
  const TEMISConfig* config_;
};

}  // namespace orva::emis::plugin

#endif  // ORVA_EMIS_PLUGIN_DATAREQUEST_H_
