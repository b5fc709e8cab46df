/*
 * Opens bespoke extraction requests and keeps each accepted one in a locked request list under a
 * number of the list's own. NewRequest builds a TBespokeIF, creates the plug-in object, connects
 * it to the named class, and logs it in with the output folder that GetOutputDir reads from the
 * alias settings file. It then hands the plug-in the request, and only an accepted request is
 * added to the list. Status and cancel reach an entry through the list by that number.
 */
#include "dataservice/requests/uSafeBespokeIFList.h"

#include <sys/stat.h>

#include <exception>

#include "common/uVrLogging.h"
#include "platform/automation/create_object.h"
#include "platform/os/folders.h"
#include "platform/os/profile.h"
#include "platform/text/ansi.h"

namespace orva::dataservice::requests {

// FExternalID starts at 0, so an entry dropped after a failed connect or login still gets
// DisconnectIF; only a negative number from ExternalDataInit skips it.
TBespokeIF::~TBespokeIF() {
  if (FExternalID >= 0 && FPlugin) CallOnRelease(*FPlugin, "DisconnectIF");
  common::VarnelLog().Info("Freeing bespoke interface for externalID", FExternalID);
  FPlugin.reset();
}

std::string TBespokeIF::GetOutputDir() {
  // The first answer is kept in OutputDir, so later calls open no file.
  if (!OutputDir.empty()) return OutputDir;
  // The alias becomes a file name: a path in it would reach other folders.
  if (!Alias.empty() && !platform::IsBareFileName(Alias))
    throw ERequestListError("Invalid alias " + Alias + ": not a bare file name");
  // The settings folder's file wins over the one beside the program, so an
  // installed service needs nothing written into its binaries' folder.
  const std::string name = Alias + ".INI";
  // Example: Alias "SALES" gives SALES.INI, looked for first in the Windows folder, then in
  // program_folder_ joined by one delimiter.
  std::string path = platform::IncludeTrailingPathDelimiter(platform::WindowsDirectory()) + name;
  struct stat st;
  // Any stat failure, not only a missing file, falls back to the program folder's file.
  if (stat(path.c_str(), &st) != 0)
    path = platform::IncludeTrailingPathDelimiter(program_folder_) + name;
  platform::TIniFile ini(path);
  // Read as empty, the file would send the extract's reader to the default
  // folder while the extract is written where the file says.
  const std::string failure = ini.ReadFailure();
  if (!failure.empty()) throw ERequestListError(failure);
  // The program folder is also the answer when the key is missing.
  OutputDir = ini.ReadString("Paths", "DefaultOutputPath", program_folder_);
  // An empty value names no folder: the default stands, as on the bridge's side.
  if (OutputDir.empty()) OutputDir = program_folder_;
  return OutputDir;
}

// The default program folder is the directory of the running executable.
TBespokeIFList::TBespokeIFList(platform::Env& env)
    : TBespokeIFList(platform::ExtractFileDir(platform::ApplicationExeName()), env) {}

// The trailing delimiter is stripped so GetOutputDir can add exactly one.
TBespokeIFList::TBespokeIFList(std::string program_folder, platform::Env& env)
    : program_folder_(platform::ExcludeTrailingPathDelimiter(program_folder)), list_(env) {}

int32_t TBespokeIFList::NewRequest(const std::string& class_name, const std::string& alias,
                                   const std::string& data_name,
                                   const std::string& connection_string,
                                   const std::u16string& request) {
  common::VarnelLog().Info("New bespoke data request", platform::WideToAnsi(request));
  // The hold keeps the list's lock for the whole call, plug-in calls included.
  RequestList<TBespokeIF>::Hold hold(list_, "The new bespoke data request");
  // The entry is built outside the list and added only once the plug-in accepts; any return or
  // throw before that destroys it here, running its destructor.
  auto entry = std::make_unique<TBespokeIF>(program_folder_);
  try {
    entry->FPlugin = automation::CreateOleObject(kBespokePluginProgID);
    if (!entry->FPlugin)
      throw ERequestListError(std::string("Unable to create COM class ") + kBespokePluginProgID);
    entry->Request = platform::WideToAnsi(request);
    entry->DataName = data_name;
    entry->Alias = alias;
    Variant v_class(platform::AnsiToWide(class_name));
    if (!entry->FPlugin->Call("ConnectIF", {automation::Arg::Ref(v_class)}).AsBoolean())
      throw ERequestListError("Unable to connect to wrapped bespoke COM class " + class_name);
    // The folder is read after ConnectIF and before Login, which takes it by value as its fourth
    // argument; a bad alias or unreadable settings file raises here and is rewrapped below.
    const std::string output_dir = entry->GetOutputDir();
    Variant v_alias(platform::AnsiToWide(alias)),
        v_connection(platform::AnsiToWide(connection_string)),
        v_data_name(platform::AnsiToWide(data_name));
    if (!entry->FPlugin
             ->Call("Login", {automation::Arg::Ref(v_alias), automation::Arg::Ref(v_connection),
                              automation::Arg::Ref(v_data_name), platform::AnsiToWide(output_dir)})
             .AsBoolean())
      throw ERequestListError("Bespoke IF Login failed for Dataname " + data_name);
    Variant v_request(request);
    entry->FExternalID =
        entry->FPlugin->Call("ExternalDataInit", {automation::Arg::Ref(v_request)}).AsInteger();
    // Only a negative number is a refusal here; 0 is accepted, unlike in the host list.
    if (entry->FExternalID < 0) return -1;  // entry released on the way out
    // The list takes ownership and answers its own number, which is what the client polls and
    // cancels by.
    const int32_t id = list_.Add(std::move(entry));
    common::VarnelLog().Info("Bespoke data request external counter", id);
    return id;
  } catch (const std::exception& e) {
    // The plug-in is released before the rewrapped error leaves, while the hold still keeps the
    // lock.
    entry.reset();
    // Errors caught here reach the caller with the class name in front of their own text.
    throw ERequestListError("Error connecting to Bespoke Host IF (" + class_name + ")\r\n" +
                            e.what());
  }
}

int32_t TBespokeIFList::RequestStatus(int32_t id, std::u16string& error_msg) {
  // An unknown number raises with the given text followed by the number.
  return list_.Status(id, error_msg, "Cannot find Bespoke Data interface for ID: ",
                      "Bespoke data request " + std::to_string(id));
}

void TBespokeIFList::CancelRequest(int32_t id, std::u16string& error_msg) {
  list_.Cancel(id, error_msg, "Bespoke data request " + std::to_string(id));
}

}  // namespace orva::dataservice::requests
