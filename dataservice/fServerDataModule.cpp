#include "dataservice/fServerDataModule.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <iostream>

#include "common/uVrLogging.h"
#include "common/vrOSUtilities.h"
#include "data/connection.h"
#include "dataservice/OrvaDataservice_Impl.h"
#include "dataservice/ciphers/authority_key.h"
#include "dataservice/ciphers/lb_rijndael.h"
#include "dataservice/requests/uSafeBespokeIFList.h"
#include "dataservice/requests/uSafeHostIFList.h"
#include "dataservice/rpc/OrvaDataServerLib_Intf.h"
#include "dataservice/rpc/OrvaDataServerLib_Invk.h"
#include "dataservice/rpc/rodl_document.h"
#include "dataservice/service_error.h"
#include "platform/ansi.h"
#include "platform/cancel_token.h"
#include "platform/folders.h"
#include "platform/large_buffer.h"
#include "platform/numconv.h"
#include "platform/profile.h"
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
constexpr size_t kDefaultMaxRequestMemoryMiB = 1024;
// Descriptors kept for everything but client connections (pooled database
// connections, logs, plug-in channels).
constexpr rlim_t kReservedDescriptors = 128;

// The connection cap: the setting, lowered so that connections alone cannot
// use up the descriptors of the process.
size_t ConnectionCap(int32_t setting) {
  size_t cap = setting > 0 ? static_cast<size_t>(setting) : kDefaultMaxConnections;
  rlimit nofile{};
  if (getrlimit(RLIMIT_NOFILE, &nofile) == 0 && nofile.rlim_cur != RLIM_INFINITY) {
    const rlim_t room =
        nofile.rlim_cur > kReservedDescriptors + 16 ? nofile.rlim_cur - kReservedDescriptors : 16;
    cap = std::min<size_t>(cap, room);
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

http::HttpServerOptions ServerOptions(const TServerDataModule::Options& o) {
  http::HttpServerOptions h;
  h.address = o.bind_address;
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

data::ConnectionManager::Opener OpenerOf(const TServerDataModule::Options& options) {
  if (options.opener) return options.opener;
  return
      [](const data::ConnectionDefinition& d) { return data::OpenConnection(d.connection_string); };
}

}  // namespace

// The two request lists. Members are freed in reverse order: the bespoke
// list first, then the host-interface list.
class ExtractionRequests {
 public:
  explicit ExtractionRequests(const std::string& program_folder)
      : bespoke(program_folder.empty()
                    ? std::make_unique<requests::TBespokeIFList>()
                    : std::make_unique<requests::TBespokeIFList>(program_folder)) {}
  requests::THostIFList host;
  std::unique_ptr<requests::TBespokeIFList> bespoke;
};

TServerDataModule::TServerDataModule() : TServerDataModule(Options{}) {}

TServerDataModule::TServerDataModule(Options options)
    : options_(std::move(options)),
      pool_(OpenerOf(options_)),
      dispatcher_(std::make_unique<wire::TROMessageDispatcher>(
          std::make_unique<wire::TROBinMessage>(), rpc::RodlDocument())),
      server_(std::make_unique<http::HttpRpcServer>(ServerOptions(options_), *dispatcher_,
                                                    rpc::RodlDocument(), rpc::DocPage())) {
  // Large result buffers go back to the system when freed, not to the heaps.
  platform::MapLargeBuffersApart();
  rpc::RegisterOrvaDataServerLibTypes();
  pool_.SetWaitIntervalSeconds(1);
  dispatcher_->RegisterClassFactory({rpc::kServiceName,
                                     [this] { return std::make_unique<TOrvaDataservice>(*this); },
                                     std::make_shared<rpc::TOrvaDataservice_Invoker>()});
  // Requests refused before their message is read reach no operation's log:
  // they are logged here, with who sent them.
  dispatcher_->SetRefusalObserver(
      [](const std::string& client, wire::TRORefusal why, const std::string& text) {
        const std::string detail =
            why == wire::TRORefusal::kNotEnciphered
                ? std::string("the request is not enciphered")
                : "the envelope cannot be taken off (" + text +
                      "); the client's message key may differ from [Security] MessageKey";
        common::VarnelLog().Log(
            "Request refused from " + (client.empty() ? std::string("an unknown client") : client),
            common::LogMessageType::kError, common::LogLevel::kWarning, detail);
      });
  requests_ = std::make_unique<ExtractionRequests>(options_.program_folder);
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
  const SettingsReport report = ReadSettingsFile();
  // Pooled connections whose definition changed serve their old database no more.
  pool_.DropChangedConnections();
  try {
    common::VarnelLog().StartLog("OrvaDataService.exe", LogFile(), LogFile(), LogFile(), false, "",
                                 10000, 0, true);
  } catch (const platform::EIniFileException& e) {
    // Logging settings that can be neither read nor written leave the log on
    // its defaults; a restart would meet them again, so the service goes on.
    const std::string text = std::string(e.what()) + "; logging on the default settings";
    common::VarnelLog().Error("Warning", text);
    std::cerr << "OrvaDataService: " << text << std::endl;
  }
  Report(report);

  // Settings of this port of the service, read whatever the connection list holds.
  platform::TIniFile ini(kSettingsFileName);
  std::string message_key = ini.ReadString("Security", "MessageKey", "");
  std::string pass_phrase = ini.ReadString("Security", "IdentifierPassPhrase", "");
  if (message_key.empty()) {
    const std::string why = std::string("[Security] MessageKey is not set in ") +
                            kSettingsFileName + ": no client could read a reply without it";
    common::VarnelLog().Error("Error", why);
    throw EDataServiceError(why);
  }
  if (pass_phrase.empty()) {
    common::VarnelLog().Error("Error", "[Security] IdentifierPassPhrase is not set");
  }
  http::HttpServerOptions http = ServerOptions(options_);
  int32_t mib = ini.ReadInteger("Server", "MaxRequestSizeMB", kDefaultMaxRequestMiB);
  if (mib > 0) http.max_request_bytes = static_cast<size_t>(mib) << 20;
  int32_t timeout = ini.ReadInteger("Server", "ReadTimeoutSeconds", kDefaultReadTimeoutSeconds);
  if (timeout > 0) http.read_timeout = std::chrono::seconds(timeout);
  server_->set_limits(http.max_request_bytes, http.read_timeout);
  server_->set_max_connections(
      ConnectionCap(ini.ReadInteger("Server", "MaxConnections", kDefaultMaxConnections)));
  const int32_t idle = ini.ReadInteger("Server", "IdleSeconds", kDefaultIdleSeconds);
  server_->set_idle_timeout(std::chrono::seconds(idle > 0 ? idle : kDefaultIdleSeconds));
  server_->set_max_request_memory(
      RequestMemoryBound(ini.ReadInteger("Server", "MaxRequestMemoryMB", 0)));

  // What a request unpacks and inflates is held to the request size limit.
  wire::TROEncryption envelope;
  envelope.EncryptionMethod = wire::tetBlowfish;
  envelope.EncryptionSendKey = message_key;
  envelope.EncryptionRecvKey = message_key;
  envelope.UseCompression = true;
  envelope.MaxUnpackedSize = http.max_request_bytes;
  // The key keeps out whoever does not hold it only when nothing else is served.
  envelope.RequireEnciphered = true;
  dispatcher_->SetEnvelope(std::move(envelope));
  dispatcher_->SetMaxBodySize(http.max_request_bytes);

  const int32_t wait = ini.ReadInteger("Server", "PoolWaitSeconds", kDefaultPoolWaitSeconds);
  pool_.SetMaxWait(std::chrono::seconds(wait >= 0 ? wait : kDefaultPoolWaitSeconds));
  const int32_t grace = ini.ReadInteger("Server", "StopGraceSeconds", kDefaultStopGraceSeconds);
  {
    std::lock_guard<std::mutex> guard(mu_);
    stop_grace_ = std::chrono::seconds(grace >= 0 ? grace : kDefaultStopGraceSeconds);
  }

  seed_.GenerateKey(pass_phrase);
}

TServerDataModule::SettingsReport TServerDataModule::ReadSettingsFile() {
  platform::TIniFile ini(kSettingsFileName);
  SettingsReport report;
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
    // A port that cannot be read would have the service listen where no
    // client looks: the start is refused, after the rest is read (the log
    // file above all, which is to record why).
    const std::string port_text(platform::Trim(ini.ReadString("Server", "Port", "")));
    int32_t port = kDefaultPort;
    if (!port_text.empty() &&
        (!platform::TryStrToInt(port_text, port) || port < 1 || port > 65535)) {
      report.refusal = "[Server] Port=" + port_text + " in " + ini.FileName() +
                       " is not a port number (1 to 65535)";
    } else {
      port_ = static_cast<uint16_t>(port);
    }
    log_file_ =
        ini.ReadString("Server", "LogFile",
                       common::GetProgramFilesDir() + "/Varnelsoft/Tessavo/OrvaDataService.csl");
    sql_script_path_ = ini.ReadString(
        "Paths", "SQLScriptPath", common::GetProgramFilesDir() + "/Varnelsoft/Tessavo/FileCache");
    pool_.SetMaxPoolSize(ini.ReadInteger("Server", "MaxPoolSize", kDefaultMaxPoolSize));
    pool_.SetPoolTimeoutSeconds(
        ini.ReadInteger("Server", "PoolTimeoutSeconds", kDefaultPoolTimeoutSeconds));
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
  {
    std::lock_guard<std::mutex> guard(mu_);
    port = options_.port.value_or(port_);
  }
  if (server_->active() && (options_.port || server_->port() == port)) return;
  server_->Stop();
  server_->set_port(port);
  server_->Start();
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
