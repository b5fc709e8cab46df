// The open bespoke extraction requests of the data service: each request
// drives a bespoke plug-in object, which wraps the bespoke data class the
// client names, under a number of the list's own.
#ifndef ORVA_DATASERVICE_REQUESTS_USAFEBESPOKEIFLIST_H_
#define ORVA_DATASERVICE_REQUESTS_USAFEBESPOKEIFLIST_H_

#include <chrono>
#include <cstdint>
#include <string>

#include "dataservice/requests/request_list.h"
#include "platform/automation/dispatch.h"

namespace orva::dataservice::requests {

inline constexpr const char* kBespokePluginProgID = "VrBespokeCOMServer.VrBespokeDataIF";

// One open request. Destroying it releases the plug-in: DisconnectIF unless
// the plug-in refused the request; failures are ignored.
class TBespokeIF {
 public:
  explicit TBespokeIF(std::string program_folder) : program_folder_(std::move(program_folder)) {}
  TBespokeIF(const TBespokeIF&) = delete;
  TBespokeIF& operator=(const TBespokeIF&) = delete;
  ~TBespokeIF();

  // The bespoke output folder: [Paths] DefaultOutputPath of "<Alias>.INI" in
  // the settings folder, or beside the program when the settings folder has
  // none; the program folder by default; read once.
  // Raises when Alias is not a bare file name, before any file is opened.
  std::string GetOutputDir();

  std::string Alias;
  std::string DataName;
  int32_t FInternalID = 0;
  int32_t FExternalID = 0;
  automation::DispatchPtr FPlugin;
  std::string OutputDir;
  std::string Request;  // the bespoke data request as ANSI text

 private:
  const std::string program_folder_;
};

// Safe to call from any thread; the list's lock is held for the whole of
// each call, plug-in calls included, with the waits bounded as in the
// host-interface list. Independent of the host-interface list.
class TBespokeIFList {
 public:
  // program_folder: where the alias settings files lie, without a trailing
  // "/"; by default the folder of the running program. env: where the
  // list's waits pass; outlives the list.
  explicit TBespokeIFList(platform::Env& env);
  TBespokeIFList(std::string program_folder, platform::Env& env);
  // Releases every open request (DisconnectIF), the last first.
  ~TBespokeIFList() = default;

  // Returns the new number, or -1 when the plug-in refused the request.
  // Raises "Error connecting to Bespoke Host IF (<class_name>)\r\n<reason>".
  int32_t NewRequest(const std::string& class_name, const std::string& alias,
                     const std::string& data_name, const std::string& connection_string,
                     const std::u16string& request);
  // Raises "Cannot find Bespoke Data interface for ID: <id>".
  int32_t RequestStatus(int32_t id, std::u16string& error_msg);
  void CancelRequest(int32_t id, std::u16string& error_msg);
  // How long a call waits for the list and for each answer of its plug-in.
  void SetPluginWait(std::chrono::seconds wait) { list_.SetPluginWait(wait); }

 private:
  const std::string program_folder_;
  RequestList<TBespokeIF> list_;
};

}  // namespace orva::dataservice::requests

#endif  // ORVA_DATASERVICE_REQUESTS_USAFEBESPOKEIFLIST_H_
