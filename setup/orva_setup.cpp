// orva-setup: calls exports of the set-up library the way an installer does,
// on a variable block filled from a file and the command line.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/os/command_line.h"
#include "platform/os/folders.h"
#include "platform/os/private_file.h"
#include "setup/VrBriskZeosLib.h"
#include "setup/export_table.h"
#include "setup/installer_var_block.h"

namespace orva::setup {
namespace {

constexpr char kUsage[] =
    "Usage: orva-setup [--vars FILE] [NAME=VALUE ...] EXPORT [EXPORT ...]\n"
    "       orva-setup --install-settings\n"
    "       orva-setup --version\n"
    "\n"
    "Fills an installer variable block from FILE (one NAME=VALUE a line) and then\n"
    "from the NAME=VALUE arguments (names without the % signs), loads the set-up\n"
    "library VrBriskZeosLib and calls each EXPORT in order on the block, writing\n"
    "\"<EXPORT> returned <result>\" to stderr after each. Then prints the whole\n"
    "block on stdout as NAME=VALUE lines in block order; the value of every name\n"
    "holding PASSWORD is shown as ***, and CR and LF in values as \\r and \\n.\n"
    "\n"
    "The block has name slots of 256 bytes and value slots of 4096 bytes (longer\n"
    "values are cut), with room for 256 variables beyond those given.\n"
    "\n"
    "--install-settings writes the shipped default VrBriskZeosLib.ini (the login\n"
    "templates and the web-extension manager's password) into the settings folder\n"
    "with mode 600; an existing file is kept as it is.\n"
    "\n"
    "Only the library's own exports are called; any other name is refused.\n"
    "Exit status: 0 when every export was called and none reported a failure;\n"
    "1 when one did (set ADO_DBERROR=Y, SCRIPTSUCCESS=No, HTTP_ERROR=Y or\n"
    "VRSERROR=Y itself: a flag given already set and left alone by the export\n"
    "counts for nothing; the block is printed all the same), and when FILE, the\n"
    "shipped settings or the library cannot be read or loaded, the settings\n"
    "cannot be written or the library lacks an export (no export is called\n"
    "then); 2 for a usage error: a malformed argument or line of FILE, or a\n"
    "name that is not one of the exports --help lists.\n";

// The usage text and the exports with the variables each reads and writes.
std::string Help() {
  std::string out = kUsage;
  out += "\nExports and the variables they read and write:\n";
  for (const ExportInfo& e : kExports) {
    out += "  " + std::string(e.name) + "\n      reads  " + std::string(e.reads);
    if (e.logs_in) out += ", and those of the login";
    out += "\n      writes " + std::string(e.writes) + "\n";
  }
  out += "  the login (of the exports that name it)\n      reads  " + std::string(kLoginReads) +
         "\n      writes " + std::string(kLoginWrites) + "\n";
  return out;
}

constexpr uint32_t kNameWidth = 256;
constexpr uint32_t kValueWidth = 4096;
constexpr uint32_t kSpareSlots = 256;

using ExportFn = int32_t (*)(InstallerVarBlock*);

// An export reported its failure in the block (which is printed all the
// same), or what it needs could not be read, loaded or written.
constexpr int kFailedStatus = 1;

void PrintUsageError(const std::string& message) {
  std::fprintf(stderr, "orva-setup: %s\n%s", message.c_str(), kUsage);
}

int Failure(const std::string& message) {
  std::fprintf(stderr, "orva-setup: %s\n", message.c_str());
  return kFailedStatus;
}

// Whether name is one of the blank-separated names of list.
bool Names(std::string_view list, std::string_view name) {
  for (size_t at = 0; at <= list.size();) {
    size_t end = list.find(' ', at);
    if (end == std::string_view::npos) end = list.size();
    if (list.substr(at, end - at) == name) return true;
    at = end + 1;
  }
  return false;
}

// Whether the export may write the flag, itself or in its login.
bool Writes(const ExportInfo& info, std::string_view flag) {
  return Names(info.writes, flag) || (info.logs_in && Names(kLoginWrites, flag));
}

// Calls one export and tells whether it reported a failure itself. Exports
// write their flags only when something happens (HTTP_ERROR is set on a
// failure and never reset), so a flag given already set would pass for the
// export's report: each flag the export may write that holds its failure
// value gets a mark for the call, and a mark left untouched gets the given
// value back. Flags the export never writes are not its report.
bool CallReportsFailure(ExportFn fn, const ExportInfo& info, InstallerVarBlock* block,
                        int32_t& result) {
  // A value no export writes.
  static constexpr std::string_view kUntouched = "\x01orva-setup: untouched";
  for (const FailureFlag& flag : kFailureFlags) {
    if (!Writes(info, flag.name)) continue;
    const std::optional<uint32_t> slot = FindVarSlot(block, flag.name);
    if (slot && ValueAt(block, *slot) == flag.failure) WriteVar(block, flag.name, kUntouched);
  }
  result = fn(block);
  bool failed = false;
  for (const FailureFlag& flag : kFailureFlags) {
    if (!Writes(info, flag.name)) continue;
    const std::optional<uint32_t> slot = FindVarSlot(block, flag.name);
    if (!slot) continue;
    const std::string value = ValueAt(block, *slot);
    if (value == kUntouched) {
      WriteVar(block, flag.name, flag.failure);
    } else if (value == flag.failure) {
      failed = true;
    }
  }
  return failed;
}

// The default settings shipped with the build, beside the library's folder.
std::string ShippedSettingsPath() {
  return platform::ExtractFilePath(platform::ApplicationExeName()) +
         "../share/orva/VrBriskZeosLib.ini";
}

// Copies the shipped settings into the settings folder unless a file (or a
// link) is already there; mode 600, since they hold the manager password.
int InstallSettings() {
  const std::string from = ShippedSettingsPath();
  std::ifstream in(from, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    return Failure("cannot read the shipped settings " + from);
  }
  if (text.empty()) {
    return Failure("the shipped settings " + from + " are missing");
  }
  const std::string folder = platform::WindowsDirectory();
  const std::string to = platform::IncludeTrailingPathDelimiter(folder) + "VrBriskZeosLib.ini";
  try {
    platform::ForceDirectories(folder);
    platform::WritePrivateFile(to, text, platform::PrivateOpen::kCreateNew);
  } catch (const platform::EPrivateFileError& e) {
    struct stat st {};
    if (lstat(to.c_str(), &st) == 0) {
      std::printf("Kept %s\n", to.c_str());
      return 0;
    }
    return Failure(e.what());
  }
  std::printf("Wrote %s\n", to.c_str());
  return 0;
}

// Splits "NAME=VALUE"; false for an empty name or one holding "%".
bool SplitAssignment(const std::string& text, std::pair<std::string, std::string>& out) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  out = {text.substr(0, eq), text.substr(eq + 1)};
  return out.first.find('%') == std::string::npos && out.first.size() <= kMaxVarNameLength;
}

std::string Shown(const std::string& name, const std::string& value) {
  if (IsPasswordName(name)) return "***";
  std::string out;
  for (char c : value) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

std::string LibraryPath() {
  const std::string beside =
      platform::ExtractFilePath(platform::ApplicationExeName()) + "../lib/libVrBriskZeosLib.so";
  return platform::FileExists(beside) ? beside : "libVrBriskZeosLib.so";
}

int Run(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> assignments;
  std::vector<std::string> exports;
  // The status the reading ended with: --install-settings run, FILE not read.
  std::optional<int> ended;
  platform::SwitchTable table;
  table.program = "orva-setup";
  table.print_help = [] { std::fputs(Help().c_str(), stdout); };
  table.print_usage_error = PrintUsageError;
  table.read = [&](std::string_view text, platform::Arguments& args) {
    using platform::EUsageError;
    const std::string arg(text);
    if (arg == "--install-settings") {
      if (args.Given() != 1) throw EUsageError("--install-settings stands alone");
      ended = InstallSettings();
      return platform::Reading::kDone;
    }
    if (arg == "--vars") {
      if (args.AtEnd()) throw EUsageError("--vars needs a file");
      if (!exports.empty()) throw EUsageError("--vars must come before the exports");
      const std::string file(args.Take());
      std::ifstream in(file, std::ios::binary);
      if (!in) {
        ended = Failure("cannot read " + file + ": " + std::strerror(errno));
        return platform::Reading::kDone;
      }
      std::string line;
      for (int n = 1; std::getline(in, line); ++n) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::pair<std::string, std::string> a;
        if (!SplitAssignment(line, a))
          throw EUsageError(file + " line " + std::to_string(n) + " is not NAME=VALUE");
        assignments.push_back(std::move(a));
      }
      return platform::Reading::kGoOn;
    }
    if (arg.starts_with("-")) throw EUsageError("unknown option " + arg);
    if (arg.find('=') != std::string::npos) {
      std::pair<std::string, std::string> a;
      if (!SplitAssignment(arg, a)) throw EUsageError("bad variable " + arg);
      if (!exports.empty()) throw EUsageError("variables must come before the exports");
      assignments.push_back(std::move(a));
      return platform::Reading::kGoOn;
    }
    // dlsym would find any symbol of the library and its dependencies.
    if (FindExport(arg) == nullptr)
      throw EUsageError(arg + " is not an export of the set-up library");
    exports.push_back(arg);
    return platform::Reading::kGoOn;
  };
  if (const std::optional<int> status = platform::ReadCommandLine(table, argc, argv))
    return *status;
  if (ended) return *ended;
  if (exports.empty()) return platform::UsageError(table, "no export named");

  const uint32_t capacity = static_cast<uint32_t>(assignments.size()) + kSpareSlots;
  std::vector<char> names(static_cast<size_t>(capacity) * kNameWidth, '\0');
  std::vector<char> values(static_cast<size_t>(capacity) * kValueWidth, '\0');
  InstallerVarBlock block{};
  block.name_width = kNameWidth;
  block.value_width = kValueWidth;
  block.names = names.data();
  block.values = values.data();
  block.capacity = capacity;
  for (const auto& [name, value] : assignments) WriteVar(&block, name, value);

  const std::string path = LibraryPath();
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return Failure("cannot load " + path + ": " + dlerror());
  std::vector<ExportFn> calls;
  for (const std::string& name : exports) {
    auto fn = reinterpret_cast<ExportFn>(dlsym(library, name.c_str()));
    if (fn == nullptr) {
      dlclose(library);
      return Failure("the library " + path + " has no export " + name);
    }
    calls.push_back(fn);
  }
  bool failed = false;
  for (size_t i = 0; i < calls.size(); ++i) {
    int32_t result = 0;
    const bool reported = CallReportsFailure(calls[i], *FindExport(exports[i]), &block, result);
    std::fprintf(stderr, "%s returned %d\n", exports[i].c_str(), static_cast<int>(result));
    failed = failed || reported;
  }
  dlclose(library);

  for (uint32_t i = 0; i < block.count && i < block.capacity; ++i) {
    const std::string name = NameAt(&block, i);
    std::printf("%s=%s\n", name.c_str(), Shown(name, ValueAt(&block, i)).c_str());
  }
  return failed ? kFailedStatus : 0;
}

}  // namespace
}  // namespace orva::setup

int main(int argc, char** argv) {
  return orva::setup::Run(argc, argv);
}
