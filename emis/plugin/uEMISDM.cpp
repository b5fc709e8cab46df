/*
 * Holds the plug-in's reporting-database connection and its background data-set load. Login opens
 * the connection by the configured interface, ExecSQL runs statements on it, and LoadDataSet hands
 * the document, settings and connection to a TLoadDataThread whose end is posted to the main
 * thread and taken by FinishedLoadingData. load_thread_ holds at most one load; LoadState and
 * LoadError report its outcome. WaitForLoad runs before the connection is replaced or closed,
 * blocking until the load ends and collecting its outcome. Failed loads and records are written to
 * XML dump files, and DMEMIS gives the one module the server uses.
 */
#include "emis/plugin/uEMISDM.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/extraction_states.h"
#include "common/method_trace.h"
#include "common/uVrLogging.h"
#include "common/vrParseData.h"
#include "common/vrStringFuncs.h"
#include "data/connection_string.h"
#include "emis/plugin/ansi_document.h"
#include "emis/plugin/patient_record.h"
#include "emis/plugin/plugin_error.h"
#include "emis/plugin/statement_runner.h"
#include "platform/automation/main_loop.h"
#include "platform/os/folders.h"
#include "platform/text/ansi.h"

namespace orva::emis::plugin {

namespace {

constexpr const char* kClassName = "TDMEMIS";
constexpr int kCommandTimeout = 3000;  // seconds

// Matches the DBMS name without regard to case, so any name containing "sql server" counts.
bool IsSqlServer(const data::Connection& c) {
  return platform::AsciiUpper(c.DbmsName()).find("SQL SERVER") != std::string::npos;
}

}  // namespace

TDMEMIS::TDMEMIS(TEMISConfig& config) : config_(&config) {
  // The log is made first so that it outlives the process-wide module.
  common::VarnelLog();
}

// The thread is asked to stop before Logout waits for it; a failure while closing is dropped
// because it cannot leave a destructor.
TDMEMIS::~TDMEMIS() {
  CancelLoad();
  try {
    Logout();
  } catch (...) {
    // Closing at exit reports nothing.
  }
}

bool TDMEMIS::Login(const std::string& user, const std::string& password) {
  const DBInterface interface = config_->Interface;
  bool result = false;
  // Report's destructor logs the interface and the outcome on every exit, so a failed login still
  // logs false before its exception leaves.
  struct Report {
    DBInterface interface;
    bool& result;
    ~Report() {
      common::VarnelLog().Info("DB Interface", common::ToInt(interface));
      common::VarnelLog().Info("DM login", common::BoolToTrueFalse(result));
    }
  } report{interface, result};
  try {
    // A running load uses the connection, so it is finished before the connection is dropped.
    WaitForLoad();
    if (Supported(interface)) {
      // Cleared before opening, so a failed login leaves neither the old user nor the old
      // connection.
      UserName.clear();
      connection_.reset();
      if (interface == DBInterface::kFirebird) {
        data::ConnectionSpec spec;
        spec.driver_id = std::string(data::kDriverIbx);
        spec.Set("Database", config_->InterBaseDatabaseName);
        spec.Set("UserID", user);
        spec.Set("Password", password);
        spec.Set("SQLDialect", "1");
        connection_ = data::OpenConnection(spec);
      } else {
        connection_ = data::OpenConnection(config_->ADOConnectionstring);
        connection_->SetCommandTimeout(kCommandTimeout);
        // The session language makes SQL Server read day-first dates; other
        // databases have no such statement.
        if (IsSqlServer(*connection_))
          RunStatement(connection_, DBInterface::kADO, "SET LANGUAGE 'British'");
        common::VarnelLog().Info("ADO Login OK");
      }
      UserName = user;
    }
    // For an unsupported interface no connection is opened, yet LoggedIn and the result are still
    // set; statements then fail in RunStatement.
    LoggedIn = true;
    result = true;
  } catch (const std::exception& e) {
    // Any failure, from the driver or from SET LANGUAGE, drops the half-made connection and
    // becomes one EEMISPluginError with the cause's text after a line break.
    connection_.reset();
    throw EEMISPluginError(std::string("Error logging in\r\n") + e.what());
  }
  return result;
}

void TDMEMIS::Logout() {
  WaitForLoad();
  if (connection_) {
    connection_->Close();
    connection_.reset();
  }
}

void TDMEMIS::UseConnection(std::shared_ptr<data::Connection> connection) {
  WaitForLoad();
  connection_ = std::move(connection);
}

void TDMEMIS::ExecSQL(const std::string& statement,
                      const std::vector<std::u16string>& wide_values) {
  // The connection serves one thread at a time.
  if (LoadRunning()) throw EEMISPluginError("A data set is loading; no other statement can run");
  RunStatement(connection_, config_->Interface, statement, wide_values);
}

// The configured folder first, then the error log's folder, then the program's.
std::string TDMEMIS::DumpFolder() const {
  if (!config_->ErrorDumpFolder.empty()) return config_->ErrorDumpFolder;
  const std::string& log_file = common::VarnelLog().error_log_file();
  if (!log_file.empty()) return platform::ExtractFileDir(log_file);
  return platform::ExtractFileDir(platform::ApplicationExeName());
}

std::string TDMEMIS::DumpXML(std::string_view text) {
  std::string path = platform::IncludeTrailingPathDelimiter(DumpFolder()) + "error-XXXXXX.xml";
  // mkstemps makes the file with a unique name and mode 0600.
  int fd = mkstemps(path.data(), 4);
  // Failing to make the file is only logged; the caller gets an empty path and goes on.
  if (fd < 0) {
    common::VarnelLog().Error("Cannot write the XML dump", path + ": " + std::strerror(errno));
    return {};
  }
  size_t done = 0;
  bool ok = true;
  // write may store fewer bytes than asked, so the loop resumes from done; an interrupted call is
  // retried.
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // A failing close also fails the dump, and errno then names that error.
  if (close(fd) != 0) ok = false;
  if (!ok) {
    common::VarnelLog().Error("Cannot write the XML dump", path + ": " + std::strerror(errno));
    return {};
  }
  common::VarnelLog().Info("XML dumped to", path);
  return path;
}

int TDMEMIS::LoadPatientRecord(std::u16string_view record, const TExternalDataRequest& request) {
  common::MethodTrace trace(kClassName, "LoadPatientRecord");
  try {
    return InsertRecordRows(*this, record, request);
  } catch (...) {
    // The record is dumped first, then the original exception goes on to the caller unchanged.
    DumpXML(AnsiDocument(record));
    throw;
  }
}

void TDMEMIS::LoadDataSet(std::string document, const TExternalDataRequest& request) {
  if (LoadRunning()) throw EEMISPluginError("A data set is already loading");
  WaitForLoad();  // an ended thread whose end handler has not run yet
  LoadState = common::LoadState::kLoading;
  LoadError.clear();
  // The one copy of a result that may be large: it moves into the thread.
  const std::string* kept = &document;
  std::unique_ptr<TLoadDataThread> thread;
  try {
    thread = std::make_unique<TLoadDataThread>();
    common::VarnelLog().Info("Free On Terminate is", common::BoolToTrueFalse(false));
    thread->Document = std::move(document);
    // kept follows the text, so the catch dumps it whether or not it has moved into the thread.
    kept = &thread->Document;
    thread->Datasets = request.Datasets;
    thread->IntDBType = config_->IntDBType;
    thread->Interface = config_->Interface;
    common::VarnelLog().Info("Setting TDataThread.DBInterface", common::ToInt(config_->Interface));
    thread->FormatSettings = config_->FormatSettings;
    thread->Connection = connection_;
    std::weak_ptr<int> alive = alive_;
    // A later load's thread may sit at the same address: the number tells them apart.
    const uint64_t generation = ++load_generation_;
    // The handler runs on the load thread and only posts; the posted call acts only while the
    // module is alive, the load is still the latest and load_thread_ is set, so a load already
    // taken or abandoned is not finished twice.
    thread->OnTerminate = [this, alive, generation](TLoadDataThread&) {
      automation::PostToMainThread([this, alive, generation] {
        if (alive.lock() && load_generation_ == generation && load_thread_)
          FinishedLoadingData(*load_thread_);
      });
    };
    // From here load_thread_ owns the thread and thread is empty.
    load_thread_ = std::move(thread);
    load_thread_->Start();
    common::VarnelLog().Info("Data Loading Thread started");
  } catch (const std::exception& e) {
    common::VarnelLog().Info("LoadDataSet error", e.what());
    // The dump comes before load_thread_ is reset, because kept may point into that thread's
    // Document.
    DumpXML(*kept);
    load_thread_.reset();
    thread.reset();
    LoadState = common::LoadState::kFailed;
    LoadError = e.what();
  }
}

void TDMEMIS::FinishedLoadingData(TLoadDataThread& sender) {
  common::MethodTrace trace(kClassName, "FinishedLoadingData");
  // A sender that is no longer load_thread_ is ignored: its outcome was already taken or dropped.
  if (&sender == load_thread_.get()) {
    common::VarnelLog().Info("Data Loading Thread finished");
    // WaitFor joins the thread so ErrorText and Document are final; when reached from WaitForLoad,
    // this is where the caller blocks.
    sender.WaitFor();
    LoadError = sender.ErrorText();
    // An empty error text means the load succeeded.
    LoadState = LoadError.empty() ? common::LoadState::kLoaded : common::LoadState::kFailed;
    if (config_->DumpLoadedXML) DumpXML(sender.Document);
    load_thread_.reset();
  } else {
    common::VarnelLog().Info("FinishedLoadingData, wrong sender");
  }
}

void TDMEMIS::CancelLoad() {
  // Only asks the thread to stop; it neither waits nor changes LoadState.
  if (load_thread_) load_thread_->Terminate();
}

bool TDMEMIS::LoadRunning() const {
  return load_thread_ && load_thread_->Running();
}

void TDMEMIS::WaitForLoad() {
  // The end handler posted by the thread finds no thread afterwards and does
  // nothing; its outcome is taken here instead.
  if (load_thread_) FinishedLoadingData(*load_thread_);
}

void TDMEMIS::AbandonLoad() {
  CancelLoad();
  // Waits for the thread but drops its outcome, so LoadState ends idle rather than loaded or
  // failed.
  if (load_thread_) {
    load_thread_->WaitFor();
    load_thread_.reset();
  }
  ResetLoadState();
}

void TDMEMIS::ResetLoadState() {
  LoadState = common::LoadState::kIdle;
  LoadError.clear();
}

TDMEMIS& DMEMIS() {
  // Made on the first call and destroyed at program exit, when its destructor cancels any load and
  // logs out.
  static TDMEMIS module;
  return module;
}

}  // namespace orva::emis::plugin
