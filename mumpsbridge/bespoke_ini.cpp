/*
 * Reads one named section of bespoke.ini into a single string of key;value pairs. Read failures
 * are turned into numbered runtime errors.
 */
#include "mumpsbridge/bespoke_ini.h"

#include <sstream>

#include "mumpsbridge/runtime_error.h"
#include "platform/os/folders.h"
#include "platform/os/private_file.h"

namespace orva::mumpsbridge {

std::string BespokeSectionPairs(const std::string& path, const std::string& name) {
  // A link planted in the product folder is refused, never read through.
  std::string text;
  try {
    text = platform::ReadWholeFile(path);
  } catch (const platform::EPrivateFileError& e) {
    // The error reads as not found only when the file is absent; any other read failure keeps its
    // own text under kFileAccess.
    if (!platform::FileExists(path)) throw ERuntimeError(kFileNotFound, "File not found: " + path);
    throw ERuntimeError(kFileAccess, e.what());
  }
  std::istringstream in(text);
  const std::string header = "[" + name + "]";
  std::string pairs;
  bool in_section = false;
  std::string line;
  while (std::getline(in, line)) {
    // Stripping the CR lets CR LF files match the header and keeps it out of values.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!in_section) {
      // This is a prefix match: a line "[Extract] old" opens section Extract, while "[ExtractX]"
      // does not.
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
    // The separator goes only between pairs: "a=1" then "b=2" give "a;1\*\b;2".
    if (!pairs.empty()) pairs += "\\*\\";
    pairs += line.substr(0, eq) + ";" + line.substr(eq + 1);
  }
  return pairs;
}

}  // namespace orva::mumpsbridge
