/*
 * Tests of the web-extension switch, driven through the ISAPILoad and ISAPIUnload exports with a
 * var block, a settings file written under the test's folder and a loopback HTTP server that
 * records each request head. Each test reads back HTTP_ERROR and HTTP_ERRORMSG to see whether the
 * manager obeyed, refused or could not be reached. The tests also check the exact request sent,
 * the time-out on the shared DMHTTP(), the ways the settings file is rejected, and that the
 * password, raw or percent-encoded, never reaches the log or the error text.
 */
#include "setup/uVrHTTPDM.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "setup/setup_for_tests.h"

namespace orva::setup {
namespace {

using platform::testing::TempDirForTests;

using ::testing::HasSubstr;
using testing::InstallerLogForTests;
using testing::LoopbackHttpServer;
using ::testing::Not;
using ::testing::StartsWith;
using testing::VarBlockForTests;

// A password that changes under percent-encoding, so both forms are checked.
constexpr char kPassword[] = "pw&1 =Z";
// PercentEncoded(kPassword): "&" becomes %26, the blank %20 and "=" %3D, while the letters and
// digits stay as they are.
constexpr char kEncoded[] = "pw%261%20%3DZ";

// The mode is applied after writing because ManagerPassword rejects a file that anyone but its
// owner may read or write; 0600 passes and 0640 fails.
void WriteSettings(const InstallerLogForTests& log, const std::string& password, mode_t mode) {
  const std::string path = log.dir() / "windows/VrBriskZeosLib.ini";
  TempDirForTests::WriteFile(path, "[WebExtension]\r\nManagerPassword=" + password + "\r\n");
  chmod(path.c_str(), mode);
}

using ExportFn = int32_t (*)(InstallerVarBlock*);

// One switch scenario; an empty response starts no server, so the request goes to the discard-port
// address.
struct SwitchCase {
  const char* label;
  ExportFn fn;
  std::string response;  // "" for a closed port
  std::string url_suffix;
  // "preset" here means the export must leave the variable as the test set it.
  std::string http_error;       // HTTP_ERROR afterwards ("preset" when untouched)
  std::string errormsg_starts;  // HTTP_ERRORMSG afterwards starts with this
};

class WebSwitchTest : public ::testing::TestWithParam<SwitchCase> {};

// Both variables start as "preset" so a reply that is obeyed can be told apart from one that sets
// them; every scenario expects -1, whether the manager obeyed, refused or was never reached.
TEST_P(WebSwitchTest, ReplySetsTheErrorVariables) {
  const SwitchCase& c = GetParam();
  InstallerLogForTests log;
  WriteSettings(log, kPassword, 0600);
  std::optional<LoopbackHttpServer> server;
  std::string url = "http://127.0.0.1:9/manager";  // discard port: nothing listens
  if (!c.response.empty()) {
    server.emplace(c.response);
    url = server->url();
  }
  VarBlockForTests block(32, 64, 4096);
  block.Set("ISAPI_URL", url + c.url_suffix);
  block.Set("HTTP_ERROR", "preset");
  block.Set("HTTP_ERRORMSG", "preset");

  EXPECT_EQ(c.fn(block.get()), -1);
  EXPECT_EQ(block.Get("HTTP_ERROR"), c.http_error);
  EXPECT_THAT(block.Get("HTTP_ERRORMSG"), StartsWith(c.errormsg_starts));

  const std::string text = log.Text();
  EXPECT_THAT(text, Not(HasSubstr(kPassword)));
  EXPECT_THAT(text, Not(HasSubstr(kEncoded)));
  EXPECT_THAT(block.Get("HTTP_ERRORMSG"), Not(HasSubstr(kEncoded)));
  if (server) {
    // Exactly one request per export: no retry after an error status and no redirect followed.
    ASSERT_EQ(server->requests().size(), 1u);
  }
  // Only a reply that got through HTTP reaches the answer check, which traces the address with the
  // query the switch appends and the Pw value shown as ***.
  if (server && !c.errormsg_starts.starts_with("<B>Error</B>")) {  // a reply to check
    EXPECT_THAT(text, HasSubstr("Instr = '" + url + c.url_suffix + "?Object=IsapiMan&Cmd="));
    EXPECT_THAT(text, HasSubstr("&Pw=***'"));
  }
}

// kOn holds the answer to a load and kOff the answer to an unload; ReplyCaseMatters shows that the
// match is case-sensitive.
const std::string kOn = "<html><body><p>ISAPI extension is powered on.</p></body></html>";
const std::string kOff = "<html><body>ISAPI extension will power off.</body></html>";

// A refusal copies the body into HTTP_ERRORMSG as received, with HTTP_ERROR "Y". HTTP failures
// give "<B>Error</B><P>" followed by the status line or the socket error. Obeyed cases leave both
// variables untouched.
INSTANTIATE_TEST_SUITE_P(
    Cases, WebSwitchTest,
    ::testing::Values(
        SwitchCase{"LoadObeyed", &ISAPILoad, LoopbackHttpServer::Response("200 OK", kOn), "",
                   "preset", "preset"},
        SwitchCase{"UnloadObeyed", &ISAPIUnload, LoopbackHttpServer::Response("200 OK", kOff), "",
                   "preset", "preset"},
        SwitchCase{"LoadRefused", &ISAPILoad, LoopbackHttpServer::Response("200 OK", "No."), "",
                   "Y", "No."},
        SwitchCase{"LoadGetsTheOtherAnswer", &ISAPILoad,
                   LoopbackHttpServer::Response("200 OK", kOff), "", "Y", kOff},
        SwitchCase{"ReplyCaseMatters", &ISAPIUnload,
                   LoopbackHttpServer::Response("200 OK", "isapi extension will power off."), "",
                   "Y", "isapi"},
        SwitchCase{"ServerError", &ISAPILoad,
                   LoopbackHttpServer::Response("500 Internal Server Error", kOn), "", "Y",
                   "<B>Error</B><P>HTTP/1.1 500 Internal Server Error"},
        SwitchCase{"RedirectNotFollowed", &ISAPILoad,
                   "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:9/\r\nContent-Length: "
                   "0\r\nConnection: close\r\n\r\n",
                   "", "Y", "<B>Error</B><P>HTTP/1.1 302 Found"},
        SwitchCase{"ClosedPort", &ISAPILoad, "", "", "Y", "<B>Error</B><P>"},
        // The command is the export's, whatever the address holds.
        SwitchCase{"AddressNamesTheOtherCommand", &ISAPILoad,
                   LoopbackHttpServer::Response("200 OK", kOn), "/CMD=DOWN", "preset", "preset"}),
    [](const auto& info) { return std::string(info.param.label); });

// The request is a POST to the configured address with Object, Cmd and the percent-encoded Pw
// appended as a query, an empty body, fixed headers and no Authorization.
TEST(WebSwitch, RequestIsAnUnauthenticatedPostToTheManagersAddress) {
  InstallerLogForTests log;
  WriteSettings(log, kPassword, 0600);
  LoopbackHttpServer server(LoopbackHttpServer::Response("200 OK", kOff));
  VarBlockForTests block;
  block.Set("ISAPI_URL", server.url());
  // -1 even though kOff is the right answer to an unload, as in every scenario where a request
  // went out.
  ASSERT_EQ(ISAPIUnload(block.get()), -1);
  ASSERT_EQ(server.requests().size(), 1u);
  const std::string head = server.requests()[0];
  EXPECT_THAT(head, StartsWith(std::string("POST /manager?Object=IsapiMan&Cmd=Down&Pw=") +
                               kEncoded + " HTTP/1.1\r\n"));
  EXPECT_THAT(head, HasSubstr("\r\nContent-Type: text/html"));
  EXPECT_THAT(head, HasSubstr("\r\nAccept: text/html, */*"));
  EXPECT_THAT(head, HasSubstr("\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)"));
  EXPECT_THAT(head, HasSubstr("\r\nContent-Length: 0"));
  EXPECT_THAT(head, Not(HasSubstr("Authorization")));
}

// The time-out spans the whole request, so a socket that accepts the connection but never answers
// still ends the export.
TEST(WebSwitch, ManagerThatNeverAnswersTimesOut) {
  InstallerLogForTests log;
  WriteSettings(log, kPassword, 0600);
  // A listening socket that is never accepted: the request goes out, no reply comes.
  int port = 0;
  const int fd = testing::ListenOnLoopback(port);
  // DMHTTP() is process-wide, so the short time-out is put back to 60000 at once, before the
  // checks; otherwise later tests would inherit it.
  DMHTTP().set_timeout_ms(300);
  VarBlockForTests block;
  block.Set("ISAPI_URL", "http://127.0.0.1:" + std::to_string(port) + "/m");
  EXPECT_EQ(ISAPILoad(block.get()), -1);
  DMHTTP().set_timeout_ms(60000);
  close(fd);
  EXPECT_EQ(block.Get("HTTP_ERROR"), "Y");
  EXPECT_THAT(block.Get("HTTP_ERRORMSG"), StartsWith("<B>Error</B><P>Operation timed out"));
}

// One settings problem; a false write leaves no file at all.
struct SettingsCase {
  const char* label;
  bool write;
  std::string password;
  mode_t mode;
  std::string message_has;
  bool folder = false;  // a folder at the path: settings that cannot be read, even by root
};

class ManagerPasswordTest : public ::testing::TestWithParam<SettingsCase> {};

// Settings that cannot be used stop the export before any request, so it returns 0 rather than -1
// and still sets HTTP_ERROR "Y" with the reason.
TEST_P(ManagerPasswordTest, UnsafeOrMissingSettingIsAnError) {
  const SettingsCase& c = GetParam();
  InstallerLogForTests log;
  if (c.write) WriteSettings(log, c.password, c.mode);
  if (c.folder) {
    std::filesystem::create_directories(log.dir() / "windows/VrBriskZeosLib.ini");
    chmod((log.dir() / "windows/VrBriskZeosLib.ini").c_str(), c.mode);
  }
  LoopbackHttpServer server(LoopbackHttpServer::Response("200 OK", kOn));
  VarBlockForTests block;
  block.Set("ISAPI_URL", server.url());
  EXPECT_EQ(ISAPILoad(block.get()), 0);
  EXPECT_EQ(block.Get("HTTP_ERROR"), "Y");
  EXPECT_THAT(block.Get("HTTP_ERRORMSG"), HasSubstr(c.message_has));
  EXPECT_TRUE(server.requests().empty());
  // The password of the rejected group-readable file must not be logged either.
  EXPECT_THAT(log.Text(), Not(HasSubstr("readable-pw")));
}

// A directory at the settings path fails when it is read, so the message carries the system's
// error text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManagerPasswordTest,
    ::testing::Values(SettingsCase{"Missing", false, "", 0600, "is missing"},
                      SettingsCase{"GroupReadable", true, "readable-pw", 0640,
                                   "may be read by others than its owner"},
                      SettingsCase{"Empty", true, "", 0600, "ManagerPassword is not set"},
                      SettingsCase{"Unreadable", false, "", 0700,
                                   "VrBriskZeosLib.ini: Is a directory", true}),
    [](const auto& info) { return std::string(info.param.label); });

// The encoded form is hidden in a query, the raw form in free text, and the short password "on" is
// hidden only after Pw=, leaving "powered on." intact.
TEST(HidePasswordValue, HidesOnlyThePwValue) {
  EXPECT_EQ(HidePasswordValue("?Cmd=Up&Pw=pw%261%20%3DZ", kPassword), "?Cmd=Up&Pw=***");
  EXPECT_EQ(HidePasswordValue("echo Pw=pw&1 =Z.", kPassword), "echo Pw=***.");
  EXPECT_EQ(HidePasswordValue("ISAPI extension is powered on.&Pw=on", "on"),
            "ISAPI extension is powered on.&Pw=***");
  EXPECT_EQ(HidePasswordValue("nothing", ""), "nothing");
}

// Passwords that occur in the manager's answers: the answer is still
// recognised, and a refusal reaches the installer as the manager wrote it.
struct ShortPasswordCase {
  const char* password;
  ExportFn fn;
  std::string reply;
  std::string http_error;
  std::string errormsg;
};

class ShortPasswordTest : public ::testing::TestWithParam<ShortPasswordCase> {};

// The reply is checked before the password is hidden, so a password that occurs in the answer does
// not spoil the match; a refusal reaches HTTP_ERRORMSG exactly as received.
TEST_P(ShortPasswordTest, TheReplyIsCheckedAsReceived) {
  const ShortPasswordCase& c = GetParam();
  InstallerLogForTests log;
  WriteSettings(log, c.password, 0600);
  LoopbackHttpServer server(LoopbackHttpServer::Response("200 OK", c.reply));
  VarBlockForTests block(32, 64, 4096);
  block.Set("ISAPI_URL", server.url());
  block.Set("HTTP_ERROR", "preset");
  block.Set("HTTP_ERRORMSG", "preset");
  EXPECT_EQ(c.fn(block.get()), -1);
  EXPECT_EQ(block.Get("HTTP_ERROR"), c.http_error);
  EXPECT_EQ(block.Get("HTTP_ERRORMSG"), c.errormsg);
  EXPECT_THAT(log.Text(), HasSubstr("&Pw=***'"));
  EXPECT_THAT(log.Text(), Not(HasSubstr(std::string("&Pw=") + c.password)));
}

// Cases are named by index; the last one is an unload that receives the load's answer, so it
// counts as a refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortPasswordTest,
    ::testing::Values(ShortPasswordCase{"on", &ISAPILoad, kOn, "preset", "preset"},
                      ShortPasswordCase{"power", &ISAPILoad, kOn, "preset", "preset"},
                      ShortPasswordCase{"off", &ISAPIUnload, kOff, "preset", "preset"},
                      ShortPasswordCase{"on", &ISAPILoad, "Extension 'Reports' is not on: busy.",
                                        "Y", "Extension 'Reports' is not on: busy."},
                      ShortPasswordCase{"Pa\xDF", &ISAPIUnload, kOn, "Y", kOn}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace orva::setup
