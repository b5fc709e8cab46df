// The installer log and the traced access to the installer's variables.
//
// Four loggers share one destination: "Messages" (the exports' method traces
// and the library's messages), "Variables" twice (reads, writes) and
// "Brisk Logging" (what the installer sends through CSLogging). Each entry is
// one text line in the log file "BriskInst.csl" of the temporary folder:
//   dd/mm/yyyy hh:nn:ss.zzz <TAB> category <TAB> kind <TAB> text[ = 'value']
// Control characters in a text are written as \r, \n, \t or \xNN, so an entry
// never spans lines. The file is opened without following a link at its path
// and created readable by its owner only; past 500 KB it is cut into dated
// parts (at most 6 files are kept). A TCP receiver ([Logging] TCP of
// "VarnelLogging.ini") gets the same lines.
//
// Logging never fails its caller: every member here is noexcept in effect.
// Installer thread only (not thread-safe).
#ifndef ORVA_SETUP_UBRISKCSLOGGING_H_
#define ORVA_SETUP_UBRISKCSLOGGING_H_

#include <memory>
#include <string>
#include <string_view>

#include "setup/VrBriskZeosLib.h"

namespace orva::setup {

class InstallerLogDestination;

// One category on the installer log's destination.
class TCodeSiteLogger {
 public:
  TCodeSiteLogger(std::string category, InstallerLogDestination& destination);
  TCodeSiteLogger(const TCodeSiteLogger&) = delete;
  TCodeSiteLogger& operator=(const TCodeSiteLogger&) = delete;

  const std::string& category() const { return category_; }

  void SendMsg(std::string_view text);
  // "name = 'value'".
  void SendValue(std::string_view name, std::string_view value);
  void SendError(std::string_view text);
  void EnterMethod(std::string_view name);
  void ExitMethod(std::string_view name);
  void AddSeparator();
  // The file's lines under title; a missing or unreadable file is reported as
  // an error entry on this logger.
  void SendFileAsText(std::string_view title, const std::string& path);

 private:
  void Send(std::string_view kind, std::string_view text);

  std::string category_;
  InstallerLogDestination& destination_;
};

// The log's data module: the destination and the loggers. One instance lives
// while the library is loaded (DMCSBrisk()).
class TDMCSBrisk {
 public:
  // Puts the log file in the temporary folder and reads the network parts
  // from "VarnelLogging.ini"; nothing is written before the first entry.
  TDMCSBrisk();
  ~TDMCSBrisk();
  TDMCSBrisk(const TDMCSBrisk&) = delete;
  TDMCSBrisk& operator=(const TDMCSBrisk&) = delete;

  TCodeSiteLogger& CodeSiteBrisk() { return *brisk_; }
  TCodeSiteLogger& CodeSiteVarIn() { return *var_in_; }
  TCodeSiteLogger& CodeSiteVarOut() { return *var_out_; }
  TCodeSiteLogger& CodeSiteFromBrisk() { return *from_brisk_; }
  // The logger without a category, for the library's other traces (the
  // script runner's).
  TCodeSiteLogger& CodeSite() { return *global_; }

  // Moves the log file to path for every later entry; nothing happens for an
  // empty path.
  void SetLogFile(const std::string& path);
  void SetLogFileFromBlock(InstallerVarBlock* block);
  std::string LogFilePath() const;
  // Whether the TCP part is on ([Logging] TCP of "VarnelLogging.ini").
  bool TcpPartOn() const;

 private:
  std::unique_ptr<InstallerLogDestination> destination_;
  std::unique_ptr<TCodeSiteLogger> brisk_;
  std::unique_ptr<TCodeSiteLogger> var_in_;
  std::unique_ptr<TCodeSiteLogger> var_out_;
  std::unique_ptr<TCodeSiteLogger> from_brisk_;
  std::unique_ptr<TCodeSiteLogger> global_;
};

// The library's log module, made at load (or on first use) and freed at
// unload.
TDMCSBrisk& DMCSBrisk();
// The main logger.
TCodeSiteLogger& MainLogger();

// The value of variable name (given without percent signs), "" when the block
// has none. With trace, the read is logged on "Variables" as "Reading <name>"
// with the value; the value of a password variable is never logged.
std::string GetInstallerVar(const InstallerVarBlock* block, std::string_view name, bool trace);

// Overwrites the variable or appends it. With trace the write is logged
// ("Setting <name>" for an overwrite, "Returning <name>" for an append, with
// the value unless it is a password). A cut value and a refused write are
// always logged. False when the write was refused (no block, full block, a
// name too long for its slot).
bool SetInstallerVar(InstallerVarBlock* block, std::string_view name, std::string_view value,
                     bool trace);

}  // namespace orva::setup

#endif  // ORVA_SETUP_UBRISKCSLOGGING_H_
