/*
 * Checks that RunInErrorFrame returns the body's value untouched when nothing is raised. When the
 * body raises, it must report the message and let the exception escape with its own type.
 */
#include "common/method_trace.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace orva::common {
namespace {

// A type of its own, so EXPECT_THROW proves that the exception arrives as that type rather than as
// its base.
class ETestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

TEST(ErrorFrame, PassesTheResultThroughAndReportsNothing) {
  std::vector<std::string> reported;
  const int result =
      RunInErrorFrame([] { return 42; }, [&](const std::string& m) { reported.push_back(m); });
  EXPECT_EQ(result, 42);
  EXPECT_TRUE(reported.empty());
}

TEST(ErrorFrame, ReportsTheMessageAndRaisesTheSameError) {
  std::vector<std::string> reported;
  int after = 0;
  EXPECT_THROW(RunInErrorFrame(
                   [&]() -> int {
                     throw ETestError("Connection failure");
                     return ++after;
                   },
                   [&](const std::string& m) { reported.push_back(m); }),
               ETestError);
  // after staying 0 shows that nothing past the throw in the body ran.
  EXPECT_EQ(after, 0);
  EXPECT_EQ(reported, std::vector<std::string>{"Connection failure"});
}

}  // namespace
}  // namespace orva::common
