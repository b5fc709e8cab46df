// Profile (INI) files with the Windows profile semantics: section and key
// names compared without regard to case, the first of a key given twice the
// one read, defaults for what is missing, integer and Boolean keys,
// write-through of every change.
#ifndef ORVA_PLATFORM_OS_PROFILE_H_
#define ORVA_PLATFORM_OS_PROFILE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/private_file.h"
#include "platform/vocabulary/exception.h"

namespace orva::platform {

// Raised when a change cannot be written ("Unable to write to <file>").
class EIniFileException : public platform::Exception {
 public:
  using Exception::Exception;
};

// A key or section given again in a file. A key's repeat is never read (the
// first occurrence's value is, also where the repeat lies in a repeated
// section); a repeated section's keys are read as the first one's.
struct IniRepeat {
  std::string section;  // as written at the repeat
  std::string key;      // as written; empty when the section itself is repeated
  std::string value;    // the repeated key's value, as written (it may be a secret)
  int line = 0;         // the repeat's line, from 1
  int first_line = 0;   // the first occurrence's line
};

// How a change reaches the file.
enum class IniSave {
  // A new file renamed over the old one (FileReplacement): readers never see
  // half a file, and a link at the name is refused.
  kReplace,
  // The file itself rewritten, keeping its inode, owner and mode, a link at
  // the name followed where its operator made it (RewriteInPlace): for a file
  // that may be written where its folder may not (one file opened to a
  // confined service), or that its operator linked elsewhere. A reader at
  // that moment may meet half the text.
  kInPlace,
};

// One profile file. A bare file name lies in the Windows directory. Every
// call sees the file as it is on disk (it is read again when it changed) and
// every write is saved at once; text is kept as ANSI bytes. A file the writes
// create (or replace) gets its permissions by mode: kOwnerOnly for a file
// holding text from a client or a query. Not thread-safe: one object per
// thread.
class TIniFile {
 public:
  explicit TIniFile(std::string_view file_name, IniSave save = IniSave::kReplace,
                    NewFileMode mode = NewFileMode::kUmask);
  ~TIniFile();
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  // The path in use (a bare name already joined to the Windows directory).
  const std::string& FileName() const { return path_; }

  // The value with blanks trimmed and one pair of enclosing quotes removed;
  // def when the key is missing.
  std::string ReadString(std::string_view section, std::string_view ident,
                         std::string_view def) const;
  // Decimal or "0x" hex; def when missing or not a number.
  int32_t ReadInteger(std::string_view section, std::string_view ident, int32_t def) const;
  // The same number; nullopt when missing or not a number.
  std::optional<int32_t> TryReadInteger(std::string_view section, std::string_view ident) const;
  // An integer key: true when not 0; def when missing or not a number.
  bool ReadBool(std::string_view section, std::string_view ident, bool def) const;

  // Writes create the file (not its folder) and the section as needed;
  // raise EIniFileException when the file cannot be written.
  void WriteString(std::string_view section, std::string_view ident, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view ident, int32_t value);
  void WriteBool(std::string_view section, std::string_view ident, bool value);
  // Adds section, without keys, unless it exists.
  void CreateSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view ident);
  void EraseSection(std::string_view section);

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view ident) const;
  // Section names, in file order.
  std::vector<std::string> ReadSections() const;
  // Key names of a section, in file order.
  std::vector<std::string> ReadSection(std::string_view section) const;
  // "key=value" lines of a section, in file order, values as stored.
  std::vector<std::string> ReadSectionValues(std::string_view section) const;

  // The keys and sections the file gives again, in file order. A write
  // saves the file without the keys' repeats.
  std::vector<IniRepeat> Repeats() const;

  // "cannot read <path>: <reason>" when something is at the path that cannot
  // be read as a file (no permission, a folder); "" when the file reads or
  // does not exist. The reads above take such a file as empty, so callers
  // whose keys have defaults ask here first, lest it pass for missing keys.
  std::string ReadFailure() const;

  // Saves the file as held (writes are already saved; kept for callers that
  // flush explicitly).
  void UpdateFile();

 private:
  class Impl;
  std::string path_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orva::platform

#endif  // ORVA_PLATFORM_OS_PROFILE_H_
