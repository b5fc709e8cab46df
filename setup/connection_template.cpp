/*
 * Reads the two login templates from the settings file and turns a template into a
 * data::ConnectionSpec. FillConnectionTemplate first splits the template into name=value pairs,
 * following the ODBC brace rules, and only then puts the login values into each value. Because of
 * that order, a filled value is never parsed as pairs. ConnectionTextForLog goes the other way for
 * traces: it braces each value with Braced and leaves password values empty.
 */
#include "setup/connection_template.h"

#include "common/vrStringFuncs.h"
#include "data/data_error.h"
#include "platform/os/profile.h"

namespace orva::setup {

namespace {

// The scan copies into a separate string, so a login value that itself holds "<user>" is not
// replaced again. At a "<" that starts none of the four names, the "<" is copied and the scan
// moves one byte: "<db>" stays, and "<server>,1433" gives "SRV,1433".
std::string FillPlaceholders(std::string value, const LoginValues& v) {
  const std::pair<std::string_view, const std::string*> names[] = {{"<server>", &v.server},
                                                                   {"<database>", &v.database},
                                                                   {"<user>", &v.user},
                                                                   {"<password>", &v.password}};
  std::string out;
  size_t i = 0;
  while (i < value.size()) {
    bool replaced = false;
    if (value[i] == '<') {
      for (const auto& [name, text] : names) {
        if (value.compare(i, name.size(), name) == 0) {
          out += *text;
          i += name.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += value[i++];
  }
  return out;
}

// "a}b" becomes "{a}}b}", the same doubling that FillConnectionTemplate reads back as one "}".
std::string Braced(const std::string& value) {
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

}  // namespace

ConnectionTemplates ReadConnectionTemplates() {
  platform::TIniFile ini(kSetupSettingsFile);
  // Read as empty, such a file would bring the default templates in silently.
  const std::string failure = ini.ReadFailure();
  if (!failure.empty()) throw platform::EIniFileException(failure);
  ConnectionTemplates t;
  t.sql_login = ini.ReadString(kConnectionSection, "SQLLogin", kDefaultSqlLoginTemplate);
  t.integrated_security =
      ini.ReadString(kConnectionSection, "IntegratedSecurity", kDefaultIntegratedTemplate);
  return t;
}

data::ConnectionSpec FillConnectionTemplate(std::string_view tmpl, const LoginValues& values) {
  data::ConnectionSpec spec;
  // The driver id is always ADO. A Driver pair in the template stays an ordinary pair.
  spec.driver_id = std::string(data::kDriverAdo);
  size_t i = 0;
  while (i < tmpl.size()) {
    size_t eq = tmpl.find('=', i);
    size_t semi = tmpl.find(';', i);
    // This branch is taken when the text up to the next ";" holds no "=". Blank segments such as
    // ";;" or trailing spaces are skipped; any other text, like "junk" in "Driver=X;junk;", is
    // refused.
    if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
      std::string rest =
          common::Trim(tmpl.substr(i, semi == std::string_view::npos ? tmpl.npos : semi - i));
      if (!rest.empty()) {
        throw data::EDatabaseError("Connection template: \"" + rest + "\" is not name=value");
      }
      if (semi == std::string_view::npos) break;
      i = semi + 1;
      continue;
    }
    // The name is trimmed, but an unbraced value keeps its blanks: " Server = <server>,1433 "
    // gives " SRV,1433 ".
    std::string name = common::Trim(tmpl.substr(i, eq - i));
    size_t j = eq + 1;
    std::string value;
    // The brace must follow "=" directly; "A= {x}" is read as the unbraced value " {x}".
    if (j < tmpl.size() && tmpl[j] == '{') {
      ++j;
      for (;;) {
        if (j >= tmpl.size()) {
          throw data::EDatabaseError("Connection template: the value of " + name +
                                     " has no closing brace");
        }
        if (tmpl[j] == '}') {
          // Inside braces, ";" and "=" are plain text and "}}" is one "}": "{SET a=1; b}}c}" gives
          // "SET a=1; b}c".
          if (j + 1 < tmpl.size() && tmpl[j + 1] == '}') {
            value += '}';
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        value += tmpl[j++];
      }
      size_t end = tmpl.find(';', j);
      // Only blanks may follow the closing brace before the next ";", so "A={x} y;" is refused.
      if (!common::Trim(tmpl.substr(j, end == std::string_view::npos ? tmpl.npos : end - j))
               .empty()) {
        throw data::EDatabaseError("Connection template: text after the braced value of " + name);
      }
      i = end == std::string_view::npos ? tmpl.size() : end + 1;
    } else {
      size_t end = tmpl.find(';', j);
      value = std::string(tmpl.substr(j, end == std::string_view::npos ? tmpl.npos : end - j));
      i = end == std::string_view::npos ? tmpl.size() : end + 1;
    }
    // This check comes after the value is read, so "={x}" fails here, while "={x" fails earlier on
    // the missing brace.
    if (name.empty()) throw data::EDatabaseError("Connection template: a value without a name");
    spec.pairs.emplace_back(std::move(name), FillPlaceholders(std::move(value), values));
  }
  return spec;
}

std::string ConnectionTextForLog(const data::ConnectionSpec& spec) {
  std::string out;
  for (const auto& [name, value] : spec.pairs) {
    // data::IsPasswordKey decides which pairs keep only "name=;"; the test shows this for both PWD
    // and Password.
    out += name + "=" + (data::IsPasswordKey(name) ? std::string() : Braced(value)) + ";";
  }
  return out;
}

}  // namespace orva::setup
