// The EMIS plug-in's connection to the reporting database: login by the
// settings' Interface, single statements, the coded-record loader, and the load of a search result
// on a worker thread with its state for the status polls.
#ifndef ORVA_EMIS_PLUGIN_UEMISDM_H_
#define ORVA_EMIS_PLUGIN_UEMISDM_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/extraction_states.h"
#include "data/connection.h"
#include "emis/plugin/DataRequest.h"
#include "emis/plugin/EMISConfig.h"
#include "emis/plugin/LoadDataThread.h"

namespace orva::emis::plugin {

class TDMEMIS {
 public:
  // Precondition: config outlives the module.
  explicit TDMEMIS(TEMISConfig& config = GetEMISConfig());
  // Stops and waits for a running load, then logs out.
  ~TDMEMIS();
  TDMEMIS(const TDMEMIS&) = delete;
  TDMEMIS& operator=(const TDMEMIS&) = delete;

  // By config Interface: 1 Firebird (InterBaseDatabaseName, user, password),
  // 2 ODBC (ADOConnectionstring; user and password unused), any other value
  // succeeds without a connection. Raises EEMISPluginError "Error logging
  // in\r\n" + the driver's message.
  bool Login(const std::string& user, const std::string& password);
  // Waits for a running load, then closes the connection.
  void Logout();
  // One statement, committed on its own, wide_values bound as wide text to
  // its :w0, :w1, ... Raises "Data interface <n> not supported" for other
  // interfaces, EEMISPluginError while a load runs, the driver's error
  // otherwise.
  void ExecSQL(const std::string& statement, const std::vector<std::u16string>& wide_values = {});
  // Writes text to a new file (mode 0600, unique name) in the dump folder;
  // returns its path, "" when it could not be written (logged).
  std::string DumpXML(std::string_view text);

  // Starts the load of a search result. Raises EEMISPluginError when a load
  // is still running; other failures give LoadState kFailed with the message.
  void LoadDataSet(std::string document, const TExternalDataRequest& request);
  // The load thread's end, on the main thread.
  void FinishedLoadingData(TLoadDataThread& sender);
  // Asks a running load to stop; its end reports "Data loading stopped by user".
  void CancelLoad();
  // Stops a running load, waits for its end and drops its outcome, so that
  // the next request starts idle.
  void AbandonLoad();
  // True while a load thread has not ended.
  bool LoadRunning() const;
  void ResetLoadState();

  // Inserts the rows of a MedicalRecord document for the request's data sets
  // and returns the count of text values narrowed to the ANSI code page
  // (each logged), since neither the code page nor their column could hold
  // a character of theirs. A failure dumps the record and goes on to the
  // caller; rows inserted before it stay.
  int LoadPatientRecord(std::u16string_view record, const TExternalDataRequest& request);

  const TEMISConfig& Config() const { return *config_; }
  // Takes an open connection in place of the one Login makes (tools and
  // tests that watch the statements); waits for a running load first.
  void UseConnection(std::shared_ptr<data::Connection> connection);
  // The open connection; null when not connected.
  const std::shared_ptr<data::Connection>& Connection() const { return connection_; }

  bool LoggedIn = false;
  std::string UserName;
  common::LoadState LoadState = common::LoadState::kIdle;
  std::string LoadError;

 private:
  void WaitForLoad();
  std::string DumpFolder() const;

  TEMISConfig* config_;
  std::shared_ptr<data::Connection> connection_;
  std::unique_ptr<TLoadDataThread> load_thread_;
  uint64_t load_generation_ = 0;
  // Lets posted end handlers see that the module is gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The process-wide module, made on first use.
TDMEMIS& DMEMIS();

}  // namespace orva::emis::plugin

#endif  // ORVA_EMIS_PLUGIN_UEMISDM_H_
