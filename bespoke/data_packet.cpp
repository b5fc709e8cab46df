/*
 * Loads a data packet file into memory and converts its values only when they are asked for.
 * LoadFromFile reads the whole file and parses it with pugixml as Latin-1. It builds the field
 * list from METADATA/FIELDS through the type tables and a map of lower-cased field names, then
 * stores each ROW's attribute texts by field index, unconverted. Value later converts one stored
 * text through Convert, which dispatches on the field's type and, where fieldtypes share one, on
 * the lower-case packet type, so a text that does not convert fails only when that value is read.
 */
#include "bespoke/data_packet.h"

#include <botan/base64.h>
#include <botan/exceptn.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <pugixml.hpp>
#include <stdexcept>
#include <unordered_map>

#include "bespoke/bespoke_error.h"
#include "bespoke/latin1_text.h"
#include "bespoke/xml_names.h"
#include "platform/os/private_file.h"
#include "platform/text/ansi.h"
#include "platform/vocabulary/datetime.h"
#include "platform/vocabulary/field_type.h"
#include "platform/vocabulary/numconv.h"

namespace orva::bespoke {
namespace {

// Returns the first direct element child whose name matches without regard to case, else the null
// node; chained on a null node it stays null, so a packet without METADATA or FIELDS loads with no
// fields.
pugi::xml_node Child(const pugi::xml_node& parent, const char* name) {
  for (const pugi::xml_node& c : parent.children())
    if (c.type() == pugi::node_element && NameIs(c.name(), name)) return c;
  return {};
}

struct TypeName {
  const char* name;
  TFieldType type;
};

// fieldtype -> our type, and the SUBTYPEs that make it another.
constexpr TypeName kTypes[] = {
    {"string", ftString},   {"string.uni", ftWideString}, {"fixed", ftBCD},
    {"fixedFMT", ftFMTBcd}, {"i1", ftSmallint},           {"i2", ftSmallint},
    {"i4", ftInteger},      {"i8", ftLargeint},           {"ui1", ftWord},
    {"ui2", ftWord},        {"ui4", ftLargeint},          {"r4", ftFloat},
    {"r8", ftFloat},        {"boolean", ftBoolean},       {"date", ftDate},
    {"time", ftTime},       {"dateTime", ftDateTime},     {"bin.hex", ftBytes},
};
struct SubtypeName {
  const char* type;
  const char* subtype;
  TFieldType result;
};
constexpr SubtypeName kSubtypes[] = {
    {"string", "FixedChar", ftFixedChar},
    {"string", "Guid", ftGuid},
    {"i4", "Autoinc", ftAutoInc},
    {"r8", "Money", ftCurrency},
    {"bin.hex", "Binary", ftBlob},
    {"bin.hex", "Text", ftMemo},
    {"bin.hex", "Formatted", ftFmtMemo},
    {"bin.hex", "Graphics", ftGraphic},
    // OLE objects are loaded as the bytes they are.
    {"bin.hex", "Ole", ftBlob},
    {"bin.hex", "dBASEOle", ftBlob},
    {"bin.hex", "TypedBinary", ftTypedBinary},
};

// ftUnknown for a type outside the list, or a bin.hex SUBTYPE outside it.
// Other types keep their own type under a SUBTYPE they do not list.
TFieldType TypeOf(const std::string& type, const std::string& subtype) {
  // Scans the whole table and keeps the match; the names are distinct, so at most one entry fits.
  TFieldType base = ftUnknown;
  for (const TypeName& t : kTypes)
    if (NameIs(type.c_str(), t.name)) base = t.type;
  // An unknown type fails whatever its SUBTYPE; an empty SUBTYPE keeps the base type, so bin.hex
  // alone is ftBytes.
  if (base == ftUnknown || subtype.empty()) return base;
  for (const SubtypeName& s : kSubtypes)
    if (NameIs(type.c_str(), s.type) && NameIs(subtype.c_str(), s.subtype)) return s.result;
  // A SUBTYPE outside the table: "bin.hex" with "Sound" gives ftUnknown and fails the load, while
  // "i4" with "Money" stays ftInteger, since the Money row belongs to r8.
  return base == ftBytes ? ftUnknown : base;
}

// Exactly n digits at the start of s.
bool Digits(std::string_view s, size_t n, int& out) {
  // Needs at least n characters; only the first n are read, so what follows is left for the caller
  // to check.
  return s.size() >= n && platform::DigitsValue(s.substr(0, n), out);
}

// YYYYMMDD or YYYY-MM-DD at the start of s; the rest is left in s.
bool ParseDate(std::string_view& s, TDateTime& out) {
  int y, m, d;
  // The dashed form is tried first: "2024-03-01T09:30" takes ten characters and leaves "T09:30";
  // "20240301" falls to the compact form and takes eight.
  if (s.size() >= 10 && s[4] == '-' && s[7] == '-' && Digits(s, 4, y) &&
      Digits(s.substr(5), 2, m) && Digits(s.substr(8), 2, d)) {
    s.remove_prefix(10);
  } else if (Digits(s, 4, y) && Digits(s.substr(4), 2, m) && Digits(s.substr(6), 2, d)) {
    s.remove_prefix(8);
  } else {
    return false;
  }
  // TryEncodeDate decides whether the numbers form a real date; 20240231 is refused here.
  return TryEncodeDate(y, m, d, out);
}

// HH:MM:SSmmm, or HH:MM[:SS[.fff]] with one to three fraction digits; the
// whole of s.
bool ParseTime(std::string_view s, TDateTime& out) {
  int h, mi, sec = 0, ms = 0;
  // HH:MM must come first: "13:45:30123" gives h 13 and mi 45 and leaves ":30123".
  if (!Digits(s, 2, h) || s.size() < 5 || s[2] != ':' || !Digits(s.substr(3), 2, mi)) return false;
  s.remove_prefix(5);
  if (!s.empty()) {
    if (s[0] != ':' || !Digits(s.substr(1), 2, sec)) return false;
    s.remove_prefix(3);
    // Exactly three characters after the seconds are packed milliseconds, "123" giving 123; "1234"
    // is neither this nor a fraction and is refused.
    if (s.size() == 3) {
      if (!Digits(s, 3, ms)) return false;
    } else if (!s.empty()) {
      // A fraction is a point and one to three digits, so s holds two to four characters.
      if (s[0] != '.' || s.size() < 2 || s.size() > 4) return false;
      // Pads the fraction to three digits: ".5" becomes "500", ".250" stays "250".
      const std::string frac = std::string(s.substr(1)) + std::string(4 - s.size(), '0');
      if (!Digits(frac, 3, ms)) return false;
    }
  }
  // TryEncodeTime checks the ranges, so "24:00:00000" is refused.
  return TryEncodeTime(h, mi, sec, ms, out);
}

// from_chars takes no leading plus, so one is stripped first; the whole text must be read, so
// "1.5" fails at the point, an empty text fails, and a value beyond Int fails in from_chars.
template <class Int>
bool ParseInt(std::string_view s, Int& out) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Decimal text [+-]digits[.digits] within the field's DECIMALS and WIDTH,
// exactly: a currency where one holds it (a Money value rounded to the four
// places of one), else its decimal text; a Money value outside the currency's
// range is refused.
std::optional<Variant> ParseDecimal(std::string_view s, const DataPacket::Field& f) {
  const platform::DecimalText text = platform::ReadDecimalText(s);
  // The whole text must read as decimal with digits before the point, and a point needs digits
  // after it: "1,5" stops at the comma and "1." has no fraction.
  if (text.length != s.size() || text.whole.empty() || (text.point && text.fraction.empty()))
    return std::nullopt;
  const size_t whole = text.whole.size(), frac = text.fraction.size();
  // DECIMALS bounds the fraction digits: with 2, "1.005" is refused.
  if (f.decimals >= 0 && frac > static_cast<size_t>(f.decimals)) return std::nullopt;
  // WIDTH bounds all digits together: with 4, "123.45" holds five and is refused.
  if (f.width > 0 && whole + frac > static_cast<size_t>(f.width)) return std::nullopt;
  int64_t units;
  if (f.type == ftCurrency) {
    // Money rounds to four places and must fit: "-1.23455" gives -12346 units, while a value
    // beyond the currency range makes RoundedDecimal fail.
    if (!platform::RoundedDecimal(text, 4, units)) return std::nullopt;
    return Variant::Currency(units);
  }
  // Fixed types become a currency only when no digit is lost: "-0012.500" gives -125000 units, but
  // "0.123456" has six places and "922337203685477.5808" is one unit above the range, so both stay
  // text.
  if (frac <= 4 && platform::ScaledDecimal(text, 4, units)) return Variant::Currency(units);
  return Variant(platform::DecimalToStr(text));
}

// Base64 with optional padding; line breaks and blanks between groups are
// skipped. Botan skips a "=" wherever it stands and reads a lone last
// character as no byte, so the padding's place and count and the length of
// the last group are held here.
std::optional<std::string> DecodeBase64(std::string_view s) {
  // Counts data characters and padding, skipping the four blank characters; any data after the
  // first '=' fails.
  size_t data = 0, pad = 0;
  for (char c : s) {
    if (c == '=') {
      ++pad;
    } else if (c != '\r' && c != '\n' && c != ' ' && c != '\t') {
      if (pad > 0) return std::nullopt;  // data after the padding
      ++data;
    }
  }
  // A lone last character carries no byte, so data % 4 == 1 fails ("A"); padding may be at most
  // two and must complete a group of four: "QQ=" fails, "Aw==" passes. Without padding a last
  // group of two or three is taken.
  if (data % 4 == 1 || pad > 2 || (pad > 0 && (data + pad) % 4 != 0)) return std::nullopt;
  try {
    // The true argument makes Botan skip whitespace; a character outside the alphabet makes it
    // throw, as for "Q!==".
    const Botan::secure_vector<uint8_t> bytes = Botan::base64_decode(s.data(), s.size(), true);
    return std::string(bytes.begin(), bytes.end());
  } catch (const Botan::Exception&) {
    return std::nullopt;  // a character outside the alphabet
  }
}

template <class Int>
std::optional<Variant> IntIn(std::string_view s, int64_t lo, int64_t hi, VarType t) {
  Int v;
  // Parses into Int, then checks the narrower range: for i1, "128" fits int16_t but exceeds 127;
  // for ui4, int64_t holds 4294967296 so the bound refuses it.
  if (!ParseInt(s, v) || v < lo || v > hi) return std::nullopt;
  return Variant::FromInt(v, t);
}

// Turns one stored text into a value of the field's type, or nullopt when it does not convert;
// Value raises the error.
std::optional<Variant> Convert(const std::string& utf8, const DataPacket::Field& f) {
  if (f.type == ftWideString) {
    std::u16string wide = platform::Utf8ToWide(utf8);
    // Wide strings keep every character; the width limit counts them with Utf16CharacterCount.
    if (platform::Utf16CharacterCount(wide) > static_cast<size_t>(f.width)) return std::nullopt;
    return Variant(std::move(wide));
  }
  const bool is_string = f.type == ftString || f.type == ftFixedChar || f.type == ftGuid;
  if (is_string && !BytesHoldUtf8(utf8)) {
    // A character the code page lacks: the value goes on whole, as characters.
    std::u16string wide = CharactersFromUtf8(utf8);
    if (platform::Utf16CharacterCount(wide) > static_cast<size_t>(f.width)) return std::nullopt;
    return Variant(std::move(wide));
  }
  const std::string text = BytesFromUtf8(utf8);
  if (is_string) {
    // A narrow string's width limits its bytes: "abc" fails WIDTH 2.
    if (static_cast<int>(text.size()) > f.width) return std::nullopt;
    return Variant(text);
  }
  // Only blanks are trimmed, and only for non-strings; a blank or empty value reads as NULL, while
  // strings keep "".
  const std::string_view s = platform::TrimChars(text, " ");
  if (s.empty()) return Variant::Null();
  // The lower-case packet type tells apart fieldtypes that share one of our types, such as i1 and
  // i2, or ui4 and i8.
  const std::string& t = f.packet_type;
  switch (f.type) {
    case ftSmallint:
      return t == "i1" ? IntIn<int16_t>(s, -128, 127, varSmallint)
                       : IntIn<int16_t>(s, INT16_MIN, INT16_MAX, varSmallint);
    case ftWord:
      return IntIn<int32_t>(s, 0, t == "ui1" ? 255 : 65535, varWord);
    case ftInteger:
    case ftAutoInc:
      return IntIn<int32_t>(s, INT32_MIN, INT32_MAX, varInteger);
    case ftLargeint:
      return t == "ui4" ? IntIn<int64_t>(s, 0, UINT32_MAX, varInt64)
                        : IntIn<int64_t>(s, INT64_MIN, INT64_MAX, varInt64);
    case ftFloat: {
      double v;
      // r4 values stay doubles but must lie within single range: "1e39" is refused.
      if (!platform::TryStrToFloat(s, v) || (t == "r4" && std::fabs(v) > FLT_MAX)) break;
      return Variant(v);
    }
    case ftBCD:
    case ftFMTBcd:
    case ftCurrency:
      return ParseDecimal(s, f);
    case ftDate: {
      std::string_view rest = s;
      TDateTime d;
      if (ParseDate(rest, d) && rest.empty()) return Variant::Date(d);
      break;
    }
    case ftTime: {
      TDateTime tm;
      if (ParseTime(s, tm)) return Variant::Date(tm);
      break;
    }
    case ftDateTime: {
      std::string_view rest = s;
      TDateTime d = 0, tm = 0;
      // A date may stand alone or be followed by 'T' or a blank and a time; any other character
      // after it fails.
      if (ParseDate(rest, d)) {
        if (rest.empty()) return Variant::Date(d);
        if (rest[0] != 'T' && rest[0] != ' ') break;
        rest.remove_prefix(1);
      }
      // When no date leads, the whole text is read as a time on date 0: " 12:00", trimmed, gives
      // noon of the zero date.
      if (ParseTime(rest, tm)) return Variant::Date(JoinDateAndTime(d, tm));
      break;
    }
    case ftBoolean:
      // true and false match in any case, 1 and 0 only as digits; "yes" fails.
      if (NameIs(std::string(s).c_str(), "true") || s == "1") return Variant(true);
      if (NameIs(std::string(s).c_str(), "false") || s == "0") return Variant(false);
      break;
    case ftMemo:
    case ftFmtMemo:
      // Memo types keep their decoded bytes as a string value.
      if (std::optional<std::string> bytes = DecodeBase64(s)) return Variant(std::move(*bytes));
      break;
    default:
      // Types IsBinaryFieldType accepts become a byte array; any other type reaching the default
      // does not convert.
      if (IsBinaryFieldType(f.type))
        if (std::optional<std::string> bytes = DecodeBase64(s))
          return Variant::ByteArray(std::move(*bytes));
      break;
  }
  return std::nullopt;
}

}  // namespace

void DataPacket::Close() {
  fields_.clear();
  rows_.clear();
}

void DataPacket::LoadFromFile(const std::string& path) {
  // A new load starts from nothing, so it replaces what was loaded.
  Close();
  // The packet lies in a folder others may write: a link put in its place
  // is refused, never read through to a file elsewhere.
  std::string bytes;
  try {
    bytes = platform::ReadWholeFile(path);
  } catch (const platform::EPrivateFileError& e) {
    std::error_code ec;
    // symlink_status does not follow links, so only a path with nothing at it gets the short
    // message; a link or an unreadable file gets the reason appended.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
      throw EBespokeError("Cannot open file \"" + path + "\"");
    throw EBespokeError("Cannot open file \"" + path + "\": " + e.what());
  }
  pugi::xml_document doc;
  // Parses in place inside bytes, which outlives doc because it is declared first; without
  // parse_wconv_attribute, tabs and line breaks in attribute values stay as they are rather than
  // turning into blanks.
  const pugi::xml_parse_result parsed = doc.load_buffer_inplace(
      bytes.data(), bytes.size(), pugi::parse_default & ~pugi::parse_wconv_attribute,
      pugi::encoding_latin1);
  const auto invalid = [&](const std::string& why) {
    return EBespokeError("Invalid data packet " + path + ": " + why);
  };
  if (!parsed) throw invalid(parsed.description());
  const pugi::xml_node root = doc.document_element();
  // A missing root has an empty name and is refused here too.
  if (!NameIs(root.name(), "DATAPACKET")) throw invalid("no DATAPACKET");

  // Keys are lower-cased, so two fields differing only in case count as duplicates, and row
  // attributes find their field in any case.
  std::unordered_map<std::string, size_t> index;  // lower-case field name
  for (const pugi::xml_node& f : Child(Child(root, "METADATA"), "FIELDS").children()) {
    if (f.type() != pugi::node_element || !NameIs(f.name(), "FIELD")) continue;
    Field field;
    field.name = AttributeBytes(f, "attrname");
    const std::string type = AttributeBytes(f, "fieldtype");
    const std::string subtype = AttributeBytes(f, "SUBTYPE");
    field.type = TypeOf(type, subtype);
    if (field.type == ftUnknown)
      throw invalid("field " + field.name + " has the unknown type '" + type +
                    (subtype.empty() ? "" : "' SUBTYPE '" + subtype) + "'");
    field.packet_type = platform::AsciiLower(type);
    const std::string width = AttributeBytes(f, "WIDTH");
    // An absent WIDTH stays 0; a text that is not a whole number, or is negative, fails.
    if (!width.empty() && (!ParseInt(width, field.width) || field.width < 0))
      throw invalid("field " + field.name + " has the invalid WIDTH '" + width + "'");
    const std::string decimals = AttributeBytes(f, "DECIMALS");
    // An absent DECIMALS stays -1, which ParseDecimal takes as no bound.
    if (!decimals.empty() && (!ParseInt(decimals, field.decimals) || field.decimals < 0))
      throw invalid("field " + field.name + " has the invalid DECIMALS '" + decimals + "'");
    // String types need a WIDTH, since Convert measures every value against it.
    if ((field.packet_type == "string" || field.packet_type == "string.uni") && field.width <= 0)
      throw invalid("string field " + field.name + " needs a WIDTH above 0");
    if (!index.emplace(platform::AsciiLower(field.name), fields_.size()).second)
      throw invalid("field " + field.name + " is defined twice");
    fields_.push_back(std::move(field));
  }

  for (const pugi::xml_node& r : Child(root, "ROWDATA").children()) {
    if (r.type() != pugi::node_element || !NameIs(r.name(), "ROW")) continue;
    // Every slot starts empty, so an attribute the row lacks reads as NULL.
    std::vector<std::optional<std::string>> row(fields_.size());
    for (const pugi::xml_attribute& a : r.attributes()) {
      const auto it = index.find(platform::AsciiLower(BytesFromUtf8(a.name())));
      // An attribute naming no field fails the load, with rows counted from 1.
      if (it == index.end())
        throw invalid("row " + std::to_string(rows_.size() + 1) + " has the value " + a.name() +
                      " of no field");
      // The text is stored unconverted; conversion waits for Value.
      row[it->second] = a.value();
    }
    rows_.push_back(std::move(row));
  }
}

Variant DataPacket::Value(size_t record, size_t field) const {
  const std::optional<std::string>& text = rows_[record][field];
  if (!text) return Variant::Null();
  const Field& f = fields_[field];
  // Converts on every call; nothing is cached.
  std::optional<Variant> v = Convert(*text, f);
  if (!v) {
    // For string types Convert fails only on width, so the message states the width.
    if (f.packet_type == "string" || f.packet_type == "string.uni")
      throw EBespokeError("Value of field " + f.name + " is longer than its width " +
                          std::to_string(f.width));
    throw EBespokeError("'" + BytesFromUtf8(*text) + "' is not a valid value for field " + f.name);
  }
  return *v;
}

}  // namespace orva::bespoke
