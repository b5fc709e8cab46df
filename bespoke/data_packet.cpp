#include "bespoke/data_packet.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <pugixml.hpp>
#include <stdexcept>
#include <unordered_map>

#include "bespoke/bespoke_error.h"
#include "bespoke/latin1_text.h"
#include "bespoke/xml_names.h"
#include "platform/ansi.h"
#include "platform/datetime.h"

namespace orva::bespoke {
namespace {

pugi::xml_node Child(const pugi::xml_node& parent, const char* name) {
  for (const pugi::xml_node& c : parent.children())
    if (c.type() == pugi::node_element && NameIs(c.name(), name)) return c;
  return {};
}

TFieldType TypeOf(const std::string& type) {
  struct Entry {
    const char* name;
    TFieldType type;
  };
  static const Entry kTypes[] = {
      {"string", ftString}, {"i2", ftSmallint}, {"i4", ftInteger},        {"i8", ftLargeint},
      {"r8", ftFloat},      {"date", ftDate},   {"dateTime", ftDateTime}, {"boolean", ftBoolean},
  };
  for (const Entry& e : kTypes)
    if (NameIs(type.c_str(), e.name)) return e.type;
  return ftUnknown;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool Digits(std::string_view s, size_t n, int& out) {
  if (s.size() < n) return false;
  out = 0;
  for (size_t i = 0; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// YYYYMMDD or YYYY-MM-DD at the start of s; the rest is left in s.
bool ParseDate(std::string_view& s, TDateTime& out) {
  int y, m, d;
  if (s.size() >= 10 && s[4] == '-' && s[7] == '-' && Digits(s, 4, y) &&
      Digits(s.substr(5), 2, m) && Digits(s.substr(8), 2, d)) {
    s.remove_prefix(10);
  } else if (Digits(s, 4, y) && Digits(s.substr(4), 2, m) && Digits(s.substr(6), 2, d)) {
    s.remove_prefix(8);
  } else {
    return false;
  }
  return TryEncodeDate(y, m, d, out);
}

// HH:MM[:SS[.fff]], the whole of s.
bool ParseTime(std::string_view s, TDateTime& out) {
  int h, mi, sec = 0, ms = 0;
  if (!Digits(s, 2, h) || s.size() < 5 || s[2] != ':' || !Digits(s.substr(3), 2, mi)) return false;
  s.remove_prefix(5);
  if (!s.empty()) {
    if (s[0] != ':' || !Digits(s.substr(1), 2, sec)) return false;
    s.remove_prefix(3);
    if (!s.empty()) {
      if (s[0] != '.' || s.size() < 2 || s.size() > 4) return false;
      const std::string frac = std::string(s.substr(1)) + std::string(4 - s.size(), '0');
      if (!Digits(frac, 3, ms)) return false;
    }
  }
  return TryEncodeTime(h, mi, sec, ms, out);
}

template <class Int>
bool ParseInt(std::string_view s, Int& out) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

std::optional<Variant> Convert(const std::string& text, const DataPacket::Field& f) {
  if (f.type == ftString) {
    if (static_cast<int>(text.size()) > f.width) return std::nullopt;
    return Variant(text);
  }
  const std::string_view s = Trim(text);
  if (s.empty()) return Variant::Null();
  switch (f.type) {
    case ftSmallint: {
      int16_t v;
      if (ParseInt(s, v)) return Variant::FromInt(v, varSmallint);
      break;
    }
    case ftInteger: {
      int32_t v;
      if (ParseInt(s, v)) return Variant(v);
      break;
    }
    case ftLargeint: {
      int64_t v;
      if (ParseInt(s, v)) return Variant(v);
      break;
    }
    case ftFloat: {
      const std::string z(s);
      char* end = nullptr;
      errno = 0;
      const double v = std::strtod(z.c_str(), &end);
      if (end == z.c_str() + z.size() && errno == 0 && z.find_first_of("xXnN") == std::string::npos)
        return Variant(v);
      break;
    }
    case ftDate: {
      std::string_view rest = s;
      TDateTime d;
      if (ParseDate(rest, d) && rest.empty()) return Variant::Date(d);
      break;
    }
    case ftDateTime: {
      std::string_view rest = s;
      TDateTime d = 0, t = 0;
      if (ParseDate(rest, d)) {
        if (rest.empty()) return Variant::Date(d);
        if (rest[0] != 'T' && rest[0] != ' ') break;
        rest.remove_prefix(1);
      }
      if (ParseTime(rest, t)) return Variant::Date(d < 0 ? d - t : d + t);
      break;
    }
    case ftBoolean:
      if (NameIs(std::string(s).c_str(), "true") || s == "1") return Variant(true);
      if (NameIs(std::string(s).c_str(), "false") || s == "0") return Variant(false);
      break;
    default:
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
  Close();
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_file(
      path.c_str(), pugi::parse_default & ~pugi::parse_wconv_attribute, pugi::encoding_latin1);
  if (parsed.status == pugi::status_file_not_found || parsed.status == pugi::status_io_error)
    throw EBespokeError("Cannot open file \"" + path + "\"");
  const auto invalid = [&](const std::string& why) {
    return EBespokeError("Invalid data packet " + path + ": " + why);
  };
  if (!parsed) throw invalid(parsed.description());
  const pugi::xml_node root = doc.document_element();
  if (!NameIs(root.name(), "DATAPACKET")) throw invalid("no DATAPACKET");

  std::unordered_map<std::string, size_t> index;  // lower-case field name
  for (const pugi::xml_node& f : Child(Child(root, "METADATA"), "FIELDS").children()) {
    if (f.type() != pugi::node_element || !NameIs(f.name(), "FIELD")) continue;
    Field field;
    field.name = AttributeBytes(f, "attrname");
    const std::string type = AttributeBytes(f, "fieldtype");
    field.type = TypeOf(type);
    if (field.type == ftUnknown)
      throw invalid("field " + field.name + " has the unknown type '" + type + "'");
    if (field.type == ftString) {
      const std::string width = AttributeBytes(f, "WIDTH");
      if (!ParseInt(width, field.width) || field.width <= 0)
        throw invalid("string field " + field.name + " needs a WIDTH above 0");
    }
    if (!index.emplace(platform::AsciiLower(field.name), fields_.size()).second)
      throw invalid("field " + field.name + " is defined twice");
    fields_.push_back(std::move(field));
  }

  for (const pugi::xml_node& r : Child(root, "ROWDATA").children()) {
    if (r.type() != pugi::node_element || !NameIs(r.name(), "ROW")) continue;
    std::vector<std::optional<std::string>> row(fields_.size());
    for (const pugi::xml_attribute& a : r.attributes()) {
      const auto it = index.find(platform::AsciiLower(BytesFromUtf8(a.name())));
      if (it == index.end())
        throw invalid("row " + std::to_string(rows_.size() + 1) + " has the value " + a.name() +
                      " of no field");
      row[it->second] = BytesFromUtf8(a.value());
    }
    rows_.push_back(std::move(row));
  }
}

Variant DataPacket::Value(size_t record, size_t field) const {
  const std::optional<std::string>& text = rows_[record][field];
  if (!text) return Variant::Null();
  const Field& f = fields_[field];
  std::optional<Variant> v = Convert(*text, f);
  if (!v) {
    if (f.type == ftString)
      throw EBespokeError("Value of field " + f.name + " is longer than its width " +
                          std::to_string(f.width));
    throw EBespokeError("'" + *text + "' is not a valid value for field " + f.name);
  }
  return *v;
}

}  // namespace orva::bespoke
