#include "dataservice/fServerDataModule.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <iostream>

#include "common/uVrLogging.h"
#include "common/vrOSUtilities.h"
#include "data/connection.h"
#include "data/connection_string.h"
#include "dataservice/OrvaDataservice_Impl.h"
#include "dataservice/ciphers/authority_key.h"
#include "dataservice/ciphers/lb_rijndael.h"
#include "dataservice/requests/uSafeBespokeIFList.h"
#include "dataservice/requests/uSafeHostIFList.h"
#include "dataservice/rpc/OrvaDataServerLib_Intf.h"
#include "dataservice/rpc/OrvaDataServerLib_Invk.h"
#include "dataservice/rpc/rodl_document.h"
#include "dataservice/service_error.h"
#include "dataservice/service_install.h"
#include "dataservice/settings_check.h"
#include "platform/concurrency/cancel_token.h"
#include "platform/os/folders.h"
#include "platform/os/large_buffer.h"
#include "platform/os/profile.h"
#include "platform/text/ansi.h"
#include "platform/vocabulary/numconv.h"
#include "wire/ro_bin_message.h"

namespace orva::dataservice {

namespace {

constexpr int32_t kDefaultPort = rpc::kDefaultServicePort;
constexpr int32_t kDefaultMaxPoolSize = 300;
constexpr int32_t kDefaultPoolTimeoutSeconds = 60;
constexpr int32_t kDefaultMaxRequestMiB = 256;
constexpr int32_t kDefaultReadTimeoutSeconds = 60;
constexpr int32_t kDefaultPoolWaitSeconds = 30;
constexpr int32_t kDefaultMaxConnections = 1000;
constexpr int32_t kDefaultIdleSeconds = 10;
// At the cap, a request that has taken this long at less than this rate
// gives way to a new connection.
constexpr int32_t kDefaultSlowRequestSeconds = 2;
constexpr int32_t kDefaultMinRequestBytesPerSecond = 500;
constexpr int32_t kDefaultCommandTimeoutSeconds = 900;
constexpr size_t kDefaultMaxRequestMemoryMiB = 1024;
// Descriptors kept for the calls in progress, whatever the client
// connections take: the process's own (logs, the listeners, the I/O
// threads' wake-ups, plug-in channels, the file cache's files), and each
// connection the pool may hold (a database file and its journal, or a
// socket).
constexpr rlim_t kReservedDescriptors = 128;
constexpr rlim_t kDescriptorsPerPooledConnection = 2;
constexpr size_t kLeastConnectionCap = 16;

// The connection cap: the setting, lowered so that client connections never
// take the descriptors that calls in progress need.
size_t ConnectionCap(int32_t setting, int max_pool_size) {
  size_t cap = setting > 0 ? static_cast<size_t>(setting) : kDefaultMaxConnections;
  rlimit nofile{};
  if (getrlimit(RLIMIT_NOFILE, &nofile) == 0 && nofile.rlim_cur != RLIM_INFINITY) {
    const rlim_t reserved =
        kReservedDescriptors +
        kDescriptorsPerPooledConnection * static_cast<rlim_t>(std::max(max_pool_size, 0));
    const rlim_t room = nofile.rlim_cur > reserved ? nofile.rlim_cur - reserved : 0;
    cap = std::min<size_t>(cap, std::max<size_t>(room, kLeastConnectionCap));
  }
  return cap;
}

// Request bodies held at once: the setting, else 1024 MB or a quarter of the
// machine's memory, whichever is smaller.
size_t RequestMemoryBound(int32_t setting_mib) {
  if (setting_mib > 0) return static_cast<size_t>(setting_mib) << 20;
  size_t bound = kDefaultMaxRequestMemoryMiB << 20;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && page_size > 0) {
    bound = std::min(bound, static_cast<size_t>(pages) / 4 * static_cast<size_t>(page_size));
  }
  return bound;
}

// A [Server] number of min or more; def when the key is missing or empty,
// and when it holds anything else, with a note naming the file, the value
// and the value used (used, else def).
int32_t ServerNumber(const platform::TIniFile& ini, const char* key, int32_t def, int32_t min,
                     std::vector<std::string>& notes, const std::string& used = "") {
  const std::string text = ini.ReadString("Server", key, "");
  if (text.empty()) return def;
  const std::optional<int32_t> value = ini.TryReadInteger("Server", key);
  if (value && *value >= min) return *value;
  notes.push_back("[Server] " + std::string(key) + "=" + text + " in " + ini.FileName() +
                  " is not a whole number of " + std::to_string(min) + " or more; using " +
                  (used.empty() ? std::to_string(def) : used));
  return def;
}

http::HttpServerOptions ServerOptions(const TServerDataModule::Options& o) {
  http::HttpServerOptions h;
  h.addresses = {kDefaultListenAddress};
  h.port = o.port.value_or(kDefaultPort);
  h.on_abandoned = [](const platform::CancelToken& call) {
    const std::string name = call.Call();
    common::VarnelLog().Log(
        "Call abandoned", common::LogMessageType::kInformation, common::LogLevel::kError,
        (name.empty() ? std::string("A call") : name) + " from " + call.whose() +
            ": the client closed the connection before the reply");
  };
  h.on_failed = [](const platform::CancelToken& call, const std::string& what) {
    const std::string name = call.Call();
    common::VarnelLog().Log(
        "Call failed", common::LogMessageType::kError, common::LogLevel::kError,
        (name.empty() ? std::string("A call") : name) + " from " + call.whose() + ": " + what);
  };
  return h;
}

// A data name's database as messages name it: its file, else its
// connection string without the password.
std::string DatabaseNamed(const data::ConnectionDefinition& d) {
  const std::string file = DatabaseFileOf(d.connection_string);
  return file.empty() ? data::ConnectionStringForLog(d.connection_string) : "file " + file;
}

// The SQLite ODBC driver waits for a lock another process holds for its own
// busy time-out (100 s unless the connection string sets Timeout), which no
// cancel ends: a statement's wait is bounded by the command time-out too.
std::unique_ptr<data::Connection> OpenWithLockWaitBounded(const std::string& connection_string,
                                                          int command_timeout_seconds) {
  data::ConnectionSpec spec = data::ParseConnectionString(connection_string);
  if (spec.driver_id == data::kDriverAdo &&
      platform::AsciiContainsText(spec.Get("Driver"), "sqlite") && !spec.Has("Timeout")) {
    // Never longer than the driver's own default.
    const int64_t ms = std::min<int64_t>(int64_t{command_timeout_seconds} * 1000, 100000);
    spec.Set("Timeout", std::to_string(ms));
  }
  return data::OpenConnection(spec);
}

data::ConnectionManager::Opener OpenerOf(const TServerDataModule::Options& options,
                                         const TServerDataModule& module) {
  data::ConnectionManager::Opener open =
      options.opener ? options.opener : [&module](const data::ConnectionDefinition& d) {
        return OpenWithLockWaitBounded(d.connection_string, module.CommandTimeoutSeconds());
      };
  // A driver's own error ("[SQLite]connect failed") names neither the data
  // name nor the database.
  return [open = std::move(open)](const data::ConnectionDefinition& d) {
    try {
      return open(d);
    } catch (const data::EDatabaseError& e) {
      throw EDatabaseNotOpened(
          "Cannot open data name \"" + d.name + "\" (" + DatabaseNamed(d) + "): " + e.what(),
          e.sqlstate(), e.connection_lost());
    }
  };
}

}  // namespace

// The two request lists. Members are freed in reverse order: the bespoke
// list first, then the host-interface list.
class ExtractionRequests {
 public:
  // env: where the lists' waits pass.
  ExtractionRequests(const std::string& program_folder, platform::Env& env)
      : host(env),
        bespoke(program_folder.empty()
                    ? std::make_unique<requests::TBespokeIFList>(env)
                    : std::make_unique<requests::TBespokeIFList>(program_folder, env)) {}
  requests::THostIFList host;
  std::unique_ptr<requests::TBespokeIFList> bespoke;
};

TServerDataModule::TServerDataModule(platform::Env& env, Options options)
    : env_(env),
      options_(std::move(options)),
      pool_(OpenerOf(options_, *this), env_),
      dispatcher_(std::make_unique<wire::TROMessageDispatcher>(
          std::make_unique<wire::TROBinMessage>(), rpc::RodlDocument())),
      server_(std::make_unique<http::HttpRpcServer>(env_, ServerOptions(options_), *dispatcher_,
                                                    rpc::RodlDocument(), rpc::DocPage())) {
  // Large result buffers go back to the system when freed, not to the heaps.
  platform::MapLargeBuffersApart();
  rpc::RegisterOrvaDataServerLibTypes();
  pool_.SetWaitIntervalSeconds(1);
  // One new TOrvaDataservice for every call.
  dispatcher_->RegisterClassFactory(
      std::make_unique<wire::TROClassFactoryOf<TOrvaDataservice, rpc::TOrvaDataservice_Invoker>>(
          rpc::kServiceName, [this] { return std::make_unique<TOrvaDataservice>(*this); }));
  // Requests refused before their message is read reach no operation's log:
  // they are logged here, with who sent them and, for an envelope that could
  // not be taken off, the error met (its client is told none of it).
  dispatcher_->SetRefusalObserver(
      [](const std::string& client, wire::TRORefusal why, const std::string& what) {
        const std::string detail =
            why == wire::TRORefusal::kNotEnciphered
                ? std::string("the request is not enciphered")
                : "the envelope cannot be taken off (" + what +
                      "); the client's message key may differ from [Security] MessageKey";
        common::VarnelLog().Log(
            "Request refused from " + (client.empty() ? std::string("an unknown client") : client),
            common::LogMessageType::kError, common::LogLevel::kWarning, detail);
      });
  requests_ = std::make_unique<ExtractionRequests>(options_.program_folder, env_);
  LoadSettings();
  EnsureServerActive();
}

TServerDataModule::~TServerDataModule() {
  // No request may reach the lists once they are being freed.
  server_->Stop();
  requests_.reset();
}

void TServerDataModule::LoadSettings() {
  auto lock = dispatcher_->ExclusiveLock();
  pool_.ClearConnectionDefinitions();
  SettingsReport report = ReadSettingsFile();
  // Pooled connections whose definition changed serve their old database no more.
  pool_.DropChangedConnections();
  const ServiceSettings settings = ReadServiceSettings(report);
  try {
    common::StartProgramLog(common::VarnelLog(), "OrvaDataService.exe", LogFile(),
                            common::LogTransport::kForceTcp);
  } catch (const platform::EIniFileException& e) {
    // Logging settings that can be neither read nor written leave the log on
    // its defaults; a restart would meet them again, so the service goes on.
    const std::string text = std::string(e.what()) + "; logging on the default settings";
    common::VarnelLog().Error("Warning", text);
    std::cerr << "OrvaDataService: " << text << std::endl;
  }
  // The logging settings as the log read them (made with their defaults
  // when there were none).
  const std::vector<std::string> logging =
      CheckLoggingSettings(platform::TIniFile(common::kLoggingSettingsFile));
  report.notes.insert(report.notes.end(), logging.begin(), logging.end());
  const std::string log_failure = common::VarnelLog().TextLogFailure();
  if (!log_failure.empty())
    report.notes.push_back(log_failure + "; the service runs without its log");
  Report(report);
  if (settings.pass_phrase.empty()) {
    common::VarnelLog().Error("Error", kPassPhraseMissing);
  }

  http::HttpServerOptions http = ServerOptions(options_);
  http.max_request_bytes = static_cast<size_t>(settings.max_request_mib) << 20;
  http.read_timeout = std::chrono::seconds(settings.read_timeout_seconds);
  server_->set_limits(http.max_request_bytes, http.read_timeout);
  server_->set_max_connections(ConnectionCap(settings.max_connections, pool_.MaxPoolSize()));
  server_->set_idle_timeout(std::chrono::seconds(settings.idle_seconds));
  server_->set_max_request_memory(RequestMemoryBound(settings.max_request_memory_mib));
  server_->set_slow_requests(std::chrono::seconds(settings.slow_request_seconds),
                             static_cast<size_t>(settings.min_request_bytes_per_second));

  // What a request unpacks and inflates is held to the request size limit.
  wire::TROEncryption envelope;
  envelope.EncryptionMethod = wire::tetBlowfish;
  envelope.EncryptionSendKey = settings.message_key;
  envelope.EncryptionRecvKey = settings.message_key;
  envelope.UseCompression = true;
  envelope.MaxUnpackedSize = http.max_request_bytes;
  // The key keeps out whoever does not hold it only when nothing else is served.
  envelope.RequireEnciphered = true;
  dispatcher_->SetEnvelope(std::move(envelope));
  dispatcher_->SetMaxBodySize(http.max_request_bytes);

  pool_.SetMaxWait(std::chrono::seconds(settings.pool_wait_seconds));
  {
    std::lock_guard<std::mutex> guard(mu_);
    stop_grace_ = std::chrono::seconds(settings.stop_grace_seconds);
    command_timeout_seconds_ = settings.command_timeout_seconds;
    listen_addresses_ = settings.listen_addresses;
  }
  requests_->host.SetPluginWait(std::chrono::seconds(settings.plugin_wait_seconds));
  requests_->bespoke->SetPluginWait(std::chrono::seconds(settings.plugin_wait_seconds));

  // Without the pass phrase the seed stays unkeyed, and the query functions
  // that need it fail naming the setting.
  if (settings.pass_phrase.empty()) {
    seed_.ClearKey();
  } else {
    seed_.GenerateKey(settings.pass_phrase);
  }
}

TServerDataModule::ServiceSettings TServerDataModule::ReadServiceSettings(
    SettingsReport& report) const {
  // Settings of this port of the service, read whatever the connection list holds.
  platform::TIniFile ini(kSettingsFileName);
  ServiceSettings s;
  s.message_key = ini.ReadString("Security", "MessageKey", "");
  s.pass_phrase = ini.ReadString("Security", "IdentifierPassPhrase", "");
  s.max_request_mib = ServerNumber(ini, "MaxRequestSizeMB", kDefaultMaxRequestMiB, 1, report.notes);
  s.read_timeout_seconds =
      ServerNumber(ini, "ReadTimeoutSeconds", kDefaultReadTimeoutSeconds, 1, report.notes);
  s.max_connections = ServerNumber(ini, "MaxConnections", kDefaultMaxConnections, 1, report.notes);
  s.idle_seconds = ServerNumber(ini, "IdleSeconds", kDefaultIdleSeconds, 1, report.notes);
  s.slow_request_seconds =
      ServerNumber(ini, "SlowRequestSeconds", kDefaultSlowRequestSeconds, 1, report.notes);
  s.min_request_bytes_per_second = ServerNumber(ini, "MinRequestBytesPerSecond",
                                                kDefaultMinRequestBytesPerSecond, 1, report.notes);
  // 0 or none: the bound of the machine's memory.
  s.max_request_memory_mib = ServerNumber(ini, "MaxRequestMemoryMB", 0, 0, report.notes,
                                          std::to_string(RequestMemoryBound(0) >> 20));
  s.pool_wait_seconds =
      ServerNumber(ini, "PoolWaitSeconds", kDefaultPoolWaitSeconds, 0, report.notes);
  s.stop_grace_seconds =
      ServerNumber(ini, "StopGraceSeconds", kDefaultStopGraceSeconds, 0, report.notes);
  s.plugin_wait_seconds =
      ServerNumber(ini, "PluginWaitSeconds", requests::kDefaultPluginWaitSeconds, 1, report.notes);
  s.command_timeout_seconds =
      ServerNumber(ini, "CommandTimeoutSeconds", kDefaultCommandTimeoutSeconds, 1, report.notes);
  // As the settings check read them (a ListenAddress it refused refuses the
  // start), unless the caller names others.
  s.listen_addresses = report.listen_addresses;
  if (options_.bind_address) {
    std::string why;
    s.listen_addresses = ReadListenAddresses(*options_.bind_address, why);
    if (!why.empty()) throw std::invalid_argument("Options::bind_address: " + why);
  }
  return s;
}

TServerDataModule::SettingsReport TServerDataModule::ReadSettingsFile() {
  platform::TIniFile ini(kSettingsFileName);
  SettingsReport report;
  SettingsCheck check = CheckSettingsFile(ini, kDefaultPort);
  report.notes = std::move(check.notes);
  report.listen_addresses = std::move(check.listen_addresses);
  // The start is refused after the rest is read (the log file above all,
  // which is to record why), unless the file cannot be read at all: it
  // would pass for one without keys.
  report.refusal = std::move(check.refusal);
  if (!ini.ReadFailure().empty()) return report;
  std::lock_guard<std::mutex> guard(mu_);
  // The reading ends at the first failure; what was read stays.
  try {
    int32_t n = ini.ReadInteger("Databases", "Count", 0);
    if (n == 0) return report;
    for (int32_t i = 1; i <= n; ++i) {
      std::string name = ini.ReadString("Databases", std::to_string(i), "");
      if (name.empty()) continue;
      pool_.AddConnectionDefinition(
          {name, ini.ReadString(name, "ConnectionString", ""), "", i == 1});
    }
    host_if_class_name_ = ini.ReadString("HostInterface", "ClassName", "");
    port_ = check.port;
    const std::string program_files = common::GetProgramFilesDir();
    log_file_ = ini.ReadString(
        "Server", "LogFile",
        platform::ProductPathIn(program_files, kDefaultLogName, kDefaultTextLogName));
    sql_script_path_ = ini.ReadString("Paths", "SQLScriptPath",
                                      platform::ProductPathIn(program_files, kFileCacheName));
    pool_.SetMaxPoolSize(ServerNumber(ini, "MaxPoolSize", kDefaultMaxPoolSize, 1, report.notes));
    pool_.SetPoolTimeoutSeconds(
        ServerNumber(ini, "PoolTimeoutSeconds", kDefaultPoolTimeoutSeconds, 0, report.notes));
  } catch (const std::exception& e) {
    report.notes.push_back(std::string("Settings reading ended early: ") + e.what());
  }
  return report;
}

void TServerDataModule::Report(const SettingsReport& report) {
  // On standard error as well: the log may be where no one looks, or may
  // not be writable at all.
  for (const std::string& note : report.notes) {
    if (std::find(reported_.begin(), reported_.end(), note) != reported_.end()) continue;
    common::VarnelLog().Error("Settings", note);
    std::cerr << "OrvaDataService: " << note << std::endl;
  }
  reported_ = report.notes;
  if (!report.refusal.empty()) {
    common::VarnelLog().Error("Error", report.refusal);
    throw EDataServiceError(report.refusal);
  }
}

void TServerDataModule::EnsureServerActive() {
  uint16_t port;
  std::vector<std::string> addresses;
  {
    std::lock_guard<std::mutex> guard(mu_);
    port = options_.port.value_or(port_);
    addresses = listen_addresses_;
  }
  if (server_->active() && (options_.port || server_->port() == port) &&
      server_->addresses() == addresses) {
    return;
  }
  server_->Stop();
  server_->set_port(port);
  server_->set_addresses(std::move(addresses));
  try {
    server_->Start();
  } catch (const std::exception& e) {
    // Standard error may be where no one looks (a unit's journal): the log
    // records it too.
    common::VarnelLog().Error("Error", e.what());
    throw;
  }
}

void TServerDataModule::SetAuthorityKey(ciphers::TLbRijndael& cipher,
                                        std::string_view authority_name) const {
  orva::dataservice::ciphers::SetAuthorityKey(cipher, seed_, authority_name);
}

std::string TServerDataModule::HostIFClassName() const {
  std::lock_guard<std::mutex> guard(mu_);
  return host_if_class_name_;
}

std::chrono::milliseconds TServerDataModule::StopGrace() const {
  std::lock_guard<std::mutex> guard(mu_);
  return stop_grace_;
}

int TServerDataModule::CommandTimeoutSeconds() const {
  std::lock_guard<std::mutex> guard(mu_);
  return command_timeout_seconds_;
}

std::string TServerDataModule::LogFile() const {
  std::lock_guard<std::mutex> guard(mu_);
  return log_file_;
}

std::string TServerDataModule::SQLScriptPath() const {
  std::lock_guard<std::mutex> guard(mu_);
  return sql_script_path_;
}

int32_t TServerDataModule::StartExternalRequest(const std::string& alias, const std::string& login,
                                                const std::string& password,
                                                const std::string& data_name,
                                                const std::u16string& request) {
  return requests_->host.NewRequest(alias, login, password, data_name, HostIFClassName(), request);
}

int32_t TServerDataModule::ExternalRequestStatus(int32_t id, std::u16string& error_msg) {
  error_msg.clear();
  return requests_->host.RequestStatus(id, error_msg);
}

void TServerDataModule::CancelExternalRequest(int32_t id, std::u16string& error_msg) {
  error_msg.clear();
  requests_->host.CancelRequest(id, error_msg);
}

int32_t TServerDataModule::StartBespokeRequest(const std::string& class_name,
                                               const std::string& alias,
                                               const std::string& data_name,
                                               const std::string& connection_string,
                                               const std::u16string& request) {
  return requests_->bespoke->NewRequest(class_name, alias, data_name, connection_string, request);
}

int32_t TServerDataModule::BespokeRequestStatus(int32_t id, std::u16string& error_msg) {
  error_msg.clear();
  return requests_->bespoke->RequestStatus(id, error_msg);
}

void TServerDataModule::CancelBespokeRequest(int32_t id, std::u16string& error_msg) {
  error_msg.clear();
  requests_->bespoke->CancelRequest(id, error_msg);
}

}  // namespace orva::dataservice
