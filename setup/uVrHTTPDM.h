// The web-extension switch: asks a web-extension manager over HTTP to power a
// web server extension on or off, and reads its answer.
#ifndef ORVA_SETUP_UVRHTTPDM_H_
#define ORVA_SETUP_UVRHTTPDM_H_

#include <string>
#include <string_view>

#include "platform/vocabulary/exception.h"

namespace orva::setup {

// A web-extension switch that cannot be tried (its settings are missing or
// unsafe).
class EWebSwitchError : public platform::Exception {
 public:
  using platform::Exception::Exception;
  std::string ClassName() const override { return "EWebSwitchError"; }
};

enum class SwitchCommand { kUp, kDown };

// The HTTP client's data module; one lives while the library is loaded.
// Every switch is one request; no session is kept.
class TDMHTTP {
 public:
  TDMHTTP();
  ~TDMHTTP();
  TDMHTTP(const TDMHTTP&) = delete;
  TDMHTTP& operator=(const TDMHTTP&) = delete;

  // Posts to address and checks the reply for command's answer. False when the
  // request failed or the manager did not obey; reply holds the response
  // body as received or the error text. The password's Pw= value is hidden
  // in the traces only.
  bool SwitchExtension(const std::string& address, SwitchCommand command, std::string_view password,
                       std::string& reply);
  // POST with an empty body, no authentication, no redirects. 0 with the
  // response body as received, or -1 with "<B>Error</B><P>" + the error text
  // (failed connection, time-out, a status other than 2xx, an oversized
  // reply).
  int PostRequest(const std::string& address, std::string& reply);
  // Traces the address and the reply (a Pw= value of the password hidden in
  // both); true when the reply as received holds the manager's answer to
  // command (compared with case).
  bool CheckSwitchReply(SwitchCommand command, const std::string& address,
                        std::string_view password, const std::string& reply);

  // The time-out for the whole request (default 60 s).
  void set_timeout_ms(long ms) { timeout_ms_ = ms; }

 private:
  long timeout_ms_ = 60000;
};

TDMHTTP& DMHTTP();

// text with every byte but letters, digits and "-_.~" written as %XX.
std::string PercentEncoded(std::string_view text);

// text with "Pw=" + password (percent-encoded or as given) written as
// "Pw=***". Only the password as the Pw value is hidden: a password such as
// "on" leaves the rest of the text ("powered on") as it is.
std::string HidePasswordValue(std::string text, std::string_view password);

// The manager password: [WebExtension] ManagerPassword of "VrBriskZeosLib.ini"
// in the Windows directory. Raises EWebSwitchError when the file is
// missing, may be read or written by others than its owner, or has no
// password.
std::string ManagerPassword();

}  // namespace orva::setup

#endif  // ORVA_SETUP_UVRHTTPDM_H_
