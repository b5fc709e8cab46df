/*
 * Checks the result RunExport gives and the exact log entries it leaves for each way a body can
 * end, and that a null block never runs the body. Every case runs the same probe body, which first
 * logs "body" and then returns, raises or skips the exit trace as its case says. The expected
 * entries are compared in order, each given the "Messages" category prefix first.
 */
#include "setup/export_frame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "setup/setup_for_tests.h"

namespace orva::setup {
namespace {

using ::testing::ElementsAreArray;
using testing::InstallerLogForTests;
using testing::VarBlockForTests;

// One run of the probe: how the body ends, the trace mode, the result RunExport must give, and
// every log entry expected, in order.
struct FrameCase {
  const char* label;
  int body;  // 0 returns -1, 1 raises std::exception, 2 raises something else, 3 skips the exit
             // trace
  ExportTraces traces;
  int32_t result;
  std::vector<std::string> entries;
};

class ExportFrameTest : public ::testing::TestWithParam<FrameCase> {};

// The body's own "body" message sits between the traces, so its place in the entries shows that
// the enter trace came before the body and the exit trace after it.
TEST_P(ExportFrameTest, TracesAndResult) {
  const FrameCase& c = GetParam();
  InstallerLogForTests log;
  VarBlockForTests block;
  const int32_t result = RunExport(
      "Probe", block.get(),
      [&](ExportCall& call) -> int32_t {
        MainLogger().SendMsg("body");
        if (c.body == 1) throw std::runtime_error("went wrong");
        // A value that is not a std::exception reaches the catch-all, which logs "unknown error"
        // and still gives 0.
        if (c.body == 2) throw 42;
        if (c.body == 3) {
          // With the exit trace skipped, only the enter trace and the body's message are left, and
          // the body's 0 is the result.
          call.SkipExitTrace();
          return 0;
        }
        return -1;
      },
      c.traces);
  EXPECT_EQ(result, c.result);
  std::vector<std::string> expected;
  for (const std::string& e : c.entries) expected.push_back("Messages\t" + e);
  EXPECT_THAT(log.Entries(), ElementsAreArray(expected));
}

// In both raising cases the result is 0 and the exit trace still follows the error entry; with
// ExportTraces::kNone only the body's own message is logged.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportFrameTest,
    ::testing::Values(FrameCase{"Returns",
                                0,
                                ExportTraces::kEnterExit,
                                -1,
                                {"EnterMethod\tProbe", "Message\tbody", "ExitMethod\tProbe"}},
                      FrameCase{"RaisesAnException",
                                1,
                                ExportTraces::kEnterExit,
                                0,
                                {"EnterMethod\tProbe", "Message\tbody",
                                 "Error\tProbe failed: went wrong", "ExitMethod\tProbe"}},
                      FrameCase{"RaisesAnythingElse",
                                2,
                                ExportTraces::kEnterExit,
                                0,
                                {"EnterMethod\tProbe", "Message\tbody",
                                 "Error\tProbe failed: unknown error", "ExitMethod\tProbe"}},
                      FrameCase{"SkipsTheExitTrace",
                                3,
                                ExportTraces::kEnterExit,
                                0,
                                {"EnterMethod\tProbe", "Message\tbody"}},
                      FrameCase{"Untraced", 0, ExportTraces::kNone, -1, {"Message\tbody"}}),
    [](const auto& info) { return std::string(info.param.label); });

// A null block still gets the enter and exit traces around the no-block error, and the result is 0
// without the lambda ever being called.
TEST(ExportFrame, NullBlockSkipsTheBody) {
  InstallerLogForTests log;
  bool ran = false;
  EXPECT_EQ(RunExport("Probe", nullptr,
                      [&](ExportCall&) -> int32_t {
                        ran = true;
                        return -1;
                      }),
            0);
  EXPECT_FALSE(ran);
  EXPECT_THAT(log.Entries(),
              ElementsAreArray({"Messages\tEnterMethod\tProbe",
                                "Messages\tError\tProbe called without a variable block",
                                "Messages\tExitMethod\tProbe"}));
}

}  // namespace
}  // namespace orva::setup
