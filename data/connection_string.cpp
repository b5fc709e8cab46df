/*
 * Parses connection strings into a ConnectionSpec, which holds a driver id and the name=value
 * pairs in order, formats a spec back into the pool's form, and hides password values for logs.
 * ParseConnectionString first tries SplitPoolForm. When the text before the first "?" is a bare
 * identifier, the id must be one of the three known drivers and ParsePoolPairs splits the rest.
 * Any other text goes whole to ParseOleDbPairs for the "ADO" driver. ConnectionStringForLog walks
 * the raw text instead of a parsed spec, so the input's spacing and quoting survive apart from the
 * dropped values.
 */
#include "data/connection_string.h"

#include <cctype>

#include "data/data_error.h"
#include "platform/os/profile.h"
#include "platform/text/ansi.h"

namespace orva::data {

namespace {

std::string_view Trim(std::string_view s) {
  return platform::TrimChars(s, " \t\n\v\f\r");
}

// Finds the driver id of the pool's form: letters before "?" with no "=" or
// ";" in front of it.
bool SplitPoolForm(std::string_view text, std::string& id, std::string_view& rest) {
  // Only the first "?" counts: in "Provider=MSDASQL;DSN=what?" the head holds "=" and ";", fails
  // the identifier check, and the text is left to the OLE DB parser.
  size_t q = text.find('?');
  if (q == std::string_view::npos) return false;
  std::string_view head = Trim(text.substr(0, q));
  if (head.empty()) return false;
  for (char c : head) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  // The id is upper-cased here, so "dbx?" yields "DBX" before the known-driver check.
  id = platform::AsciiUpper(head);
  rest = text.substr(q + 1);
  return true;
}

// Names are trimmed but values are kept exactly as written, with no quote handling; an item with
// no "=" gets an empty value.
void ParsePoolPairs(std::string_view rest, ConnectionSpec& spec) {
  size_t pos = 0;
  while (pos < rest.size()) {
    size_t end = rest.find(';', pos);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view item = rest.substr(pos, end - pos);
    // After the last item pos goes past the end and ends the loop, so a trailing ";" adds no empty
    // item.
    pos = end + 1;
    size_t eq = item.find('=');
    std::string_view name = Trim(eq == std::string_view::npos ? item : item.substr(0, eq));
    // Empty items such as those from ";;" are skipped.
    if (name.empty()) continue;
    std::string_view value =
        eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
    spec.pairs.emplace_back(std::string(name), std::string(value));
  }
}

// OLE DB form: name=value pairs separated by ";", values optionally quoted
// with " or ' (the quote doubled inside).
void ParseOleDbPairs(std::string_view text, ConnectionSpec& spec) {
  size_t pos = 0;
  const size_t n = text.size();
  while (pos < n) {
    size_t eq = text.find('=', pos);
    size_t semi = text.find(';', pos);
    // When no "=" comes before the next ";", the item is a bare name with an empty value.
    if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
      // A name without value.
      size_t end = semi == std::string_view::npos ? n : semi;
      std::string_view name = Trim(text.substr(pos, end - pos));
      if (!name.empty()) spec.pairs.emplace_back(std::string(name), std::string());
      pos = end + 1;
      continue;
    }
    std::string_view name = Trim(text.substr(pos, eq - pos));
    size_t v = eq + 1;
    while (v < n && (text[v] == ' ' || text[v] == '\t')) ++v;
    std::string value;
    // Inside quotes a doubled quote gives one quote, so "a;b""c" becomes a;b"c and the ";" stays
    // in the value; an unclosed quote runs to the end of the text.
    if (v < n && (text[v] == '"' || text[v] == '\'')) {
      char quote = text[v++];
      while (v < n) {
        if (text[v] == quote) {
          if (v + 1 < n && text[v + 1] == quote) {
            value += quote;
            v += 2;
            continue;
          }
          ++v;
          break;
        }
        value += text[v++];
      }
      // Anything between the closing quote and the next ";" is discarded.
      size_t end = text.find(';', v);
      pos = end == std::string_view::npos ? n : end + 1;
    } else {
      size_t end = text.find(';', v);
      if (end == std::string_view::npos) end = n;
      // An unquoted value is trimmed, so " SRV " gives "SRV".
      value = std::string(Trim(text.substr(v, end - v)));
      pos = end + 1;
    }
    // A pair with an empty name is dropped, but its value has already been consumed.
    if (!name.empty()) spec.pairs.emplace_back(std::string(name), std::move(value));
  }
}

}  // namespace

bool ConnectionSpec::Has(std::string_view name) const {
  for (const auto& [k, v] : pairs) {
    if (platform::SameText(k, name)) return true;
  }
  return false;
}

// Returns a copy of the first match; when there is none it gives an empty string, the same as a
// pair whose value is empty.
std::string ConnectionSpec::Get(std::string_view name) const {
  for (const auto& [k, v] : pairs) {
    if (platform::SameText(k, name)) return v;
  }
  return {};
}

void ConnectionSpec::Set(std::string_view name, std::string value) {
  for (auto& [k, v] : pairs) {
    if (platform::SameText(k, name)) {
      // Updating in place keeps the pair's position, so the formatted output keeps its order.
      v = std::move(value);
      return;
    }
  }
  pairs.emplace_back(std::string(name), std::move(value));
}

void ConnectionSpec::Remove(std::string_view name) {
  // Unlike Set, this removes every pair of that name, not only the first.
  std::erase_if(pairs, [&](const auto& p) { return platform::SameText(p.first, name); });
}

ConnectionSpec ParseConnectionString(std::string_view text) {
  ConnectionSpec spec;
  std::string id;
  std::string_view rest;
  if (SplitPoolForm(text, id, rest)) {
    if (id != kDriverAdo && id != kDriverIbx && id != kDriverDbx) {
      // The message carries the upper-cased id, so "ODBC?Driver=x;" reports Unknown driver "ODBC".
      throw EDatabaseError("Unknown driver \"" + id + "\"");
    }
    spec.driver_id = id;
    ParsePoolPairs(rest, spec);
  } else {
    spec.driver_id = std::string(kDriverAdo);
    ParseOleDbPairs(text, spec);
  }
  return spec;
}

std::string FormatConnectionString(const ConnectionSpec& spec) {
  std::string out = spec.driver_id + "?";
  // Values are written unquoted, and every pair ends with ";"; a spec with no pairs gives "ADO?".
  for (const auto& [k, v] : spec.pairs) out += k + "=" + v + ";";
  return out;
}

bool IsPasswordKey(std::string_view name) {
  std::string up = platform::AsciiUpper(Trim(name));
  // "PWD" must match the whole trimmed name, while any name containing PASSWORD or PASSWD matches,
  // e.g. "Database Password".
  return up == "PWD" || up.find("PASSWORD") != std::string::npos ||
         up.find("PASSWD") != std::string::npos;
}

std::string ConnectionStringForLog(std::string_view text) {
  // Walks name=value items separated by ";" (and the "?" of the pool's form),
  // dropping the value of every password item, quoted or braced values
  // included.
  std::string out;
  size_t pos = 0;
  const size_t n = text.size();
  size_t q = text.find('?');
  size_t first_eq = text.find('=');
  // The pool's prefix is copied only when "?" comes before every "=", so a "?" inside a value
  // stays part of that value.
  if (q != std::string_view::npos && (first_eq == std::string_view::npos || q < first_eq)) {
    out.append(text.substr(0, q + 1));
    pos = q + 1;
  }
  while (pos < n) {
    size_t eq = text.find('=', pos);
    size_t semi = text.find(';', pos);
    // Items without "=" are copied through unchanged, together with their ";".
    if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
      size_t end = semi == std::string_view::npos ? n : semi + 1;
      out.append(text.substr(pos, end - pos));
      pos = end;
      continue;
    }
    std::string_view name = text.substr(pos, eq - pos);
    // The value ends at the ";" after any quoted or braced part.
    size_t v = eq + 1;
    while (v < n && (text[v] == ' ' || text[v] == '\t')) ++v;
    size_t end = v;
    if (v < n && (text[v] == '"' || text[v] == '\'' || text[v] == '{')) {
      // A braced value closes at "}" and a doubled "}}" does not close it, so in "PWD={se;}}cret}"
      // the scan stops only at the final "}".
      char close = text[v] == '{' ? '}' : text[v];
      end = v + 1;
      while (end < n) {
        if (text[end] == close) {
          if (end + 1 < n && text[end + 1] == close) {
            end += 2;
            continue;
          }
          ++end;
          break;
        }
        ++end;
      }
    }
    // The search for ";" starts after any quoted or braced part, so a ";" inside it does not end
    // the value.
    size_t stop = text.find(';', end);
    if (stop == std::string_view::npos) stop = n;
    out.append(name);
    out += '=';
    // The name is kept as written, spaces included; IsPasswordKey trims it itself.
    if (!IsPasswordKey(name)) out.append(text.substr(eq + 1, stop - eq - 1));
    // A ";" is added only when the input had one there, so "password=secret" at the end becomes
    // "password=".
    if (stop < n) out += ';';
    pos = stop + 1;
  }
  return out;
}

std::string ReadADOConnectionString(const platform::TIniFile& ini, const std::string& data_name,
                                    std::string& error_text) {
  // A missing section, a missing key and an empty value all give "", and each leads to the error
  // text.
  std::string connection = ini.ReadString(data_name, "ADOConnectionstring", "");
  // The doubled blank and the missing one before "in" are as clients read them.
  error_text = connection.empty()
                   ? "No database connection strings found for " + data_name + "in  INI file"
                   : "";
  return connection;
}

}  // namespace orva::data
