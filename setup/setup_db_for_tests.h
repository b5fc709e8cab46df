// What the database tests of the set-up library share: an installer variable
// block owned by the test, a private settings folder with the connection
// templates, and the installer log moved into it.
#ifndef ORVA_SETUP_SETUP_DB_FOR_TESTS_H_
#define ORVA_SETUP_SETUP_DB_FOR_TESTS_H_

#include <string>
#include <string_view>
#include <vector>

#include "setup/VrBriskZeosLib.h"

namespace orva::setup::testing {

// A block as an installer lays it out, with room for `capacity` variables.
class TestBlock {
 public:
  explicit TestBlock(uint32_t capacity = 96, uint32_t name_width = 64, uint32_t value_width = 8192);
  TestBlock(const TestBlock&) = delete;
  TestBlock& operator=(const TestBlock&) = delete;

  InstallerVarBlock* get() { return &block_; }
  void Set(std::string_view name, std::string_view value);
  // "" when missing.
  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const;

 private:
  std::vector<char> names_;
  std::vector<char> values_;
  InstallerVarBlock block_{};
};

// The private folder of this test process: settings folder ($ORVA_WINDIR)
// and home of the installer log. Made on first use.
const std::string& TestFolder();

// Writes [Connection] SQLLogin and IntegratedSecurity of "VrBriskZeosLib.ini".
void WriteConnectionTemplates(const std::string& sql_login, const std::string& integrated);

// The installer log's text so far.
std::string InstallerLogText();

// The file's contents ("" when it cannot be read).
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);

}  // namespace orva::setup::testing

#endif  // ORVA_SETUP_SETUP_DB_FOR_TESTS_H_
