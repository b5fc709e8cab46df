/*
 * Keeps typed statement parameters and turns ":name" placeholders in SQL into "?" markers.
 * ParseSql scans the text once, copying quoted text, comments and "::" through untouched and
 * collecting each placeholder name. BuildParams uses those names to create one Param per distinct
 * name. A Param's type and value settle each other: whichever is set first, the later call
 * converts the value through ConvertToFieldType.
 */
#include "data/params.h"

#include <cctype>

#include "data/data_error.h"
#include "data/field.h"
#include "platform/text/ansi.h"

namespace orva::data {

namespace {

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The type a value brings to a parameter that has none yet.
TFieldType TypeOfVariant(const Variant& v) {
  // Only a byte array maps to a blob; any other array has no type.
  if (v.IsArray()) return v.array().elem_type == varByte ? ftBlob : ftUnknown;
  // The mask drops the flag bits, so only the base variant type is compared.
  switch (v.type() & varTypeMask) {
    case varSmallint:
    case varShortInt:
    case varByte:
      return ftSmallint;
    case varInteger:
    case varWord:
      return ftInteger;
    case varLongWord:
    case varInt64:
      return ftLargeint;
    case varSingle:
    case varDouble:
      return ftFloat;
    case varCurrency:
      return ftCurrency;
    case varDate:
      return ftDateTime;
    case varBoolean:
      return ftBoolean;
    case varOleStr:
      return ftWideString;
    case varString:
      return ftString;
    default:
      return ftUnknown;
  }
}

}  // namespace

void Param::SetDataType(TFieldType t) {
  // An empty or null value is left as it is, and setting ftUnknown keeps the value unconverted.
  if (t != ftUnknown && !value_.IsEmptyOrNull()) value_ = ConvertToFieldType(value_, t);
  data_type_ = t;
}

void Param::SetValue(const Variant& v) {
  // Null or empty stores Null and leaves the type untouched, so a typed parameter keeps its type
  // for a later value.
  if (v.IsEmptyOrNull()) {
    value_ = Variant::Null();
    return;
  }
  if (data_type_ == ftUnknown) {
    data_type_ = TypeOfVariant(v);
    // A variant with no mapped type is stored as given, and the type stays ftUnknown, so a later
    // value can still set it.
    value_ = data_type_ == ftUnknown ? v : ConvertToFieldType(v, data_type_);
  } else {
    value_ = ConvertToFieldType(v, data_type_);
  }
}

Param* Params::FindParam(std::string_view name) {
  for (auto& p : items_) {
    // The first match wins, and the comparison ignores case: "KEY" finds "Key".
    if (platform::SameText(p->Name(), name)) return p.get();
  }
  return nullptr;
}

Param& Params::ParamByName(std::string_view name) {
  Param* p = FindParam(name);
  if (p == nullptr) throw EDatabaseError("Parameter '" + std::string(name) + "' not found");
  return *p;
}

Param& Params::Add(std::string name) {
  items_.push_back(std::make_unique<Param>(std::move(name)));
  return *items_.back();
}

ParsedSql ParseSql(std::string_view sql) {
  ParsedSql out;
  out.sql.reserve(sql.size());
  const size_t n = sql.size();
  size_t i = 0;
  auto copy_until = [&](size_t end) {
    out.sql.append(sql.substr(i, end - i));
    i = end;
  };
  while (i < n) {
    char c = sql[i];
    if (c == '\'' || c == '"' || c == '[') {
      // Quoted text or name; a doubled closing quote stays inside.
      char close = c == '[' ? ']' : c;
      size_t j = i + 1;
      while (j < n) {
        if (sql[j] == close) {
          // A doubled close, as in 'it''s', is read as one character of the text rather than as
          // its end.
          if (j + 1 < n && sql[j + 1] == close) {
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        ++j;
      }
      if (j > n) j = n;
      // An unterminated quote runs to the end of the text, so any ":name" after it stays text.
      copy_until(j);
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      // A line comment stops before its line break, which is then copied as an ordinary character.
      size_t j = sql.find('\n', i);
      copy_until(j == std::string_view::npos ? n : j);
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      size_t j = sql.find("*/", i + 2);
      copy_until(j == std::string_view::npos ? n : j + 2);
    } else if (c == ':' && i + 1 < n && sql[i + 1] == ':') {
      // A cast or scope operator, kept as written.
      size_t j = i;
      while (j < n && sql[j] == ':') ++j;
      copy_until(j);
    } else if (c == ':' && i + 1 < n && IsNameChar(sql[i + 1])) {
      size_t j = i + 1;
      while (j < n && IsNameChar(sql[j])) ++j;
      out.names.emplace_back(sql.substr(i + 1, j - i - 1));
      out.sql += '?';
      i = j;
    } else {
      out.sql += c;
      ++i;
    }
  }
  return out;
}

void BuildParams(std::string_view sql, Params& params) {
  params.Clear();
  for (const std::string& name : ParseSql(sql).names) {
    // Repeated names, matched without case, keep the first spelling, so ":Key" and ":key" make one
    // parameter named "Key".
    if (params.FindParam(name) == nullptr) params.Add(name);
  }
}

}  // namespace orva::data
