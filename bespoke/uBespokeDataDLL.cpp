/*
 * Drives one bespoke automation class through connect, login, request, status polls, cancel and
 * logout, and once the class reports its extract finished, runs a load thread and answers later
 * polls from that load instead of the class. BespokeDLLConnect checks the name against the comma
 * list in the settings file before creating the class through the factory; the other members need
 * a created class. load_state_ is reset to kIdle by each request, set to kLoading by
 * StartDataLoad, and set to kLoaded or kFailed by FinishedLoadingData, which runs on the main
 * thread after the thread ends. load_generation_ lets the report of a stopped thread be told apart
 * from the current one. One process-wide driver is made on first use and freed by
 * FreeBespokeDataDLL.
 */
#include "bespoke/uBespokeDataDLL.h"

#include <exception>
#include <stdexcept>

#include "bespoke/bespoke_error.h"
#include "bespoke/uOrvaLoadDataThread.h"
#include "common/method_trace.h"
#include "common/uVrLogging.h"
#include "data/connection_string.h"
#include "platform/automation/create_object.h"
#include "platform/automation/main_loop.h"
#include "platform/os/profile.h"
#include "platform/text/ansi.h"

namespace orva::bespoke {
namespace {

using common::ExtractionStatus;

// Raised before any class was created, after a refused login and after a disconnect.
constexpr char kNotConnected[] = "Bespoke Data Class not connected";

// The class's statuses are 16-bit.
int16_t Int16(ExtractionStatus status) {
  // Narrowed to 16 bits to match the class's status type.
  return static_cast<int16_t>(common::ToInt(status));
}

// A function-local static, so the driver exists only once BespokeDataDLL asks for it and can be
// freed and remade.
std::unique_ptr<TBespokeDataDLL>& Instance() {
  static std::unique_ptr<TBespokeDataDLL> instance;
  return instance;
}

}  // namespace

std::vector<std::string> AllowedBespokeClasses() {
  platform::TIniFile ini(kSettingsFileName);
  const std::string list =
      ini.ReadString(kAllowedClassesSection, kAllowedClassesKey, kDefaultAllowedClasses);
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    // Splits on each comma: "A , B" gives "A " and " B", trimmed to "A" and "B"; empty pieces from
    // ",," or a trailing comma are dropped. On the last piece comma is npos, and substr clamps the
    // length to the rest.
    const size_t comma = list.find(',', start);
    const std::string item(
        platform::TrimChars(std::string_view(list).substr(start, comma - start), " \t"));
    if (!item.empty()) out.push_back(item);
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

TBespokeDataDLL::TBespokeDataDLL(ClassFactory create) : create_(std::move(create)) {
  // An empty factory falls back to creating the OLE object by ProgID.
  if (!create_)
    create_ = [](const std::string& prog_id) { return automation::CreateOleObject(prog_id); };
}

TBespokeDataDLL::~TBespokeDataDLL() {
  // Stops a running load so its thread does not outlive the driver it reports to.
  StopDataLoad();
}

void TBespokeDataDLL::RequireClass() const {
  if (!data_class_) throw EBespokeError(kNotConnected);
}

bool TBespokeDataDLL::BespokeDLLConnect(const std::string& class_name) {
  common::MethodTrace trace("BespokeDLLConnect");
  // Dropped before the check, so a refused or failing connect leaves the driver not connected.
  data_class_.reset();
  bool allowed = false;
  // Matched without regard to case, so "HBWFunctions.Mumps" passes against the default list.
  for (const std::string& prog_id : AllowedBespokeClasses())
    allowed = allowed || platform::SameText(prog_id, class_name);
  if (!allowed) {
    const std::string text = "Bespoke Data class " + class_name + " is not allowed";
    common::VarnelLog().Error(text);
    throw EBespokeError(text);
  }
  try {
    data_class_ = create_(class_name);
    // A factory that returns no object counts as a creation failure and gets the same prefixed
    // message.
    if (!data_class_) throw EBespokeError("No object was created");
  } catch (const std::exception& e) {
    const std::string text = std::string("Unable to find Bespoke Data class\r\n") + e.what();
    common::VarnelLog().Error(text);
    throw EBespokeError(text);
  }
  return true;
}

bool TBespokeDataDLL::BespokeLogin(const std::string& alias, const std::string& connection) {
  RequireClass();
  Variant v_alias(platform::AnsiToWide(alias)), v_connection(platform::AnsiToWide(connection));
  if (data_class_
          ->Call("Login", {automation::Arg::Ref(v_alias), automation::Arg::Ref(v_connection)})
          .AsBoolean())
    return true;
  // A refused login releases the class; later calls raise the not-connected error until a new
  // connect.
  data_class_.reset();
  throw EBespokeError("Bespoke Data Class Login Failed");
}

int16_t TBespokeDataDLL::BespokeDLLExternalDataInit(const std::string& request) {
  common::MethodTrace trace("BespokeDLLExternalDataInit");
  common::VarnelLog().Info("Processing request", request);
  // The request is kept for the load thread, and a new request sends the status machine back to
  // asking the class.
  request_text_ = request;
  load_state_ = common::LoadState::kIdle;
  // Unlike RequireClass, logs the error before raising it.
  if (!data_class_) {
    common::VarnelLog().Error(kNotConnected);
    throw EBespokeError(kNotConnected);
  }
  Variant v_request(platform::AnsiToWide(request));
  return static_cast<int16_t>(
      data_class_->Call("ExternalDataInit", {automation::Arg::Ref(v_request)}).AsInteger());
}

int16_t TBespokeDataDLL::BespokeExternalDataStatus(int16_t id, std::string& message) {
  RequireClass();
  common::VarnelLog().Info("Ext Data Status");
  // Only kIdle calls the class; the other states answer from the load.
  switch (load_state_) {
    case common::LoadState::kIdle: {
      Variant v_id = Variant::FromInt(id, varSmallint);
      Variant v_message(std::u16string{});
      const auto status =
          static_cast<int16_t>(data_class_
                                   ->Call("ExternalDataStatus", {automation::Arg::Ref(v_id),
                                                                 automation::Arg::Ref(v_message)})
                                   .AsInteger());
      message = v_message.AsString();
      // Any status but finished, e.g. 0 while running or 2 for a failed extract with the class's
      // message, goes back as the class gave it.
      if (status != common::ToInt(ExtractionStatus::kFinished)) return status;
      // A finished extract is reported as running until the load ends; when the start itself
      // fails, the next poll reports kFailed with its text.
      StartDataLoad();
      return Int16(ExtractionStatus::kRunning);
    }
    case common::LoadState::kLoading:
      return Int16(ExtractionStatus::kRunning);
    case common::LoadState::kLoaded:
      return Int16(ExtractionStatus::kFinished);
    case common::LoadState::kFailed:
      break;
  }
  // Only kFailed reaches here: the message is the load's error text, not the class's.
  message = load_error_;
  return Int16(ExtractionStatus::kFailed);
}

void TBespokeDataDLL::BespokeDLLExternalDataCancel(int16_t id) {
  common::MethodTrace trace("BespokeDLLExternalDataCancel");
  RequireClass();
  Variant v_id = Variant::FromInt(id, varSmallint);
  data_class_->Call("ExternalDataCancel", {automation::Arg::Ref(v_id)});
}

void TBespokeDataDLL::BespokeDLLDisconnect() {
  common::MethodTrace trace("BespokeDLLDisconnect");
  if (!data_class_) return;
  // Moved out first, so the driver counts as disconnected even when Logout raises.
  automation::DispatchPtr data_class = std::move(data_class_);
  data_class->Call("Logout");
}

std::string TBespokeDataDLL::GetADOConnectionString(const std::string& data_name) {
  platform::TIniFile ini(kSettingsFileName);
  std::string error;
  // The reader fills error when the section has no connection string; it is logged and raised
  // after the string is logged.
  const std::string connection = data::ReadADOConnectionString(ini, data_name, error);
  common::VarnelLog().Info("ADO Connection string for \"" + data_name + "\"",
                           data::ConnectionStringForLog(connection));
  if (!error.empty()) {
    common::VarnelLog().Error(error);
    throw EBespokeError(error);
  }
  return connection;
}

void TBespokeDataDLL::StartDataLoad() {
  common::MethodTrace trace("TBespokeDataDLL.StartDataLoad");
  // A previous load is stopped first, so at most one load thread is kept.
  StopDataLoad();
  load_state_ = common::LoadState::kLoading;
  load_error_.clear();
  try {
    auto thread = std::make_unique<TOrvaLoadDataThread>();
    thread->RequestText = request_text_;
    thread->OutputFolder = OutputFolder;
    thread->ConnectionString = GetADOConnectionString(DataName);
    common::VarnelLog().Info("ADO Connection String",
                             data::ConnectionStringForLog(thread->ConnectionString));
    TOrvaLoadDataThread* sender = thread.get();
    // Each start gets a new generation; the terminate handler keeps the one it started with.
    const uint64_t generation = ++load_generation_;
    // The report is posted to the main thread, where FinishedLoadingData changes the load state; a
    // report whose generation is no longer current is dropped there.
    thread->OnTerminate = [this, sender, generation] {
      // A stopped load's report may arrive after a later load has begun.
      automation::PostToMainThread([this, sender, generation] {
        if (generation == load_generation_) FinishedLoadingData(sender);
      });
    };
    load_thread_ = std::move(thread);
    load_thread_->Start();
  } catch (const std::exception& e) {
    load_thread_.reset();
    load_state_ = common::LoadState::kFailed;
    load_error_ = e.what();
  }
}

void TBespokeDataDLL::FinishedLoadingData(TOrvaLoadDataThread* sender) {
  common::MethodTrace trace("TBespokeDataDLL.FinishedLoadingData");
  // A report for a thread that is no longer held is ignored, e.g. after StopDataLoad released it.
  if (!load_thread_ || sender != load_thread_.get()) return;
  // Joined before its error text is read and the thread object is freed.
  load_thread_->Join();
  load_error_ = load_thread_->ErrorText();
  // An empty error text means the load succeeded.
  load_state_ = load_error_.empty() ? common::LoadState::kLoaded : common::LoadState::kFailed;
  load_thread_.reset();
}

void TBespokeDataDLL::StopDataLoad() {
  if (!load_thread_) return;
  // The thread object is released after Stop, so a late report finds no load_thread_ and is
  // dropped at FinishedLoadingData's first check.
  load_thread_->Stop();
  load_thread_.reset();
}

TBespokeDataDLL& BespokeDataDLL() {
  std::unique_ptr<TBespokeDataDLL>& instance = Instance();
  if (!instance) instance = std::make_unique<TBespokeDataDLL>();
  return *instance;
}

void FreeBespokeDataDLL() {
  // The destructor stops a running load before the driver goes.
  Instance().reset();
}

}  // namespace orva::bespoke
