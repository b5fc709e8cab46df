/*
 * Splits an extract into packet files in one expat pass, reading it as ISO-8859-1. OnStart and
 * OnEnd rebuild each element lazily: attributes gather in collected_attributes_ and move to
 * pending_attributes_, and a start tag waits in pending_tag_ until the next event shows whether it
 * is open or self-closed, which FlushTag then writes. FIELD values inside a ROW become attributes
 * of that ROW. Each DATAPACKET opens a FileReplacement named by its DatasetID; Write buffers into
 * it and ClosePacket commits it. An event that throws stores failure_ and stops the parser, and
 * the conversion raises it afterwards.
 */
#include "bespoke/VrXMLDataSet.h"

#include <expat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "bespoke/bespoke_error.h"
#include "bespoke/latin1_text.h"
#include "common/uVrLogging.h"
#include "platform/os/folders.h"
#include "platform/os/private_file.h"
#include "platform/text/ansi.h"
#include "platform/text/xml_entities.h"

namespace orva::bespoke {
namespace {

constexpr char kPacketHeader[] =
    "<?xml version=\"1.0\" standalone=\"yes\"?> <DATAPACKET Version=\"2.0\" >";
constexpr std::string_view kZeroDate = "0000-00-00";

// A zero date, alone or followed by "T" or a blank and a time (HH:MM...):
// such a value is written empty. The same text inside other text stays.
bool IsZeroDate(std::string_view v) {
  // Example: "0000-00-00T12:30" loses its prefix and the "T", leaving "12:30", five characters
  // with ':' at index 2 and only digits or ':' elsewhere, so it is true; "0000-00-00X" is false.
  if (v.substr(0, kZeroDate.size()) != kZeroDate) return false;
  v.remove_prefix(kZeroDate.size());
  if (v.empty()) return true;
  if (v[0] != 'T' && v[0] != ' ') return false;
  v.remove_prefix(1);
  // The shortest time accepted is HH:MM; ':' and '.' are allowed only from index 2 on.
  if (v.size() < 5 || v[2] != ':') return false;
  for (size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    if (!(c >= '0' && c <= '9') && !(i >= 2 && (c == ':' || c == '.'))) return false;
  }
  return true;
}

// Case-insensitive over ASCII, so "fielddef" matches FIELDDEF as well.
bool Is(std::string_view a, const char* b) {
  return platform::AsciiSameText(a, b);
}

bool IsFieldOrFields(std::string_view name) {
  return Is(name, "FIELD") || Is(name, "FIELDS");
}

// The output name of an input element.
std::string OutputName(const std::string& name) {
  if (Is(name, "FIELDDEF")) return "FIELD";
  if (Is(name, "FIELDDEFS")) return "FIELDS";
  return name;
}

// The expat callbacks; user is the parser object registered with XML_SetUserData for the
// conversion.
void XMLCALL StartHandler(void* user, const XML_Char* name, const XML_Char** atts) {
  static_cast<TVrDataSetParser*>(user)->OnStart(name, atts);
}
void XMLCALL EndHandler(void* user, const XML_Char* name) {
  static_cast<TVrDataSetParser*>(user)->OnEnd(name);
}

// The bytes of a name or value from expat: the text itself when it is ASCII,
// else its bytes converted into scratch.
std::string_view Bytes(const char* utf8, std::string& scratch) {
  const char* p = utf8;
  while (*p != '\0' && static_cast<unsigned char>(*p) < 0x80) ++p;
  // Only ASCII seen: the view points into expat's own text for this event.
  if (*p == '\0') return std::string_view(utf8, static_cast<size_t>(p - utf8));
  // The view lives in scratch, so it lasts only until scratch is assigned again.
  scratch = BytesFromUtf8(utf8);
  return scratch;
}

// Values of the packet: every entity, control and high bytes as references.
constexpr platform::XmlEscaping kPacketEscaping{.apostrophe = true, .byte_references = true};

// The characters of a value from expat (see CharactersFromUtf8), each one
// the code page holds as its escaped byte unless all_codes, every other one
// beyond ASCII as a reference to its code point.
void AppendCharacters(std::string& out, std::string_view utf8, bool all_codes) {
  for (size_t i = 0; i < utf8.size();) {
    const char32_t code = platform::NextUtf8(utf8, i);
    // A code point up to 0xFF is an extract byte read as ISO-8859-1, so AnsiCharOf maps it to the
    // code page's character; a larger one came from a character reference and is kept as it is.
    const char32_t c = code <= 0xFF ? platform::AnsiCharOf(static_cast<char>(code)) : code;
    // ASCII always tries its byte; beyond ASCII a wide value goes straight to a reference, and a
    // character the code page lacks (AnsiByteOf empty) falls through to one as well.
    if (c < 0x80 || !all_codes) {
      if (const std::optional<char> byte = platform::AnsiByteOf(c)) {
        platform::AppendXmlEscaped(out, std::string_view(&*byte, 1), kPacketEscaping);
        continue;
      }
    }
    platform::AppendCharacterReference(out, c);
  }
}

struct ParserFree {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};
// The extract opened for reading; null when it cannot be read.
FILE* OpenExtract(const std::string& path) {
  // fdopen takes over fd when it succeeds; when it fails fd is closed here.
  int fd = -1;
  try {
    fd = platform::OpenToRead(path);
  } catch (const platform::EPrivateFileError& e) {
    common::VarnelLog().Error("Cannot read the bespoke output file", e.what());
    return nullptr;
  }
  FILE* f = fdopen(fd, "rb");
  if (f == nullptr) close(fd);
  return f;
}

struct FileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

TVrDataSetParser::~TVrDataSetParser() = default;

std::string TVrDataSetParser::PacketFileName(const std::string& folder, const platform::TGUID& id) {
  return folder + "/" + platform::GuidToString(id) + ".xml";
}

std::string TVrDataSetParser::EscapeXMLValue(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  platform::AppendXmlEscaped(out, text, kPacketEscaping);
  return out;
}

void TVrDataSetParser::Reset() {
  current_element_.clear();
  collected_attributes_.clear();
  pending_attributes_.clear();
  pending_tag_.clear();
  written_.clear();
  failure_.clear();
  ClosePacket();
}

bool TVrDataSetParser::VarnelExtractXMLToMIDASXMLCollection(const std::string& file_name) {
  // Clears what an earlier conversion left, written_ included, so WrittenPackets reports this run
  // only.
  Reset();
  output_folder_ = platform::ExtractFileDir(file_name);
  // A bare file name lies in the current folder.
  if (output_folder_.empty()) output_folder_ = ".";
  bool ok = false;
  try {
    // The folder is shared with the routine that writes the extract: a link
    // planted at its name is not read through.
    std::unique_ptr<FILE, FileClose> in(OpenExtract(file_name));
    if (!in) return false;
    // Each byte one code point, whatever the document declares.
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate("ISO-8859-1"));
    if (!parser) throw EBespokeError("Out of memory");
    XML_SetUserData(parser.get(), this);
    XML_SetElementHandler(parser.get(), StartHandler, EndHandler);
    // Lets Stop reach the parser from inside a callback; cleared again before the parser is freed.
    parser_ = parser.get();
    ok = true;
    // Reads 64 KiB pieces into expat's own buffer; a read of zero bytes is passed as the final
    // piece, so a document left unclosed fails there.
    for (bool last = false; ok && !last;) {
      void* buf = XML_GetBuffer(parser.get(), 1 << 16);
      if (buf == nullptr) throw EBespokeError("Out of memory");
      const size_t n = std::fread(buf, 1, 1 << 16, in.get());
      // A read error ends the loop with false and raises nothing.
      if (std::ferror(in.get())) {
        ok = false;
        break;
      }
      last = n == 0;
      // Also fails once Stop has been called, so a failed event ends the loop; failure_ then tells
      // it apart from malformed XML.
      ok = XML_ParseBuffer(parser.get(), static_cast<int>(n), last) == XML_STATUS_OK;
    }
    parser_ = nullptr;
    // Commits the packet in progress even when the XML was malformed.
    ClosePacket();
    if (!failure_.empty()) throw EBespokeError(failure_);
  } catch (const std::exception& e) {
    parser_ = nullptr;
    ClosePacket();
    throw EBespokeError(
        "TVrDatasetParser.VarnelExtractXMLToMIDASXMLCollection, Error for InFilename" + file_name +
        "\r\n" + e.what());
  }
  ClosePacket();
  return ok;
}

void TVrDataSetParser::OnStart(const char* raw_name, const char** atts) {
  // Once an event has failed, later events do nothing.
  if (!failure_.empty()) return;
  try {
    std::string name_scratch;
    // Copied because name_scratch is reused for the attribute names below.
    const std::string name(Bytes(raw_name, name_scratch));
    if (Is(name, "FIELDDEF")) NoteFieldType(atts);
    // Attributes are read while current_element_ still names the element before this one;
    // ExtractAttribute chooses its form by that.
    for (const char** a = atts; *a != nullptr; a += 2)
      ExtractAttribute(Bytes(a[0], name_scratch), a[1]);
    if (Is(name, "DATAPACKET")) {
      StartPacket(atts);
      return;
    }
    // A pending start tag that gets a child is written open; when the pending element has this
    // same name, as with two FIELDDEF siblings, FlushTag self-closes it instead.
    if (!pending_tag_.empty()) FlushTag(false, name);
    // FIELD and FIELDS leave pending_attributes_ alone, so their values keep gathering for the
    // ROW.
    if (!IsFieldOrFields(name)) pending_attributes_ = collected_attributes_;
    current_element_ = name;
    if (Is(name, "FIELDDEF")) {
      pending_tag_ = "<FIELD";
    } else if (Is(name, "FIELDDEFS")) {
      pending_tag_ = "<FIELDS";
    } else if (!Is(name, "FIELDS") && !Is(name, "ROW") && !Is(name, "FIELD")) {
      pending_tag_ = "<" + name;
    }
  } catch (const std::exception& e) {
    failure_ = e.what();
  }
  Stop();
}

void TVrDataSetParser::OnEnd(const char* raw_name) {
  if (!failure_.empty()) return;
  try {
    std::string scratch;
    const std::string_view name = Bytes(raw_name, scratch);
    if (Is(name, "DATAPACKET")) {
      // FlushTag returns false when it wrote a pending tag or nothing, as for a packet with no
      // content, whose current_element_ is still empty; "</DATAPACKET>" is written here then.
      if (!FlushTag(true, "DATAPACKET")) WriteEndTag("DATAPACKET");
      ClosePacket();
      pending_attributes_.clear();
    } else if (Is(name, "ROW")) {
      // Example: FIELD N="PATID" V="1" and N="NAME" V="Ann" have gathered ` PATID="1" NAME="Ann"`,
      // written as `<ROW PATID="1" NAME="Ann"/>`.
      pending_attributes_ = collected_attributes_;
      pending_tag_ = "<ROW";
      FlushTag(true, "ROW");
      collected_attributes_.clear();
    } else {
      // Keeps one element's attributes from reaching the next one.
      if (!IsFieldOrFields(name)) collected_attributes_.clear();
      // When current_element_ equals name the element had no children, and its tag stays pending
      // for the next event to self-close.
      if (current_element_ != name && !IsFieldOrFields(name))
        FlushTag(true, OutputName(std::string(name)));
    }
  } catch (const std::exception& e) {
    failure_ = e.what();
  }
  Stop();
}

void TVrDataSetParser::Stop() {
  // A stop that cannot be resumed: XML_ParseBuffer then returns an error, which ends the read
  // loop.
  if (!failure_.empty() && parser_ != nullptr)
    XML_StopParser(static_cast<XML_Parser>(parser_), XML_FALSE);
}

void TVrDataSetParser::NoteFieldType(const char** atts) {
  const char* field = nullptr;
  bool uni = false;
  for (const char** a = atts; *a != nullptr; a += 2) {
    if (Is(a[0], "FIELDNAME")) field = a[1];
    if (Is(a[0], "fieldtype")) uni = Is(a[1], "string.uni");
  }
  // Lower-cased so the lookup by column name in ExtractAttribute ignores case.
  if (field != nullptr && uni) wide_fields_.push_back(platform::AsciiLower(BytesFromUtf8(field)));
}

void TVrDataSetParser::ExtractAttribute(std::string_view name, const char* utf8_value) {
  // From a packet's start until its first inner element has started, current_element_ is empty and
  // attributes are dropped.
  if (current_element_.empty()) return;
  // The packet's identifier is taken from the DATAPACKET itself at its start.
  if (Is(name, "DatasetID")) {
    collected_attributes_.clear();
    return;
  }
  // A zero date is written empty.
  const std::string_view value = IsZeroDate(utf8_value) ? std::string_view() : utf8_value;
  std::string& out = collected_attributes_;
  // Under FIELDS or FIELD attribute names are ignored: the first attribute (N) writes ` NAME=` and
  // the next (V) its quoted value, so this relies on N coming before V.
  if (!IsFieldOrFields(current_element_)) {
    out += ' ';
    out += Is(name, "FIELDNAME") ? std::string_view("attrname") : name;
    out += "=\"";
    AppendCharacters(out, value, false);
    out += '"';
  } else if (!out.empty() && out.back() == '=') {
    // A string.uni value keeps every character as its code point.
    out += '"';
    AppendCharacters(out, value, value_is_wide_);
    out += '"';
  } else {
    std::string column;
    AppendCharacters(column, value, false);
    const std::string key = platform::AsciiLower(BytesFromUtf8(value));
    // Decided by the column name and used by the value that follows it.
    value_is_wide_ = std::find(wide_fields_.begin(), wide_fields_.end(), key) != wide_fields_.end();
    out += ' ';
    out += column;
    out += '=';
  }
}

void TVrDataSetParser::StartPacket(const char** atts) {
  const char* id_text = nullptr;
  for (const char** a = atts; *a != nullptr; a += 2)
    if (Is(a[0], "DatasetID")) id_text = a[1];
  if (id_text == nullptr) throw EBespokeError("DATAPACKET without DatasetID");
  platform::TGUID id;
  if (!platform::TryStringToGuid(id_text, id))
    throw EBespokeError("Invalid DatasetID '" + BytesFromUtf8(id_text) + "' of a DATAPACKET");
  // A repeated id would replace the first packet's file.
  if (std::find(written_.begin(), written_.end(), id) != written_.end())
    throw EBespokeError("DatasetID " + platform::GuidToString(id) +
                        " appears in more than one DATAPACKET");

  // A packet still open, as when a DATAPACKET starts inside another, is committed first.
  ClosePacket();
  packet_path_ = PacketFileName(output_folder_, id);
  // Patient rows, in a folder others may write: readable by their owner
  // only, never written through a link planted at the name.
  try {
    packet_file_ = std::make_unique<platform::FileReplacement>(packet_path_,
                                                               platform::NewFileMode::kOwnerOnly);
  } catch (const platform::EPrivateFileError& e) {
    std::string reason = e.Reason();
    // The reason follows "Cannot create file \"...\". ", so its first letter is raised.
    if (!reason.empty()) reason[0] = static_cast<char>(std::toupper(reason[0]));
    throw EBespokeError(
        "TVrDatasetParser.VrExtractCollectionToMIDASStartElement, Error creating filestream\r\n"
        "Cannot create file \"" +
        packet_path_ + "\". " + reason);
  }
  // Recorded only once its file exists.
  written_.push_back(id);
  // string.uni fields hold for one packet only.
  wide_fields_.clear();
  WritePiece(kPacketHeader);
  pending_tag_.clear();
  current_element_.clear();
  pending_attributes_.clear();
  collected_attributes_.clear();
}

bool TVrDataSetParser::FlushTag(bool closing, const std::string& name) {
  // Nothing is written between a packet's start and the start of its first inner element.
  if (current_element_.empty()) return false;
  bool wrote_end_tag = false;
  if (pending_tag_.empty()) {
    WriteEndTag(name);
    wrote_end_tag = true;
  } else {
    // The end events of FIELDS and METADATA find a child tag pending and close that instead, so
    // their end tags come here, just before the pending tag: "</FIELDS><PARAMS/>" and
    // "</METADATA><ROWDATA>".
    if (Is(current_element_, "PARAMS")) WriteEndTag("FIELDS");
    if (Is(current_element_, "ROWDATA")) WriteEndTag("METADATA");
    pending_tag_ += pending_attributes_;
    // Self-closed when the next element has the same name or when an end event flushes it.
    if (current_element_ == name || closing) pending_tag_ += '/';
    pending_tag_ += '>';
    WritePiece(std::move(pending_tag_));
    pending_tag_.clear();
  }
  pending_attributes_.clear();
  return wrote_end_tag;
}

void TVrDataSetParser::WritePiece(std::string text) {
  // Each tag written whole ends with CRLF; end tags from WriteEndTag get none.
  if (!text.empty() && text.back() == '>') text += "\r\n";
  Write(text);
}

void TVrDataSetParser::WriteEndTag(std::string_view name) {
  std::string tag = "</";
  tag += name;
  tag += '>';
  Write(tag);
}

void TVrDataSetParser::Write(std::string_view bytes) {
  // Outside a packet, such as the root element's own tags, nothing is written.
  if (packet_file_ == nullptr) return;
  packet_buffer_.append(bytes);
  // The buffer goes to the file once it holds 65,536 bytes or more, then starts empty.
  if (packet_buffer_.size() < (1 << 16)) return;
  try {
    packet_file_->Write(packet_buffer_);
  } catch (const platform::EPrivateFileError& e) {
    throw EBespokeError(e.what());
  }
  packet_buffer_.clear();
}

// What was written takes the packet's name, a packet cut short by a failure
// included.
void TVrDataSetParser::ClosePacket() {
  if (packet_file_ == nullptr) return;
  // Moved out first so packet_file_ is null even if Write or Commit throws, and a second call does
  // nothing.
  const std::unique_ptr<platform::FileReplacement> file = std::move(packet_file_);
  std::string rest = std::move(packet_buffer_);
  packet_buffer_.clear();
  try {
    file->Write(rest);
    file->Commit();
  } catch (const platform::EPrivateFileError& e) {
    // Only the first failure is kept; the conversion raises it after the parse.
    if (failure_.empty()) failure_ = e.what();
  }
}

}  // namespace orva::bespoke
