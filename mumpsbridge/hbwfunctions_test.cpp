// The shared library as a loader sees it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/os/dynamic_symbols_for_tests.h"

namespace orva::mumpsbridge {
namespace {

// Only the in-process server's entry points: the bridge's own code and the
// layers linked into it stay bound inside, so they cannot clash with the
// plug-in program's copies.
TEST(HbwfunctionsLibrary, ExportsOnlyTheServerEntryPoints) {
  EXPECT_THAT(
      platform::testing::DefinedDynamicSymbols(std::string(ORVA_LIB_DIR) + "/libhbwfunctions.so"),
      ::testing::ElementsAre("OrvaDllGetClassObject", "OrvaDllRegisterServer",
                             "OrvaDllUnregisterServer"));
}

}  // namespace
}  // namespace orva::mumpsbridge
