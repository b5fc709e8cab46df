/*
 * Switches a web extension up or down by posting an empty HTTP request to an address and looking
 * for a fixed phrase in the reply. PostRequest does the transfer with libcurl and turns every
 * failure into a reply starting with kErrorPrefix. CheckSwitchReply logs the address and reply
 * with the password masked and checks for the command's phrase; SwitchExtension runs the two in
 * turn. ManagerPassword reads the password from the settings file and throws EWebSwitchError when
 * the file or value cannot be used.
 */
#include "setup/uVrHTTPDM.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <memory>

#include "platform/os/profile.h"
#include "setup/uBriskCSLogging.h"

namespace orva::setup {
namespace {

constexpr char kSettingsFile[] = "VrBriskZeosLib.ini";
constexpr char kPoweredOn[] = "ISAPI extension is powered on.";
constexpr char kPoweringOff[] = "ISAPI extension will power off.";
constexpr char kErrorPrefix[] = "<B>Error</B><P>";
constexpr char kHidden[] = "***";
constexpr char kPwKey[] = "Pw=";
// The manager's answers are short pages; a longer reply is refused.
constexpr size_t kMaxReplyBytes = 1 << 20;

struct Reply {
  std::string body;
  std::string status_line;
  bool too_large = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* reply = static_cast<Reply*>(user);
  const size_t n = size * count;
  // The check is on the running total, so a reply of exactly 1 << 20 = 1048576 bytes is still
  // accepted.
  if (reply->body.size() + n > kMaxReplyBytes) {
    reply->too_large = true;
    return 0;  // ends the transfer with a write error
  }
  reply->body.append(data, n);
  return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* reply = static_cast<Reply*>(user);
  const size_t n = size * count;
  std::string line(data, n);
  // Each response (an interim 100 Continue among them) starts with its status line.
  if (line.starts_with("HTTP/")) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    reply->status_line = line;
  }
  return n;
}

struct CurlCloser {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistCloser {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  // The search resumes after the inserted text, so a replacement that itself contains what is
  // never replaced again.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

}  // namespace

std::string PercentEncoded(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Only unreserved characters pass. Every other byte, including those above 127, becomes % and
    // two uppercase hex digits; a blank becomes %20.
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

std::string HidePasswordValue(std::string text, std::string_view password) {
  if (password.empty()) return text;
  const std::string hidden = std::string(kPwKey) + kHidden;
  // The percent-encoded form is masked first, then the plain form, so both spellings of the
  // password are hidden.
  ReplaceAll(text, std::string(kPwKey) + PercentEncoded(password), hidden);
  ReplaceAll(text, std::string(kPwKey) + std::string(password), hidden);
  return text;
}

TDMHTTP::TDMHTTP() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

TDMHTTP::~TDMHTTP() {
  curl_global_cleanup();
}

bool TDMHTTP::SwitchExtension(const std::string& address, SwitchCommand command,
                              std::string_view password, std::string& reply) {
  if (PostRequest(address, reply) < 0) return false;
  return CheckSwitchReply(command, address, password, reply);
}

int TDMHTTP::PostRequest(const std::string& address, std::string& reply) {
  std::unique_ptr<CURL, CurlCloser> curl(curl_easy_init());
  if (!curl) {
    reply = std::string(kErrorPrefix) + "Unable to create the HTTP client";
    return -1;
  }
  CURL* c = curl.get();
  char error[CURL_ERROR_SIZE] = {};
  Reply got;
  std::unique_ptr<curl_slist, SlistCloser> headers(
      curl_slist_append(nullptr, "Content-Type: text/html"));
  // The list is released into curl_slist_append and reset with the list it returns, so it always
  // has one owner.
  headers.reset(curl_slist_append(headers.release(), "Accept: text/html, */*"));
  curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, 0L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
  curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");  // cookies on, kept for this request only
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_DISALLOW_USERNAME_IN_URL, 1L);  // no authentication is sent
  curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_NONE);
  // timeout_ms_ bounds the whole transfer; NOSIGNAL keeps libcurl from using signals for its
  // timeouts.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms_);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &got);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &got);

  const CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  std::string failure;
  // The size limit is tested first, because OnBody's refusal also makes curl_easy_perform fail,
  // and its write error would hide the reason.
  if (got.too_large) {
    failure = "The reply is longer than " + std::to_string(kMaxReplyBytes) + " bytes";
  } else if (rc != CURLE_OK) {
    // The error buffer holds libcurl's detailed message; when it is empty, the generic text for
    // the code is used.
    failure = error[0] != '\0' ? error : curl_easy_strerror(rc);
  } else if (status < 200 || status > 299) {
    // Any status outside 200..299 fails, including 3xx since redirects are not followed. It is
    // shown by its status line, or by its number when no line came.
    failure = got.status_line.empty() ? "HTTP status " + std::to_string(status) : got.status_line;
  }
  if (!failure.empty()) {
    reply = kErrorPrefix + failure;
    return -1;
  }
  // Exactly as the manager sent it: the answer is checked and reported as is.
  reply = std::move(got.body);
  return 0;
}

bool TDMHTTP::CheckSwitchReply(SwitchCommand command, const std::string& address,
                               std::string_view password, const std::string& reply) {
  TCodeSiteLogger& log = MainLogger();
  log.SendValue("Instr", HidePasswordValue(address, password));
  log.SendValue("Outstr", HidePasswordValue(reply, password));
  // kUp expects the powered-on phrase and any other command the power-off phrase; the reply need
  // only contain it.
  const char* expected = command == SwitchCommand::kUp ? kPoweredOn : kPoweringOff;
  return reply.find(expected) != std::string::npos;
}

std::string ManagerPassword() {
  const platform::TIniFile ini(kSettingsFile);
  struct stat st {};
  if (stat(ini.FileName().c_str(), &st) != 0)
    throw EWebSwitchError("The settings file " + ini.FileName() + " is missing");
  const std::string failure = ini.ReadFailure();
  if (!failure.empty()) throw EWebSwitchError(failure);
  // A settings file with any group or other permission bit is refused before its password is read.
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    throw EWebSwitchError("The settings file " + ini.FileName() +
                          " may be read by others than its owner");
  std::string password = ini.ReadString("WebExtension", "ManagerPassword", "");
  if (password.empty())
    throw EWebSwitchError("[WebExtension] ManagerPassword is not set in " + ini.FileName());
  return password;
}

}  // namespace orva::setup
