/*
 * Reads and writes INI settings files through SimpleIni, keeping the text as raw bytes. TIniFile
 * forwards each call to an Impl that reparses the file whenever its stat stamp changes, so readers
 * see edits made by others and writers start from the latest contents. Before parsing, later
 * copies of a key within a section are cut from the text and recorded as repeats, so the first
 * copy is what is read. Each change is saved at once, through a replacement file renamed over the
 * target or rewritten in place. The new stamp is then recorded, so the program's own save does not
 * cause a reparse.
 */
#include "platform/os/profile.h"

// Text stays ANSI bytes: no UTF-8 conversion layer.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>

#include "platform/os/folders.h"
#include "platform/text/ansi.h"
#include "platform/vocabulary/numconv.h"

namespace orva::platform {
namespace {

// What identifies one version of the file on disk.
struct FileStamp {
  bool exists = false;
  bool regular = false;  // only a regular file is read: a folder reads as empty
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  // Modification time in nanoseconds, so two edits within one second still differ.
  int64_t mtime_ns = 0;

  // Compares every field, so any change of identity, size or time counts as a new version.
  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::string& path) {
  FileStamp s;
  struct stat st;
  // stat follows a link, so a link's target is stamped; a missing file keeps exists false and
  // every other field zero.
  if (stat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  s.regular = S_ISREG(st.st_mode);
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  // For example, tv_sec 2 and tv_nsec 500 give 2000000500.
  s.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

std::string Str(std::string_view v) {
  return std::string(v);
}

bool HasLineBreak(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

// A name or value that would change the file's structure (a line break, a "]"
// in a section name, a "=" in a key name) is refused rather than written.
void CheckWritable(const std::string& path, std::string_view section, std::string_view ident,
                   std::string_view value) {
  // Each case would be read back differently: "a=b" as a key would become key "a" with value
  // "b=...", "x]y" as a section would end at the "]", and a key starting with "[", ";" or "#"
  // would read as a section or a comment.
  const bool bad = HasLineBreak(section) || section.find(']') != std::string_view::npos ||
                   HasLineBreak(ident) || ident.find('=') != std::string_view::npos ||
                   ident.empty() || ident.front() == '[' || ident.front() == ';' ||
                   ident.front() == '#' || HasLineBreak(value);
  if (bad) throw EIniFileException("Unable to write to " + path + ": invalid name or value");
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsLineBreak(char c) {
  return c == '\r' || c == '\n';
}

std::string TrimmedRight(std::string_view s) {
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// The line (from 1) of each position of a text, a CR LF pair one break.
class LineNumbers {
 public:
  // starts_ holds the offset at which each line begins. A CR followed by LF is stepped over as one
  // break, and a lone CR or LF is a break of its own; for "a\r\nb" the starts are {0, 3}.
  explicit LineNumbers(std::string_view text) {
    starts_.push_back(0);
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      if (IsLineBreak(text[i])) starts_.push_back(i + 1);
    }
  }
  // upper_bound counts the starts at or before pos, which is the 1-based line; in the example
  // above At(0) is 1 and At(3) is 2.
  int At(size_t pos) const {
    return static_cast<int>(std::upper_bound(starts_.begin(), starts_.end(), pos) -
                            starts_.begin());
  }

 private:
  std::vector<size_t> starts_;
};

// The text as the profile reads it (up to a NUL, as the parser stops
// there), each key given again in its section, a repeated section counting
// as the first, left out; what is given again is told in repeats. The
// entries are found as the parser finds them: sections in brackets (the
// rest of their line ignored), comment lines, name=value lines, anything
// else skipped.
std::string WithoutRepeats(std::string text, std::vector<IniRepeat>& repeats) {
  // Cutting at the first NUL makes the scanned text match what the parser sees, so offsets and
  // line numbers refer to the same bytes.
  text.resize(std::strlen(text.c_str()));
  const LineNumbers lines(text);
  const size_t n = text.size();
  // A leading three-byte marker is skipped so it is not taken as part of the first name.
  size_t p = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  // Upper-case names: the first line of each section and key.
  std::map<std::string, int> sections;
  std::map<std::pair<std::string, std::string>, int> keys;
  std::string section;  // upper case
  std::string section_written;
  // Byte ranges [start, end) of repeated key lines, removed after the scan.
  std::vector<std::pair<size_t, size_t>> dropped;
  while (p < n) {
    while (p < n && IsSpace(text[p])) ++p;
    if (p >= n) break;
    if (text[p] == ';' || text[p] == '#') {
      while (p < n && !IsLineBreak(text[p])) ++p;
      continue;
    }
    if (text[p] == '[') {
      ++p;
      while (p < n && IsSpace(text[p])) ++p;
      const size_t start = p;
      while (p < n && text[p] != ']' && !IsLineBreak(text[p])) ++p;
      // An unclosed bracket leaves the current section unchanged, and the scan resumes at the line
      // break.
      if (p >= n || text[p] != ']') continue;
      section_written = TrimmedRight(std::string_view(text).substr(start, p - start));
      // Sections compare in upper case, so "[Main]" and "[MAIN]" are one section and the second is
      // reported with the first's line.
      section = AsciiUpper(section_written);
      const int line = lines.At(start);
      const auto [first, added] = sections.emplace(section, line);
      // A repeated section is reported but not removed. Its keys continue under the same name, so
      // any already given in the first copy are dropped as repeats.
      if (!added) repeats.push_back({section_written, "", "", line, first->second});
      while (p < n && !IsLineBreak(text[p])) ++p;
      continue;
    }
    const size_t start = p;
    while (p < n && text[p] != '=' && !IsLineBreak(text[p])) ++p;
    // A line without "=" is skipped, as the parser skips it.
    if (p >= n || text[p] != '=') continue;
    // A line starting with "=" has no name and is skipped to its end.
    if (p == start) {
      while (p < n && !IsLineBreak(text[p])) ++p;
      continue;
    }
    const std::string key = TrimmedRight(std::string_view(text).substr(start, p - start));
    ++p;
    while (p < n && (text[p] == ' ' || text[p] == '\t')) ++p;
    const size_t value_start = p;
    while (p < n && !IsLineBreak(text[p])) ++p;
    const int line = lines.At(start);
    const auto [first, added] = keys.emplace(std::make_pair(section, AsciiUpper(key)), line);
    if (!added) {
      repeats.push_back({section_written, key,
                         TrimmedRight(std::string_view(text).substr(value_start, p - value_start)),
                         line, first->second});
      // Only the span from the name to the end of the value is dropped, not the line break, so
      // later line numbers still match the file.
      dropped.emplace_back(start, p);
    }
  }
  // The line itself stays, blank.
  for (auto it = dropped.rbegin(); it != dropped.rend(); ++it)
    text.erase(it->first, it->second - it->first);
  return text;
}

// The bytes of the file at path, a link followed; nullopt when it cannot be read.
std::optional<std::string> ReadFileText(const std::string& path) {
  // fopen follows a link at path; "rb" keeps the bytes unchanged.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return std::nullopt;
  std::string text;
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  // A read error yields nullopt rather than partial text.
  if (failed) return std::nullopt;
  return text;
}

}  // namespace

class TIniFile::Impl {
 public:
  Impl(std::string path, IniSave save, NewFileMode mode)
      : path_(std::move(path)), save_(save), mode_(mode) {
    Configure();
  }

  // The file's contents as they are on disk now.
  CSimpleIniA& Current() {
    const FileStamp now = StampOf(path_);
    // Reparses on first use or when the file on disk is a different version from the one last
    // read.
    if (!loaded_ || !(now == stamp_)) {
      // Reset clears the parser's settings as well, so Configure is applied again.
      ini_.Reset();
      Configure();
      repeats_.clear();
      // Only a regular file is read; a folder or a missing file gives empty settings.
      if (now.regular) {
        if (const std::optional<std::string> text = ReadFileText(path_)) {
          const std::string read = WithoutRepeats(*text, repeats_);
          ini_.LoadData(read.data(), read.size());
        }
      }
      // The stamp is recorded even when reading failed, so the read is not retried until the file
      // changes.
      stamp_ = now;
      loaded_ = true;
    }
    return ini_;
  }

  const std::vector<IniRepeat>& Repeats() {
    Current();
    return repeats_;
  }

  void Save() {
    if (save_ == IniSave::kInPlace) {
      SaveInPlace();
    } else {
      SaveThroughTemporaryFile();
    }
    // Taking the stamp of the just-saved file keeps the next Current() from reparsing what this
    // object wrote.
    stamp_ = StampOf(path_);
    repeats_.clear();  // saved without them
  }

 private:
  void SaveThroughTemporaryFile() {
    std::string text;
    if (ini_.Save(text, false) < 0) throw EIniFileException("Unable to write to " + path_);
    try {
      ReplaceFile(path_, text, mode_);
    } catch (const EPrivateFileError& e) {
      // Reason() alone, since this message already names the path.
      throw EIniFileException("Unable to write to " + path_ + ": " + e.Reason());
    }
  }

  void SaveInPlace() {
    std::string text;
    if (ini_.Save(text, false) < 0) throw EIniFileException("Unable to write to " + path_);
    try {
      RewriteInPlace(path_, text);
    } catch (const EPrivateFileError& e) {
      throw EIniFileException("Unable to write to " + path_ + ": " + e.Reason());
    }
  }

  void Configure() {
    // Bytes are kept as they are, each key holds one value, and entries are written as
    // "name=value" without spaces around "=".
    ini_.SetUnicode(false);
    ini_.SetMultiKey(false);
    ini_.SetMultiLine(false);
    ini_.SetSpaces(false);
  }

  std::string path_;
  IniSave save_;
  NewFileMode mode_;
  CSimpleIniA ini_;
  std::vector<IniRepeat> repeats_;
  FileStamp stamp_;
  bool loaded_ = false;
};

// A bare file name is placed in the folder WindowsDirectory() returns; any other path is used as
// given.
TIniFile::TIniFile(std::string_view file_name, IniSave save, NewFileMode mode)
    : path_(IsBareFileName(file_name) ? WindowsDirectory() + "/" + Str(file_name) : Str(file_name)),
      impl_(std::make_unique<Impl>(path_, save, mode)) {}

TIniFile::~TIniFile() = default;

std::string TIniFile::ReadString(std::string_view section, std::string_view ident,
                                 std::string_view def) const {
  // The nullptr default tells an absent key apart from an empty value.
  const char* v = impl_->Current().GetValue(Str(section).c_str(), Str(ident).c_str(), nullptr);
  if (v == nullptr) return Str(def);
  std::string s(v);
  // A value wrapped in matching quotes loses them: "\"a b\"" reads as a b, while 'x" is returned
  // as it is. WriteString adds these quotes where they are needed.
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
    s = s.substr(1, s.size() - 2);
  return s;
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view ident, int32_t def) const {
  return TryReadInteger(section, ident).value_or(def);
}

std::optional<int32_t> TIniFile::TryReadInteger(std::string_view section,
                                                std::string_view ident) const {
  std::string s = ReadString(section, ident, "");
  // For example, "0x1F" becomes "$1F"; the size check leaves a bare "0x" unchanged, so it fails to
  // convert.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = "$" + s.substr(2);
  int32_t v;
  // An absent key reads as "" and fails here too, so ReadInteger falls back to def.
  if (!TryStrToInt(s, v)) return std::nullopt;
  return v;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view ident, bool def) const {
  // Any nonzero integer is true; a missing or non-numeric value gives def.
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(std::string_view section, std::string_view ident,
                           std::string_view value) {
  // Checked before the file is loaded or touched.
  CheckWritable(path_, section, ident, value);
  std::string stored(value);
  // Quotes keep what reading would trim or unquote.
  if (!stored.empty() &&
      (stored.front() == ' ' || stored.back() == ' ' || stored.front() == '\t' ||
       stored.back() == '\t' ||
       (stored.size() >= 2 && (stored.front() == '"' || stored.front() == '\'') &&
        stored.back() == stored.front())))
    stored = "\"" + stored + "\"";
  // Current() comes first so edits others made since the last read are kept. Every call saves, so
  // many writes mean many saves.
  impl_->Current().SetValue(Str(section).c_str(), Str(ident).c_str(), stored.c_str());
  impl_->Save();
}

void TIniFile::WriteInteger(std::string_view section, std::string_view ident, int32_t value) {
  WriteString(section, ident, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

void TIniFile::CreateSection(std::string_view section) {
  CSimpleIniA& ini = impl_->Current();
  const std::string sec = Str(section);
  if (ini.GetSection(sec.c_str()) != nullptr) return;
  // A null key and value make an empty section.
  ini.SetValue(sec.c_str(), nullptr, nullptr);
  impl_->Save();
}

void TIniFile::DeleteKey(std::string_view section, std::string_view ident) {
  // false keeps the section even when its last key goes; the file is saved only when something was
  // deleted.
  if (impl_->Current().Delete(Str(section).c_str(), Str(ident).c_str(), false)) impl_->Save();
}

void TIniFile::EraseSection(std::string_view section) {
  if (impl_->Current().Delete(Str(section).c_str(), nullptr)) impl_->Save();
}

bool TIniFile::SectionExists(std::string_view section) const {
  return impl_->Current().GetSection(Str(section).c_str()) != nullptr;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view ident) const {
  return impl_->Current().GetValue(Str(section).c_str(), Str(ident).c_str(), nullptr) != nullptr;
}

std::vector<std::string> TIniFile::ReadSections() const {
  CSimpleIniA::TNamesDepend names;
  impl_->Current().GetAllSections(names);
  // The parser's section list is not in file order; sorting by LoadOrder restores it.
  names.sort(CSimpleIniA::Entry::LoadOrder());
  std::vector<std::string> out;
  for (const auto& e : names) out.emplace_back(e.pItem);
  return out;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  CSimpleIniA::TNamesDepend keys;
  impl_->Current().GetAllKeys(Str(section).c_str(), keys);
  keys.sort(CSimpleIniA::Entry::LoadOrder());
  std::vector<std::string> out;
  for (const auto& e : keys) out.emplace_back(e.pItem);
  return out;
}

std::vector<std::string> TIniFile::ReadSectionValues(std::string_view section) const {
  const std::string sec = Str(section);
  CSimpleIniA& ini = impl_->Current();
  std::vector<std::string> out;
  for (const std::string& key : ReadSection(section))
    out.push_back(key + "=" + ini.GetValue(sec.c_str(), key.c_str(), ""));
  return out;
}

std::vector<IniRepeat> TIniFile::Repeats() const {
  return impl_->Repeats();
}

// Returns "" when nothing is at the path or it can be opened for reading; otherwise it returns the
// system's reason.
std::string TIniFile::ReadFailure() const {
  struct stat st;
  int err = 0;
  if (stat(path_.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return "";
    err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    err = EISDIR;
  } else {
    // O_NONBLOCK lets a FIFO be opened for reading without waiting for a writer.
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
      close(fd);
      return "";
    }
    err = errno;
  }
  return "cannot read " + path_ + ": " + std::strerror(err);
}

void TIniFile::UpdateFile() {
  // Reloads and then saves, rewriting the file without its repeats and in the parser's layout.
  impl_->Current();
  impl_->Save();
}

}  // namespace orva::platform
