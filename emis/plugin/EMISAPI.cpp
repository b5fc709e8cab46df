/*
 * Drives a late-bound automation object through one external data request at a time. Connect
 * creates the object by its ProgID and calls Initialize, then Logon when there is a password and a
 * token, and keeps the session text that every later call passes. GetData clears the data module's
 * load, numbers the request, and then either fetches one coded record or starts the first data
 * set. After that, each DataStatus poll moves the request on: it reads the report status, hands
 * results to the data module's load and goes to the next data set when a load ends. Errors are
 * kept in error_text_ and answer every poll until GetData or Cancel clears them.
 */
#include "emis/plugin/EMISAPI.h"

#include "common/method_trace.h"
#include "common/uVrLogging.h"
#include "common/vrParseData.h"
#include "emis/plugin/ansi_document.h"
#include "emis/plugin/emis_login.h"
#include "emis/plugin/emis_organisation.h"
#include "emis/plugin/plugin_error.h"
#include "emis/plugin/uEMISDM.h"
#include "platform/automation/create_object.h"
#include "platform/text/ansi.h"

namespace orva::emis::plugin {
namespace {

using automation::Arg;
using automation::CreateOleObject;
using common::EMISReportState;
using common::ExtractionStatus;
using common::LoadState;
using platform::AnsiToWide;

// DataStatus raises this when Connect fails, so the poll reports "TEMISAPI.DataStatus (Error
// connecting to EMIS)".
constexpr char kConnectFailed[] = "Error connecting to EMIS";

// A text the API may overwrite, passed by reference.
Variant Text(const std::string& s = "") {
  // With no argument this gives an empty wide text, which the calls below use as an out-parameter.
  return Variant(AnsiToWide(s));
}

// The driver's traces.
class Trace : public common::MethodTrace {
 public:
  explicit Trace(std::string name) : common::MethodTrace("TEMISAPI", std::move(name)) {}
};

// A function-local static, so the pointer exists on first use. FreeEMISAPI resets it, which runs
// the destructor and so Disconnect.
std::unique_ptr<TEMISAPI>& Instance() {
  static std::unique_ptr<TEMISAPI> api;
  return api;
}

}  // namespace

// The request object is made once and never replaced; Disconnect and Cancel reset its contents, so
// references from Request() stay valid.
TEMISAPI::TEMISAPI() : request_(std::make_unique<TExternalDataRequest>()) {}

TEMISAPI::~TEMISAPI() {
  Disconnect();
}

TEMISAPI& GetEMISAPI() {
  std::unique_ptr<TEMISAPI>& api = Instance();
  if (!api) api = std::make_unique<TEMISAPI>();
  return *api;
}

void FreeEMISAPI() {
  Instance().reset();
}

void TEMISAPI::Disconnect() {
  try {
    // Releasing the object may throw. The error is only logged, so the state below is cleared
    // either way.
    api_.reset();
  } catch (const std::exception& e) {
    common::VarnelLog().Log("Error Disconnecting from EMIS API",
                            common::LogMessageType::kInformation, common::LogLevel::kError,
                            e.what());
  }
  connected_ = false;
  session_.clear();
  request_->Reset();
}

bool TEMISAPI::Connect() {
  // An existing connection is reused, which keeps the Connect call at the start of every poll
  // cheap.
  if (Connected()) return true;
  Trace trace("TEMISAPI.Connect");
  try {
    // Clears a half-made earlier attempt (for example, api_ set but connected_ false) before a new
    // object is created.
    Disconnect();
    api_ = CreateOleObject(prog_id_);
    Variant text1 = Text(), text2 = Text(), token = Text(), error = Text();
    const int32_t init =
        api_->Call("Initialize",
                   {login_.init1, AnsiToWide(login_.init2), AnsiToWide(login_.init3),
                    AnsiToWide(login_.init4), AnsiToWide(login_.init5), login_.init6,
                    Arg::Ref(text1), Arg::Ref(text2), Arg::Ref(token), Arg::Ref(error)})
            .AsInteger();
    // A negative Initialize result leaves connected_ false; the reason goes only to the log.
    if (init < 0) {
      common::VarnelLog().Error("EMIS initialize failed", error.AsString());
    } else {
      // session_ is given non-empty text even when no Logon follows, and every later call passes
      // it as its session.
      session_ = "X";
      // With no password, or no token from Initialize, the connection counts as made without
      // Logon.
      if (login_.password.empty() || token.AsString().empty()) {
        connected_ = true;
      } else {
        Variant session = Text(), logon_error = Text();
        const int32_t logon = api_->Call("Logon", {Arg::Ref(token), AnsiToWide(login_.user),
                                                   AnsiToWide(login_.password), Arg::Ref(session),
                                                   Arg::Ref(logon_error)})
                                  .AsInteger();
        if (logon >= 0) {
          session_ = session.AsString();
          connected_ = true;
        } else {
          // Kept in the log: the caller only reports that the connection failed.
          common::VarnelLog().Error("EMIS logon failed (" + std::to_string(logon) + ")",
                                    logon_error.AsString());
        }
      }
      common::VarnelLog().Info("New EMIS session ID");
    }
  } catch (const std::exception& e) {
    common::VarnelLog().Error("Error connecting to EMIS API", e.what());
    connected_ = false;
  }
  // This is false after any exception from creating or calling the object.
  return connected_;
}

void TEMISAPI::SetError(const std::string& where, const std::exception& e) {
  // For example, where "GetData" with the message "Invalid XML" gives "TEMISAPI.GetData (Invalid
  // XML)".
  error_text_ = "TEMISAPI." + where + " (" + e.what() + ")";
}

int32_t TEMISAPI::GetData(const std::string& request_text) {
  Trace trace("GetData");
  error_text_.clear();
  // Nothing of an earlier request's load carries over.
  DMEMIS().AbandonLoad();
  // The number grows before connecting, so a start that fails still uses a number: a failure then
  // a retry returns 1 and then 2.
  ++request_counter_;
  try {
    // When Connect fails nothing is stored here; DataStatus finds the failure through its own
    // Connect.
    if (Connect()) {
      request_->Number = request_counter_;
      request_->Parse(request_text);
      request_->Current = 0;
      if (request_->CodedRecord) {
        RunMethodGetCodedRecord();
      } else {
        RunDataset();
      }
    }
  } catch (const std::exception& e) {
    SetError("GetData", e);
  }
  return request_counter_;
}

void TEMISAPI::RunDataset() {
  // Also reached from DataStatus after Current has moved on, so past the last data set this
  // returns without asking the API.
  if (request_->Current >= request_->DatasetCount()) return;
  Trace trace("RunDataset");
  // Cleared before the status is read, so an out-of-date report maps to kOutOfDate rather than
  // kRunning.
  request_->Rerun = false;
  CheckDatasetDefinition();
  ReadReportStatus();
  common::VarnelLog().Info("Dataset status", common::ToInt(request_->Status));
  // A finished data set is set to kRunning, so the next DataStatus poll reads the status again and
  // then fetches the result.
  if (request_->Status == ExtractionStatus::kFinished) {
    request_->Status = ExtractionStatus::kRunning;
    common::VarnelLog().Info("Dataset ready");
  } else if (request_->Status == ExtractionStatus::kOutOfDate) {
    common::VarnelLog().Info("Dataset out of date, re-running");
    // Marks this request's own re-run, so ReadReportStatus counts a later out-of-date answer as
    // still running.
    request_->Rerun = true;
    request_->Status = ExtractionStatus::kRunning;
    Variant session = Text(session_), error = Text();
    const int32_t r =
        api_->Call("RunReport",
                   {Arg::Ref(session), AnsiToWide(request_->CurrentDatasetName()), Arg::Ref(error)})
            .AsInteger();
    // Results -3 and -4 pass as no error; any other negative result is logged and raised.
    if (r < 0 && r != -3 && r != -4) {
      common::VarnelLog().Error("API error " + std::to_string(r), error.AsString());
      throw EEMISPluginError(error.AsString());
    }
  }
}

void TEMISAPI::CheckDatasetDefinition() {
  if (!Connected()) return;
  Trace trace("CheckDatasetDefinition");
  // With no definition in the request, there is nothing to compare or post.
  if (request_->Definition.empty()) {
    common::VarnelLog().Info("EMISEnquiryXML empty");
    return;
  }
  const std::string name = request_->CurrentDatasetName();
  common::VarnelLog().Info("Extracting eqd from API", name);
  Variant session = Text(session_), definition = Text(), error = Text();
  int32_t r = api_->Call("GetReportDefinition", {Arg::Ref(session), AnsiToWide(name),
                                                 Arg::Ref(definition), Arg::Ref(error)})
                  .AsInteger();
  if (r >= 0) {
    common::VarnelLog().Info("Checking eqd version");
    // If the definition EMIS holds is not current for this request, the request's own definition
    // is posted in its place.
    if (!request_->IsReportCurrent(definition.AsString())) {
      common::VarnelLog().Info("Posting newer eqd");
      // The same error text goes along: a text the definition call left
      // still fails the check.
      Variant post_session = Text(session_);
      r = api_->Call("PostReport",
                     {Arg::Ref(post_session), AnsiToWide(request_->Definition), Arg::Ref(error)})
              .AsInteger();
    }
  }
  // This raises if either call fails, and also when a non-negative result leaves error text
  // behind.
  if (r < 0 || !error.AsString().empty()) {
    common::VarnelLog().Log("API error " + std::to_string(r), common::LogMessageType::kInformation,
                            common::LogLevel::kError, error.AsString());
    throw EEMISPluginError(error.AsString());
  }
}

void TEMISAPI::ReadReportStatus() {
  if (!Connected()) return;
  const std::string name = request_->CurrentDatasetName();
  Variant session = Text(session_), status = Variant(0), last_run = Text(), error = Text();
  const int32_t r =
      api_->Call("GetReportStatus", {Arg::Ref(session), AnsiToWide(name), Arg::Ref(status),
                                     Arg::Ref(last_run), Arg::Ref(error)})
          .AsInteger();
  if (r < 0) throw EEMISPluginError(error.AsString());
  std::string run = last_run.AsString();
  // Each dot becomes a slash before the value is stored: "1.2.3" becomes "1/2/3".
  for (char& c : run)
    if (c == '.') c = '/';
  const int32_t emis_status = status.AsInteger();
  switch (static_cast<EMISReportState>(emis_status)) {
    case EMISReportState::kReady:
      request_->SetLastRun(run);
      break;
    case EMISReportState::kQueued:
    case EMISReportState::kRunning:
      request_->Status = ExtractionStatus::kRunning;
      break;
    case EMISReportState::kOutOfDate:
      // Once this request has started a re-run, an out-of-date report means that re-run has not
      // ended yet.
      request_->Status =
          request_->Rerun ? ExtractionStatus::kRunning : ExtractionStatus::kOutOfDate;
      break;
    case EMISReportState::kNotInstalled:
      request_->Status = ExtractionStatus::kFailed;
      // Status is set to kFailed before the throw, so the request records the failure as well as
      // the stored error text.
      throw EEMISPluginError("EMIS dataset is not installed (" + name + ")");
    default:
      request_->Status = ExtractionStatus::kFailed;
      throw EEMISPluginError("EMIS returned an unknown status (" + std::to_string(emis_status) +
                             "): " + error.AsString());
  }
}

void TEMISAPI::RunMethodGetCodedRecord() {
  request_->Rerun = true;
  request_->Status = ExtractionStatus::kRunning;
  try {
    int32_t patient = 0;
    // A DATA that is no number names no patient: a failed request, not an
    // empty success.
    if (!TryDecimalToInt(request_->Data, patient))
      throw EEMISPluginError("The patient identifier is not a number: \"" + request_->Data + "\"");
    Variant session = Text(session_), id = Variant(patient), record = Text(), error = Text();
    const int32_t r = api_->Call("GetCodedRecord", {Arg::Ref(session), Arg::Ref(id),
                                                    Arg::Ref(record), Arg::Ref(error)})
                          .AsInteger();
    if (r < 0) {
      std::string text = error.AsString();
      // A -1 result with no text still gets a reason, so the stored error never ends in an empty
      // message.
      if (r == -1 && text.empty()) text = "EMIS session ID is invalid";
      throw EEMISPluginError(text);
    }
    DMEMIS().LoadPatientRecord(record.AsWide(), *request_);
  } catch (const std::exception& e) {
    SetError("RunMethodGetCodedRecord (" + request_->Data + ")", e);
    request_->Status = ExtractionStatus::kFailed;
  }
  // Any status that is not kFailed becomes kFinished, and DataStatus returns that status directly
  // for coded records.
  request_->Rerun = false;
  if (request_->Status != ExtractionStatus::kFailed) request_->Status = ExtractionStatus::kFinished;
}

ExtractionStatus TEMISAPI::DataStatus(int32_t id, std::string& error_msg) {
  // A stored error wins over everything, even a correct id, until GetData or Cancel clears it.
  error_msg = error_text_;
  if (!error_text_.empty()) return ExtractionStatus::kFailed;
  if (request_->CodedRecord) return request_->Status;
  try {
    if (!Connect()) throw EEMISPluginError(kConnectFailed);
    // CheckID throws when the id does not match or no request was made, and its message becomes
    // the stored error.
    request_->CheckID(id);
    // Past the last data set (or none at all): finished, with nothing to ask.
    if (request_->Current >= request_->DatasetCount()) return ExtractionStatus::kFinished;
    ReadReportStatus();
    if (request_->Rerun && request_->Status == ExtractionStatus::kOutOfDate)
      request_->Status = ExtractionStatus::kFinished;
    if (request_->Status == ExtractionStatus::kFinished) {
      TDMEMIS& dm = DMEMIS();
      common::VarnelLog().Info("Dataset Ready For Loading", common::ToInt(dm.LoadState));
      // The load state decides the step. Idle fetches the result and starts the load; loading
      // stays running; loaded moves to the next data set; failed raises the load's error.
      switch (dm.LoadState) {
        case LoadState::kIdle: {
          Variant session = Text(session_), result = Text(), error = Text();
          const int32_t r =
              api_->Call("GetReportResult",
                         {Arg::Ref(session), AnsiToWide(request_->CurrentDatasetName()),
                          Arg::Ref(result), Arg::Ref(error)})
                  .AsInteger();
          // error_msg takes the API's text even when the call succeeds.
          error_msg = error.AsString();
          if (r < 0) throw EEMISPluginError(error_msg);
          // The request stays running while the data module's thread loads.
          request_->Status = ExtractionStatus::kRunning;
          common::VarnelLog().Info("About to Load Data Set");
          // The wide text goes as soon as its ANSI form is made; that one
          // moves into the load thread. A character the code page lacks
          // stays there as a reference to it.
          std::string document =
              result.type() == varOleStr ? AnsiDocument(result.raw_wide()) : result.AsString();
          // Releases the wide result before the load starts, so only one copy of the document is
          // held.
          result = Variant();
          dm.LoadDataSet(std::move(document), *request_);
          break;
        }
        case LoadState::kLoading:
          request_->Status = ExtractionStatus::kRunning;
          break;
        case LoadState::kLoaded:
          dm.ResetLoadState();
          // For one data set: Current goes from 0 to 1, RunDataset returns at once, and Status
          // stays kFinished, so the poll returns finished.
          ++request_->Current;
          common::VarnelLog().Info("Dataset Finished, running next", common::ToInt(dm.LoadState));
          RunDataset();
          break;
        case LoadState::kFailed:
          // Through SetError, the load's text reaches the caller as "TEMISAPI.DataStatus (...)".
          throw EEMISPluginError(dm.LoadError);
      }
    }
  } catch (const std::exception& e) {
    SetError("DataStatus", e);
    error_msg = error_text_;
    return ExtractionStatus::kFailed;
  }
  return request_->Status;
}

void TEMISAPI::Cancel() {
  error_text_.clear();
  // Abandoning the load means a cancelled request leaves no load state for the next GetData.
  DMEMIS().AbandonLoad();
  request_->Reset();
}

bool TEMISAPI::ReadOrganisation(TCOMUser* logged_user, TCOMUsers* active_users) {
  bool result = false;
  {
    common::MethodTrace trace("TEMISAPI", "ReadOrganisation");
    try {
      common::VarnelLog().Info("About to connect to EMIS API");
      if (!Connect()) throw EEMISPluginError("Error connecting to EMIS");
      common::VarnelLog().Info("Connected OK");
      Variant session(AnsiToWide(session_)), document(u""), error(u"");
      const int32_t r =
          api_->Call("GetOrganisation", {Arg::Ref(session), Arg::Ref(document), Arg::Ref(error)})
              .AsInteger();
      if (r < 0) throw EEMISPluginError(error.AsString());
      // The API's error text is logged even though the call succeeded.
      common::VarnelLog().Info("EMIS.GetOrganisation error message", error.AsString());
      DecodeOrganisation(document.AsString(), logged_user, active_users);
      result = true;
    } catch (const std::exception& e) {
      common::VarnelLog().Error("Error Connecting to EMIS API", e.what());
      SetError("OrgData", e);
    }
  }
  // Logged after the trace scope has closed, with the outcome as true or false.
  common::VarnelLog().Info("Read Organisation", common::BoolToTrueFalse(result));
  return result;
}

void TEMISAPI::DecodeOrganisation(const std::string& document, TCOMUser* logged_user,
                                  TCOMUsers* active_users) {
  common::MethodTrace trace("TEMISAPI", "DecodeOrganisation");
  // Uses the login's user name and organisation_; the LocationName, NationalCode and AddressLines
  // accessors read organisation_.
  plugin::DecodeOrganisation(document, login_.user, organisation_, logged_user, active_users);
}

}  // namespace orva::emis::plugin
