// The server data module: the long-lived parts of the data service (the HTTP
// RPC server with its message dispatcher and envelope, the pool of named
// connections, the identifier seed cipher, the extraction request lists) and
// the settings read from "OrvaDataServer.INI".
#ifndef ORVA_DATASERVICE_FSERVERDATAMODULE_H_
#define ORVA_DATASERVICE_FSERVERDATAMODULE_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/connection_manager.h"
#include "data/data_error.h"
#include "dataservice/ciphers/lb_3des.h"
#include "platform/http/http_server.h"
#include "wire/rpc_dispatcher.h"

namespace orva::dataservice {

namespace ciphers {
class TLbRijndael;
}  // namespace ciphers

class ExtractionRequests;

inline constexpr char kSettingsFileName[] = "OrvaDataServer.INI";
// The defaults of [Server] LogFile (the text log beside it when there is no
// dispatcher) and [Paths] SQLScriptPath, in the product folder.
inline constexpr char kDefaultLogName[] = "OrvaDataService.csl";
inline constexpr char kDefaultTextLogName[] = "OrvaDataService.log";
inline constexpr char kFileCacheName[] = "FileCache";

// The database of a data name cannot be opened: the message names the data
// name and the database file (else its connection string without the
// password) before the driver's reason.
class EDatabaseNotOpened : public data::EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};
// [Server] StopGraceSeconds when the settings name none.
inline constexpr int32_t kDefaultStopGraceSeconds = 30;

class TServerDataModule {
 public:
  struct Options {
    // Replaces [Server] Port (0: any free port; see ROServer().port()).
    std::optional<uint16_t> port;
    // Replaces [Server] ListenAddress (the same form: one address or a
    // comma-separated list).
    std::optional<std::string> bind_address;
    // The program folder, where the alias settings files of bespoke requests
    // lie; empty: the folder of the running program.
    std::string program_folder;
    // Opens the pool's connections; empty: data::OpenConnection.
    data::ConnectionManager::Opener opener;
  };

  // Creates the request lists, loads the settings and switches the RPC
  // server on. Raises when the server cannot listen.
  // env: what the module's timers, deadlines and background work go
  // through, and its calls' env (the program's; a test gives one on its own
  // clock); outlives the module.
  explicit TServerDataModule(platform::Env& env, Options options = {});
  // Switches the server off first, then frees the bespoke list, the
  // host-interface list and the pool.
  ~TServerDataModule();
  TServerDataModule(const TServerDataModule&) = delete;
  TServerDataModule& operator=(const TServerDataModule&) = delete;

  // Reads the settings file; runs alone, with no request in progress. What
  // the reading found wrong is logged once the log has started, and written
  // to standard error, with what it ignores (CheckSettingsFile) and what
  // the logging settings hold wrong (CheckLoggingSettings). Raises when
  // the settings file is missing or cannot be read, when [Security]
  // MessageKey is empty or not hexadecimal (no client could read a reply),
  // when [Server] Port is not a port number, when [Server] ListenAddress
  // is not a list of IP addresses it can listen on and when the first data
  // name is not an ADO connection. Without [Security] IdentifierPassPhrase
  // the seed is left unkeyed.
  void LoadSettings();
  // Switches the server on (again on a changed port or address) unless it is
  // on; a failure to listen is logged before it is raised.
  void EnsureServerActive();

  http::HttpRpcServer& ROServer() { return *server_; }
  wire::TROMessageDispatcher& Dispatcher() { return *dispatcher_; }
  data::ConnectionManager& ConnectionManager() { return pool_; }

  // Keys cipher for an authority: GenerateKey(seed.EncryptString(name)).
  void SetAuthorityKey(ciphers::TLbRijndael& cipher, std::string_view authority_name) const;
  // The triple-DES seed, keyed at every settings load that has a pass phrase;
  // only read by requests.
  const ciphers::TLb3DES& Seed() const { return seed_; }

  // The values read by the last LoadSettings.
  std::string HostIFClassName() const;
  // How long a stop waits for running requests before it ends them.
  std::chrono::milliseconds StopGrace() const;
  // Seconds every ADO query and command may run ([Server] CommandTimeoutSeconds).
  int CommandTimeoutSeconds() const;
  std::string LogFile() const;
  std::string SQLScriptPath() const;

  // Extraction requests, forwarded to the request lists.
  int32_t StartExternalRequest(const std::string& alias, const std::string& login,
                               const std::string& password, const std::string& data_name,
                               const std::u16string& request);
  int32_t ExternalRequestStatus(int32_t id, std::u16string& error_msg);
  void CancelExternalRequest(int32_t id, std::u16string& error_msg);
  int32_t StartBespokeRequest(const std::string& class_name, const std::string& alias,
                              const std::string& data_name, const std::string& connection_string,
                              const std::u16string& request);
  int32_t BespokeRequestStatus(int32_t id, std::u16string& error_msg);
  void CancelBespokeRequest(int32_t id, std::u16string& error_msg);

 private:
  // What a reading of the settings found wrong: notes, and the reason the
  // service cannot start with them (empty when it can).
  struct SettingsReport {
    std::vector<std::string> notes;
    std::string refusal;
    std::vector<std::string> listen_addresses;  // as the settings check read them
  };
  SettingsReport ReadSettingsFile();
  // The settings of the service itself, beside the connection list.
  struct ServiceSettings {
    std::string message_key;
    std::string pass_phrase;
    int32_t max_request_mib = 0;
    int32_t read_timeout_seconds = 0;
    int32_t max_connections = 0;
    int32_t idle_seconds = 0;
    int32_t slow_request_seconds = 0;
    int32_t min_request_bytes_per_second = 0;
    int32_t max_request_memory_mib = 0;  // 0: bounded by the machine's memory
    int32_t pool_wait_seconds = 0;
    int32_t stop_grace_seconds = 0;
    int32_t plugin_wait_seconds = 0;
    int32_t command_timeout_seconds = 0;
    std::vector<std::string> listen_addresses;
  };
  // Adds to report what it finds wrong: a note for a number that is not
  // one, the refusal for a message key that is not a usable one.
  ServiceSettings ReadServiceSettings(SettingsReport& report) const;
  void Report(const SettingsReport& report);

  platform::Env& env_;
  Options options_;
  data::ConnectionManager pool_;
  ciphers::TLb3DES seed_;
  std::unique_ptr<wire::TROMessageDispatcher> dispatcher_;
  std::unique_ptr<http::HttpRpcServer> server_;
  std::unique_ptr<ExtractionRequests> requests_;

  mutable std::mutex mu_;  // the settings values below
  uint16_t port_ = 8000;
  std::vector<std::string> listen_addresses_;
  std::string host_if_class_name_;
  std::string log_file_;
  std::string sql_script_path_;
  std::chrono::milliseconds stop_grace_{std::chrono::seconds(30)};
  int command_timeout_seconds_ = 900;
  // The notes of the last reading, so that a reading that finds the same
  // reports them once.
  std::vector<std::string> reported_;
};

}  // namespace orva::dataservice

#endif  // ORVA_DATASERVICE_FSERVERDATAMODULE_H_
