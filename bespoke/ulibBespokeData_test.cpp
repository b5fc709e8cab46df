// The text shown when the program's log cannot start.
#include "bespoke/ulibBespokeData.h"

#include <stdexcept>
#include <string>

#include "bespoke/bespoke_error.h"
#include "gtest/gtest.h"
#include "platform/vocabulary/exception.h"

namespace orva::bespoke {
namespace {

// Covers a bespoke error, the platform base with an empty message (the text ends at the dot), and
// a standard exception whose demangled name loses its "std::" prefix.
TEST(LogStartErrorTextTest, NamesTheErrorClassWithoutNamespaces) {
  struct Case {
    std::string got, expected;
  };
  const Case cases[] = {
      {LogStartErrorText(EBespokeError("C:\\x.csl: access denied")),
       "Error starting VarnelLog EBespokeError.C:\\x.csl: access denied"},
      {LogStartErrorText(platform::Exception("")), "Error starting VarnelLog Exception."},
      {LogStartErrorText(std::runtime_error("disk full")),
       "Error starting VarnelLog runtime_error.disk full"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

}  // namespace
}  // namespace orva::bespoke
