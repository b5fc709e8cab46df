#include "dataservice/service_unit.h"

#include <string>

namespace orva::dataservice {

namespace {

// A value as systemd reads it inside double quotes: "%" starts a substitution,
// "\" an escape.
std::string UnitQuoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '%') out += '%';
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string ServiceUnitText(const ServiceUnit& unit) {
  std::string t;
  t += "[Unit]\n";
  t += std::string("Description=") + kOrvaServiceDisplayName + "\n";
  t += "After=network.target\n\n";
  t += "[Service]\n";
  t += "Type=notify\n";
  t += "User=" + unit.user + "\n";
  if (!unit.windir.empty()) t += "Environment=" + UnitQuoted("ORVA_WINDIR=" + unit.windir) + "\n";
  if (!unit.program_files.empty()) {
    t += "Environment=" + UnitQuoted("ProgramFiles=" + unit.program_files) + "\n";
  }
  t += "ExecStart=" + UnitQuoted(unit.exe) + "\n";
  // A reload reopens the logs (after a rotation moved them away): the
  // service reopens its own and passes the signal on to its plug-in servers.
  t += "ExecReload=/bin/kill -HUP $MAINPID\n";
  t += "Restart=on-failure\n";
  t += "KillSignal=SIGTERM\n";
  // The stop signal goes to the service alone, which then cancels its open
  // extractions and releases their plug-in processes; only what is left after
  // it has ended is killed.
  t += "KillMode=mixed\n";
  // Beyond the service's own grace period for running requests.
  t += "TimeoutStopSec=" + std::to_string(unit.stop_timeout_seconds) + "\n";
  t += "LimitNOFILE=" + std::to_string(kServiceFileLimit) + "\n";
  // Logs, extracts and databases the service creates are its own.
  t += "UMask=0077\n";
  t += "NoNewPrivileges=yes\n";
  t += "CapabilityBoundingSet=\n";
  t += "ProtectSystem=strict\n";
  t += std::string("ProtectHome=") + (unit.hide_home ? "yes" : "read-only") + "\n";
  t += "PrivateTmp=yes\n";
  t += "PrivateDevices=yes\n";
  t += "ProtectKernelTunables=yes\n";
  t += "ProtectKernelModules=yes\n";
  t += "ProtectKernelLogs=yes\n";
  t += "ProtectControlGroups=yes\n";
  // Local sockets for systemd, the plug-in servers and local database
  // servers; IPv4 and IPv6 for the clients and the database drivers.
  t += "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6\n";
  t += "RestrictNamespaces=yes\n";
  t += "LockPersonality=yes\n";
  t += "RestrictRealtime=yes\n";
  t += "SystemCallArchitectures=native\n";
  // "-": a folder that does not exist yet is no reason not to start.
  for (const std::string& dir : unit.writable)
    t += "ReadWritePaths=" + UnitQuoted("-" + dir) + "\n";
  t += "\n[Install]\n";
  t += "WantedBy=multi-user.target\n";
  return t;
}

std::string ServiceUnitPath(const std::string& unit_dir) {
  std::string dir = unit_dir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir + "/" + kOrvaServiceName + ".service";
}

}  // namespace orva::dataservice
