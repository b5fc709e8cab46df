// orva-client: calls any operation of OrvaDataservice by name with its
// parameters in order and prints the result: datasets as a table, string
// arrays one per line, binaries to a file (--out).
//
//   orva-client [--url URL] [--key HEX] [--out FILE] OPERATION [PARAM ...]
//
// The URL and key default to those of the service's settings in
// $ORVA_WINDIR ([Server] Port, [Security] MessageKey).
//
// Parameters by type: Integer as written, Boolean as true/false/1/0 (or
// True/False, as results print it), any other value refused;
// Binary as @file or the text itself; TDAStringArray as comma-separated
// names; BlobPointerArray as comma-separated numbers; Variant as text, or a
// number when it reads as one; orvaQueryFuncs through --authority,
// --authority-id, --db-type and one --def per definition ("-" in its place).
// Texts travel in the service's ANSI code page: one holding a character the
// code page lacks is refused, and nothing is sent.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/extraction_states.h"
#include "common/vrParseData.h"
#include "dataservice/rpc/library_description.h"
#include "dataservice/rpc/service_proxy.h"
#include "platform/ansi.h"
#include "platform/build_version.h"
#include "platform/command_line.h"
#include "platform/datetime.h"
#include "platform/exception.h"
#include "platform/folders.h"
#include "platform/numconv.h"
#include "platform/profile.h"
#include "wire/dastream/dataset_stream_reader.h"

namespace orva::tools {
namespace {

// What the client itself refuses: a file it cannot read, a text it cannot
// send, a value it cannot read or of a type the command line cannot give,
// a file it cannot write.
class EOrvaClientError : public platform::Exception {
 public:
  using platform::Exception::Exception;
};

struct Options {
  std::string url;  // empty: from the settings
  std::string key;
  std::string out;
  bool csv = false;  // datasets as CSV instead of a table
  std::string authority;
  int32_t authority_id = 0;
  int32_t db_type = common::ToInt(common::TIntDBType::dbSQLServer);
  std::vector<std::string> defs;
  std::string operation;
  std::vector<std::string> params;
};

std::vector<std::string> SplitList(const std::string& s) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(item);
  return out;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw EOrvaClientError("Cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

Variant VariantOf(const std::string& text) {
  int64_t n = 0;
  if (platform::TryStrToInt64(text, n)) return Variant(n);
  return Variant(text);
}

// The command line's UTF-8 text in the ANSI code page the service reads; a
// character the code page lacks is refused, never sent as "?".
std::string AnsiText(const std::string& what, const std::string& utf8) {
  std::string ansi;
  char32_t unmapped = 0;
  if (platform::Utf8ToAnsiExact(utf8, ansi, &unmapped)) return ansi;
  throw EOrvaClientError(what + " holds " + platform::UnmappedText(unmapped) +
                         ", which the ANSI code page cannot hold; nothing was sent");
}

// A parameter's text as it is written: UTF-8 for a wide string and for the
// file name of a binary read from a file, ANSI for everything else.
std::string ParamText(const dataservice::rpc::RodlParam& p, const std::string& arg) {
  if (p.data_type == "Widestring" || (p.data_type == "Binary" && arg.rfind('@', 0) == 0)) {
    return arg;
  }
  return AnsiText("Parameter " + p.name, arg);
}

// The spellings a Boolean parameter is given in; any other is refused, as a
// number that does not read is, rather than sent as false.
bool BooleanOf(const dataservice::rpc::RodlParam& p, const std::string& text) {
  if (text == "true" || text == "True" || text == "1") return true;
  if (text == "false" || text == "False" || text == "0") return false;
  throw EOrvaClientError("Parameter " + p.name + ": '" + text +
                         "' is not a Boolean (true, false, 1 or 0); nothing was sent");
}

void WriteParam(wire::TROMessage& m, const dataservice::rpc::RodlParam& p, const std::string& text,
                const Options& o) {
  const std::string& t = p.data_type;
  if (t == "String") {
    m.WriteParam(p.name, text);
  } else if (t == "Widestring") {
    m.WriteParam(p.name, platform::Utf8ToWide(text));
  } else if (t == "Integer") {
    m.WriteParam(p.name, platform::StrToInt(text));
  } else if (t == "Boolean") {
    m.WriteParam(p.name, BooleanOf(p, text));
  } else if (t == "Variant") {
    m.WriteParam(p.name, VariantOf(text));
  } else if (t == "Binary") {
    dataservice::rpc::BinaryPtr b(std::make_unique<wire::Binary>(
        text.rfind('@', 0) == 0 ? ReadFileBytes(text.substr(1)) : text));
    m.WriteParam(p.name, b);
  } else if (t == "TDAStringArray") {
    dataservice::rpc::StringArrayPtr a(
        std::make_unique<dataservice::rpc::TDAStringArray>(SplitList(text)));
    m.WriteParam(p.name, a);
  } else if (t == "BlobPointerArray") {
    dataservice::rpc::BlobPointerPtr a(std::make_unique<dataservice::rpc::BlobPointerArray>());
    for (const std::string& n : SplitList(text)) a->items.push_back(platform::StrToInt(n));
    m.WriteParam(p.name, a);
  } else if (t == "orvaQueryFuncs") {
    wire::TROPtr<dataservice::rpc::orvaQueryFuncs> q(
        std::make_unique<dataservice::rpc::orvaQueryFuncs>());
    q->AuthorityName = o.authority;
    q->AuthorityID = o.authority_id;
    q->IntDBType = o.db_type;
    q->Defs().items = o.defs;
    m.WriteParam(p.name, q);
  } else {
    // Arrays of structs of the inherited operations travel as absent.
    const wire::TROClassInfo* cls = wire::FindROClass(t);
    if (!cls) throw EOrvaClientError("Type " + t + " cannot be given on the command line");
    wire::TROObjectSlot none;
    m.WriteParameter(p.name, cls->type_info(), 0, &none);
  }
}

// A value as UTF-8 text showing what is stored: a double with as many
// digits as it needs to read back, a date-time with its milliseconds when
// it has any.
std::string ValueText(const Variant& v) {
  if (v.IsEmptyOrNull()) return "NULL";
  if (v.type() == varDouble || v.type() == varSingle)
    return platform::FloatToStrExact(v.AsDouble());
  if (v.type() == varDate) {
    const std::string ms = FormatDateTime("zzz", v.AsDate());
    if (ms != "000") return FormatDateTime("ddddd tt", v.AsDate()) + "." + ms;
  }
  return platform::AnsiToUtf8(v.AsString());
}

// Characters of UTF-8 text: its bytes that start one.
size_t CharactersOf(const std::string& utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

bool IsText(const Variant& v) {
  return !v.IsEmptyOrNull() && (v.type() == varString || v.type() == varOleStr);
}

// A table cell that reads back as one value: NULL bare, and a text that
// could be taken for something else (NULL, a separator, a line break, a
// blank at an end that the padding would hide, a backslash or quote) in
// quotes, ' doubled and control characters and \ escaped.
std::string TableCell(const std::string& utf8, bool text) {
  const bool plain =
      !(text && utf8 == "NULL") && !utf8.empty() && utf8.front() != ' ' && utf8.back() != ' ' &&
      utf8.front() != '\'' && utf8.find_first_of("|\\") == std::string::npos &&
      std::none_of(utf8.begin(), utf8.end(),
                   [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
  if (plain) return utf8;
  if (!text && !utf8.empty()) return utf8;
  std::string out = "'";
  for (size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    if (c == '\'') {
      out += "''";
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += platform::OneLine(std::string_view(&utf8[i], 1));
    }
  }
  return out + "'";
}

// A CSV field (RFC 4180): quoted when it holds a comma, a quote, CR or LF,
// or is an empty text; NULL is the empty field.
std::string CsvField(const Variant& v, const std::string& utf8) {
  if (v.IsEmptyOrNull()) return "";
  if (!utf8.empty() && utf8.find_first_of(",\"\r\n") == std::string::npos) return utf8;
  std::string out = "\"";
  for (char c : utf8) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

void PrintCsv(wire::dastream::TDAMemoryDataset& ds) {
  std::string line;
  for (const auto& f : ds.Fields()) {
    const std::string name = platform::AnsiToUtf8(f.Name);
    line += (line.empty() ? "" : ",") + CsvField(Variant(name), name);
  }
  std::cout << line << "\r\n";
  for (const auto& r : ds.Rows()) {
    line.clear();
    for (size_t i = 0; i < r.size(); ++i)
      line += (i ? "," : "") + CsvField(r[i], r[i].IsEmptyOrNull() ? "" : ValueText(r[i]));
    std::cout << line << "\r\n";
  }
}

void PrintTable(wire::dastream::TDAMemoryDataset& ds) {
  std::vector<std::string> header;
  for (const auto& f : ds.Fields()) header.push_back(TableCell(platform::AnsiToUtf8(f.Name), true));
  std::vector<std::vector<std::string>> rows;
  for (const auto& r : ds.Rows()) {
    std::vector<std::string> cells;
    for (const Variant& v : r) cells.push_back(TableCell(ValueText(v), IsText(v)));
    rows.push_back(std::move(cells));
  }
  std::vector<size_t> width(header.size());
  for (size_t i = 0; i < header.size(); ++i) {
    width[i] = CharactersOf(header[i]);
    for (const auto& r : rows) width[i] = std::max(width[i], CharactersOf(r[i]));
  }
  auto line = [&](const std::vector<std::string>& cells) {
    for (size_t i = 0; i < cells.size(); ++i) {
      std::cout << (i ? " | " : "") << cells[i]
                << std::string(width[i] - CharactersOf(cells[i]), ' ');
    }
    std::cout << "\n";
  };
  line(header);
  for (size_t i = 0; i < header.size(); ++i)
    std::cout << (i ? "-+-" : "") << std::string(width[i], '-');
  std::cout << "\n";
  for (const auto& r : rows) line(r);
  std::cout << "(" << rows.size() << " rows)\n";
}

void PrintValue(wire::TROMessage& m, const dataservice::rpc::RodlParam& p, const Options& o) {
  const std::string& t = p.data_type;
  std::string label = p.flag == dataservice::rpc::RodlFlag::kResult ? "" : p.name + ": ";
  if (t == "String") {
    std::string v;
    m.ReadParam(p.name, v);
    std::cout << label << platform::AnsiToUtf8(v) << "\n";
  } else if (t == "Widestring") {
    std::u16string w;
    m.ReadParam(p.name, w);
    std::cout << label << platform::WideToUtf8(w) << "\n";
  } else if (t == "Integer") {
    int32_t v = 0;
    m.ReadParam(p.name, v);
    std::cout << label << v << "\n";
  } else if (t == "Boolean") {
    bool v = false;
    m.ReadParam(p.name, v);
    std::cout << label << (v ? "True" : "False") << "\n";
  } else if (t == "Variant") {
    Variant v;
    m.ReadParam(p.name, v);
    std::cout << label << ValueText(v) << "\n";
  } else if (t == "TDAStringArray") {
    dataservice::rpc::StringArrayPtr a;
    m.ReadParam(p.name, a);
    if (a) {
      for (const std::string& s : a->items) std::cout << platform::AnsiToUtf8(s) << "\n";
    }
  } else if (t == "BlobPointerArray") {
    dataservice::rpc::BlobPointerPtr a;
    m.ReadParam(p.name, a);
    for (size_t i = 0; a && i < a->items.size(); ++i) std::cout << (i ? "," : "") << a->items[i];
    std::cout << "\n";
  } else if (t == "Binary") {
    dataservice::rpc::BinaryPtr b;
    m.ReadParam(p.name, b);
    std::string bytes = b ? std::string(b->View()) : std::string();
    if (!o.out.empty()) {
      std::ofstream f(o.out, std::ios::binary | std::ios::trunc);
      f << bytes;
      if (!f) throw EOrvaClientError("Cannot write " + o.out);
      std::cout << label << bytes.size() << " bytes written to " << o.out << "\n";
    } else if (bytes.rfind("DABIN100", 0) == 0) {
      auto ds = wire::dastream::ReadDatasetStream(bytes);
      if (o.csv) {
        PrintCsv(*ds);
      } else {
        PrintTable(*ds);
      }
    } else {
      std::cout << label << bytes.size() << " bytes (use --out FILE to keep them)\n";
    }
  } else {
    std::cout << label << "(a " << t << " value)\n";
  }
}

// The services whose operations the client calls: the data service's own and
// those it inherits.
constexpr const char* kServices[] = {"OrvaDataservice", "DARemoteService"};

const dataservice::rpc::RodlOperation* FindOperation(const std::string& name) {
  for (const char* service : kServices) {
    for (const dataservice::rpc::RodlOperation& op :
         dataservice::rpc::OrvaDataServerLib().FindService(service)->operations) {
      if (platform::SameText(op.name, name)) return &op;
    }
  }
  return nullptr;
}

// "Name in:Type ... -> Result, out name:Type", from the library description.
std::string Signature(const dataservice::rpc::RodlOperation& op) {
  std::string ins, outs;
  for (const dataservice::rpc::RodlParam& p : op.params) {
    if (p.flag == dataservice::rpc::RodlFlag::kIn) {
      ins += " " + p.name + ":" + p.data_type;
    } else {
      outs += (outs.empty() ? "" : ", ") + (p.flag == dataservice::rpc::RodlFlag::kResult
                                                ? p.data_type
                                                : "out " + p.name + ":" + p.data_type);
    }
  }
  return op.name + ins + " -> " + (outs.empty() ? "(no result)" : outs);
}

// Every operation with its parameters in order, for --help.
std::string OperationList() {
  std::string text = "Operations (parameters in order, then what comes back):\n";
  for (const char* service : kServices) {
    if (std::string(service) != kServices[0])
      text += "Inherited from " + std::string(service) + ":\n";
    for (const dataservice::rpc::RodlOperation& op :
         dataservice::rpc::OrvaDataServerLib().FindService(service)->operations) {
      text += "  " + Signature(op) + "\n";
    }
  }
  return text +
         "Values: Integer as written; Boolean as true/false/1/0; Binary as @file or the text "
         "itself; TDAStringArray and BlobPointerArray comma-separated; Variant as text or a "
         "number; orvaQueryFuncs from --authority, --authority-id, --db-type and --def (write - "
         "in its place).\n";
}

// The service's own settings name its port and the key of its envelopes,
// so a client on the same machine needs neither on its command line.
constexpr const char* kSettingsFile = "OrvaDataServer.INI";

// The service's settings, refused when they exist but cannot be read: they
// would pass for settings without the keys.
void RequireReadable(const platform::TIniFile& ini) {
  const std::string failure = ini.ReadFailure();
  if (!failure.empty()) throw EOrvaClientError(failure);
}

std::string UrlFromSettings() {
  platform::TIniFile ini(kSettingsFile);
  RequireReadable(ini);
  return "http://localhost:" +
         std::to_string(ini.ReadInteger("Server", "Port", dataservice::rpc::kDefaultServicePort)) +
         "/Bin";
}

std::string KeyFromSettings() {
  platform::TIniFile ini(kSettingsFile);
  RequireReadable(ini);
  if (!platform::FileExists(ini.FileName())) {
    throw EOrvaClientError("No message key: " + ini.FileName() +
                           " does not exist (set ORVA_WINDIR to the service's settings "
                           "folder, or give --key)");
  }
  const std::string key = ini.ReadString("Security", "MessageKey", "");
  if (key.empty()) {
    throw EOrvaClientError("No message key: " + ini.FileName() +
                           " has no [Security] MessageKey (or give --key)");
  }
  return key;
}

// Calls op with the texts of the parameters ins (and the query functions of
// o), and prints what comes back.
void Call(dataservice::rpc::TOrvaDataservice_Proxy& proxy,
          const dataservice::rpc::RodlOperation& op,
          const std::vector<const dataservice::rpc::RodlParam*>& ins,
          const std::vector<std::string>& texts, const Options& o);

int Run(const Options& o) {
  const dataservice::rpc::RodlOperation* op = FindOperation(o.operation);
  if (!op) {
    std::cerr << "orva-client: no operation " << o.operation << "\n";
    return 2;
  }
  std::vector<const dataservice::rpc::RodlParam*> ins;
  for (const dataservice::rpc::RodlParam& p : op->params) {
    if (p.flag == dataservice::rpc::RodlFlag::kIn) ins.push_back(&p);
  }
  if (o.params.size() != ins.size()) {
    std::cerr << "orva-client: " << op->name << " takes " << ins.size()
              << " parameters: " << Signature(*op) << "\n";
    return 2;
  }
  // Every text is converted before anything is sent.
  std::vector<std::string> texts;
  for (size_t i = 0; i < ins.size(); ++i) texts.push_back(ParamText(*ins[i], o.params[i]));
  Options sent = o;
  sent.authority = AnsiText("--authority", o.authority);
  for (std::string& def : sent.defs) def = AnsiText("--def", def);
  wire::TROEncryption envelope;
  envelope.EncryptionMethod = wire::tetBlowfish;
  envelope.EncryptionSendKey = envelope.EncryptionRecvKey =
      o.key.empty() ? KeyFromSettings() : o.key;
  envelope.UseCompression = true;
  dataservice::rpc::TOrvaDataservice_Proxy proxy(o.url.empty() ? UrlFromSettings() : o.url,
                                                 envelope);
  try {
    Call(proxy, *op, ins, texts, sent);
  } catch (const dataservice::rpc::EROServerReplyError& e) {
    // The service answers a request it cannot unwrap with the bare error.
    if (e.status() != 500 || e.body().starts_with("500 Invalid Path")) throw;
    const std::string ours =
        o.key.empty() ? "[Security] MessageKey of " + platform::TIniFile(kSettingsFile).FileName()
                      : "--key";
    throw EOrvaClientError(std::string(e.what()) + "\norva-client: the service could not read " +
                           "the request: the message key (" + ours +
                           ") may differ from the service's [Security] MessageKey");
  }
  return 0;
}

void Call(dataservice::rpc::TOrvaDataservice_Proxy& proxy,
          const dataservice::rpc::RodlOperation& op,
          const std::vector<const dataservice::rpc::RodlParam*>& ins,
          const std::vector<std::string>& texts, const Options& o) {
  proxy.CallByName(
      op.name,
      [&](wire::TROMessage& m) {
        for (size_t i = 0; i < ins.size(); ++i) WriteParam(m, *ins[i], texts[i], o);
      },
      [&](wire::TROMessage& m) {
        for (const dataservice::rpc::RodlParam& p : op.params) {
          if (p.flag != dataservice::rpc::RodlFlag::kIn) PrintValue(m, p, o);
        }
      });
}

}  // namespace
}  // namespace orva::tools

int main(int argc, char** argv) {
  orva::tools::Options o;
  CLI::App app{"Calls an operation of the Orva data service and prints its result"};
  app.set_version_flag("--version", orva::platform::VersionLine("orva-client"));
  app.add_option("--url", o.url,
                 "The service's dispatcher URL (default: http://localhost:<[Server] Port of "
                 "the settings>/Bin)");
  app.add_option("--key", o.key, "Message key (default: [Security] MessageKey of the settings)");
  app.add_option("--out", o.out, "File for a binary result");
  app.add_flag("--csv", o.csv,
               "Datasets as CSV (RFC 4180: a header line, CRLF line ends; NULL as an empty "
               "field, an empty text as \"\")");
  app.add_option("--authority", o.authority, "Query functions: authority name");
  app.add_option("--authority-id", o.authority_id, "Query functions: authority number");
  app.add_option("--db-type", o.db_type, "Query functions: database type")->capture_default_str();
  app.add_option("--def", o.defs, "Query functions: one definition (repeat for more)")
      ->allow_extra_args(false);
  app.add_option("operation", o.operation, "Operation name")->required();
  app.add_option("params", o.params, "The operation's parameters, in order");
  app.footer(orva::tools::OperationList());
  if (const std::optional<int> status = orva::platform::ParseCommandLine(app, argc, argv))
    return *status;
  try {
    return orva::tools::Run(o);
  } catch (const std::exception& e) {
    std::cerr << "orva-client: " << e.what() << "\n";
    return 1;
  }
}
