// The bespoke plug-in's driver: holds the bespoke data class its caller
// names (one of those the settings allow), passes login, request, polls and
// cancels to it, and once the class reports its extract finished runs the
// load thread and reports that load's outcome as the status.
#ifndef ORVA_BESPOKE_UBESPOKEDATADLL_H_
#define ORVA_BESPOKE_UBESPOKEDATADLL_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/extraction_states.h"
#include "platform/automation/dispatch.h"

namespace orva::bespoke {

class TOrvaLoadDataThread;

// Settings of the plug-in in "OrvaDataServer.INI": the bespoke data classes
// that ConnectIF may create, as ProgIDs separated by ",".
inline constexpr char kSettingsFileName[] = "OrvaDataServer.INI";
inline constexpr char kAllowedClassesSection[] = "Bespoke";
inline constexpr char kAllowedClassesKey[] = "AllowedClasses";
inline constexpr char kDefaultAllowedClasses[] = "hbwfunctions.mumps";

// The allowed ProgIDs, blanks trimmed.
std::vector<std::string> AllowedBespokeClasses();

class TBespokeDataDLL {
 public:
  using ClassFactory = std::function<automation::DispatchPtr(const std::string& prog_id)>;

  // create makes the bespoke data class (by default automation::CreateOleObject).
  explicit TBespokeDataDLL(ClassFactory create = nullptr);
  // Stops a running load first.
  ~TBespokeDataDLL();
  TBespokeDataDLL(const TBespokeDataDLL&) = delete;
  TBespokeDataDLL& operator=(const TBespokeDataDLL&) = delete;

  // Set by Login before BespokeLogin.
  std::string DataName;      // section of "OrvaDataServer.INI" with ADOConnectionstring
  std::string OutputFolder;  // where the extract and the packets are written

  // Raises "Bespoke Data class <name> is not allowed" for a class outside the
  // allowed list, and "Unable to find Bespoke Data class\r\n" + reason when
  // it cannot be created.
  bool BespokeDLLConnect(const std::string& class_name);
  bool BespokeLogin(const std::string& alias, const std::string& connection);
  int16_t BespokeDLLExternalDataInit(const std::string& request);
  // An ExtractionStatus (kRunning, kFinished once loaded, kFailed with
  // message); the class's other statuses pass through.
  int16_t BespokeExternalDataStatus(int16_t id, std::string& message);
  // Forwarded to the class only: a running load goes on.
  void BespokeDLLExternalDataCancel(int16_t id);
  void BespokeDLLDisconnect();

  // "ADOConnectionstring" of the data name's section; raises when empty.
  std::string GetADOConnectionString(const std::string& data_name);
  void StartDataLoad();
  // On the main thread once the load thread has ended.
  void FinishedLoadingData(TOrvaLoadDataThread* sender);
  // Ends a running load and waits for it (program end).
  void StopDataLoad();

  common::LoadState LoadState() const { return load_state_; }

 private:
  void RequireClass() const;

  ClassFactory create_;
  automation::DispatchPtr data_class_;
  std::string request_text_;
  common::LoadState load_state_ = common::LoadState::kIdle;
  std::string load_error_;
  std::unique_ptr<TOrvaLoadDataThread> load_thread_;
  uint64_t load_generation_ = 0;  // of the load thread last started
};

// The process-wide driver, made on first use.
TBespokeDataDLL& BespokeDataDLL();
// Frees the process-wide driver, stopping a running load (program end).
void FreeBespokeDataDLL();

}  // namespace orva::bespoke

#endif  // ORVA_BESPOKE_UBESPOKEDATADLL_H_
