// Folders of the platform and file-name helpers. The Windows directory is a
// settings folder ($ORVA_WINDIR, default /etc/orva); paths use "/".
#ifndef ORVA_PLATFORM_OS_FOLDERS_H_
#define ORVA_PLATFORM_OS_FOLDERS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace orva::platform {

// $ORVA_WINDIR, or "/etc/orva" when unset or empty; no trailing "/".
std::string WindowsDirectory();
// $TMPDIR, or "/tmp" when unset or empty; always with a trailing "/".
std::string TempDirectory();
// The product folder of the MUMPS bridge for a given $ProgramFiles:
// program_files (the Windows directory when empty), a "/" appended when
// missing, then "VarnelSoft/Tessavo/". Always ends with "/".
std::string ProductFolderIn(std::string_view program_files);
// The same for this process's $ProgramFiles.
std::string ProductFolder();
// program_files + "/VarnelSoft/Tessavo/" + name: the data service's default
// log and file cache in the product folder. Earlier versions wrote those
// under "Varnelsoft/Tessavo/", one folder on Windows but two here: when
// neither name nor also (the text log beside the dispatcher's log, say) is
// in the product folder but one is in that folder, the path is there.
std::string ProductPathIn(std::string_view program_files, std::string_view name,
                          std::string_view also = {});
// Full path of the running program.
std::string ApplicationExeName();

// True for a plain file name: not empty, no "/", "\", ":" nor "..", no control
// character, and not ".". Names a client supplies are checked with this before
// they become file names.
bool IsBareFileName(std::string_view name);

// The folder of path with its trailing "/" ("" when path holds none).
std::string ExtractFilePath(std::string_view path);
// The folder of path without the trailing "/" ("/" stays "/").
std::string ExtractFileDir(std::string_view path);
// The part after the last "/".
std::string ExtractFileName(std::string_view path);
// The extension with its dot ("" when the file name has none).
std::string ExtractFileExt(std::string_view path);
// path with its extension replaced by ext (which includes the dot), or with
// ext appended when it has none.
std::string ChangeFileExt(std::string_view path, std::string_view ext);
std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);

// True for an existing file that is not a folder.
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Size in bytes of an existing file, -1 otherwise.
int64_t FileSizeOf(const std::string& path);
// Creates path with all missing parents; true when it exists afterwards.
bool ForceDirectories(const std::string& path);
bool DeleteFile(const std::string& path);
// Moves from to to; fails (false) when to already exists.
bool RenameFile(const std::string& from, const std::string& to);

}  // namespace orva::platform

#endif  // ORVA_PLATFORM_OS_FOLDERS_H_
