// The bridge's folders and its dated error log.
#ifndef ORVA_MUMPSBRIDGE_ERROR_LOG_H_
#define ORVA_MUMPSBRIDGE_ERROR_LOG_H_

#include <cstdio>
#include <functional>
#include <string>

#include "platform/os/private_file.h"
#include "platform/vocabulary/datetime.h"

namespace orva::mumpsbridge {

// $ProgramFiles (the settings folder when unset or empty), a "/" appended
// when missing, then "VarnelSoft/Tessavo/".
std::string ProductFolder();
// "//" + $COMPUTERNAME, a "/" appended when missing, then "Tessavo/".
std::string ClientPath();

// The error log of the day of `date` in folder: "bespokeerror<date>.log",
// the date in the short date format with the characters that cannot stand
// in a file name left out ("15/12/2026" gives "15122026").
std::string ErrorLogFileName(const std::string& folder, TDateTime date,
                             const FormatSettings& fs = DefaultFormatSettings());

// One line of the error log: "<date>. <description>. Error Code<number>.
// Description : <text>" and CR LF, the date in the short date format.
std::string ErrorLogLine(TDateTime date, const std::string& description, const std::string& number,
                         const std::string& text,
                         const FormatSettings& fs = DefaultFormatSettings());

// Opens the error log for appending: created readable by its owner only,
// never through a link at the path. Null with errno set when it cannot.
FILE* OpenBridgeLog(const std::string& path);

// Writes a file the bridge makes afresh (the extract and workload files):
// readable by its owner only, written beside path and renamed into place,
// never through a link at the path. write is given the file to write to;
// what it wrote takes the name also when it raises. A file that cannot be
// made or written raises ERuntimeError (file access) naming path.
void WriteBridgeFile(const std::string& path,
                     const std::function<void(platform::FileReplacement&)>& write);

// Appends the line for now to today's error log in the product folder.
// Raises EErrorLogFailure when the file cannot be opened or written.
void AppendErrorLog(const std::string& description, const std::string& number,
                    const std::string& text);

}  // namespace orva::mumpsbridge

#endif  // ORVA_MUMPSBRIDGE_ERROR_LOG_H_
