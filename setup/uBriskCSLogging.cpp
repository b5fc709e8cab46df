/*
 * Implements the installer log and the traced access to installer variables. Each TCodeSiteLogger
 * tags entries with its category and a kind such as "Message" or "Error", and hands them to the
 * one InstallerLogDestination owned by TDMCSBrisk. GetInstallerVar and SetInstallerVar work on the
 * variable block and report through the "Variables" loggers or the main logger. The CSLogging
 * export turns five request variables into entries on "Brisk Logging" and then clears them.
 */
#include "setup/uBriskCSLogging.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/os/folders.h"
#include "platform/os/profile.h"
#include "setup/export_frame.h"
#include "setup/installer_log_destination.h"
#include "setup/installer_var_block.h"

namespace orva::setup {
namespace {

constexpr char kLogFileName[] = "BriskInst.csl";
constexpr int64_t kMaxLogBytes = 500 * 1024;
constexpr int kMaxLogParts = 6;
constexpr int kViewerTcpPort = 3434;
// A text file logged through CSLogging is refused beyond this size.
constexpr int64_t kMaxTextFileBytes = kMaxLogBytes;

}  // namespace

TCodeSiteLogger::TCodeSiteLogger(std::string category, InstallerLogDestination& destination)
    : category_(std::move(category)), destination_(destination) {}

void TCodeSiteLogger::Send(std::string_view kind, std::string_view text) {
  destination_.Write(category_, kind, text);
}

void TCodeSiteLogger::SendMsg(std::string_view text) {
  Send("Message", text);
}

void TCodeSiteLogger::SendValue(std::string_view name, std::string_view value) {
  std::string text(name);
  text += " = '";
  text += value;
  text += '\'';
  Send("Value", text);
}

void TCodeSiteLogger::SendError(std::string_view text) {
  Send("Error", text);
}

void TCodeSiteLogger::EnterMethod(std::string_view name) {
  Send("EnterMethod", name);
}

void TCodeSiteLogger::ExitMethod(std::string_view name) {
  Send("ExitMethod", name);
}

void TCodeSiteLogger::AddSeparator() {
  Send("Separator", "----------------------------------------");
}

void TCodeSiteLogger::SendFileAsText(std::string_view title, const std::string& path) {
  try {
    // A negative size and a stream that failed to open give the same "Unable to read file" error
    // entry, and nothing is logged under the title.
    const int64_t size = platform::FileSizeOf(path);
    std::ifstream in(path, std::ios::binary);
    if (size < 0 || !in) {
      SendError("Unable to read file " + path);
      return;
    }
    // A file above the log's own size limit (500 * 1024 = 512000 bytes) is refused with its size
    // before any of it is read.
    if (size > kMaxTextFileBytes) {
      SendError("File " + path + " is too large to log (" + std::to_string(size) + " bytes)");
      return;
    }
    std::ostringstream text;
    // The whole file goes into one entry with its line breaks; the destination escapes control
    // characters, so it stays one log line.
    text << in.rdbuf();
    std::string entry(title);
    entry += ": ";
    entry += text.str();
    Send("TextFile", entry);
  } catch (...) {
    // A file that cannot be read while being logged is left out of the log.
  }
}

// destination_ is declared, and so built, before the loggers that hold a reference to it; the
// loggers are destroyed first, in reverse order.
TDMCSBrisk::TDMCSBrisk()
    : destination_(std::make_unique<InstallerLogDestination>(
          platform::TempDirectory() + kLogFileName, kMaxLogBytes, kMaxLogParts)),
      brisk_(std::make_unique<TCodeSiteLogger>("Messages", *destination_)),
      var_in_(std::make_unique<TCodeSiteLogger>("Variables", *destination_)),
      var_out_(std::make_unique<TCodeSiteLogger>("Variables", *destination_)),
      from_brisk_(std::make_unique<TCodeSiteLogger>("Brisk Logging", *destination_)),
      global_(std::make_unique<TCodeSiteLogger>("", *destination_)) {
  // Any exception from reading the settings or setting up the receiver is caught below, so
  // construction never fails and the file part still works.
  try {
    const platform::TIniFile ini("VarnelLogging.ini");
    // Without the settings file, and also with an empty TCP value, the TCP part stays off.
    if (!platform::FileExists(ini.FileName())) return;
    const std::string tcp = ini.ReadString("Logging", "TCP", "");
    // HTTP and HTTPAlias name an HTTP log receiver, which has no stand-in.
    if (!tcp.empty()) destination_->SetTcpReceiver(tcp, kViewerTcpPort);
  } catch (...) {
    // Unreadable settings or an unreachable receiver: the log goes to the file alone.
  }
}

TDMCSBrisk::~TDMCSBrisk() = default;

void TDMCSBrisk::SetLogFile(const std::string& path) {
  if (path.empty()) return;
  destination_->file().SetPath(path);
}

void TDMCSBrisk::SetLogFileFromBlock(InstallerVarBlock* block) {
  SetLogFile(GetInstallerVar(block, "CSLOGFILE", false));
}

std::string TDMCSBrisk::LogFilePath() const {
  return destination_->file().path();
}

bool TDMCSBrisk::TcpPartOn() const {
  return destination_->HasTcpReceiver();
}

TCodeSiteLogger& MainLogger() {
  return DMCSBrisk().CodeSiteBrisk();
}

std::string GetInstallerVar(const InstallerVarBlock* block, std::string_view name, bool trace) {
  const std::optional<uint32_t> slot = FindVarSlot(block, name);
  // An absent variable reads as "", just like an empty one, so callers cannot tell the two apart.
  std::string value = slot ? ValueAt(block, *slot) : std::string();
  if (trace) {
    const std::string what = "Reading " + std::string(name);
    if (IsPasswordName(name))
      DMCSBrisk().CodeSiteVarIn().SendMsg(what);
    else
      DMCSBrisk().CodeSiteVarIn().SendValue(what, value);
  }
  return value;
}

bool SetInstallerVar(InstallerVarBlock* block, std::string_view name, std::string_view value,
                     bool trace) {
  const VarWriteResult r = WriteVar(block, name, value);
  const std::string shown(name);
  // Only an overwrite or an append goes on. Every refusal is logged on the main logger whatever
  // trace says, and returns false.
  switch (r.outcome) {
    case VarWrite::kOverwritten:
    case VarWrite::kAppended:
      break;
    case VarWrite::kNoBlock:
      MainLogger().SendError("Variable " + shown + " not written: no variable block");
      return false;
    case VarWrite::kNameTooLong:
      MainLogger().SendError("Variable " + shown +
                             " not written: the name is longer than its slot");
      return false;
    case VarWrite::kBlockFull:
      MainLogger().SendError("Variable " + shown + " not written: the variable block is full");
      return false;
    case VarWrite::kNoValueRoom:
      MainLogger().SendError("Variable " + shown + " not written: the value slots hold no text");
      return false;
  }
  // The stored value keeps at most value_width - 1 bytes; for a width of 256 that is 255.
  if (r.cut)
    MainLogger().SendError("Value of " + shown + " cut to " +
                           std::to_string(block->value_width - 1) + " bytes");
  if (trace) {
    const std::string what =
        (r.outcome == VarWrite::kOverwritten ? "Setting " : "Returning ") + shown;
    if (IsPasswordName(name))
      DMCSBrisk().CodeSiteVarOut().SendMsg(what);
    else
      DMCSBrisk().CodeSiteVarOut().SendValue(what, value.substr(0, block->value_width - 1));
  }
  return true;
}

extern "C" int32_t CSLogging(InstallerVarBlock* block) {
  static constexpr std::string_view kRequestVars[] = {"CSMESSAGE", "CSENTERMETHOD", "CSEXITMETHOD",
                                                      "CSSEPARATOR", "CSTEXTFILE"};
  return RunExport(
      "CSLogging", block,
      [](ExportCall& call) -> int32_t {
        InstallerVarBlock* vars = call.block();
        try {
          TDMCSBrisk& dm = DMCSBrisk();
          // The file is moved before any entry is written, so this call's own entries already go
          // to CSLOGFILE.
          dm.SetLogFileFromBlock(vars);
          const std::string message = GetInstallerVar(vars, "CSMESSAGE", false);
          const std::string enter = GetInstallerVar(vars, "CSENTERMETHOD", false);
          const std::string exit = GetInstallerVar(vars, "CSEXITMETHOD", false);
          const std::string separator = GetInstallerVar(vars, "CSSEPARATOR", false);
          const std::string text_file = GetInstallerVar(vars, "CSTEXTFILE", false);
          TCodeSiteLogger& log = dm.CodeSiteFromBrisk();
          // The order is fixed whatever order the variables were set in: separator, enter, file or
          // message, then exit.
          if (!separator.empty()) log.AddSeparator();
          if (!enter.empty()) log.EnterMethod(enter);
          // With a text file, the message serves as the file's title and is not logged on its own.
          if (!text_file.empty())
            log.SendFileAsText(message, text_file);
          else if (!message.empty())
            log.SendMsg(message);
          if (!exit.empty()) log.ExitMethod(exit);
        } catch (...) {
          // A log request never fails the installer script; its variables are cleared below.
        }
        // Clearing writes untraced empty values, so a later call does not repeat this request; the
        // result is 0 even when logging failed.
        for (std::string_view name : kRequestVars) SetInstallerVar(vars, name, "", false);
        return 0;
      },
      ExportTraces::kNone);
}

}  // namespace orva::setup
