// orva-client: calls any operation of OrvaDataservice by name with its
// parameters in order and prints the result: datasets as a table, string
// arrays one per line, binaries to a file (--out).
//
//   orva-client [--url URL] [--key-file FILE | --key HEX] [--out FILE] OPERATION [PARAM ...]
//
// The URL defaults to the service's settings in $ORVA_WINDIR ([Server]
// ListenAddress and Port). The key comes from --key, else --key-file (a
// file of mode 600), else $ORVA_MESSAGE_KEY, else [Security] MessageKey of
// those settings: any local user can read a command line, so the key is
// best kept off it.
//
// Any parameter's value may come from standard input ("-", for one
// parameter) or from a file ("@file"; "@@" starts a value that begins with
// "@"), so that passwords and connection strings stay off the command line;
// one final line end of a text read so is dropped. Parameters by type:
// Integer as written, Boolean as true/false/1/0 (or True/False, as results
// print it), any other value refused; Binary as the bytes of the file or
// standard input, or the text itself; TDAStringArray as comma-separated
// names; BlobPointerArray as comma-separated numbers; Variant as text, or a
// number when it reads as one; orvaQueryFuncs through --authority,
// --authority-id, --db-type and one --def per definition ("-" in its place).
// Texts travel in the service's ANSI code page: one holding a character the
// code page lacks is refused, and nothing is sent. A value read so holds at
// most 64 MiB, a key file 4 KiB.
//
// Results print as UTF-8, every character as stored; a binary field as \x
// and two hexadecimal digits a byte. The client waits at most
// --connect-timeout seconds for its connection and --reply-timeout seconds
// with nothing arriving for the reply.
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <wchar.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/extraction_states.h"
#include "common/vrParseData.h"
#include "dataservice/rpc/library_description.h"
#include "dataservice/rpc/service_proxy.h"
#include "platform/os/build_version.h"
#include "platform/os/command_line.h"
#include "platform/os/folders.h"
#include "platform/os/private_file.h"
#include "platform/os/profile.h"
#include "platform/text/ansi.h"
#include "platform/vocabulary/datetime.h"
#include "platform/vocabulary/exception.h"
#include "platform/vocabulary/numconv.h"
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
  std::string key_file;
  std::string out;
  bool csv = false;  // datasets as CSV instead of a table
  std::string authority;
  int32_t authority_id = 0;
  int32_t db_type = common::ToInt(common::TIntDBType::dbSQLServer);
  std::vector<std::string> defs;
  std::string operation;
  std::vector<std::string> params;
  int connect_timeout = 10;  // seconds
  // Seconds with nothing arriving: longer than the service's own default
  // bound of a statement (900 s), so that its answer still comes.
  int reply_timeout = 960;
};

std::vector<std::string> SplitList(const std::string& s) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(item);
  return out;
}

// The most a value read from a file or standard input may hold, and a key
// file: a source past it (a device, a file given by mistake) is refused
// rather than read until memory runs out.
constexpr size_t kParameterBytesLimit = size_t{64} << 20;
constexpr const char* kParameterLimitText = "64 MiB";
constexpr size_t kKeyFileBytesLimit = 4096;

// A descriptor closed when it goes out of scope.
struct OpenFile {
  int fd;
  ~OpenFile() {
    if (fd >= 0) close(fd);
  }
};

// What fd holds, up to limit bytes; false when it holds more. A failed read
// raises "Cannot read <source>: <reason>".
bool ReadBounded(int fd, size_t limit, std::string& out, const std::string& source) {
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EOrvaClientError("Cannot read " + source + ": " + std::strerror(errno));
    }
    if (out.size() + static_cast<size_t>(n) > limit) return false;
    out.append(buf, static_cast<size_t>(n));
  }
}

// A parameter's value from the file at path (any kind of file, so that a
// pipe or a process substitution serves too), within the bound.
std::string ReadFileBytes(const dataservice::rpc::RodlParam& p, const std::string& path) {
  const OpenFile file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) throw EOrvaClientError("Cannot read " + path + ": " + std::strerror(errno));
  std::string text;
  if (!ReadBounded(file.fd, kParameterBytesLimit, text, path)) {
    throw EOrvaClientError("Parameter " + p.name + ": " + path + " holds more than " +
                           kParameterLimitText + ", the most a parameter may; nothing was sent");
  }
  return text;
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

// Whether a parameter of the type is given a value on the command line (the
// query functions come from their options, arrays of structs travel absent).
bool TakesValue(const dataservice::rpc::RodlParam& p) {
  for (const char* t : {"String", "Widestring", "Integer", "Boolean", "Variant", "Binary",
                        "TDAStringArray", "BlobPointerArray"}) {
    if (p.data_type == t) return true;
  }
  return false;
}

// Standard input whole, within the bound; at a terminal its first line,
// after a prompt naming the parameter and without echo, as a password is
// asked for.
std::string ReadStandardInput(const dataservice::rpc::RodlParam& p) {
  const std::string too_long = "Parameter " + p.name + ": standard input holds more than " +
                               kParameterLimitText + ", the most a parameter may; nothing was sent";
  termios saved{};
  const bool terminal = isatty(STDIN_FILENO) != 0 && tcgetattr(STDIN_FILENO, &saved) == 0;
  std::string text;
  if (!terminal) {
    if (ReadBounded(STDIN_FILENO, kParameterBytesLimit, text, "standard input")) return text;
    throw EOrvaClientError(too_long);
  }
  std::cerr << p.name << ": " << std::flush;
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  char c = 0;
  bool within = true;
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    if (text.size() == kParameterBytesLimit) {
      within = false;
      break;
    }
    text += c;
  }
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  std::cerr << "\n";
  if (!within) throw EOrvaClientError(too_long);
  return text;
}

void DropFinalLineEnd(std::string& text) {
  if (text.ends_with('\n')) text.pop_back();
  if (text.ends_with('\r')) text.pop_back();
}

// A parameter's value, read from standard input or a file where its
// argument says so, as it is written: the bytes as read for a binary read
// so, UTF-8 for a wide string, ANSI for everything else.
std::string ParamText(const dataservice::rpc::RodlParam& p, const std::string& arg,
                      bool& stdin_taken) {
  if (!TakesValue(p)) return arg;
  std::string value = arg;
  bool read = true;
  if (arg == "-") {
    if (stdin_taken) {
      throw EOrvaClientError("Parameter " + p.name +
                             ": only one parameter can be read from standard input; nothing "
                             "was sent");
    }
    stdin_taken = true;
    value = ReadStandardInput(p);
  } else if (arg.starts_with("@@")) {
    value = arg.substr(1);
    read = false;
  } else if (arg.starts_with("@")) {
    value = ReadFileBytes(p, arg.substr(1));
  } else {
    read = false;
  }
  if (read && p.data_type == "Binary") return value;
  if (read) DropFinalLineEnd(value);
  if (p.data_type == "Widestring") return value;
  return AnsiText("Parameter " + p.name, value);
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
    dataservice::rpc::BinaryPtr b(std::make_unique<wire::Binary>(text));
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

// Binary bytes as text that reads back and cannot be taken for a text in a
// table: \x and two lowercase hexadecimal digits a byte.
std::string HexText(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "\\x";
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

// A value as UTF-8 text showing what is stored: every character of a text,
// a double with as many digits as it needs to read back, a date-time with
// its milliseconds when it has any, a byte array in hexadecimal.
std::string ValueText(const Variant& v) {
  if (v.IsEmptyOrNull()) return "NULL";
  if (v.IsArray() && v.array().elem_type == varByte) return HexText(v.array().bytes);
  if (v.type() == varOleStr) return platform::WideToUtf8(v.raw_wide());
  if (v.type() == varDouble || v.type() == varSingle)
    return platform::FloatToStrExact(v.AsDouble());
  if (v.type() == varDate) {
    const std::string ms = FormatDateTime("zzz", v.AsDate());
    if (ms != "000") return FormatDateTime("ddddd tt", v.AsDate()) + "." + ms;
  }
  return platform::AnsiToUtf8(v.AsString());
}

// A field's value as shown: a binary field's as its bytes in hexadecimal.
std::string FieldText(const wire::dastream::TDAField& f, const Variant& v) {
  if (f.DataType == wire::dastream::datBlob && !v.IsEmptyOrNull() && !v.IsArray()) {
    return HexText(v.type() == varString ? v.raw_string() : v.AsString());
  }
  return ValueText(v);
}

bool IsText(const wire::dastream::TDAField& f, const Variant& v) {
  return f.DataType != wire::dastream::datBlob && !v.IsEmptyOrNull() &&
         (v.type() == varString || v.type() == varOleStr);
}

// The columns a terminal gives UTF-8 text: two for a wide character (East
// Asian scripts, most emoji), none for a combining mark, one for the rest.
size_t DisplayWidth(const std::string& utf8) {
  static const locale_t utf8_ctype = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  const locale_t saved = utf8_ctype != nullptr ? uselocale(utf8_ctype) : nullptr;
  size_t width = 0;
  for (size_t i = 0; i < utf8.size();) {
    const char32_t c = platform::NextUtf8(utf8, i);
    const int w = utf8_ctype != nullptr ? wcwidth(static_cast<wchar_t>(c)) : 1;
    width += w < 0 ? 1 : static_cast<size_t>(w);
  }
  if (saved != nullptr) uselocale(saved);
  return width;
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
      out += platform::EscapeControlChars(std::string_view(&utf8[i], 1));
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
    for (size_t i = 0; i < r.size(); ++i) {
      line += (i ? "," : "") +
              CsvField(r[i], r[i].IsEmptyOrNull() ? "" : FieldText(ds.Fields()[i], r[i]));
    }
    std::cout << line << "\r\n";
  }
}

void PrintTable(wire::dastream::TDAMemoryDataset& ds) {
  std::vector<std::string> header;
  for (const auto& f : ds.Fields()) header.push_back(TableCell(platform::AnsiToUtf8(f.Name), true));
  std::vector<std::vector<std::string>> rows;
  const std::vector<wire::dastream::TDAField>& fields = ds.Fields();
  for (const auto& r : ds.Rows()) {
    std::vector<std::string> cells;
    for (size_t i = 0; i < r.size(); ++i) {
      cells.push_back(TableCell(FieldText(fields[i], r[i]), IsText(fields[i], r[i])));
    }
    rows.push_back(std::move(cells));
  }
  std::vector<size_t> width(header.size());
  for (size_t i = 0; i < header.size(); ++i) {
    width[i] = DisplayWidth(header[i]);
    for (const auto& r : rows) width[i] = std::max(width[i], DisplayWidth(r[i]));
  }
  auto line = [&](const std::vector<std::string>& cells) {
    for (size_t i = 0; i < cells.size(); ++i) {
      std::cout << (i ? " | " : "") << cells[i]
                << std::string(width[i] - DisplayWidth(cells[i]), ' ');
    }
    std::cout << "\n";
  };
  line(header);
  for (size_t i = 0; i < header.size(); ++i)
    std::cout << (i ? "-+-" : "") << std::string(width[i], '-');
  std::cout << "\n";
  for (const auto& r : rows) line(r);
  std::cout << "(" << rows.size() << (rows.size() == 1 ? " row)\n" : " rows)\n");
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
      // Rows of a query: the file is its owner's only.
      try {
        platform::ReplaceFile(o.out, bytes, platform::NewFileMode::kOwnerOnly);
      } catch (const platform::EPrivateFileError& e) {
        throw EOrvaClientError(e.what());
      }
      std::cout << label << bytes.size() << " bytes written to " << o.out << "\n";
    } else if (bytes.rfind("DABIN100", 0) == 0) {
      auto ds = wire::dastream::ReadDatasetStream(bytes, {}, wire::dastream::StreamText::kWhole);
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
         "Values: Integer as written; Boolean as true/false/1/0; Binary as bytes or the text "
         "itself; TDAStringArray and BlobPointerArray comma-separated; Variant as text or a "
         "number; orvaQueryFuncs from --authority, --authority-id, --db-type and --def (write - "
         "in its place).\n"
         "Any value may be read from standard input (write -, for one parameter) or a file "
         "(write @file; @@ starts a value that begins with @): passwords and connection strings "
         "on the command line can be read by every local user.\n";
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

// The service where its settings say it listens: the first address of
// [Server] ListenAddress, the local host for an address of every interface.
std::string UrlFromSettings() {
  platform::TIniFile ini(kSettingsFile);
  RequireReadable(ini);
  const std::string listen = ini.ReadString("Server", "ListenAddress", "");
  std::string host(platform::Trim(listen.substr(0, listen.find(','))));
  if (host.empty() || host == "0.0.0.0" || host == "::") {
    host = "localhost";
  } else if (host.find(':') != std::string::npos) {
    host = "[" + host + "]";
  }
  return "http://" + host + ":" +
         std::to_string(ini.ReadInteger("Server", "Port", dataservice::rpc::kDefaultServicePort)) +
         "/Bin";
}

// The variable a message key may be given in instead of the command line.
constexpr const char* kKeyVariable = "ORVA_MESSAGE_KEY";

// The key text of a key file: refused unless it is the running user's (or
// root's) and only its owner may read or write it, as the key would then
// not be private, and unless it is small enough to be a key file.
std::string KeyFromFile(const std::string& path) {
  // Not held at the open by a FIFO at the path.
  const OpenFile file{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  struct stat st {};
  if (file.fd < 0 || fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    throw EOrvaClientError("Cannot read the key file " + path);
  }
  if (st.st_uid != geteuid() && st.st_uid != 0) {
    throw EOrvaClientError("The key file " + path + " belongs to user " +
                           std::to_string(st.st_uid) +
                           ", who may change it; make it yours (chown " +
                           std::to_string(geteuid()) + " " + path + ")");
  }
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    throw EOrvaClientError("The key file " + path + " has mode " + mode +
                           ": others may read or change it; make it mode 600 (chmod 600 " + path +
                           ")");
  }
  std::string text;
  if (!ReadBounded(file.fd, kKeyFileBytesLimit, text, "the key file " + path)) {
    throw EOrvaClientError("The key file " + path + " holds more than " +
                           std::to_string(kKeyFileBytesLimit) + " bytes: it is no key file");
  }
  const std::string key(platform::Trim(text));
  if (key.empty()) throw EOrvaClientError("No message key: the key file " + path + " is empty");
  return key;
}

std::string KeyFromSettings() {
  platform::TIniFile ini(kSettingsFile);
  RequireReadable(ini);
  if (!platform::FileExists(ini.FileName())) {
    throw EOrvaClientError("No message key: " + ini.FileName() +
                           " does not exist (set ORVA_WINDIR to the service's settings "
                           "folder, or give --key-file or $ORVA_MESSAGE_KEY)");
  }
  const std::string key = ini.ReadString("Security", "MessageKey", "");
  if (key.empty()) {
    throw EOrvaClientError("No message key: " + ini.FileName() +
                           " has no [Security] MessageKey (or give --key-file or "
                           "$ORVA_MESSAGE_KEY)");
  }
  return key;
}

// The message key, and where it came from for messages: --key, else
// --key-file, else $ORVA_MESSAGE_KEY, else the service's settings.
struct MessageKey {
  std::string text;
  std::string source;
};

MessageKey KeyOf(const Options& o) {
  if (!o.key.empty()) return {o.key, "--key"};
  if (!o.key_file.empty()) return {KeyFromFile(o.key_file), "--key-file " + o.key_file};
  const char* variable = std::getenv(kKeyVariable);
  if (variable != nullptr && *variable != '\0') {
    return {std::string(platform::Trim(variable)), std::string("$") + kKeyVariable};
  }
  return {KeyFromSettings(),
          "[Security] MessageKey of " + platform::TIniFile(kSettingsFile).FileName()};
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
  // Every text is read and converted before anything is sent.
  std::vector<std::string> texts;
  bool stdin_taken = false;
  for (size_t i = 0; i < ins.size(); ++i) {
    texts.push_back(ParamText(*ins[i], o.params[i], stdin_taken));
  }
  Options sent = o;
  sent.authority = AnsiText("--authority", o.authority);
  for (std::string& def : sent.defs) def = AnsiText("--def", def);
  wire::TROEncryption envelope;
  envelope.EncryptionMethod = wire::tetBlowfish;
  const MessageKey key = KeyOf(o);
  envelope.EncryptionSendKey = envelope.EncryptionRecvKey = key.text;
  envelope.UseCompression = true;
  const std::string url = o.url.empty() ? UrlFromSettings() : o.url;
  dataservice::rpc::TOrvaDataservice_Proxy proxy(url, envelope);
  proxy.channel()->SetWaits(std::chrono::seconds(o.connect_timeout),
                            std::chrono::seconds(o.reply_timeout));
  try {
    Call(proxy, *op, ins, texts, sent);
  } catch (const http::EHttpChannelError& e) {
    if (e.cause() == http::EHttpChannelError::Cause::kConnectTimeout) {
      throw EOrvaClientError("Could not connect to " + url + " within " +
                             std::to_string(o.connect_timeout) + " s (--connect-timeout)");
    }
    if (e.cause() == http::EHttpChannelError::Cause::kReplyTimeout) {
      throw EOrvaClientError("No reply from " + url + " within " + std::to_string(o.reply_timeout) +
                             " s (--reply-timeout)");
    }
    throw;
  } catch (const dataservice::rpc::EROServerReplyError& e) {
    // The service answers a request it cannot unwrap with the bare error.
    if (e.status() != 500 || e.body().starts_with("500 Invalid Path")) throw;
    throw EOrvaClientError(std::string(e.what()) + "\norva-client: the service could not read " +
                           "the request: the message key (" + key.source +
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
  app.add_option("--key-file", o.key_file,
                 "File holding the message key, of mode 600 (default: $ORVA_MESSAGE_KEY, else "
                 "[Security] MessageKey of the settings)");
  app.add_option("--key", o.key,
                 "Message key; every local user can read it here, so prefer --key-file, "
                 "$ORVA_MESSAGE_KEY or the settings");
  app.add_option("--out", o.out, "File for a binary result");
  app.add_option("--connect-timeout", o.connect_timeout,
                 "Seconds to wait for the connection to the service")
      ->check(CLI::Range(1, 86400))
      ->capture_default_str();
  app.add_option("--reply-timeout", o.reply_timeout,
                 "Seconds to wait for the reply with nothing arriving")
      ->check(CLI::Range(1, 86400))
      ->capture_default_str();
  app.add_flag("--csv", o.csv,
               "Datasets as CSV (RFC 4180: a header line, CRLF line ends; NULL as an empty "
               "field, an empty text as \"\"; binary values, here and in the table, as \\x "
               "and two hexadecimal digits a byte)");
  app.add_option("--authority", o.authority, "Query functions: authority name");
  app.add_option("--authority-id", o.authority_id, "Query functions: authority number");
  app.add_option("--db-type", o.db_type, "Query functions: database type")->capture_default_str();
  app.add_option("--def", o.defs, "Query functions: one definition (repeat for more)")
      ->allow_extra_args(false);
  app.add_option("operation", o.operation, "Operation name")->required();
  app.add_option("params", o.params,
                 "The operation's parameters, in order (- reads one from standard input, @FILE "
                 "from a file)");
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
