/* The set-up library's interface for installers: the variable block every
 * export takes, and the exports.
 *
 * The block belongs to the installer; the library reads and writes its slots
 * but never allocates, grows or frees it. Layout on a 64-bit build (all fields
 * native-endian, offsets in bytes):
 *
 *   0  12  three 32-bit words the library does not read
 *  12   4  name slot width in bytes
 *  16   4  value slot width in bytes
 *  20   4  number of variables in use (count)
 *  24   8  address of the name slots: one slot per variable, each
 *          name-slot-width bytes, one after another
 *  32   8  address of the value slots, laid out the same way with the value
 *          slot width
 *  40   4  capacity: the number of slots at both addresses
 *  44   4  padding (48 bytes in all)
 *
 * Name slot i and value slot i form variable i. A name slot holds the name
 * between two percent signs and a zero byte ("%TEMP%\0"); a value slot holds
 * the value and a zero byte. Names are compared byte for byte, with case.
 *
 * The library's rules on writing: a value longer than its slot is cut to
 * width - 1 bytes; a new variable goes into slot "count" only while count is
 * below capacity (a full block refuses the append); a name that does not fit
 * its slot is refused. Every refusal and cut is written to the installer log.
 *
 * Every export takes the block's address and returns a signed 32-bit result
 * (C calling convention). No export lets an error escape: outcomes travel in
 * variables, and the result only says whether the main step could be tried.
 * A null block gives the result 0. */
#ifndef ORVA_SETUP_VRBRISKZEOSLIB_H_
#define ORVA_SETUP_VRBRISKZEOSLIB_H_

#include <stdint.h>

#ifdef __cplusplus
namespace orva::setup {
extern "C" {
#endif

typedef struct InstallerVarBlock {
  uint32_t reserved[3];
  uint32_t name_width;
  uint32_t value_width;
  uint32_t count;
  char* names;
  char* values;
  uint32_t capacity;
} InstallerVarBlock;

/* Installer log: logs what the installer asks for (CSMESSAGE, CSENTERMETHOD,
 * CSEXITMETHOD, CSSEPARATOR, CSTEXTFILE; CSLOGFILE moves the log file), then
 * empties those variables. Always returns 0. */
int32_t CSLogging(InstallerVarBlock* block);

/* Database exports: -1 when the database connection succeeded, else 0
 * (CreateDatabase: -1 when its CREATE DATABASE statement ran). */
int32_t DoSQL(InstallerVarBlock* block);
int32_t CreateDatabase(InstallerVarBlock* block);
int32_t DropDatabase(InstallerVarBlock* block);
int32_t DBExists(InstallerVarBlock* block);
int32_t GetDBVersion(InstallerVarBlock* block);
int32_t SetDBVersion(InstallerVarBlock* block);
int32_t GetSQLValue(InstallerVarBlock* block);
int32_t SQLExec(InstallerVarBlock* block);
int32_t SQLExecOnMaster(InstallerVarBlock* block);
int32_t MakeINIFileFromSQL(InstallerVarBlock* block);

/* Service check and web-extension switch: -1 unless an error occurred (a
 * refused or unknown outcome still gives -1). */
int32_t VrCheckForService(InstallerVarBlock* block);
int32_t ISAPILoad(InstallerVarBlock* block);
int32_t ISAPIUnload(InstallerVarBlock* block);

#ifdef __cplusplus
} /* extern "C" */
} /* namespace orva::setup */
#endif

#endif /* ORVA_SETUP_VRBRISKZEOSLIB_H_ */
