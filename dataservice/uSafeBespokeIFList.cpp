/*
 * Keeps the service's bespoke data requests: each is a plug-in automation object made from
 * kBespokePluginProgID and held in list_ under the id list_.Add returns. NewRequest creates the
 * object, connects it to the named class, resolves the alias's output folder, logs in and starts
 * the extract. Only an entry whose external id is not negative is added. Status and cancel reach
 * the entry through list_ by id. Destroying an entry disconnects the plug-in when it holds one and
 * has a non-negative external id, then releases the object.
 */
#include "dataservice/uSafeBespokeIFList.h"

#include <exception>
#include <stdexcept>

#include "common/uVrLogging.h"
#include "platform/ansi.h"
#include "platform/automation/create_object.h"
#include "platform/folders.h"
#include "platform/profile.h"

namespace orva {

// Errors from DisconnectIF are swallowed so the destructor cannot throw, and the reset below still
// releases the object after a failed disconnect.
TBespokeIF::~TBespokeIF() {
  if (FExternalID >= 0 && FPlugin) {
    try {
      FPlugin->Call("DisconnectIF");
    } catch (const std::exception&) {
    }
  }
  VarnelLog().Log("Freeing bespoke interface for externalID", 1, 4, FExternalID);
  FPlugin.reset();
}

// The folder is read once and cached in OutputDir, so later calls skip the settings file. It comes
// from DefaultOutputPath in [Paths] of <program folder>/<Alias>.INI; for example, alias Extracts
// reads program/Extracts.INI.
std::string TBespokeIF::GetOutputDir() {
  if (!OutputDir.empty()) return OutputDir;
  // The alias becomes a file name: a path in it would reach other folders.
  if (!Alias.empty() && !IsBareFileName(Alias))
    throw std::runtime_error("Invalid alias " + Alias + ": not a bare file name");
  TIniFile ini(IncludeTrailingPathDelimiter(program_folder_) + Alias + ".INI");
  OutputDir = ini.ReadString("Paths", "DefaultOutputPath", program_folder_);
  // An empty value names no folder: the default stands, as on the bridge's side.
  if (OutputDir.empty()) OutputDir = program_folder_;
  return OutputDir;
}

// Defaults to the folder of the running executable.
TBespokeIFList::TBespokeIFList() : TBespokeIFList(ExtractFileDir(ApplicationExeName())) {}

// The trailing delimiter is stripped so GetOutputDir adds exactly one before the alias.
TBespokeIFList::TBespokeIFList(std::string program_folder)
    : program_folder_(ExcludeTrailingPathDelimiter(program_folder)) {}

int32_t TBespokeIFList::NewRequest(const std::string& class_name, const std::string& alias,
                                   const std::string& data_name,
                                   const std::string& connection_string,
                                   const std::u16string& request) {
  VarnelLog().Log("New bespoke data request", 1, 4, WideToAnsi(request));
  // The list's lock is held until return, so requests are created one at a time, plug-in calls
  // included.
  std::lock_guard<std::mutex> guard(list_.lock());
  auto entry = std::make_unique<TBespokeIF>(program_folder_);
  try {
    entry->FPlugin = CreateOleObject(kBespokePluginProgID);
    if (!entry->FPlugin)
      throw std::runtime_error(std::string("Unable to create COM class ") + kBespokePluginProgID);
    entry->Request = WideToAnsi(request);
    entry->DataName = data_name;
    entry->Alias = alias;
    Variant v_class(AnsiToWide(class_name));
    if (!entry->FPlugin->Call("ConnectIF", {Arg::Ref(v_class)}).AsBoolean())
      throw std::runtime_error("Unable to connect to wrapped bespoke COM class " + class_name);
    // Resolved before Login, so an alias that is not a bare file name fails the request before the
    // class is logged in.
    const std::string output_dir = entry->GetOutputDir();
    Variant v_alias(AnsiToWide(alias)), v_connection(AnsiToWide(connection_string)),
        v_data_name(AnsiToWide(data_name));
    if (!entry->FPlugin
             ->Call("Login", {Arg::Ref(v_alias), Arg::Ref(v_connection), Arg::Ref(v_data_name),
                              AnsiToWide(output_dir)})
             .AsBoolean())
      throw std::runtime_error("Bespoke IF Login failed for Dataname " + data_name);
    Variant v_request(request);
    entry->FExternalID =
        entry->FPlugin->Call("ExternalDataInit", {Arg::Ref(v_request)}).AsInteger();
    // A negative external id returns -1 without an exception. The entry is destroyed here, and its
    // destructor skips DisconnectIF because the id is negative.
    if (entry->FExternalID < 0) return -1;  // entry released on the way out
    // From here the list owns the entry. The id given to the client is the one list_.Add returns,
    // not the plug-in's external id.
    const int32_t id = list_.Add(std::move(entry));
    VarnelLog().Log("Bespoke data request external counter", 1, 4, id);
    return id;
  } catch (const std::exception& e) {
    // The entry is released before the new error is built, so its plug-in is freed before the
    // exception leaves.
    entry.reset();
    // The caught text follows the class name on a new line.
    throw std::runtime_error("Error connecting to Bespoke Host IF (" + class_name + ")\r\n" +
                             e.what());
  }
}

int32_t TBespokeIFList::RequestStatus(int32_t id, std::u16string& error_msg) {
  return list_.Status(id, error_msg, "Cannot find Bespoke Data interface for ID: ");
}

void TBespokeIFList::CancelRequest(int32_t id, std::u16string& error_msg) {
  list_.Cancel(id, error_msg);
}

}  // namespace orva
