/*
 * Tests GetServiceStatus, UnitNameFor, ServiceStatusText and the VrCheckForService export against
 * a fake manager layer installed through SetServiceManager, plus two checks of the real systemd
 * layer. Each parameterized case supplies one prepared UnitQuery. It checks both the state and
 * text from GetServiceStatus and the Y/N variables the export then writes, with the same fake
 * answering both calls. The fake records each "machine|unit" it is asked in a static list that
 * WithFakeManager clears. InstallerLogForTests moves the log into a test folder so its text can be
 * inspected.
 */
#include "setup/service_status.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "setup/setup_for_tests.h"

namespace orva::setup {
namespace {

using platform::testing::TempDirForTests;

using ::testing::HasSubstr;
using testing::InstallerLogForTests;
using testing::VarBlockForTests;

// Answers every query with one prepared reply and keeps the units asked for.
class FakeServiceManager final : public ServiceManager {
 public:
  // With raise set, every query throws, which drives the export's catch path.
  explicit FakeServiceManager(UnitQuery reply, bool raise = false)
      : reply_(std::move(reply)), raise_(raise) {}
  UnitQuery QueryUnit(const std::string& machine, const std::string& unit) override {
    // The query is recorded before the throw, so failed queries appear in the list too.
    asked_.push_back(machine + "|" + unit);
    if (raise_) throw std::runtime_error("manager layer broke");
    return reply_;
  }
  // Static because SetServiceManager owns the fake, and the test holds no pointer to it.
  static std::vector<std::string>& asked() { return asked_; }

 private:
  UnitQuery reply_;
  bool raise_;
  static inline std::vector<std::string> asked_;
};

// Installs a fake for one test and puts systemd back afterwards.
class WithFakeManager {
 public:
  explicit WithFakeManager(UnitQuery reply, bool raise = false) {
    FakeServiceManager::asked().clear();
    SetServiceManager(std::make_unique<FakeServiceManager>(std::move(reply), raise));
  }
  // Dropping the fake here makes the next CurrentServiceManager build systemd again, so no fake
  // carries over into later tests.
  ~WithFakeManager() { SetServiceManager(nullptr); }
};

// nullptr stands for a unit the manager does not know; the manager itself is always opened.
UnitQuery Unit(const char* state) {
  UnitQuery q;
  q.manager_opened = true;
  q.found = state != nullptr;
  if (state != nullptr) q.active_state = state;
  return q;
}

struct StateCase {
  const char* label;
  UnitQuery reply;
  int state;
  std::string text;
  std::string installed;
  std::string running;
};

class ServiceStateTest : public ::testing::TestWithParam<StateCase> {};

TEST_P(ServiceStateTest, MapsTheManagersStateAndReportsIt) {
  const StateCase& c = GetParam();
  InstallerLogForTests log;
  WithFakeManager fake(c.reply);
  std::string text;
  int error = 77;
  EXPECT_EQ(GetServiceStatus("", "Orva", text, error), c.state);
  EXPECT_EQ(text, c.text);
  // Only an opened manager leaves the code alone. The NoManager case overwrites it with ENOENT,
  // which is checked separately.
  if (c.reply.manager_opened) {
    EXPECT_EQ(error, 77);  // left untouched
  }

  VarBlockForTests block;
  block.Set("SERVICE_NAME", "Orva");
  // The stale value proves the export clears VRSERRORMSG even on a normal -1 run.
  block.Set("VRSERRORMSG", "stale");
  EXPECT_EQ(VrCheckForService(block.get()), -1);
  EXPECT_EQ(block.Get("SERVICE_INSTALLED"), c.installed);
  EXPECT_EQ(block.Get("SERVICE_RUNNING"), c.running);
  EXPECT_EQ(block.Get("VRSERROR"), "N");
  EXPECT_EQ(block.Get("VRSERRORMSG"), "");
}

// manager_opened stays false, so GetServiceStatus takes the error path.
UnitQuery NoManager() {
  UnitQuery q;
  q.error_code = ENOENT;
  q.error_text = "No such file or directory";
  return q;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceStateTest,
    ::testing::Values(
        StateCase{"Inactive", Unit("inactive"), 1, "Service stopped", "Y", "N"},
        StateCase{"Failed", Unit("failed"), 1, "Service stopped", "Y", "N"},
        StateCase{"Activating", Unit("activating"), 2, "Service starting", "Y", "N"},
        StateCase{"Deactivating", Unit("deactivating"), 3, "Service stopping", "Y", "N"},
        StateCase{"Active", Unit("active"), 4, "Service running", "Y", "Y"},
        StateCase{"Reloading", Unit("reloading"), 5, "Service resuming", "Y", "N"},
        StateCase{"Maintenance", Unit("maintenance"), 1, "Service stopped", "Y", "N"},
        StateCase{"Refreshing", Unit("refreshing"), 5, "Service resuming", "Y", "N"},
        StateCase{"OtherWord", Unit("sleeping"), 0, "Service status unknown", "N", "N"},
        StateCase{"NotFound", Unit(nullptr), 0, "Service status unknown", "N", "N"},
        StateCase{"NoManager", NoManager(), 0,
                  "Unable to get service status. No such file or directory", "N", "N"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ServiceStatus, TextsOfTheStatesWithoutAManagerWord) {
  EXPECT_EQ(ServiceStatusText(6), "Service pausing");
  EXPECT_EQ(ServiceStatusText(7), "Service paused");
  // Numbers outside the enum, above or below it, fall to the default text.
  EXPECT_EQ(ServiceStatusText(8), "Service status unknown");
  EXPECT_EQ(ServiceStatusText(-1), "Service status unknown");
}

TEST(ServiceStatus, NoManagerSetsTheErrorCode) {
  WithFakeManager fake(NoManager());
  std::string text;
  int error = 0;
  EXPECT_EQ(GetServiceStatus("", "Orva", text, error), 0);
  EXPECT_EQ(error, ENOENT);
}

TEST(ServiceStatus, UnitNamesGetTheServiceSuffixOnlyWhenTheyHaveNoType) {
  const std::pair<const char*, const char*> cases[] = {
      {"MSSQLSERVER", "MSSQLSERVER.service"}, {"orva.service", "orva.service"},
      {"orva.socket", "orva.socket"},         {"my.app", "my.app.service"},
      {".service", ".service.service"},       {"", ".service"}};
  for (const auto& [name, unit] : cases) EXPECT_EQ(UnitNameFor(name), unit) << name;
}

TEST(VrCheckForService, AsksTheLocalManagerForTheUnit) {
  InstallerLogForTests log;
  WithFakeManager fake(Unit("active"));
  VarBlockForTests block;
  block.Set("SERVICE_NAME", "OrvaDataService");
  VrCheckForService(block.get());
  // The empty part before "|" shows the export asked the local machine.
  EXPECT_EQ(FakeServiceManager::asked(), std::vector<std::string>{"|OrvaDataService.service"});
  // The export reads SERVICE_NAME through the traced read, which writes this entry to the log.
  EXPECT_THAT(log.Text(), HasSubstr("Reading SERVICE_NAME = 'OrvaDataService'"));
}

TEST(VrCheckForService, ErrorOfTheLayerGoesIntoVariablesAndGivesZero) {
  InstallerLogForTests log;
  // The reply is never returned because every query throws.
  WithFakeManager fake(UnitQuery{}, /*raise=*/true);
  VarBlockForTests block;
  block.Set("SERVICE_NAME", "Orva");
  EXPECT_EQ(VrCheckForService(block.get()), 0);
  EXPECT_EQ(block.Get("VRSERROR"), "Y");
  EXPECT_EQ(block.Get("VRSERRORMSG"), "manager layer broke");
  // The exception comes before SERVICE_INSTALLED is written, so the variable is never created.
  EXPECT_FALSE(block.Has("SERVICE_INSTALLED"));
  // RunExport logs the exit even when the lambda returns 0.
  EXPECT_THAT(log.Text(), HasSubstr("ExitMethod\tVrCheckForService"));
}

// Restores an environment variable after the test.
class ScopedEnv {
 public:
  // name must outlive the object, since only the pointer is kept; the previous value is saved only
  // when one was set.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SystemdServiceManager, WithoutAManagerNothingIsInstalled) {
  TempDirForTests dir;
  // The bus address points at a path that does not exist in an empty temp folder, so connecting
  // fails with ENOENT whatever bus the machine really has.
  ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir / "no-bus"));
  const UnitQuery q = MakeSystemdServiceManager()->QueryUnit("", "orva.service");
  EXPECT_FALSE(q.manager_opened);
  EXPECT_EQ(q.error_code, ENOENT);
  EXPECT_FALSE(q.error_text.empty());

  InstallerLogForTests log;
  VarBlockForTests block;
  block.Set("SERVICE_NAME", "orva");
  // The unopened manager is answered, not raised, so the export still returns -1 and reports no
  // error.
  EXPECT_EQ(VrCheckForService(block.get()), -1);
  EXPECT_EQ(block.Get("SERVICE_INSTALLED"), "N");
  EXPECT_EQ(block.Get("SERVICE_RUNNING"), "N");
  EXPECT_EQ(block.Get("VRSERROR"), "N");
}

TEST(SystemdServiceManager, RemoteMachinesAreNotReached) {
  // A non-empty machine name gives EHOSTUNREACH without the manager ever being opened.
  const UnitQuery q = MakeSystemdServiceManager()->QueryUnit("-oProxyCommand=x", "a.service");
  EXPECT_FALSE(q.manager_opened);
  EXPECT_EQ(q.error_code, EHOSTUNREACH);
}

}  // namespace
}  // namespace orva::setup
