// Registry stand-in: each hive is a profile file under
// "<Windows directory>/registry/" (HKEY_LOCAL_MACHINE.ini and so on), each key
// a section named by its path ("SOFTWARE\Vendor\Product"), each value a key of
// that section; the default value of a key is stored under "@".
#ifndef ORVA_PLATFORM_OS_REGISTRY_H_
#define ORVA_PLATFORM_OS_REGISTRY_H_

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vocabulary/exception.h"

namespace orva::platform {

enum class RegistryHive { kClassesRoot, kCurrentUser, kLocalMachine, kUsers };

inline constexpr RegistryHive HKEY_CLASSES_ROOT = RegistryHive::kClassesRoot;
inline constexpr RegistryHive HKEY_CURRENT_USER = RegistryHive::kCurrentUser;
inline constexpr RegistryHive HKEY_LOCAL_MACHINE = RegistryHive::kLocalMachine;
inline constexpr RegistryHive HKEY_USERS = RegistryHive::kUsers;

// Raised by writes that fail or that a read-only key refuses
// ("Failed to set data for 'Name'", then why the hive's file could not be
// written, naming it).
class ERegistryException : public platform::Exception {
 public:
  using Exception::Exception;
};

// A registry session on one hive with one open key. Key paths use "\";
// a path that starts with "\" is absolute, any other is relative to the open
// key. Names compare without regard to case. Not thread-safe: one object per
// thread.
class TRegistry {
 public:
  explicit TRegistry(RegistryHive root = HKEY_CURRENT_USER);
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  // The hive's file: "<Windows directory>/registry/HKEY_LOCAL_MACHINE.ini".
  static std::string HiveFileName(RegistryHive hive);

  RegistryHive RootKey() const { return root_; }
  // Changes the hive and closes the open key.
  void SetRootKey(RegistryHive root);

  // Opens key, creating it and its parents when missing and can_create is
  // set; false when it does not exist (or cannot be created).
  bool OpenKey(std::string_view key, bool can_create);
  // Opens an existing key for reading only; false when it does not exist.
  bool OpenKeyReadOnly(std::string_view key);
  // Back to the hive's root, read-write.
  void CloseKey();
  // Path of the open key without leading "\" ("" at the root).
  const std::string& CurrentPath() const { return path_; }

  bool KeyExists(std::string_view key) const;
  // Removes key with all its subkeys; true when it existed.
  bool DeleteKey(std::string_view key);
  // Names of the open key's direct subkeys, in file order.
  std::vector<std::string> GetKeyNames() const;

  // Values of the open key. The name "" is the key's default value.
  bool ValueExists(std::string_view name) const;
  // "" when the value is missing.
  std::string ReadString(std::string_view name) const;
  void WriteString(std::string_view name, std::string_view value);
  bool DeleteValue(std::string_view name);
  std::vector<std::string> GetValueNames() const;

 private:
  std::string Resolve(std::string_view key) const;
  void CheckWritable(std::string_view name) const;

  RegistryHive root_;
  std::string path_;
  bool read_only_ = false;
};

}  // namespace orva::platform

#endif  // ORVA_PLATFORM_OS_REGISTRY_H_
