// A stand-in for the EMIS API: an automation server ("OrvaStandins.EMISAPI")
// that answers the API's calls from a scenario file and journals each call.
//
// $ORVA_EMIS_SCENARIO names the scenario, a profile file:
//
//   [API]
//   InitToken=T1        token Initialize returns (default "INIT"; empty: the
//                       plug-in makes no Logon)
//   Session=S1          session Logon issues (default "SESSION-1")
//   Password=pw         when given, Logon refuses any other password
//   Organisation=org.xml  organisation document (file)
//   Journal=path        default: the scenario path + ".journal"
//   [Fail]
//   <Method>=<code>[:<text>]   the method answers code and text (a code of
//                              0 or above with a text fails the definition
//                              calls; "-1:" is -1 with an empty text;
//                              RunReport=-3 or -4 still runs the search)
//   [Report <GUID>]
//   Status=2@now-1d,1@now      (status, last run) pairs, one per
//                              GetReportStatus, the last one sticks
//   AfterRun=2@now,1@now+1m    the sequence RunReport switches to
//   Result=result.xml          GetReportResult's document
//   Definition=def.xml         GetReportDefinition's document
//   [Patient <id>]
//   Record=record.xml          GetCodedRecord's document
//
// The documents are returned as they stand: a file that begins with the
// UTF-8 byte-order mark is read as UTF-8 (the mark dropped), any other as
// ANSI. The plug-in reads the practice
// and its users from the organisation document:
//
//   <Organisation>
//     <OrganisationList><Organisation><LocationName>High Street Surgery
//       </LocationName><NationalCode>A12345</NationalCode></Organisation>
//     </OrganisationList>
//     <UserList><User><ActiveEMISUser>Y</ActiveEMISUser><DBID>7</DBID>
//       <FirstNames>Jo</FirstNames><LastName>Smith</LastName>
//       <Mnemonic>JS</Mnemonic></User></UserList>
//   </Organisation>
//
// and loads a search-result document into the request's target table of the
// search's GUID: one column per Column of ColumnInformation (the table's
// column is the Header without blanks, "Patient ID" -> PATIENTID), one row
// per Row, each Col giving the ID of its column and its Val:
//
//   <ResponseDocument>
//     <ReportID><GUID>{11111111-AAAA-4BBB-8CCC-000000000001}</GUID>
//       <Name>Diabetic patients</Name></ReportID>
//     <ColumnInformation>
//       <Column><ID>1</ID><Header>Patient ID</Header></Column>
//       <Column><ID>2</ID><Header>Surname</Header></Column>
//     </ColumnInformation>
//     <Rows>
//       <Row><Col><ID>1</ID><Val>1001</Val></Col><Col><ID>2</ID><Val>SMITH</Val></Col></Row>
//     </Rows>
//   </ResponseDocument>
//
// Files are relative to the scenario's folder. Last-run times are "now"
// with an optional offset ("now-3d", "now+2h", "now-30m", "now-5s"), written
// as "dd.mm.yyyy hh:nn:ss"; any other text is returned as it stands.
//
// Calls with a session other than the current one (the one Logon issued,
// "X" before a Logon) answer -1 "Invalid session" (GetCodedRecord: -1 with
// an empty text). Journal lines are "<pid> <Method> <key arguments>";
// passwords are never journalled.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/automation/auto_object.h"
#include "platform/automation/local_server.h"
#include "platform/os/folders.h"
#include "platform/os/private_file.h"
#include "platform/os/profile.h"
#include "platform/text/ansi.h"
#include "platform/vocabulary/datetime.h"

namespace orva::standins {
namespace {

using automation::AutoObject;
using automation::Param;
using automation::Params;
using platform::AnsiToWide;
using platform::ExtractFilePath;
using platform::TIniFile;
using platform::Utf8ToWide;

constexpr char kScenarioVar[] = "ORVA_EMIS_SCENARIO";

std::vector<std::string> SplitList(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(s);
  while (std::getline(in, item, sep))
    if (!item.empty()) out.push_back(item);
  return out;
}

// "now", "now-3d", "now+90m": the local time with the offset applied.
std::string LastRunText(const std::string& spec) {
  if (spec.rfind("now", 0) != 0) return spec;
  TDateTime t = Now();
  if (spec.size() > 4) {
    const double sign = spec[3] == '-' ? -1 : 1;
    const double n = std::atof(spec.substr(4).c_str());
    const char unit = spec.back();
    const double days = unit == 'd'   ? n
                        : unit == 'h' ? n / 24
                        : unit == 'm' ? n / (24 * 60)
                                      : n / (24 * 60 * 60);
    t += sign * days;
  }
  return FormatDateTime("dd.mm.yyyy hh:nn:ss", t);
}

struct StatusStep {
  int32_t status = 0;
  std::string last_run;
};

class Scenario {
 public:
  Scenario() {
    const char* path = std::getenv(kScenarioVar);
    if (path == nullptr || *path == '\0')
      throw std::runtime_error(std::string(kScenarioVar) + " names no scenario file");
    path_ = path;
    ini_ = std::make_unique<TIniFile>(path_);
    folder_ = ExtractFilePath(path_);
    journal_ = ini_->ReadString("API", "Journal", path_ + ".journal");
  }

  std::string Read(const std::string& section, const std::string& key,
                   const std::string& def = "") const {
    return ini_->ReadString(section, key, def);
  }
  bool Has(const std::string& section, const std::string& key) const {
    return ini_->ValueExists(section, key);
  }
  // The text of the file a key names; empty when the key is missing.
  std::u16string Document(const std::string& section, const std::string& key) const {
    const std::string name = Read(section, key);
    if (name.empty()) return {};
    std::ifstream in(name[0] == '/' ? name : folder_ + name, std::ios::binary);
    if (!in) throw std::runtime_error("Scenario file not found: " + name);
    std::ostringstream s;
    s << in.rdbuf();
    const std::string bytes = s.str();
    constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
    if (bytes.starts_with(kUtf8Mark)) return Utf8ToWide(bytes.substr(kUtf8Mark.size()));
    return AnsiToWide(bytes);
  }
  std::vector<StatusStep> Steps(const std::string& section, const std::string& key) const {
    std::vector<StatusStep> out;
    for (const std::string& item : SplitList(Read(section, key), ',')) {
      const size_t at = item.find('@');
      out.push_back({std::atoi(item.substr(0, at).c_str()),
                     at == std::string::npos ? "" : item.substr(at + 1)});
    }
    return out;
  }

  void Journal(const std::string& line) const {
    const int fd = platform::TryOpenPrivateFile(journal_, platform::PrivateOpen::kAppend);
    if (fd < 0) return;
    const std::string text = std::to_string(getpid()) + " " + line + "\n";
    if (write(fd, text.data(), text.size()) < 0) {
    }
    close(fd);
  }

 private:
  std::string path_, folder_, journal_;
  std::unique_ptr<TIniFile> ini_;
};

// A report's status sequence: the current one and where it stands.
struct ReportState {
  std::vector<StatusStep> steps;
  size_t next = 0;
  bool loaded = false;
};

class EMISApi : public AutoObject {
 public:
  EMISApi() {
    Method("Initialize", [this](Params& p) {
      ExpectArgs(p, 10);
      std::string args;
      for (int i = 0; i < 6; ++i) args += " " + p[i].value.AsString();
      scenario_.Journal("Initialize" + args);
      if (Failure("Initialize", p[9])) return Variant(failure_code_);
      initialised_ = true;
      session_ = "X";
      p[8].value = Variant(AnsiToWide(scenario_.Read("API", "InitToken", "INIT")));
      return Variant(0);
    });
    Method("Logon", [this](Params& p) {
      ExpectArgs(p, 5);
      scenario_.Journal("Logon " + p[1].value.AsString());
      if (Failure("Logon", p[4])) return Variant(failure_code_);
      const std::string token = scenario_.Read("API", "InitToken", "INIT");
      if (!initialised_ || p[0].value.AsString() != token)
        return Fail(p[4], -1, "Logon without a valid initialise token");
      if (scenario_.Has("API", "Password") &&
          p[2].value.AsString() != scenario_.Read("API", "Password"))
        return Fail(p[4], -2, "Invalid user name or password");
      session_ = scenario_.Read("API", "Session", "SESSION-1");
      p[3].value = Variant(AnsiToWide(session_));
      return Variant(0);
    });
    Method("GetOrganisation", [this](Params& p) {
      ExpectArgs(p, 3);
      scenario_.Journal("GetOrganisation " + p[0].value.AsString());
      if (!Session(p[0], p[2], "GetOrganisation")) return Variant(failure_code_);
      p[1].value = Variant(scenario_.Document("API", "Organisation"));
      return Variant(0);
    });
    Method("RunReport", [this](Params& p) {
      ExpectArgs(p, 3);
      const std::string guid = p[1].value.AsString();
      scenario_.Journal("RunReport " + p[0].value.AsString() + " " + guid);
      // -3 and -4 are the API's "not failures": the search runs all the same.
      if (!Session(p[0], p[2], "RunReport") && failure_code_ != -3 && failure_code_ != -4)
        return Variant(failure_code_);
      ReportState& r = Report(guid);
      r.steps = scenario_.Steps(Section(guid), "AfterRun");
      r.next = 0;
      return Variant(scenario_.Has("Fail", "RunReport") ? failure_code_ : 0);
    });
    Method("GetReportStatus", [this](Params& p) {
      ExpectArgs(p, 5);
      const std::string guid = p[1].value.AsString();
      scenario_.Journal("GetReportStatus " + p[0].value.AsString() + " " + guid);
      if (!Session(p[0], p[4], "GetReportStatus")) return Variant(failure_code_);
      ReportState& r = Report(guid);
      if (r.steps.empty()) return Fail(p[4], -5, "Report not found: " + guid);
      const StatusStep& step = r.steps[std::min(r.next, r.steps.size() - 1)];
      ++r.next;
      p[2].value = Variant(step.status);
      p[3].value = Variant(AnsiToWide(LastRunText(step.last_run)));
      return Variant(0);
    });
    Method("GetReportResult", [this](Params& p) {
      ExpectArgs(p, 4);
      const std::string guid = p[1].value.AsString();
      scenario_.Journal("GetReportResult " + p[0].value.AsString() + " " + guid);
      if (!Session(p[0], p[3], "GetReportResult")) return Variant(failure_code_);
      p[2].value = Variant(scenario_.Document(Section(guid), "Result"));
      return Variant(0);
    });
    Method("GetReportDefinition", [this](Params& p) {
      ExpectArgs(p, 4);
      const std::string guid = p[1].value.AsString();
      scenario_.Journal("GetReportDefinition " + p[0].value.AsString() + " " + guid);
      if (!Session(p[0], p[3], "GetReportDefinition")) return Variant(failure_code_);
      p[2].value = Variant(scenario_.Document(Section(guid), "Definition"));
      return Variant(0);
    });
    Method("PostReport", [this](Params& p) {
      ExpectArgs(p, 3);
      scenario_.Journal("PostReport " + p[0].value.AsString() + " " +
                        std::to_string(p[1].value.AsString().size()));
      if (!Session(p[0], p[2], "PostReport")) return Variant(failure_code_);
      return Variant(0);
    });
    Method("GetCodedRecord", [this](Params& p) {
      ExpectArgs(p, 4);
      const std::string id = p[1].value.AsString();
      scenario_.Journal("GetCodedRecord " + p[0].value.AsString() + " " + id);
      if (Failure("GetCodedRecord", p[3])) return Variant(failure_code_);
      if (p[0].value.AsString() != session_) return Fail(p[3], -1, "");
      const std::string section = "Patient " + id;
      if (!scenario_.Has(section, "Record")) return Fail(p[3], -6, "Patient not found: " + id);
      p[2].value = Variant(scenario_.Document(section, "Record"));
      return Variant(0);
    });
  }

 private:
  static std::string Section(const std::string& guid) { return "Report " + guid; }

  ReportState& Report(const std::string& guid) {
    ReportState& r = reports_[Section(guid)];
    if (!r.loaded) {
      r.steps = scenario_.Steps(Section(guid), "Status");
      r.loaded = true;
    }
    return r;
  }

  Variant Fail(Param& error, int32_t code, const std::string& text) {
    error.value = Variant(AnsiToWide(text));
    return Variant(code);
  }

  // True when [Fail] injects a result for method; it is then in
  // failure_code_ and its text in error.
  bool Failure(const std::string& method, Param& error) {
    if (!scenario_.Has("Fail", method)) return false;
    const std::string spec = scenario_.Read("Fail", method);
    const size_t colon = spec.find(':');
    failure_code_ = std::atoi(spec.substr(0, colon).c_str());
    error.value = Variant(AnsiToWide(colon == std::string::npos ? "" : spec.substr(colon + 1)));
    return true;
  }

  // False when the call is to fail: an injected failure or a wrong session.
  bool Session(const Param& session, Param& error, const std::string& method) {
    if (Failure(method, error)) return false;
    if (session.value.AsString() == session_ && initialised_) return true;
    failure_code_ = -1;
    error.value = Variant(u"Invalid session");
    return false;
  }

  Scenario scenario_;
  bool initialised_ = false;
  std::string session_;
  int32_t failure_code_ = 0;
  std::map<std::string, ReportState> reports_;
};

}  // namespace
}  // namespace orva::standins

int main(int argc, char** argv) {
  return orva::automation::RunLocalServer(
      argc, argv,
      {{"OrvaStandins.EMISAPI", "{6E2B8C41-93D7-4A05-B1F8-0C7D52E9A3B6}", "EMIS API stand-in",
        [] { return std::make_shared<orva::standins::EMISApi>(); }}},
      "The EMIS API stand-in cannot be run stand alone");
}
