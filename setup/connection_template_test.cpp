/*
 * Checks FillConnectionTemplate on the default templates, braced values, spaced values and an
 * unknown placeholder. The login's password holds pair syntax, to show that filled values never
 * become pairs. The file also checks that malformed templates are refused, that the log text
 * braces values and blanks passwords, and that an empty settings folder gives the default
 * templates.
 */
#include "setup/connection_template.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "data/data_error.h"
#include "platform/os/temp_dir_for_tests.h"
#include "setup/setup_db_for_tests.h"

namespace orva::setup {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The password holds ";", "Server=" and "}", which would end a pair, start another or close a
// brace if the filled text were parsed again; the expected PWD value keeps them as they are.
const LoginValues kLogin{"SRV", "Reports", "sa", "Pw;Server=evil}"};

struct FillCase {
  const char* what;
  const char* tmpl;
  Pairs pairs;
};

class FillTemplateTest : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillTemplateTest, FillsEachValueWithoutReadingTheValuesAsPairs) {
  data::ConnectionSpec spec = FillConnectionTemplate(GetParam().tmpl, kLogin);
  EXPECT_EQ(spec.driver_id, "ADO");
  EXPECT_EQ(spec.pairs, GetParam().pairs);
}

INSTANTIATE_TEST_SUITE_P(
    Templates, FillTemplateTest,
    ::testing::Values(
        FillCase{"sql login default",
                 kDefaultSqlLoginTemplate.data(),
                 {{"Driver", "FreeTDS"},
                  {"Server", "SRV"},
                  {"Database", "Reports"},
                  {"UID", "sa"},
                  {"PWD", "Pw;Server=evil}"}}},
        FillCase{"integrated default",
                 kDefaultIntegratedTemplate.data(),
                 {{"Driver", "FreeTDS"}, {"Server", "SRV"}, {"Database", "Reports"}}},
        FillCase{"braced literal",
                 "Driver={PostgreSQL Unicode};ConnSettings={SET a=1; b}}c};",
                 {{"Driver", "PostgreSQL Unicode"}, {"ConnSettings", "SET a=1; b}c"}}},
        FillCase{"placeholder inside a value",
                 " Server = <server>,1433 ;Port=5432",
                 {{"Server", " SRV,1433 "}, {"Port", "5432"}}},
        FillCase{"unknown placeholder stays", "Database=<db>;", {{"Database", "<db>"}}}),
    [](const auto& info) { return testing::CaseName(info.param.what); });

TEST(FillTemplateTest, ATemplateThatIsNoPairListIsRefused) {
  // The four cases are refused for different reasons: a segment without "=", a brace never closed,
  // a value without a name, and text after a closing brace.
  for (const char* bad : {"Driver=X;junk;", "Driver={unclosed", "={x}", "A={x} y;"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(FillConnectionTemplate(bad, kLogin), data::EDatabaseError);
  }
}

TEST(ConnectionTextForLogTest, BracesEveryValueAndLeavesOutPasswords) {
  data::ConnectionSpec spec = FillConnectionTemplate(kDefaultSqlLoginTemplate, kLogin);
  // A second password pair is added after filling, to show that blanking goes by the key name and
  // not by position or template.
  spec.pairs.emplace_back("Password", "also secret");
  EXPECT_EQ(ConnectionTextForLog(spec),
            "Driver={FreeTDS};Server={SRV};Database={Reports};UID={sa};PWD=;Password=;");
}

TEST(ReadConnectionTemplatesTest, MissingSettingsGiveTheDefaults) {
  platform::testing::TempDirForTests dir;
  const std::string previous = getenv("ORVA_WINDIR") ? getenv("ORVA_WINDIR") : "";
  // The test points ORVA_WINDIR at an empty temporary folder, so no settings file is found there.
  setenv("ORVA_WINDIR", dir.path().c_str(), 1);
  ConnectionTemplates t = ReadConnectionTemplates();
  EXPECT_EQ(t.sql_login, kDefaultSqlLoginTemplate);
  EXPECT_EQ(t.integrated_security, kDefaultIntegratedTemplate);
  setenv("ORVA_WINDIR", previous.c_str(), 1);
}

}  // namespace
}  // namespace orva::setup
