#include "setup/setup_db_for_tests.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/profile.h"
#include "setup/connection_template.h"
#include "setup/installer_var_block.h"
#include "setup/uBriskCSLogging.h"
#include "setup/uVrZeosDM.h"

namespace orva::setup::testing {

namespace {

std::string MakeFolder() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "orva-setup-db-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

// Every test starts on a freshly loaded library's session, with the
// settings folder and the log in the process's own folder.
class SetupDbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("ORVA_WINDIR", TestFolder().c_str(), 1);
    DMCSBrisk().SetLogFile(TestFolder() + "/BriskInst.csl");
  }
  void TearDown() override {
    orva::setup::testing::ResetSession();
    std::error_code ec;
    std::filesystem::remove_all(TestFolder(), ec);
  }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SetupDbEnvironment);

}  // namespace

TestBlock::TestBlock(uint32_t capacity, uint32_t name_width, uint32_t value_width)
    : names_(static_cast<size_t>(capacity) * name_width, '\0'),
      values_(static_cast<size_t>(capacity) * value_width, '\0') {
  block_.name_width = name_width;
  block_.value_width = value_width;
  block_.count = 0;
  block_.names = names_.data();
  block_.values = values_.data();
  block_.capacity = capacity;
}

void TestBlock::Set(std::string_view name, std::string_view value) {
  WriteVar(&block_, name, value);
}

std::string TestBlock::Get(std::string_view name) const {
  auto slot = FindVarSlot(&block_, name);
  return slot ? ValueAt(&block_, *slot) : std::string();
}

bool TestBlock::Has(std::string_view name) const {
  return FindVarSlot(&block_, name).has_value();
}

const std::string& TestFolder() {
  static const std::string folder = MakeFolder();
  return folder;
}

void WriteConnectionTemplates(const std::string& sql_login, const std::string& integrated) {
  TIniFile ini(TestFolder() + "/" + std::string(kSetupSettingsFile));
  ini.WriteString(kConnectionSection, "SQLLogin", sql_login);
  ini.WriteString(kConnectionSection, "IntegratedSecurity", integrated);
}

std::string InstallerLogText() {
  return ReadFile(DMCSBrisk().LogFilePath());
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace orva::setup::testing
