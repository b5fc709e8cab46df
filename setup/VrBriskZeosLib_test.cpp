// The shared library as the installer sees it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/os/dynamic_symbols_for_tests.h"

namespace orva::setup {
namespace {

// The installer's 14 exports and nothing else: the library's own code and the
// layers linked into it stay bound inside.
TEST(VrBriskZeosLibLibrary, ExportsOnlyTheInstallerEntryPoints) {
  EXPECT_THAT(
      platform::testing::DefinedDynamicSymbols(std::string(ORVA_LIB_DIR) + "/libVrBriskZeosLib.so"),
      ::testing::ElementsAre("CSLogging", "CreateDatabase", "DBExists", "DoSQL", "DropDatabase",
                             "GetDBVersion", "GetSQLValue", "ISAPILoad", "ISAPIUnload",
                             "MakeINIFileFromSQL", "SQLExec", "SQLExecOnMaster", "SetDBVersion",
                             "VrCheckForService"));
}

}  // namespace
}  // namespace orva::setup
