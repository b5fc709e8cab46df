#include "mumpsbridge/bespoke_ini.h"

#include <fstream>

#include "mumpsbridge/runtime_error.h"

namespace orva::mumpsbridge {

std::string BespokeSectionPairs(const std::string& path, const std::string& name) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ERuntimeError(kFileNotFound, "File not found: " + path);
  const std::string header = "[" + name + "]";
  std::string pairs;
  bool in_section = false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!in_section) {
      in_section = line.compare(0, header.size(), header) == 0;
      continue;
    }
    if (!line.empty() && line[0] == '[') {
      in_section = false;
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
      throw ERuntimeError(kMissingField, "No \"=\" in the line \"" + line + "\" of section " +
                                             header + " of " + path);
    if (!pairs.empty()) pairs += "\\*\\";
    pairs += line.substr(0, eq) + ";" + line.substr(eq + 1);
  }
  if (in.bad()) throw ERuntimeError(kFileAccess, "Cannot read " + path);
  return pairs;
}

}  // namespace orva::mumpsbridge
