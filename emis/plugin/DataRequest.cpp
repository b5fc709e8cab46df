/*
 * Turns one upper-cased request document into the request's GUID, data value, method flag, data
 * sets and age cut-off, then loads the local search definition file named after the GUID. Parse
 * drives this: it clears the parsed fields, checks the GUID and every target table before storing
 * any of them, reads RUNPARAM into Cutoff and last calls LoadEMISReportDefinition. IsReportCurrent
 * compares that definition with one from the API, SetLastRun sets Status from a last-run time
 * against Cutoff, and Reset returns every field, including the progress ones Parse leaves alone,
 * to its starting value.
 */
#include "emis/plugin/DataRequest.h"

#include <dirent.h>

#include <cmath>
#include <pugixml.hpp>
#include <sstream>

#include "common/method_trace.h"
#include "common/uVrLogging.h"
#include "emis/model/enquiry_document.h"
#include "emis/plugin/plugin_error.h"
#include "emis/plugin/sql_names.h"
#include "platform/os/folders.h"
#include "platform/os/private_file.h"
#include "platform/text/ansi.h"
#include "platform/vocabulary/numconv.h"

namespace orva::emis::plugin {

namespace {

constexpr const char* kClassName = "TExternalDataRequest";

// Only a to z: the request's values are compared and stored upper-cased.
std::string UpperAToZ(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Bytes outside a to z, non-ASCII ones included, are left as they are, so the result does not
    // depend on the locale.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// One number of the run parameter, taken from the front of rest.
int32_t ReadRunParamNumber(std::string& rest) {
  // Leading spaces are skipped; when nothing else is left, rest is kept as is and 0 is returned,
  // so every later number also reads 0.
  size_t i = 0;
  while (i < rest.size() && rest[i] == ' ') ++i;
  if (i == rest.size()) return 0;
  size_t digits_end = i;
  while (digits_end < rest.size() && IsDigit(rest[digits_end])) ++digits_end;
  int32_t value = 0;
  // No digits, or digits too large for TryStrToInt, give 0; the single character after the digits
  // is dropped as the separator whatever it is, so " 3, 4,x" yields 3, then 4, then 0 for x.
  if (digits_end > i && !platform::TryStrToInt(rest.substr(i, digits_end - i), value)) value = 0;
  // All digits: the number stays in place and is read again.
  if (digits_end < rest.size()) rest.erase(0, digits_end + 1);
  return value;
}

// The path of a file in folder whose name equals name without regard to case;
// the exact path first. "" when none.
std::string FindFileIgnoringCase(const std::string& folder, const std::string& name) {
  // The exact name is tried first to spare a directory scan; otherwise the first entry in readdir
  // order that matches without case and exists wins, which is unspecified when several names
  // differ only by case.
  std::string exact = platform::IncludeTrailingPathDelimiter(folder) + name;
  if (platform::FileExists(exact)) return exact;
  DIR* dir = opendir(folder.c_str());
  // A folder that cannot be opened gives "" just like no match.
  if (dir == nullptr) return {};
  std::string found;
  while (dirent* e = readdir(dir)) {
    if (platform::SameText(e->d_name, name)) {
      std::string candidate = platform::IncludeTrailingPathDelimiter(folder) + e->d_name;
      if (platform::FileExists(candidate)) {
        found = candidate;
        break;
      }
    }
  }
  closedir(dir);
  return found;
}

}  // namespace

TExternalDataRequest::TExternalDataRequest(const TEMISConfig& config) : config_(&config) {}

// Each call consumes one number from the front, so the three come in the order days, hours,
// minutes.
void TExternalDataRequest::ReadRunParam(std::string_view run_param, int32_t& days, int32_t& hours,
                                        int32_t& minutes) {
  std::string rest(run_param);
  days = ReadRunParamNumber(rest);
  hours = ReadRunParamNumber(rest);
  minutes = ReadRunParamNumber(rest);
}

TDateTime TExternalDataRequest::RunParamToCutoff(std::string_view run_param,
                                                 int32_t minimum_minutes, TDateTime now) {
  // An empty text means no limit beyond now itself, and the minimum is not applied.
  if (run_param.empty()) return now;
  int32_t days, hours, minutes;
  ReadRunParam(run_param, days, hours, minutes);
  // The floor applies only to a minutes-only limit: "0,0,10" with a minimum of 30 subtracts 30
  // minutes, but "0,1,10" subtracts 1 hour 10 minutes.
  if (days == 0 && hours == 0 && minutes < minimum_minutes) minutes = minimum_minutes;
  TDateTime cutoff = now;
  // TDateTime counts days, so hours and minutes are subtracted as fractions of a day, 24 and 1440
  // to the day.
  if (days > 0) cutoff -= days;
  if (hours > 0) cutoff -= hours / 24.0;
  if (minutes > 0) cutoff -= minutes / 1440.0;
  return cutoff;
}

void TExternalDataRequest::Parse(std::string_view text) {
  // Upper-casing the whole text first means element and attribute names, as well as every value,
  // are matched in upper case; RequestText keeps this form even when parsing fails.
  RequestText = UpperAToZ(text);
  GUID.clear();
  Data.clear();
  CodedRecord = false;
  Datasets.clear();
  Definition.clear();
  // Cutoff stays now when the document has no RUNPARAM.
  Cutoff = Now();

  pugi::xml_document doc;
  // Read as UTF-8 so that the ANSI bytes of values pass through unchanged.
  pugi::xml_parse_result parsed = doc.load_buffer(RequestText.data(), RequestText.size(),
                                                  pugi::parse_default, pugi::encoding_utf8);
  pugi::xml_node root = doc.document_element();
  if (!parsed || root.empty()) throw EEMISPluginError("Invalid XML \r\n" + RequestText);

  std::string guid = root.attribute("GUID").value();
  // GUID becomes part of EQDFileName's path, so anything that is not a bare file name is refused
  // before any file is looked up.
  if (!guid.empty() && !platform::IsBareFileName(guid)) {
    throw EEMISPluginError("Invalid GUID (" + guid + "): it must be a plain file name");
  }
  auto named = [](const char* name) {
    return [name](pugi::xml_node n) {
      return n.type() == pugi::node_element && std::string_view(n.name()) == name;
    };
  };
  // Collected locally and stored only after every table name passes, so a refused request keeps
  // Datasets empty as cleared above.
  std::vector<std::pair<std::string, std::string>> datasets;
  // find_node searches depth-first and takes the first DATASETS element found; only its direct
  // DATASET children are read, and with none found the loop reads nothing.
  pugi::xml_node sets = root.find_node(named("DATASETS"));
  for (pugi::xml_node set : sets.children("DATASET")) {
    std::string table = set.attribute("TARGETTABLE").value();
    CheckTargetTableName(table);
    datasets.emplace_back(set.attribute("DATASETNAME").value(), std::move(table));
  }

  GUID = std::move(guid);
  Data = root.attribute("DATA").value();
  CodedRecord = std::string_view(root.attribute("METHOD").value()) == "GETCODEDRECORD";
  Datasets = std::move(datasets);
  // As with DATASETS, the first RUNPARAM in depth-first order wins, even when nested below another
  // element.
  pugi::xml_node run_param = root.find_node(named("RUNPARAM"));
  if (!run_param.empty()) {
    Cutoff = RunParamToCutoff(run_param.child_value(), config_->MinimumMinutes, Now());
  }
  if (!GUID.empty()) LoadEMISReportDefinition();
}

std::string TExternalDataRequest::EQDFileName() const {
  return platform::IncludeTrailingPathDelimiter(config_->SQLScriptPath) + GUID + ".EQD";
}

void TExternalDataRequest::LoadEMISReportDefinition() {
  common::MethodTrace trace(kClassName, "LoadEMISReportDefinition");
  Definition.clear();
  const std::string path = EQDFileName();
  try {
    std::string found =
        FindFileIgnoringCase(platform::ExtractFileDir(path), platform::ExtractFileName(path));
    if (!found.empty()) {
      common::VarnelLog().Info("Reading local eqd", found);
      // Others may write into the cache: a link planted at the name is
      // refused, never read through to a file elsewhere.
      const std::string bytes = platform::ReadWholeFile(found);
      // Lines are rejoined with CRLF: a lone LF and a CRLF both end as CRLF and an unterminated
      // last line gets one, so "a\nb" becomes "a\r\nb\r\n"; an empty file gives "".
      std::string text;
      for (size_t i = 0; i < bytes.size();) {
        size_t j = bytes.find('\n', i);
        if (j == std::string::npos) j = bytes.size();
        std::string_view line(bytes.data() + i, j - i);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        text.append(line);
        text += "\r\n";
        i = j + 1;
      }
      Definition = std::move(text);
    } else {
      common::VarnelLog().Error("File not found", path);
    }
  } catch (const std::exception& e) {
    // Any failure leaves Definition empty rather than partly filled.
    Definition.clear();
    common::VarnelLog().Error("Ignored exception", std::string("Exception: ") + e.what());
  }
}

bool TExternalDataRequest::IsReportCurrent(std::string_view api_definition) const {
  if (api_definition.empty() || Definition.empty()) return false;
  try {
    enquiry::TXPEnquiryDocument doc;
    doc.LoadFromXML(api_definition);
    // Only the API document's first report counts, and its GUID is not compared.
    const int32_t api_version = doc.GetReport().GetItem(0).GetVersion();
    doc.LoadFromXML(Definition);
    int32_t local_version = 0;
    const std::string current = CurrentDatasetName();
    auto& reports = doc.GetReport();
    for (int32_t i = 0; i < reports.Count(); ++i) {
      // The GUID match is exact and case-sensitive against the upper-cased data set name; the
      // first match wins, and no match leaves the local version at 0, so any API version of 0 or
      // more is then current.
      if (reports.GetItem(i).GetGUID() == current) {
        local_version = reports.GetItem(i).GetVersion();
        break;
      }
    }
    return api_version >= local_version;
  } catch (const std::exception&) {
    return false;
  }
}

void TExternalDataRequest::SetLastRun(std::string_view last_run) {
  TDateTime run = 0;
  // A text that does not parse becomes the zero date, which is out of date unless Cutoff lies
  // before it.
  if (!TryStrToDateTime(last_run, run, config_->FormatSettings)) run = 0;
  // One millisecond in days; a last run equal to Cutoff or within that margin counts as out of
  // date.
  constexpr double kMillisecond = 1.0 / 86400000.0;
  Status = (run - Cutoff > kMillisecond) ? common::ExtractionStatus::kFinished
                                         : common::ExtractionStatus::kOutOfDate;
}

void TExternalDataRequest::CheckID(int32_t id) const {
  // Number 0 means no data set request is in progress.
  if (Number == 0) throw EEMISPluginError("A dataset has not been requested");
  if (id != Number) {
    throw EEMISPluginError("Invalid status request, currently processing request " +
                           std::to_string(Number));
  }
}

std::string TExternalDataRequest::GetDatasetName(int32_t index) const {
  if (index < 0 || index >= DatasetCount()) return {};
  return Datasets[static_cast<size_t>(index)].first;
}

std::string TExternalDataRequest::GetTargetTable(std::string_view name) const {
  const std::string upper = UpperAToZ(name);
  for (const auto& [set_name, table] : Datasets) {
    // Names were stored upper-cased by Parse, so the query is upper-cased too; with duplicate
    // names the first table wins.
    if (set_name == upper) return table;
  }
  return {};
}

// Unlike Parse, also clears the progress fields Number, Status, Current and Rerun, and sets Cutoff
// to the zero date rather than now.
void TExternalDataRequest::Reset() {
  RequestText.clear();
  GUID.clear();
  Data.clear();
  Number = 0;
  Status = common::ExtractionStatus::kRunning;
  Datasets.clear();
  Current = 0;
  Rerun = false;
  Cutoff = 0;
  Definition.clear();
  CodedRecord = false;
}

}  // namespace orva::emis::plugin
