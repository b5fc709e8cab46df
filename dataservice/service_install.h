// --install and --uninstall: the folders the unit may write, the checks of
// the service user and of its folders, and the unit file itself.
#ifndef ORVA_DATASERVICE_SERVICE_INSTALL_H_
#define ORVA_DATASERVICE_SERVICE_INSTALL_H_

#include <string>
#include <string_view>
#include <vector>

#include "dataservice/service_unit.h"

namespace orva::dataservice {

struct ServiceFolders {
  std::vector<std::string> writable;
  // Whether an alias settings file names a bespoke output folder.
  bool output_named = false;
};
// The folders the service writes, as the settings of the Windows directory
// name them: the log file's folder, the file cache, the folders of the file
// databases of every data name (its ConnectionString and
// ADOConnectionstring, and the EMIS plug-in's InterBaseDatabaseName), the
// plug-in's ErrorDumpFolder, the bespoke output folders of the alias
// settings files in the settings folder, beside exe and in the bridge's
// product_folder, and product_folder itself. Raises EDataServiceError,
// naming the path, when the log file or the file cache is left to a default
// that would lie at the root of the file system (no ProgramFilesDir).
ServiceFolders WritableFolders(const std::string& exe, const std::string& product_folder);
// The file of a database kept in a file (SQLite through ODBC, native SQLite,
// embedded Firebird) that connection_string names; "" for a database on a
// server, a relative path or a text that is no connection string.
std::string DatabaseFileOf(std::string_view connection_string);
// Write and remove the unit; raise EDataServiceError when they cannot.
// Installing refuses (naming the path) a program or settings folder under
// /tmp or /var/tmp, which the unit hides, a settings folder without its
// settings file and settings the service would not start with
// (CheckSettingsFile); it creates the service user when it is missing (as root;
// else it fails naming the user), refuses (naming the folder) a program or
// settings folder the user cannot reach, gives it the settings file and
// writes the default logging settings when there are none. The unit may
// write the folders of WritableFolders and the EMIS plug-in's
// "DataClient.INI" of the settings folder. Writable folders that are missing
// are made, owned by the user; existing ones keep their owners. Returns a
// note for each folder, and each file in one, the user cannot write
// afterwards, for a "DataClient.INI" it cannot read or write, for each
// other settings file of the settings folder it cannot read, for a
// bespoke output folder no settings name, for a missing identifier pass
// phrase and for what the service would ignore in its settings.
std::vector<std::string> InstallService(const std::string& unit_dir, const std::string& exe,
                                        const std::string& windir,
                                        const std::string& user = kServiceUser);
// Removes the unit; false when there was none.
bool UninstallService(const std::string& unit_dir);

}  // namespace orva::dataservice

#endif  // ORVA_DATASERVICE_SERVICE_INSTALL_H_
