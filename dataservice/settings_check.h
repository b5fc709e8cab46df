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

// [Server] ListenAddress when the settings name none: every IPv4 address.
inline constexpr char kDefaultListenAddress[] = "0.0.0.0";

struct SettingsCheck {
  // Why the service does not start with the file; empty when it does.
  std::string refusal;
  // What the file holds that the service ignores or holds suspect, each
  // naming the file, the section, the key and (but for a secret) the value.
  std::vector<std::string> notes;
  // [Server] Port, when it is a port number; else the default.
  uint16_t port = 0;
  // [Server] ListenAddress's addresses; without the key every IPv4 address.
  std::vector<std::string> listen_addresses = {kDefaultListenAddress};
  bool pass_phrase_set = false;
};

// Judges ini, the service's settings file. Refused: a file that exists but
// cannot be read, a missing file (it would hold the message key), a
// [Security] MessageKey empty or not hexadecimal, a [Server] Port that is no
// port number, a [Server] ListenAddress the service cannot listen on (see
// ReadListenAddresses), a first data name whose ConnectionString is not an
// ADO one. Noted: keys and sections given again (the first is read), keys
// a section does not take (data names' sections too), a data name without
// its section, a message key shorter than eight digits. No value of
// [Security], nor of a key whose name says it holds a secret, nor a password
// in a connection string, is ever shown.
SettingsCheck CheckSettingsFile(const platform::TIniFile& ini, uint16_t default_port);

// The addresses of a [Server] ListenAddress text: IPv4 or IPv6 literals
// separated by commas, a link-local IPv6 one with its network interface
// after "%". Empty when the service cannot listen on them all, with why
// naming the entry: not an address, an address given twice or beside the
// wildcard of its family, an interface this machine lacks.
std::vector<std::string> ReadListenAddresses(const std::string& text, std::string& why);

// Notes on the logging settings file (VarnelLogging.ini): keys and sections
// given again, a Level outside the logging's levels.
std::vector<std::string> CheckLoggingSettings(const platform::TIniFile& ini);

}  // namespace orva::dataservice

#endif  // ORVA_DATASERVICE_SETTINGS_CHECK_H_
