#include "dataservice/service_install.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>

#include "common/uVrLogging.h"
#include "common/vrOSUtilities.h"
#include "data/connection_string.h"
#include "dataservice/fServerDataModule.h"
#include "dataservice/rpc/OrvaDataServerLib_Intf.h"
#include "dataservice/service_error.h"
#include "dataservice/settings_check.h"
#include "platform/os/folders.h"
#include "platform/os/private_file.h"
#include "platform/os/profile.h"
#include "platform/os/registry.h"
#include "platform/text/ansi.h"

namespace orva::dataservice {

namespace {

// The EMIS plug-in's client settings in the settings folder.
constexpr char kClientSettingsFileName[] = "DataClient.INI";

std::string ParentFolder(const std::string& path) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "/" : parent;
}

// A folder setting whose default lies under the registry stand-in's
// ProgramFilesDir; empty when that cannot be read. A default that would lie
// at the root of the file system (no ProgramFilesDir) is refused.
std::string ReadPath(platform::TIniFile& ini, const char* section, const char* key,
                     std::string_view name, std::string_view also = {}) {
  if (ini.ValueExists(section, key)) return ini.ReadString(section, key, "");
  std::string program_files;
  try {
    program_files = common::GetProgramFilesDir();
  } catch (const std::exception&) {
    return "";
  }
  if (program_files.empty()) {
    throw EDataServiceError(std::string("[") + section + "] " + key + " is not set in " +
                            ini.FileName() +
                            " and the registry names no ProgramFilesDir, so it would be " +
                            platform::ProductPathIn("", name, also) +
                            " at the root of the file system: set " + key + " before --install");
  }
  return platform::ProductPathIn(program_files, name, also);
}

// The registry stand-in's ProgramFilesDir; empty when unset or unreadable.
std::string ProgramFilesDir() {
  try {
    return common::GetProgramFilesDir();
  } catch (const std::exception&) {
    return "";
  }
}

bool IsAbsolutePath(const std::string& path) {
  return !path.empty() && path.front() == '/';
}

// PrivateTmp gives the service a /tmp and /var/tmp of its own: the one of
// the two that path lies in, links resolved; "" for neither.
std::string TmpFolderOf(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path), ec);
  if (ec) p = std::filesystem::absolute(path).lexically_normal();
  const std::string text = p.string();
  for (const char* tmp : {"/tmp", "/var/tmp"}) {
    const std::string t = tmp;
    if (text == t || text.starts_with(t + "/")) return t;
  }
  return "";
}

std::string FileOfDatabase(const data::ConnectionSpec& spec) {
  std::string file;
  if (spec.driver_id == data::kDriverDbx) {
    file = spec.Get("Database");
  } else if (spec.driver_id == data::kDriverIbx) {
    // "host:/path" and a Server pair name a database server; a bare path is
    // opened by the embedded engine.
    if (spec.Get("Server").empty()) file = spec.Get("Database");
  } else if (platform::AsciiContainsText(spec.Get("Driver"), "sqlite")) {
    file = spec.Get("Database");
  }
  return IsAbsolutePath(file) ? file : "";
}

}  // namespace

std::string DatabaseFileOf(std::string_view connection_string) {
  try {
    return FileOfDatabase(data::ParseConnectionString(connection_string));
  } catch (const std::exception&) {
    return "";
  }
}

ServiceFolders WritableFolders(const std::string& exe, const std::string& product_folder) {
  ServiceFolders out;
  auto add = [&out](std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir.empty()) return;
    for (const std::string& d : out.writable) {
      if (d == dir) return;
    }
    out.writable.push_back(std::move(dir));
  };
  platform::TIniFile ini(kSettingsFileName);
  const std::string log_file =
      ReadPath(ini, "Server", "LogFile", kDefaultLogName, kDefaultTextLogName);
  if (!log_file.empty()) add(ParentFolder(log_file));
  add(ReadPath(ini, "Paths", "SQLScriptPath", kFileCacheName));
  // SQLite writes its journal beside the database, so the whole folder.
  const int32_t count = ini.ReadInteger("Databases", "Count", 0);
  for (int32_t i = 1; i <= count; ++i) {
    const std::string name = ini.ReadString("Databases", std::to_string(i), "");
    if (name.empty()) continue;
    for (const char* key : {"ConnectionString", "ADOConnectionstring"}) {
      const std::string file = DatabaseFileOf(ini.ReadString(name, key, ""));
      if (!file.empty()) add(ParentFolder(file));
    }
  }
  // The EMIS plug-in's embedded Firebird database and dump folder, in any
  // data name's section.
  for (const std::string& section : ini.ReadSections()) {
    data::ConnectionSpec firebird;
    firebird.driver_id = std::string(data::kDriverIbx);
    firebird.Set("Database", ini.ReadString(section, "InterBaseDatabaseName", ""));
    const std::string file = FileOfDatabase(firebird);
    if (!file.empty()) add(ParentFolder(file));
    const std::string dumps = ini.ReadString(section, "ErrorDumpFolder", "");
    if (IsAbsolutePath(dumps)) add(dumps);
  }
  // Bespoke output folders: [Paths] DefaultOutputPath of the alias settings
  // files the service and the bridge read.
  const std::string product = platform::ExcludeTrailingPathDelimiter(product_folder);
  for (const std::string& folder : {platform::WindowsDirectory(), ParentFolder(exe), product}) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      const std::string ext = platform::AsciiUpper(entry.path().extension().string());
      if (!entry.is_regular_file(ec) || ext != ".INI") continue;
      platform::TIniFile alias(entry.path().string());
      const std::string dir = alias.ReadString("Paths", "DefaultOutputPath", "");
      if (!dir.empty()) {
        add(dir);
        out.output_named = true;
      }
    }
  }
  // The bridge's error log and its own files.
  add(product);
  return out;
}

namespace {

struct ServiceAccount {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // the primary group among them
};

ServiceAccount AccountOf(const passwd& pw) {
  ServiceAccount a{pw.pw_uid, pw.pw_gid, {}};
  int n = 32;
  for (;;) {
    a.groups.resize(static_cast<size_t>(n));
    const int before = n;
    if (getgrouplist(pw.pw_name, pw.pw_gid, a.groups.data(), &n) >= 0) break;
    if (n <= before) n = before * 2;
  }
  a.groups.resize(static_cast<size_t>(n));
  return a;
}

// The service user, created as a system user when missing.
ServiceAccount FindOrMakeAccount(const std::string& user) {
  if (passwd* pw = getpwnam(user.c_str())) return AccountOf(*pw);
  if (geteuid() != 0) {
    throw EDataServiceError("The service user \"" + user +
                            "\" does not exist; run --install as root to create it");
  }
  const std::string command =
      "useradd --system --no-create-home --shell /usr/sbin/nologin '" + user + "' >/dev/null 2>&1";
  if (user.find('\'') != std::string::npos || std::system(command.c_str()) != 0) {
    throw EDataServiceError("Cannot create the service user \"" + user + "\"");
  }
  passwd* pw = getpwnam(user.c_str());
  if (pw == nullptr) throw EDataServiceError("Cannot create the service user \"" + user + "\"");
  return AccountOf(*pw);
}

// Whether the owner, group or anyone bits of st grant the account what
// (S_IWUSR for writing, S_IXUSR for entering or running; owner bits).
bool Grants(const struct stat& st, const ServiceAccount& a, mode_t what) {
  if (a.uid == 0) return true;
  if (st.st_uid == a.uid) return (st.st_mode & what) != 0;
  for (gid_t g : a.groups) {
    if (st.st_gid == g) return (st.st_mode & (what >> 3)) != 0;
  }
  return (st.st_mode & (what >> 6)) != 0;
}

// Raises naming the first folder on the way to path (path itself included
// when it is one) that the account cannot enter; what says what path is to
// the service.
void RequireReachable(const std::string& path, const std::string& what, const ServiceAccount& a,
                      const std::string& user) {
  std::filesystem::path here = "/";
  const std::filesystem::path target = std::filesystem::path(path).lexically_normal();
  auto check = [&] {
    struct stat st {};
    if (stat(here.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && !Grants(st, a, S_IXUSR)) {
      throw EDataServiceError("The service user " + user + " cannot enter " + here.string() +
                              ", which holds " + what + " " + path +
                              ": install the programs with cmake --install into a folder it "
                              "can reach, and run --install from there");
    }
  };
  check();
  for (const std::filesystem::path& part : target.relative_path()) {
    if (part.empty()) continue;
    here /= part;
    check();
  }
}

// The program, its folder and the settings folder must be reachable by the
// service user; the program must run.
void RequireRunnable(const std::string& exe, const std::string& windir, const ServiceAccount& a,
                     const std::string& user) {
  RequireReachable(exe, "the program", a, user);
  struct stat st {};
  if (stat(exe.c_str(), &st) == 0 && !Grants(st, a, S_IXUSR)) {
    throw EDataServiceError("The service user " + user + " cannot run " + exe);
  }
  if (!windir.empty()) RequireReachable(windir, "the settings folder", a, user);
}

bool LiesInHomes(const std::string& path) {
  for (const char* home : {"/home", "/root", "/run/user"}) {
    const std::string h = home;
    if (path == h || path.starts_with(h + "/")) return true;
  }
  return false;
}

// Makes each missing folder (with its missing parents) owned by the account;
// existing ones keep their owners, as they may be shared. Returns a note for
// each folder the service user still cannot write and for each file in one
// it cannot write (a log or database left by another user).
std::vector<std::string> PrepareFolders(const std::vector<std::string>& folders,
                                        const ServiceAccount& a, const std::string& user) {
  std::vector<std::string> notes;
  for (const std::string& dir : folders) {
    std::vector<std::filesystem::path> missing;
    std::error_code ec;
    for (std::filesystem::path p = dir; !p.empty() && !std::filesystem::exists(p, ec);
         p = p.parent_path()) {
      missing.push_back(p);
      if (p == p.parent_path()) break;
    }
    if (!missing.empty()) {
      if (!std::filesystem::create_directories(dir, ec) && ec) {
        notes.push_back("Cannot create " + dir + ": " + ec.message());
        continue;
      }
      for (const std::filesystem::path& p : missing) {
        try {
          platform::GiveFile(p.string(), a.uid, a.gid, 0750);
        } catch (const platform::EPrivateFileError& e) {
          notes.push_back("Cannot give " + p.string() + " to " + user + ": " + e.Reason());
        }
      }
      continue;
    }
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0 && !Grants(st, a, S_IWUSR)) {
      notes.push_back(dir + " exists and is not writable by " + user +
                      ": give it to that user or let it write there");
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
      struct stat fst {};
      if (lstat(entry.path().c_str(), &fst) == 0 && S_ISREG(fst.st_mode) &&
          !Grants(fst, a, S_IWUSR)) {
        files.push_back(entry.path().string());
      }
    }
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) {
      notes.push_back(f + " exists and is not writable by " + user + ": give it to that user");
    }
  }
  return notes;
}

// A note for each settings file of folder (its *.INI, in any case) that the
// account cannot read, which the service would otherwise meet only when it
// reads the file. The client settings file has a note of its own.
std::vector<std::string> UnreadableSettingsFiles(const std::string& folder, const ServiceAccount& a,
                                                 const std::string& user) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    struct stat st {};
    if (platform::AsciiUpper(entry.path().extension().string()) == ".INI" &&
        !platform::AsciiSameText(entry.path().filename().string(), "DataClient.INI") &&
        stat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && !Grants(st, a, S_IRUSR)) {
      files.push_back(entry.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> notes;
  for (const std::string& f : files) {
    notes.push_back(f + " is not readable by " + user + ": give it to that user or let it read it");
  }
  return notes;
}

// The settings file must be there: without it the folders of the unit would
// come from defaults no one chose. The sample lies in share/orva of the
// prefix the programs are installed in.
void RequireSettingsFile(const std::string& exe) {
  const platform::TIniFile ini(kSettingsFileName);
  struct stat st {};
  if (stat(ini.FileName().c_str(), &st) != 0) {
    const std::string sample =
        ParentFolder(ParentFolder(exe)) + "/share/orva/" + std::string(kSettingsFileName);
    throw EDataServiceError("There is no settings file " + ini.FileName() + " (" +
                            std::strerror(errno) + "): copy the sample " + sample +
                            " there, fill it in and run --install again");
  }
}

// A note when the service user cannot read or write the client settings
// file the EMIS login updates; "" else or when there is none.
std::string ClientSettingsNote(const std::string& path, const ServiceAccount& a,
                               const std::string& user) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "";
  if (!Grants(st, a, S_IRUSR)) {
    return path + " is not readable by " + user +
           ": the EMIS login cannot update it; give it to that user";
  }
  if (!Grants(st, a, S_IWUSR)) {
    return path + " exists and is not writable by " + user + ": give it to that user";
  }
  return "";
}

constexpr char kDefaultLoggingSettings[] = "[Logging]\r\nLevel=2\r\nTCP=\r\nHTTP=\r\n";

// Writes the default logging settings when the settings folder has none, so
// that the service need not write into that folder; "" or a note.
std::string WriteDefaultLoggingSettings(const std::string& windir, const ServiceAccount& a,
                                        const std::string& user) {
  const std::string path =
      platform::IncludeTrailingPathDelimiter(windir) + common::kLoggingSettingsFile;
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) return "";
  try {
    platform::FileReplacement file(path, platform::NewFileMode::kOwnerOnly);
    file.Write(kDefaultLoggingSettings);
    if (geteuid() == 0) file.GiveTo(a.uid, a.gid);
    file.Commit();
  } catch (const std::exception& e) {
    return std::string(e.what()) + "; the service logs on the default settings (" + user +
           " was to own the file)";
  }
  return "";
}

}  // namespace

std::vector<std::string> InstallService(const std::string& unit_dir, const std::string& exe,
                                        const std::string& windir, const std::string& user) {
  const std::string settings_folder = windir.empty() ? platform::WindowsDirectory() : windir;
  if (const std::string tmp = TmpFolderOf(exe); !tmp.empty()) {
    throw EDataServiceError("The program " + exe + " lies under " + tmp +
                            ", which the service's private /tmp hides: install the programs with "
                            "cmake --install into a folder outside /tmp and /var/tmp, and run "
                            "--install from there");
  }
  if (const std::string tmp = TmpFolderOf(settings_folder); !tmp.empty()) {
    throw EDataServiceError("The settings folder " + settings_folder + " lies under " + tmp +
                            ", which the service's private /tmp hides: keep the settings outside "
                            "/tmp and /var/tmp");
  }
  RequireSettingsFile(exe);
  // What the start would refuse is refused now, and what it would ignore named.
  SettingsCheck check =
      CheckSettingsFile(platform::TIniFile(kSettingsFileName), rpc::kDefaultServicePort);
  if (!check.refusal.empty()) {
    // What the start would name beside its refusal is named too, a line each.
    std::string text =
        check.refusal + "; the service would not start: fix it and run --install again";
    for (const std::string& note : check.notes) text += "\n" + note;
    throw EDataServiceError(text);
  }
  if (!check.pass_phrase_set) check.notes.push_back(kPassPhraseMissing);
  const ServiceAccount account = FindOrMakeAccount(user);
  RequireRunnable(exe, windir, account, user);
  const std::string program_files_dir = ProgramFilesDir();
  const std::string program_files = program_files_dir.empty() ? settings_folder : program_files_dir;
  const ServiceFolders folders = WritableFolders(exe, platform::ProductFolderIn(program_files));
  ServiceUnit unit;
  unit.exe = exe;
  unit.windir = windir;
  unit.program_files = program_files;
  unit.user = user;
  unit.writable = folders.writable;
  // The EMIS login rewrites this one file of the settings folder.
  const std::string client_settings =
      platform::IncludeTrailingPathDelimiter(settings_folder) + kClientSettingsFileName;
  unit.writable.push_back(client_settings);
  unit.hide_home = !LiesInHomes(exe) && !LiesInHomes(settings_folder);
  for (const std::string& dir : unit.writable) unit.hide_home = unit.hide_home && !LiesInHomes(dir);
  platform::TIniFile ini(kSettingsFileName);
  const int32_t grace = ini.ReadInteger("Server", "StopGraceSeconds", kDefaultStopGraceSeconds);
  unit.stop_timeout_seconds =
      (grace >= 0 ? grace : kDefaultStopGraceSeconds) + kStopTimeoutMarginSeconds;
  // The service reads its settings, which are kept from everyone else; a
  // link at their name is refused rather than giving away what it points to.
  if (geteuid() == 0) {
    try {
      platform::GiveFile(ini.FileName(), account.uid, account.gid);
    } catch (const platform::EPrivateFileError& e) {
      throw EDataServiceError("Cannot give " + ini.FileName() + " to " + user + ": " + e.Reason());
    }
  }
  try {
    platform::ReplaceFile(ServiceUnitPath(unit_dir), ServiceUnitText(unit),
                          platform::NewFileMode::kUmask);
  } catch (const platform::EPrivateFileError& e) {
    throw EDataServiceError(e.what());
  }
  std::vector<std::string> notes = std::move(check.notes);
  const std::vector<std::string> folder_notes = PrepareFolders(folders.writable, account, user);
  notes.insert(notes.end(), folder_notes.begin(), folder_notes.end());
  const std::string client = ClientSettingsNote(client_settings, account, user);
  if (!client.empty()) notes.push_back(client);
  // The plug-ins and the bridge register themselves as the service user, in
  // the registry stand-in of the settings folder; the service only reads it.
  const std::vector<std::string> registry = PrepareFolders(
      {platform::ExtractFileDir(platform::TRegistry::HiveFileName(platform::HKEY_CLASSES_ROOT))},
      account, user);
  notes.insert(notes.end(), registry.begin(), registry.end());
  const std::string logging = WriteDefaultLoggingSettings(settings_folder, account, user);
  if (!logging.empty()) notes.push_back(logging);
  const std::vector<std::string> logging_notes = CheckLoggingSettings(platform::TIniFile(
      platform::IncludeTrailingPathDelimiter(settings_folder) + common::kLoggingSettingsFile));
  notes.insert(notes.end(), logging_notes.begin(), logging_notes.end());
  const std::vector<std::string> unreadable =
      UnreadableSettingsFiles(settings_folder, account, user);
  notes.insert(notes.end(), unreadable.begin(), unreadable.end());
  if (!folders.output_named) {
    notes.push_back(
        "No alias settings file names a bespoke output folder: [Paths] "
        "DefaultOutputPath of <alias>.INI in " +
        settings_folder +
        " should name one the service may write; the program folder stays read-only");
  }
  return notes;
}

bool UninstallService(const std::string& unit_dir) {
  std::string path = ServiceUnitPath(unit_dir);
  if (std::remove(path.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  throw EDataServiceError("Cannot remove " + path + ": " + std::strerror(errno));
}

}  // namespace orva::dataservice
