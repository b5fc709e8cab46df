// Slot access on the installer's variable block, without logging: lookup by
// name, overwrite, append. The traced reads and writes that the exports use
// are GetInstallerVar and SetInstallerVar (uBriskCSLogging.h).
#ifndef ORVA_SETUP_INSTALLER_VAR_BLOCK_H_
#define ORVA_SETUP_INSTALLER_VAR_BLOCK_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "setup/VrBriskZeosLib.h"

namespace orva::setup {

// The longest name a lookup forms: "%" + name + "%" and a zero byte fit in
// 256 bytes.
inline constexpr size_t kMaxVarNameLength = 253;

// The slot of "%" + name + "%" among slots 0 to count-1 (the first match), or
// nullopt. Slots are read only within their width; a null block, or a name
// too long for a slot, has no slot.
std::optional<uint32_t> FindVarSlot(const InstallerVarBlock* block, std::string_view name);

// The text of value slot `slot` up to its zero byte (or its width).
// Precondition: slot < count.
std::string ValueAt(const InstallerVarBlock* block, uint32_t slot);
// The name in name slot `slot` without its percent signs (as stored when they
// are missing). Precondition: slot < count.
std::string NameAt(const InstallerVarBlock* block, uint32_t slot);

enum class VarWrite {
  kOverwritten,
  kAppended,
  kNoBlock,      // null block or slot addresses
  kNameTooLong,  // "%name%" and its zero byte do not fit a name slot
  kBlockFull,    // an append with count at capacity
  kNoValueRoom,  // value slots too narrow for even the zero byte
};

struct VarWriteResult {
  VarWrite outcome;
  bool cut = false;  // the value was cut to the slot width - 1 bytes
};

// Overwrites the variable's value, or appends it at slot count and raises the
// count. Never writes outside a slot.
VarWriteResult WriteVar(InstallerVarBlock* block, std::string_view name, std::string_view value);

// True for a name whose value must never be shown: one that holds "PASSWORD"
// in any case (ADO_PASSWORD among them).
bool IsPasswordName(std::string_view name);

}  // namespace orva::setup

#endif  // ORVA_SETUP_INSTALLER_VAR_BLOCK_H_
