// Tests: the symbols a shared library defines in its dynamic symbol table,
// i.e. what a loader can find in it. Reads the 64-bit ELF file directly.
#ifndef ORVA_PLATFORM_OS_DYNAMIC_SYMBOLS_FOR_TESTS_H_
#define ORVA_PLATFORM_OS_DYNAMIC_SYMBOLS_FOR_TESTS_H_

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace orva::platform::testing {

// Sorted names of the defined global and weak symbols.
inline std::vector<std::string> DefinedDynamicSymbols(const std::string& path) {
  // Reads the whole file into memory. A path that cannot be opened gives an empty string, which
  // the first bounds check then rejects as incomplete.
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Every read goes through at, which throws rather than return a pointer when [offset, offset +
  // size) reaches past the end. The check subtracts from the file size so that offset + size
  // cannot wrap.
  auto at = [&](size_t offset, size_t size) {
    if (offset > file.size() || size > file.size() - offset) {
      throw std::runtime_error(path + ": not a complete ELF file");
    }
    return file.data() + offset;
  };
  Elf64_Ehdr header;
  std::memcpy(&header, at(0, sizeof header), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
    throw std::runtime_error(path + ": not a 64-bit ELF file");
  }
  auto section = [&](size_t i) {
    Elf64_Shdr s;
    std::memcpy(&s, at(header.e_shoff + i * sizeof s, sizeof s), sizeof s);
    return s;
  };
  std::vector<std::string> names;
  for (size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr symbols = section(i);
    if (symbols.sh_type != SHT_DYNSYM) continue;
    const Elf64_Shdr strings = section(symbols.sh_link);
    const char* text = at(strings.sh_offset, strings.sh_size);
    // Entry 0 of a symbol table is the reserved null symbol, so the loop starts at 1. The entry
    // count is the section size over the 24-byte entry size: 0x180 bytes give 16 entries, of which
    // 15 are read.
    for (size_t k = 1; k < symbols.sh_size / sizeof(Elf64_Sym); ++k) {
      Elf64_Sym sym;
      std::memcpy(&sym, at(symbols.sh_offset + k * sizeof sym, sizeof sym), sizeof sym);
      const int bind = ELF64_ST_BIND(sym.st_info);
      // Skips imports (undefined symbols), locals, and names whose offset lies outside the string
      // section, so only defined global and weak names remain.
      if (sym.st_shndx == SHN_UNDEF || bind == STB_LOCAL || sym.st_name >= strings.sh_size)
        continue;
      names.emplace_back(text + sym.st_name);
    }
  }
  // Sorting lets tests compare against a fixed list whatever order the table has.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace orva::platform::testing

#endif  // ORVA_PLATFORM_OS_DYNAMIC_SYMBOLS_FOR_TESTS_H_
