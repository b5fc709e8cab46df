/*
 * Reads and writes the installer's fixed-width slot arrays: name slot i starts at i * name_width,
 * value slot i at i * value_width, and a name is stored as "%" + name + "%". Every read is bounded
 * by the slot width through strnlen. Lookups and appends stay below both count and capacity, so
 * when count exceeds capacity only the slots up to capacity are ever used.
 */
#include "setup/installer_var_block.h"

#include <algorithm>
#include <cstring>

#include "platform/text/ansi.h"

namespace orva::setup {
namespace {

// A block that lacks either array has no slots at all; FindVarSlot and WriteVar test this before
// touching them.
bool HasSlots(const InstallerVarBlock* block) {
  return block != nullptr && block->names != nullptr && block->values != nullptr;
}

// Slots in use that the block really has: count, never beyond capacity.
uint32_t UsedSlots(const InstallerVarBlock* block) {
  return std::min(block->count, block->capacity);
}

// A slot with no zero byte within its width gives all of its width bytes and never reads into the
// next slot.
std::string SlotText(const char* slot, uint32_t width) {
  return std::string(slot, strnlen(slot, width));
}

std::string Delimited(std::string_view name) {
  std::string key;
  key.reserve(name.size() + 2);
  key += '%';
  key += name;
  key += '%';
  return key;
}

}  // namespace

std::optional<uint32_t> FindVarSlot(const InstallerVarBlock* block, std::string_view name) {
  // The length test comes before the key is built, and a key that with its zero byte is wider than
  // a name slot cannot match. Example: name_width 32 and a 31-byte name give a 33-byte key, 34 >
  // 32, so nullopt.
  if (!HasSlots(block) || name.size() > kMaxVarNameLength) return std::nullopt;
  const std::string key = Delimited(name);
  if (key.size() + 1 > block->name_width) return std::nullopt;
  const uint32_t used = UsedSlots(block);
  for (uint32_t i = 0; i < used; ++i) {
    const char* slot = block->names + static_cast<size_t>(i) * block->name_width;
    // The match is exact and case-sensitive and checks the stored length, so "%TEMP%" matches
    // neither "%temp%" nor a longer name that begins with it; the first such slot is returned.
    if (strnlen(slot, block->name_width) == key.size() &&
        std::memcmp(slot, key.data(), key.size()) == 0)
      return i;
  }
  return std::nullopt;
}

std::string ValueAt(const InstallerVarBlock* block, uint32_t slot) {
  return SlotText(block->values + static_cast<size_t>(slot) * block->value_width,
                  block->value_width);
}

std::string NameAt(const InstallerVarBlock* block, uint32_t slot) {
  std::string name =
      SlotText(block->names + static_cast<size_t>(slot) * block->name_width, block->name_width);
  if (name.size() >= 2 && name.front() == '%' && name.back() == '%')
    name = name.substr(1, name.size() - 2);
  return name;
}

VarWriteResult WriteVar(InstallerVarBlock* block, std::string_view name, std::string_view value) {
  if (!HasSlots(block)) return {VarWrite::kNoBlock};
  // Tested first because room below is value_width - 1, which would wrap around for width 0.
  if (block->value_width == 0) return {VarWrite::kNoValueRoom};
  std::optional<uint32_t> slot = FindVarSlot(block, name);
  VarWrite outcome = VarWrite::kOverwritten;
  if (!slot) {
    const std::string key = Delimited(name);
    if (name.size() > kMaxVarNameLength || key.size() + 1 > block->name_width)
      return {VarWrite::kNameTooLong};
    // Only a new name reaches the capacity test, so a full block still overwrites existing
    // variables, while a count at or above capacity refuses every append.
    if (block->count >= block->capacity) return {VarWrite::kBlockFull};
    slot = block->count;
    char* name_slot = block->names + static_cast<size_t>(*slot) * block->name_width;
    std::memcpy(name_slot, key.data(), key.size());
    name_slot[key.size()] = '\0';
    outcome = VarWrite::kAppended;
  }
  // One byte is kept for the zero byte. Example: value_width 6 and "abcdefgh" copy "abcde" and set
  // cut.
  const size_t room = block->value_width - 1;
  const bool cut = value.size() > room;
  const size_t n = cut ? room : value.size();
  char* value_slot = block->values + static_cast<size_t>(*slot) * block->value_width;
  std::memcpy(value_slot, value.data(), n);
  value_slot[n] = '\0';
  // The count rises only once the name and the value are both in place.
  if (outcome == VarWrite::kAppended) ++block->count;
  return {outcome, cut};
}

bool IsPasswordName(std::string_view name) {
  // Upper-casing first makes the match ignore case, so "SA_Password" counts too.
  return platform::AsciiUpper(name).find("PASSWORD") != std::string::npos;
}

}  // namespace orva::setup
