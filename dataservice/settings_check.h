// The settings file as the service's start judges it, apart from reading
// it: what makes the start refuse, and what it would ignore without a word
// (a key its sections do not know, a section that is neither its own nor a
// data name's). --install judges the file the same way.
#ifndef ORVA_DATASERVICE_SETTINGS_CHECK_H_
#define ORVA_DATASERVICE_SETTINGS_CHECK_H_

#include <cstdint>
#include <string>
#include <vector>

namespace orva::platform {
class TIniFile;
}  // namespace orva::platform

namespace orva::dataservice {

// Logged at each settings load without the pass phrase, and named by --install.
inline constexpr char kPassPhraseMissing[] =
    "[Security] IdentifierPassPhrase is not set: the query functions that encipher or decipher "
    "identifiers fail until it is";

struct SettingsCheck {
  // Why the service does not start with the file; empty when it does.
  std::string refusal;
  // What the file holds that the service ignores, each naming the file, the
  // section, the key and (but in [Security]) the value.
  std::vector<std::string> notes;
  // [Server] Port, when it is a port number; else the default.
  uint16_t port = 0;
  bool pass_phrase_set = false;
};

// Judges ini, the service's settings file. Refused: a file that exists but
// cannot be read, a missing file (it would hold the message key), a
// [Security] MessageKey empty or not hexadecimal, a [Server] Port that is no
// port number. The key itself is never named.
SettingsCheck CheckSettingsFile(const platform::TIniFile& ini, uint16_t default_port);

}  // namespace orva::dataservice

#endif  // ORVA_DATASERVICE_SETTINGS_CHECK_H_
