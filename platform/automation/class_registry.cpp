/*
 * Writes, removes and reads automation class entries in the registry under HKEY_CLASSES_ROOT as
 * two linked trees. The ProgID key has a CLSID subkey that names the class id. The class id key
 * under \CLSID has a ProgID subkey that points back and a server subkey that names the program or
 * library. RegisterClass writes both trees through WriteKey and UnregisterClass deletes both
 * roots. LookupClass follows ProgID to class id to server and raises EOleException when a link is
 * missing.
 */
#include "platform/automation/class_registry.h"

#include <dlfcn.h>

#include "platform/automation/dispatch.h"
#include "platform/os/registry.h"

namespace orva::automation {
namespace {

constexpr const char* kLocalServerKey = "LocalServer32";
constexpr const char* kInprocServerKey = "InprocServer32";

// Class id abc gives the key \CLSID\abc; all three functions build the path here, so they agree on
// it.
std::string ClassKey(std::string_view class_id) {
  return "\\CLSID\\" + std::string(class_id);
}

void WriteKey(platform::TRegistry& reg, const std::string& key,
              std::initializer_list<std::pair<const char*, std::string>> values) {
  // The second argument asks OpenKey to create the key; on failure the message names the hive file
  // of the root key.
  if (!reg.OpenKey(key, true))
    throw platform::ERegistryException("Cannot create registry key " + key + " in " +
                                       platform::TRegistry::HiveFileName(reg.RootKey()));
  // The name "" holds the key's main value, which LookupClass reads back with ReadString("").
  for (const auto& [name, value] : values) reg.WriteString(name, value);
}

}  // namespace

void RegisterClass(const ClassRegistration& r) {
  platform::TRegistry reg(platform::HKEY_CLASSES_ROOT);
  WriteKey(reg, "\\" + r.prog_id, {{"", r.description}});
  WriteKey(reg, "\\" + r.prog_id + "\\CLSID", {{"", r.class_id}});
  const std::string cls = ClassKey(r.class_id);
  WriteKey(reg, cls, {{"", r.description}});
  WriteKey(reg, cls + "\\ProgID", {{"", r.prog_id}});
  // A class has one kind of server: the other key of an earlier
  // registration goes.
  if (!r.inproc_server.empty()) {
    reg.DeleteKey(cls + "\\" + kLocalServerKey);
    WriteKey(reg, cls + "\\" + kInprocServerKey,
             {{"", r.inproc_server}, {"ThreadingModel", r.threading_model}});
  } else {
    reg.DeleteKey(cls + "\\" + kInprocServerKey);
    WriteKey(reg, cls + "\\" + kLocalServerKey,
             {{"", r.local_server},
              {"ThreadingModel", r.threading_model},
              {"Instancing", r.instancing}});
  }
}

void UnregisterClass(std::string_view prog_id, std::string_view class_id) {
  platform::TRegistry reg(platform::HKEY_CLASSES_ROOT);
  reg.DeleteKey("\\" + std::string(prog_id));
  reg.DeleteKey(ClassKey(class_id));
}

ClassRegistration LookupClass(std::string_view prog_id) {
  ClassRegistration r;
  r.prog_id = prog_id;
  platform::TRegistry reg(platform::HKEY_CLASSES_ROOT);
  // An empty ProgID is refused with the same text as an unknown one.
  if (prog_id.empty() || !reg.OpenKeyReadOnly("\\" + std::string(prog_id) + "\\CLSID"))
    throw EOleException("Invalid class string");
  r.class_id = reg.ReadString("");
  if (r.class_id.empty()) throw EOleException("Invalid class string");
  const std::string cls = ClassKey(r.class_id);
  // A missing class key only leaves the description empty.
  if (reg.OpenKeyReadOnly(cls)) r.description = reg.ReadString("");
  // The in-process key is checked first, so a class holding both kinds reads as a library class.
  if (reg.OpenKeyReadOnly(cls + "\\" + kInprocServerKey)) {
    r.inproc_server = reg.ReadString("");
    r.threading_model = reg.ReadString("ThreadingModel");
  } else if (reg.OpenKeyReadOnly(cls + "\\" + kLocalServerKey)) {
    r.local_server = reg.ReadString("");
    r.threading_model = reg.ReadString("ThreadingModel");
    r.instancing = reg.ReadString("Instancing");
  }
  // Reached when the class key has neither server subkey, or the one found has an empty main
  // value.
  if (r.inproc_server.empty() && r.local_server.empty())
    throw EOleException("Class not registered");
  return r;
}

}  // namespace orva::automation
