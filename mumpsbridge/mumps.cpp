/*
 * Implements the automation class mumps on top of the MSM client calls. RegisterMembers binds each
 * automation method to a C++ member, converting wide Variant text to ANSI and back. Every member
 * runs its work inside Guarded, so a raised ERuntimeError becomes a labelled line in the error log
 * and the member returns its preset result. Members share session data through Module(): Login
 * sets the output folder and handle, ExternalDataInitMain sets the GUID, routine and file name,
 * and then status, cancel and read use the handle and GUID of the last start. request_ holds the
 * parsed request only while a start reads it.
 */
#include "mumpsbridge/mumps.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <pugixml.hpp>
#include <unordered_set>
#include <utility>

#include "common/extraction_states.h"
#include "mumpsbridge/bespoke_ini.h"
#include "mumpsbridge/error_log.h"
#include "mumpsbridge/guard.h"
#include "mumpsbridge/module_state.h"
#include "mumpsbridge/msm_client.h"
#include "mumpsbridge/runtime_error.h"
#include "platform/os/folders.h"
#include "platform/os/private_file.h"
#include "platform/os/profile.h"
#include "platform/text/ansi.h"
#include "platform/vocabulary/numconv.h"

namespace orva::mumpsbridge {
namespace {

using automation::Params;
using platform::AnsiToUtf8;
using platform::AnsiToWide;
using platform::IsBareFileName;
using platform::Utf8ToAnsi;

// Reply sizes of the MUMPS entries.
constexpr size_t kStartReplySize = 10;
// Each constant is the size of the reply buffer handed to MSM_DO for that entry. ReplyText refuses
// a reply that has no NUL within that size.
constexpr size_t kStatusReplySize = 200;
constexpr size_t kCancelReplySize = 10;
constexpr size_t kReadReplySize = 5000;
// The profile call's buffer: longer values are cut to one less than this.
constexpr size_t kProfileBufferSize = 2048;

// The cursor a read routine returns on its last page. Its line is still written before paging
// stops.
constexpr char kEndCursor[] = "**END**";
// As a C++ literal these are three characters: backslash, star, backslash. They join parameter
// values and bespoke pairs, as in A\*\B.
constexpr char kPairSeparator[] = "\\*\\";

// The integer part of a decimal number such as "1" or " 2.0 ".
int16_t StatusNumber(const std::string& text) {
  // The trimmed text must be a decimal with a whole part and no other characters. "1.9" gives 1,
  // while "abc" and "" raise kTypeMismatch. A value outside the int16 range raises kOverflow.
  const std::string_view number = platform::TrimChars(text, " ");
  const platform::DecimalText d = platform::ReadDecimalText(number);
  if (d.whole.empty() || d.length != number.size())
    throw ERuntimeError(kTypeMismatch, "Type mismatch: \"" + text + "\" is not a status number");
  int64_t value = 0;
  if (!platform::ScaledDecimal(d, 0, value) || value < INT16_MIN || value > INT16_MAX)
    throw ERuntimeError(kOverflow, "Overflow: status " + text);
  return static_cast<int16_t>(value);
}

std::string ArgText(const Params& p, size_t i) {
  return p.at(i).value.AsString();
}
int16_t ArgSmallint(const Params& p, size_t i) {
  // Reads the argument as an integer and narrows it to 16 bits, matching the automation's 16-bit
  // numbers.
  return static_cast<int16_t>(p.at(i).value.AsInteger());
}
Variant Text(const std::string& ansi) {
  return Variant(AnsiToWide(ansi));
}
Variant Smallint(int16_t v) {
  // Results are typed varSmallint, and callers check that type on the status returned.
  return Variant::FromInt(v, varSmallint);
}

}  // namespace

mumps::mumps() {
  RegisterMembers();
}
mumps::~mumps() = default;

void mumps::RegisterMembers() {
  Method("Login", [this](Params& p) {
    ExpectArgs(p, 2);
    return Text(Login(ArgText(p, 0), ArgText(p, 1)));
  });
  Method("Logout", [this](Params& p) {
    ExpectArgs(p, 0);
    Logout();
    return Variant();
  });
  Method("ExternalDataInit", [this](Params& p) {
    ExpectArgs(p, 1);
    return Smallint(ExternalDataInit(ArgText(p, 0)));
  });
  Method("ExternalDataInitLocal", [this](Params& p) {
    ExpectArgs(p, 1);
    return Smallint(ExternalDataInitLocal(ArgText(p, 0)));
  });
  Method("ExternalDataInitMain", [this](Params& p) {
    ExpectArgs(p, 2);
    ExternalDataInitMain(ArgText(p, 0), ArgSmallint(p, 1));
    return Variant();
  });
  Method("ExternalDataCancel", [this](Params& p) {
    ExpectArgs(p, 1);
    ExternalDataCancel(ArgSmallint(p, 0));
    return Variant();
  });
  Method("ExternalDataRead", [this](Params& p) {
    ExpectArgs(p, 0);
    ExternalDataRead();
    return Variant();
  });
  // The message argument is both input and output. It is converted in, possibly changed by
  // ExternalDataStatus, then written back into p[1] so the caller's by-reference variable sees the
  // new text.
  Method("ExternalDataStatus", [this](Params& p) {
    ExpectArgs(p, 2);
    std::string message = ArgText(p, 1);
    const int16_t status = ExternalDataStatus(ArgSmallint(p, 0), message);
    p[1].value = Text(message);
    return Smallint(status);
  });
  Method("NewError", [this](Params& p) {
    ExpectArgs(p, 3);
    NewError(ArgText(p, 0), ArgText(p, 1), ArgText(p, 2));
    return Variant();
  });
  Method("GetSQLPath", [this](Params& p) {
    ExpectArgs(p, 0);
    return Text(GetSQLPath());
  });
  Method("GetClientPath", [this](Params& p) {
    ExpectArgs(p, 0);
    return Text(GetClientPath());
  });
  Method("ReadMSMAPI", [this](Params& p) {
    ExpectArgs(p, 5);
    ReadMSMAPI(ArgText(p, 0), ArgText(p, 1), ArgText(p, 2), ArgText(p, 3), ArgText(p, 4));
    return Variant();
  });
}

// Runs body under GuardRuntime, which logs caught failures through NewError under the given label.
// A false result means the body failed, and ReadIniValue relies on that.
bool mumps::Guarded(const std::string& label, const std::function<void()>& body) {
  return GuardRuntime([this](const std::string& l, const std::string& n,
                             const std::string& t) { NewError(l, n, t); },
                      label, body);
}

// On any failure the value is logged under "Ini File Error" and the product folder is returned,
// not def. For Login both are the same folder.
std::string mumps::ReadIniValue(const std::string& section, const std::string& key,
                                const std::string& def, const std::string& file) {
  std::string value;
  const bool read = Guarded("Ini File Error", [&] {
    // The product folder may be shared: a link planted at the name is not read.
    try {
      platform::RefuseLinkAt(file);
    } catch (const platform::EPrivateFileError& e) {
      // A symbolic link at the file name is refused before the file is opened, and the refusal is
      // logged with the file access code, as an unreadable file is.
      throw ERuntimeError(kFileAccess, e.what());
    }
    platform::TIniFile ini(file);
    const std::string failure = ini.ReadFailure();
    if (!failure.empty()) throw ERuntimeError(kFileAccess, failure);
    value = ini.ReadString(section, key, def);
    // Values are cut to 2047 characters, one less than kProfileBufferSize, to keep the limit of a
    // profile buffer.
    if (value.size() > kProfileBufferSize - 1) value.resize(kProfileBufferSize - 1);
  });
  return read ? value : GetSQLPath();
}

std::string mumps::Login(const std::string& sAlias, const std::string& sConnection) {
  // Stays "False" unless the body reaches its end, whether it failed, was refused or the library
  // would not initialise.
  std::string result = "False";
  Guarded("Login Error", [&] {
    ModuleState& state = Module();
    const std::string product = GetSQLPath();
    // The alias names a file in the product folder; a path in it would reach
    // another folder, so it names no settings file at all.
    std::string folder;
    // An empty alias reads "<product>.ini". An alias that is not a bare file name, such as
    // "../Site", reads nothing, so the folder stays empty and becomes the product folder.
    if (sAlias.empty() || IsBareFileName(sAlias))
      folder = ReadIniValue("Paths", "DefaultOutputPath", product, product + sAlias + ".ini");
    // An empty value names no folder: the product folder stands, as on the
    // data service's side.
    if (folder.empty()) folder = product;
    // The folder is not empty here, so back() is valid. The slash is added only when missing:
    // "/srv/out" becomes "/srv/out/".
    if (folder.back() != '/') folder += '/';
    // The output folder is stored before the login is tried, so even a failed login changes it.
    state.output_folder = folder;

    const std::optional<int32_t> handle = MsmInitializeAndLogin(sConnection);
    // A library that would not initialise returns "False" with no log line.
    if (!handle) return;
    // The handle is stored even when it is a refusal, and Logout later passes that same handle to
    // MSM_LOGOUT.
    state.handle = *handle;
    // 9999 is accepted; 10000 and above are refusals and are logged with the handle as the error
    // number.
    if (*handle >= kFirstFailedHandle) {
      NewError("Login Error", std::to_string(*handle), "Could not login to MSM");
      return;
    }
    result = "True";
  });
  return result;
}

void mumps::Logout() {
  Guarded("Logout Error", [&] {
    const MsmLibrary& lib = LoadMsmLibrary();
    // On a thread that never logged in, the handle is the module state's initial value.
    // MSM_RUNDOWN is called only after MSM_LOGOUT returns 0.
    const int32_t result = lib.logout(Module().handle);
    if (result != 0) {
      NewError("Logout Error", std::to_string(result), "Did not logout successfully");
      return;
    }
    lib.rundown();
  });
}

int16_t mumps::ExternalDataInit(const std::string& sRequest) {
  // Both starts return 0 whatever happens; failures appear only in the error log. The type, 0 here
  // and 1 for the local start, becomes field 5 of the ^VRNGEN argument.
  ExternalDataInitMain(sRequest, 0);
  return 0;
}

int16_t mumps::ExternalDataInitLocal(const std::string& sRequest) {
  ExternalDataInitMain(sRequest, 1);
  return 0;
}

std::string mumps::GetXmlValue(const std::string& query, const std::string& name,
                               const std::string& mode) {
  std::string value;
  Guarded("Input XML Error", [&] {
    // Mode "A" reads an attribute and "E" reads the element's text; any other mode gives ""
    // without touching request_.
    if (mode != "A" && mode != "E") return;
    // The first match in document order is used. XPath and attribute names are case-sensitive, so
    // "Guid" does not match "GUID".
    const pugi::xml_node node = request_->select_node(query.c_str()).node();
    if (!node) throw ERuntimeError(kNoSuchElement, "No element matches " + query);
    if (mode == "A") {
      const pugi::xml_attribute attr = node.attribute(name.c_str());
      if (!attr) throw ERuntimeError(kNoSuchAttribute, query + " has no attribute " + name);
      value = Utf8ToAnsi(attr.value());
    } else {
      // string(.) gives the concatenated text of the element and all its descendants.
      value = Utf8ToAnsi(pugi::xpath_query("string(.)").evaluate_string(node));
    }
  });
  return value;
}

void mumps::ExternalDataInitMain(const std::string& sRequest, int16_t iType) {
  Guarded("ExternalDataInit Error", [&] {
    // A new document is made for each start, so values from an earlier request never leak into
    // this one.
    request_ = std::make_unique<pugi::xml_document>();
    // A document that does not load is left empty, and the queries below
    // fail one by one.
    if (!request_->load_string(AnsiToUtf8(sRequest).c_str())) request_->reset();
    ModuleState& state = Module();
    state.guid = GetXmlValue("//BESPOKEDATA", "GUID", "A");
    state.routine = GetXmlValue("//EXTRACT", "Proc", "A");
    const std::string run_param = GetXmlValue("//RUNPARAM", "", "E");
    const std::string section = GetXmlValue("//EXTRACT", "Name", "A");
    const std::string product = GetSQLPath();
    // The pairs are read before the fields are checked, so a missing or malformed bespoke.ini ends
    // the start with no ^VRNGEN call.
    const std::string pairs = BespokeSectionPairs(product + "bespoke.ini", section);

    // Used only as the error-number field of the log line, for example " G~P~" when the run
    // parameter is missing.
    const std::string fields = " " + state.guid + "~" + state.routine + "~" + run_param;
    if (state.routine.empty() || state.guid.empty() || run_param.empty()) {
      NewError("ExternalDataInit Error", fields, "GUID, Routine Name and/or Run Param are blank");
      return;
    }
    // The GUID names the output file the routine writes and ExternalDataRead rewrites.
    if (!IsBareFileName(state.guid)) {
      NewError("ExternalDataInit Error", fields, "GUID is not a bare file name");
      return;
    }
    // For example, GUID "G1" gives "G1.bdx" in the output folder.
    state.file_name = state.guid + ".bdx";

    std::string values;
    // Values are joined in document order. Empty values are dropped only while nothing has been
    // added yet: {"", "B", "C"} gives "B\*\C", but {"A", "", "C"} gives "A\*\\*\C".
    for (const pugi::xpath_node& p : request_->select_nodes("//PARAMETER")) {
      const std::string value = Utf8ToAnsi(p.node().attribute("Value").value());
      if (values.empty()) {
        values = value;
      } else {
        values += kPairSeparator;
        values += value;
      }
    }

    // Nine "~" fields in this order: output folder, file name, run parameter, GUID, type, product
    // folder, values, pairs, routine. Nothing is escaped, so a "~" inside the run parameter shifts
    // every later field.
    const std::string argument = state.output_folder + "~" + state.file_name + "~" + run_param +
                                 "~" + state.guid + "~" + std::to_string(iType) + "~" + product +
                                 "~" + values + "~" + pairs + "~" + state.routine;
    // The reply of ^VRNGEN is never read; only the result code is checked.
    std::string reply(kStartReplySize, ' ');
    const int32_t result = MsmDo(state.handle, "^VRNGEN", &argument, reply);
    if (result != 0)
      NewError("ExternalDataInit Error", std::to_string(result), "Unsuccessfull Do Call to MSM");
  });
}

int16_t mumps::ExternalDataStatus(int16_t /*iExtractID*/, std::string& sMessage) {
  sMessage = "Check Error Log";
  // The failed status and "Check Error Log" stay in place unless the whole body succeeds, because
  // status is assigned only after both fields have been parsed.
  auto status = static_cast<int16_t>(common::ToInt(common::ExtractionStatus::kFailed));
  Guarded("ExternalDataStatus Error", [&] {
    const std::string entry = "CHKSTS^VRNGEN2";
    std::string reply(kStatusReplySize, ' ');
    // iExtractID plays no part; the GUID of the last start on this thread chooses the extract.
    const int32_t result = MsmDo(Module().handle, entry, &Module().guid, reply);
    if (result != 0) {
      NewError("ExternalDataStatus Error", std::to_string(result), "Unsuccessful Status Check ");
      return;
    }
    const std::vector<std::string> fields = SplitFields(ReplyText(reply, entry), '~');
    // The status is parsed before the message is taken. A bad status therefore leaves the default
    // message, and a reply such as "2~Disk full~more" gives 2 and "Disk full".
    const int16_t s = StatusNumber(FieldAt(fields, 0));
    sMessage = FieldAt(fields, 1);
    status = s;
  });
  return status;
}

void mumps::ExternalDataCancel(int16_t /*iExtractID*/) {
  Guarded("ExternalDataCancel Error", [&] {
    std::string reply(kCancelReplySize, ' ');
    const int32_t result = MsmDo(Module().handle, "CANCEL^VRNGEN2", &Module().guid, reply);
    if (result != 0)
      NewError("ExternalDataCancel Error", std::to_string(result), "Unsuccessful Extract Cancel");
  });
}

void mumps::ReadMSMAPI(const std::string& sOutput, const std::string& sErr1,
                       const std::string& sErr2, const std::string& sReadRoutine,
                       const std::string& sParams) {
  Guarded("MSMAPIDataRead Error", [&] {
    // A failing MsmDo result is kept here and logged after WriteBridgeFile returns, under the
    // caller's labels. Any raised failure is logged by Guarded under "MSMAPIDataRead Error".
    std::string failed;  // the failing call's result
    // The pages are written as they come; a failure keeps what came before it.
    WriteBridgeFile(sOutput, [&](platform::FileReplacement& out) {
      const std::string& guid = Module().guid;
      // One buffer is reused for every page. ReplyText stops at the first NUL, so leftovers of a
      // longer earlier reply are ignored.
      std::string reply(kReadReplySize, ' ');
      std::string cursor = "0";
      // "0" is counted as sent, so a reply naming cursor 0 is a cycle as well.
      std::unordered_set<std::string> sent = {cursor};
      for (;;) {
        // For example, with sParams "50" the first request is "0~G5~50" and the next is
        // "<cursor>~G5~50".
        const std::string request = cursor + "~" + guid + "~" + sParams;
        const int32_t result = MsmDo(Module().handle, sReadRoutine, &request, reply);
        if (result != 0) {
          failed = std::to_string(result);
          return;
        }
        const std::vector<std::string> fields = SplitFields(ReplyText(reply, sReadRoutine), '~');
        const std::string next = FieldAt(fields, 0);
        const std::string line = FieldAt(fields, 1);
        // Empty lines are skipped. The line is written before the end check, so the last page's
        // text is kept, as in "**END**~B".
        if (!line.empty()) out.Write(line + "\r\n");
        if (next == kEndCursor) return;
        // A cursor sent before would start a cycle of the same pages for ever.
        if (!sent.insert(next).second)
          throw ERuntimeError(kInvalidArgument,
                              sReadRoutine + " answered cursor " + next + " a second time");
        cursor = next;
      }
    });
    if (!failed.empty()) NewError(sErr1, failed, sErr2);
  });
}

void mumps::ExternalDataRead() {
  Guarded("ExternalDataRead Error", [&] {
    const std::string product = GetSQLPath();
    const ModuleState& state = Module();
    // The three reads run in this order. Each guards itself, so a failing read does not stop the
    // ones after it.
    ReadMSMAPI(state.output_folder + state.file_name, "ExternalDataRead Error",
               "Unsuccessful Extract Read", "RETXML^VRNGEN3", "50");
    ReadMSMAPI(product + "bespokeexception.log", "ExternalDataRead Exception Error",
               "Unsuccessful Extract Exception Read", "RETEXC^VRNGEN3", "50~1");
    ReadMSMAPI(product + "bespokeother.log", "ExternalDataRead Other Error",
               "Unsuccessful Other Exception Read", "RETEXC^VRNGEN3", "50~2");
  });
}

void mumps::NewError(const std::string& sDescription, const std::string& sErrNumber,
                     const std::string& sErrDescription) {
  // A failure to write the log is not caught here and reaches the automation caller.
  AppendErrorLog(sDescription, sErrNumber, sErrDescription);
}

std::string mumps::GetSQLPath() {
  return ProductFolder();
}

std::string mumps::GetClientPath() {
  return ClientPath();
}

}  // namespace orva::mumpsbridge
