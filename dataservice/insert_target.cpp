/*
 * Reads the table name and column list out of the text of an INSERT statement by plain string
 * scanning, not by parsing SQL. ReadInsertTarget looks for "INTO " without regard to case, takes
 * what comes before the first '(' as the table and splits the text between that '(' and the next
 * ')' at commas. Unquoted strips one pair of quotes or brackets from each name.
 */
#include "dataservice/insert_target.h"

#include "platform/text/ansi.h"

namespace orva::dataservice {

namespace {

// A name as written in SQL, without the quotes or brackets around it.
std::string Unquoted(std::string_view name) {
  name = platform::Trim(name);
  // A name must be at least two characters long to lose its wrapping, so a lone quote or bracket
  // stays. Mixed pairs such as [a" stay untouched.
  if (name.size() >= 2 && ((name.front() == '"' && name.back() == '"') ||
                           (name.front() == '[' && name.back() == ']'))) {
    name = name.substr(1, name.size() - 2);
  }
  return std::string(name);
}

}  // namespace

void ReadInsertTarget(std::string_view insert, std::string& table,
                      std::vector<std::string>& columns) {
  // The offset found in the upper-cased copy is used on the original text, which keeps the case of
  // the names.
  const size_t into = platform::AsciiUpper(insert).find("INTO ");
  if (into == std::string_view::npos) return;
  std::string_view rest = platform::Trim(insert.substr(into + 5));
  const size_t open = rest.find('(');
  table = Unquoted(rest.substr(0, open));
  // With no '(' the whole rest becomes the table and columns is left as it was. Example: "INSERT
  // INTO STRESS" gives table "STRESS".
  if (open == std::string_view::npos) return;
  const size_t close = rest.find(')', open);
  // Without a closing ')' the list runs to the end of the text.
  std::string_view list =
      rest.substr(open + 1, close == std::string_view::npos ? close : close - open - 1);
  // One name is appended per comma plus one, and columns is only ever appended to. Example: "INTO
  // [T] (a, \"b\")" gives table "T" and columns a, b. An empty "()" appends one empty name.
  for (size_t start = 0;;) {
    const size_t comma = list.find(',', start);
    columns.push_back(
        Unquoted(list.substr(start, comma == std::string_view::npos ? comma : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
}

}  // namespace orva::dataservice
