/*
 * TRegistry keeps each hive as a profile file: a key is a section named by its backslash path, and
 * a value is an entry of that section. Every call opens the hive file anew through TIniFile, so it
 * sees what other objects wrote. A key exists when any section lies at or below its path, so a
 * section for a deep key makes all its parents exist. path_ and read_only_ are set by OpenKey and
 * OpenKeyReadOnly and cleared by CloseKey, and every value call works on path_.
 */
#include "platform/os/registry.h"

#include "platform/os/folders.h"
#include "platform/os/profile.h"
#include "platform/text/ansi.h"

namespace orva::platform {
namespace {

// An empty value name is stored under this entry name, and GetValueNames turns it back into "".
constexpr char kDefaultValueName[] = "@";

std::string ValueKey(std::string_view name) {
  return name.empty() ? std::string(kDefaultValueName) : std::string(name);
}

// key joined to base, with empty components ("\\", leading, trailing) dropped.
std::string JoinKeyPath(std::string_view base, std::string_view key) {
  std::string out(base);
  size_t i = 0;
  // The bound "<=" lets the last component, which ends at key.size(), be appended. For example,
  // "\\{1234}\\" on base "CLSID" gives "CLSID\\{1234}".
  while (i <= key.size()) {
    size_t j = key.find('\\', i);
    if (j == std::string_view::npos) j = key.size();
    if (j > i) {
      if (!out.empty()) out += '\\';
      out.append(key.substr(i, j - i));
    }
    i = j + 1;
  }
  return out;
}

// True when section is path itself or lies below it.
bool IsAtOrBelow(std::string_view section, std::string_view path) {
  // The empty path is the hive's root, and every section lies below it.
  if (path.empty()) return true;
  if (section.size() < path.size() || !SameText(section.substr(0, path.size()), path)) return false;
  // The boundary check keeps a name prefix from counting: "CLS" against section "CLSID" fails
  // here.
  return section.size() == path.size() || section[path.size()] == '\\';
}

}  // namespace

TRegistry::TRegistry(RegistryHive root) : root_(root) {}

std::string TRegistry::HiveFileName(RegistryHive hive) {
  const char* name = "HKEY_CURRENT_USER";
  switch (hive) {
    case RegistryHive::kClassesRoot:
      name = "HKEY_CLASSES_ROOT";
      break;
    case RegistryHive::kCurrentUser:
      name = "HKEY_CURRENT_USER";
      break;
    case RegistryHive::kLocalMachine:
      name = "HKEY_LOCAL_MACHINE";
      break;
    case RegistryHive::kUsers:
      name = "HKEY_USERS";
      break;
  }
  return WindowsDirectory() + "/registry/" + name + ".ini";
}

void TRegistry::SetRootKey(RegistryHive root) {
  root_ = root;
  // The open key's path belongs to the old hive, so it is dropped.
  CloseKey();
}

std::string TRegistry::Resolve(std::string_view key) const {
  // JoinKeyPath drops the empty first component, so "\\A\\B" resolves to "A\\B".
  if (!key.empty() && key.front() == '\\') return JoinKeyPath("", key);
  return JoinKeyPath(path_, key);
}

bool TRegistry::KeyExists(std::string_view key) const {
  const std::string path = Resolve(key);
  // The root exists even when the hive file does not.
  if (path.empty()) return true;
  for (const std::string& s : TIniFile(HiveFileName(root_)).ReadSections()) {
    if (IsAtOrBelow(s, path)) return true;
  }
  return false;
}

bool TRegistry::OpenKey(std::string_view key, bool can_create) {
  const std::string path = Resolve(key);
  // The "\\" prefix makes KeyExists take the resolved path as absolute instead of joining it to
  // path_ a second time.
  if (!KeyExists("\\" + path)) {
    if (!can_create) return false;
    try {
      const std::string file = HiveFileName(root_);
      // TIniFile does not create the folder, so it is made first.
      ForceDirectories(ExtractFileDir(file));
      TIniFile hive(file);
      // Parents too, so that listing a parent's subkeys shows the new key.
      std::string partial;
      size_t i = 0;
      while (i != std::string::npos) {
        // Trace for "Software\\Orva\\Data": "Software", then "Software\\Orva", then the whole
        // path, when find returns npos and the loop ends.
        i = path.find('\\', i + 1);
        partial = path.substr(0, i);
        hive.CreateSection(partial);
      }
    } catch (const EIniFileException&) {
      // A hive that cannot be written makes the open fail instead of raising.
      return false;
    }
  }
  path_ = path;
  read_only_ = false;
  return true;
}

bool TRegistry::OpenKeyReadOnly(std::string_view key) {
  const std::string path = Resolve(key);
  if (!KeyExists("\\" + path)) return false;
  path_ = path;
  read_only_ = true;
  return true;
}

void TRegistry::CloseKey() {
  path_.clear();
  read_only_ = false;
}

bool TRegistry::DeleteKey(std::string_view key) {
  const std::string path = Resolve(key);
  // The root itself cannot be deleted.
  if (path.empty()) return false;
  TIniFile hive(HiveFileName(root_));
  bool found = false;
  // ReadSections returns a copy, so erasing inside the loop is sound. Matching ignores case, so
  // "clsid\\{a}\\X" goes with "CLSID\\{A}".
  for (const std::string& s : hive.ReadSections()) {
    if (!IsAtOrBelow(s, path)) continue;
    hive.EraseSection(s);
    found = true;
  }
  return found;
}

std::vector<std::string> TRegistry::GetKeyNames() const {
  std::vector<std::string> out;
  for (const std::string& s : TIniFile(HiveFileName(root_)).ReadSections()) {
    // Equal sizes here mean the section is the open key itself, which is no subkey.
    if (!IsAtOrBelow(s, path_) || s.size() == path_.size()) continue;
    const size_t start = path_.empty() ? 0 : path_.size() + 1;
    const size_t end = s.find('\\', start);
    // With path_ "CLSID" and section "CLSID\\{A}\\ProgID", start is 6 and the child is "{A}".
    std::string child = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (child.empty()) continue;
    bool seen = false;
    // The first spelling in file order wins over a later one that differs only in case.
    for (const std::string& c : out) seen = seen || SameText(c, child);
    if (!seen) out.push_back(std::move(child));
  }
  return out;
}

bool TRegistry::ValueExists(std::string_view name) const {
  return TIniFile(HiveFileName(root_)).ValueExists(path_, ValueKey(name));
}

std::string TRegistry::ReadString(std::string_view name) const {
  // A missing value and an empty value both read as "", so callers who need the difference use
  // ValueExists.
  return TIniFile(HiveFileName(root_)).ReadString(path_, ValueKey(name), "");
}

void TRegistry::CheckWritable(std::string_view name) const {
  if (read_only_) throw ERegistryException("Failed to set data for '" + std::string(name) + "'");
}

void TRegistry::WriteString(std::string_view name, std::string_view value) {
  CheckWritable(name);
  try {
    const std::string file = HiveFileName(root_);
    // If the folder cannot be made, the write below fails and raises instead.
    ForceDirectories(ExtractFileDir(file));
    TIniFile(file).WriteString(path_, ValueKey(name), value);
  } catch (const EIniFileException& e) {
    throw ERegistryException("Failed to set data for '" + std::string(name) + "': " + e.what());
  }
}

bool TRegistry::DeleteValue(std::string_view name) {
  CheckWritable(name);
  TIniFile hive(HiveFileName(root_));
  // This check gives the return value, since deleting a missing entry reports nothing.
  if (!hive.ValueExists(path_, ValueKey(name))) return false;
  hive.DeleteKey(path_, ValueKey(name));
  return true;
}

std::vector<std::string> TRegistry::GetValueNames() const {
  std::vector<std::string> out = TIniFile(HiveFileName(root_)).ReadSection(path_);
  for (std::string& n : out) {
    if (n == kDefaultValueName) n.clear();
  }
  return out;
}

}  // namespace orva::platform
