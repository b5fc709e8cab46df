// The driver and the automation object over a fake bespoke data class: the
// allowed-class list, the not-connected guard, and the status machine with a
// real load into SQLite.
#include "bespoke/uBespokeDataDLL.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bespoke/ulibBespokeData.h"
#include "data/command.h"
#include "data/connection.h"
#include "data/dataset.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/automation/auto_object.h"
#include "platform/automation/main_loop.h"
#include "platform/concurrency/poll_until_for_tests.h"
#include "platform/os/temp_dir_for_tests.h"
#include "platform/vocabulary/error_of_for_tests.h"

namespace orva::bespoke {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// kGuid names the extract file "<kGuid>.bdx"; kSet is the dataset whose packet is "<kSet>.xml".
const char kGuid[] = "{5A6B7C8D-9E0F-4A1B-8C2D-3E4F5A6B7C8D}";
const char kSet[] = "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}";

// A bespoke data class that records its calls and answers from a script.
class FakeClass : public automation::AutoObject {
 public:
  // Each call with its arguments as text, for checking order.
  std::vector<std::string> calls;
  // Returned by Login as text; "False" makes the driver refuse the login.
  std::string login = "True";
  // Answered in turn; the last one repeats, so the default {1} always reports finished.
  std::vector<int> statuses{1};
  std::string message;

  FakeClass() {
    Method("Login", [this](orva::automation::Params& p) {
      calls.push_back("Login " + p.at(0).value.AsString() + " " + p.at(1).value.AsString());
      return Variant(login);
    });
    Method("Logout", [this](orva::automation::Params&) {
      calls.push_back("Logout");
      return Variant();
    });
    Method("ExternalDataInit", [this](orva::automation::Params&) {
      calls.push_back("ExternalDataInit");
      // 7 is the id the tests then poll and cancel with.
      return Variant(7);
    });
    Method("ExternalDataStatus", [this](orva::automation::Params& p) {
      calls.push_back("ExternalDataStatus " + p.at(0).value.AsString());
      // Written into the by-reference second argument, which the driver reads back as the message.
      p.at(1).value = Variant(message);
      const int s = statuses.front();
      // The last status is kept so later polls keep getting it.
      if (statuses.size() > 1) statuses.erase(statuses.begin());
      return Variant::FromInt(s, varSmallint);
    });
    Method("ExternalDataCancel", [this](orva::automation::Params& p) {
      calls.push_back("ExternalDataCancel " + p.at(0).value.AsString());
      return Variant();
    });
  }
};

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Points ORVA_WINDIR at the test's temp folder, where WriteSettings puts the settings file.
    setenv("ORVA_WINDIR", dir_.path().c_str(), 1);
    WriteSettings("");
  }
  void TearDown() override { unsetenv("ORVA_WINDIR"); }

  void WriteSettings(const std::string& bespoke_section) {
    // [Main] always holds a connection string to r.db in the temp folder; the given section
    // follows it.
    platform::testing::TempDirForTests::WriteFile(dir_ / "OrvaDataServer.INI",
                                                  "[Main]\r\nADOConnectionstring=DBX?Database=" +
                                                      (dir_ / "r.db") + ";\r\n" + bespoke_section);
  }

  // A driver whose every class is the fake; created names are recorded.
  std::unique_ptr<TBespokeDataDLL> Driver() {
    // Records each requested name, fails for "broken.class" and otherwise hands out the shared
    // fake, so the test sees the calls the driver makes.
    return std::make_unique<TBespokeDataDLL>([this](const std::string& prog_id) {
      created_.push_back(prog_id);
      if (prog_id == "broken.class") throw std::runtime_error("Class not registered");
      return fake_;
    });
  }
  // A connected, logged-in driver with a request given.
  std::unique_ptr<TBespokeDataDLL> Started(const std::string& data_name = "Main") {
    auto d = Driver();
    d->DataName = data_name;
    d->OutputFolder = dir_.path();
    // The default allowed class, since the settings have no [Bespoke] section unless a test writes
    // one.
    EXPECT_TRUE(d->BespokeDLLConnect("hbwfunctions.mumps"));
    EXPECT_TRUE(d->BespokeLogin("alias", "conn"));
    // A request with one dataset, kSet, loaded into table CODES.
    std::string request = std::string("<BESPOKEDATA GUID=\"") + kGuid +
                          "\"><DATASETS><DATASET DATASETNAME=\"" + kSet +
                          "\" TARGETTABLE=\"CODES\"/></DATASETS></BESPOKEDATA>";
    EXPECT_EQ(d->BespokeDLLExternalDataInit(request), 7);
    return d;
  }
  void WriteExtract(const std::string& value) {
    // A one-row extract of an i4 CODE field; value goes in as given, so "notanumber" makes the
    // load fail.
    platform::testing::TempDirForTests::WriteFile(
        dir_ / (std::string(kGuid) + ".bdx"),
        std::string("<E><DATAPACKET DatasetID=\"") + kSet +
            "\"><METADATA><FIELDDEFS><FIELDDEF FIELDNAME=\"CODE\" fieldtype=\"i4\"/></FIELDDEFS>"
            "<PARAMS/></METADATA><ROWDATA><ROW><FIELDS><FIELD N=\"CODE\" V=\"" +
            value + "\"/></FIELDS></ROW></ROWDATA></DATAPACKET></E>");
  }
  // Polls, running the main thread's posted work, until the status is not 0.
  int16_t PollToEnd(TBespokeDataDLL& d, std::string& message) {
    // -100 marks a timeout, a value no status here takes.
    int16_t s = 0;
    const bool ended = platform::testing::PollUntil(
        [&] {
          // Posted work runs here in place of a main loop, so the load's end report reaches
          // FinishedLoadingData.
          automation::RunPostedWork();
          s = d.BespokeExternalDataStatus(7, message);
          // 0 means still running, so polling goes on until finished or failed.
          return s != 0;
        },
        std::chrono::seconds(5), std::chrono::milliseconds(5));
    return ended ? s : -100;
  }

  platform::testing::TempDirForTests dir_;
  // Shared so the factory hands out the very object the test inspects.
  std::shared_ptr<FakeClass> fake_ = std::make_shared<FakeClass>();
  std::vector<std::string> created_;
};

using platform::testing::ErrorOf;

TEST_F(DriverTest, CreatesOnlyAllowedClasses) {
  struct Case {
    std::string settings;  // the [Bespoke] section, "" for none
    std::string class_name;
    std::string error;  // "" when connected
  };
  // The first three use the default list; the fourth shows blanks around listed names are trimmed;
  // the fifth shows a [Bespoke] list replaces the default.
  const Case cases[] = {
      {"", "hbwfunctions.mumps", ""},
      {"", "HBWFunctions.Mumps", ""},
      {"", "Scripting.FileSystemObject",
       "Bespoke Data class Scripting.FileSystemObject is not allowed"},
      {"[Bespoke]\r\nAllowedClasses=OrvaTest.BespokeClass , broken.class\r\n",
       "OrvaTest.BespokeClass", ""},
      {"[Bespoke]\r\nAllowedClasses=OrvaTest.BespokeClass\r\n", "hbwfunctions.mumps",
       "Bespoke Data class hbwfunctions.mumps is not allowed"},
      {"[Bespoke]\r\nAllowedClasses=broken.class\r\n", "broken.class",
       "Unable to find Bespoke Data class\r\nClass not registered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings + c.class_name);
    WriteSettings(c.settings);
    created_.clear();
    auto d = Driver();
    if (c.error.empty()) {
      EXPECT_TRUE(d->BespokeDLLConnect(c.class_name));
      EXPECT_THAT(created_, ElementsAre(c.class_name));
    } else {
      EXPECT_EQ(ErrorOf([&] { d->BespokeDLLConnect(c.class_name); }), c.error);
      // Only a refused name must stop before creation; "broken.class" is allowed, asked for, and
      // fails.
      if (c.error.find("not allowed") != std::string::npos) {
        EXPECT_THAT(created_, IsEmpty());
      }
      // A failed connect leaves no class behind.
      EXPECT_EQ(ErrorOf([&] { d->BespokeLogin("a", "b"); }), "Bespoke Data Class not connected");
    }
  }
}

TEST_F(DriverTest, MembersNeedAConnectedLoggedInClass) {
  auto d = Driver();
  std::string msg;
  const std::string kNot = "Bespoke Data Class not connected";
  EXPECT_EQ(ErrorOf([&] { d->BespokeLogin("a", "b"); }), kNot);
  EXPECT_EQ(ErrorOf([&] { d->BespokeDLLExternalDataInit("<x/>"); }), kNot);
  EXPECT_EQ(ErrorOf([&] { d->BespokeExternalDataStatus(1, msg); }), kNot);
  EXPECT_EQ(ErrorOf([&] { d->BespokeDLLExternalDataCancel(1); }), kNot);
  d->BespokeDLLDisconnect();  // without a class: nothing

  // A refused login releases the class.
  fake_->login = "False";
  // The connect itself succeeds; only the login is refused.
  ASSERT_TRUE(d->BespokeDLLConnect("hbwfunctions.mumps"));
  EXPECT_EQ(ErrorOf([&] { d->BespokeLogin("a", "b"); }), "Bespoke Data Class Login Failed");
  // The refused login released the class, so polling is not connected.
  EXPECT_EQ(ErrorOf([&] { d->BespokeExternalDataStatus(1, msg); }), kNot);
}

TEST_F(DriverTest, FinishedExtractIsReportedRunningOnceThenLoaded) {
  WriteExtract("42");
  {
    auto conn = data::OpenConnection("DBX?Database=" + (dir_ / "r.db") + ";");
    std::shared_ptr<data::Connection> c(std::move(conn));
    data::Command(c, "CREATE TABLE CODES (CODE INTEGER)").Execute();
  }
  // The first poll gets 0 from the class; the second gets 1, which starts the load and is itself
  // reported as 0.
  fake_->statuses = {0, 1};
  auto d = Started();
  std::string msg;
  EXPECT_EQ(d->BespokeExternalDataStatus(7, msg), 0);
  EXPECT_EQ(d->LoadState(), common::LoadState::kIdle);
  // Here LoadState has left kIdle, so later polls no longer reach the class.
  EXPECT_EQ(d->BespokeExternalDataStatus(7, msg), 0) << "status 1 starts the load";
  EXPECT_NE(d->LoadState(), common::LoadState::kIdle);
  // 1 now comes from the finished load, not from the class.
  EXPECT_EQ(PollToEnd(*d, msg), 1);
  EXPECT_EQ(msg, "");
  // The class was asked twice; the later polls are answered from the load.
  EXPECT_THAT(fake_->calls, ElementsAre("Login alias conn", "ExternalDataInit",
                                        "ExternalDataStatus 7", "ExternalDataStatus 7"));
  d->BespokeDLLDisconnect();
  EXPECT_EQ(fake_->calls.back(), "Logout");

  // The value from the extract reached the target table.
  std::shared_ptr<data::Connection> c(
      data::OpenConnection("DBX?Database=" + (dir_ / "r.db") + ";"));
  data::Dataset ds(c, "SELECT CODE FROM CODES");
  ds.Open();
  ASSERT_FALSE(ds.Eof());
  EXPECT_EQ(ds.Fields(0).AsInteger(), 42);
}

TEST_F(DriverTest, FailuresComeBackAsStatusTwoWithTheirText) {
  struct Case {
    std::string name;
    std::vector<int> statuses;
    std::string data_name;
    std::string message;
  };
  // A class reporting 2 passes its message on; a data name with no section fails at the start of
  // the load; "notanumber" fails inside the load.
  const Case cases[] = {
      {"class failed", {2}, "Main", "extract broke"},
      {"no connection string",
       {1},
       "Other",
       "No database connection strings found for Otherin  INI file"},
      {"load failed", {1}, "Main", "Error loading data set : "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets an extract whose value fails to load, so only the first case can fail before
    // loading.
    WriteExtract("notanumber");
    // A fresh fake per case, since statuses are consumed as they are answered.
    fake_ = std::make_shared<FakeClass>();
    fake_->statuses = c.statuses;
    fake_->message = "extract broke";
    auto d = Started(c.data_name);
    std::string msg;
    EXPECT_EQ(PollToEnd(*d, msg), 2);
    EXPECT_THAT(msg, ::testing::StartsWith(c.message));
  }
}

TEST_F(DriverTest, FreeingTheDriverStopsARunningLoadFirst) {
  // Enough rows that the load is still running when the driver is freed.
  constexpr int kRows = 20000;
  std::string rows;
  for (int i = 0; i < kRows; ++i)
    rows += "<ROW><FIELDS><FIELD N=\"CODE\" V=\"" + std::to_string(i) + "\"/></FIELDS></ROW>";
  platform::testing::TempDirForTests::WriteFile(
      dir_ / (std::string(kGuid) + ".bdx"),
      std::string("<E><DATAPACKET DatasetID=\"") + kSet +
          "\"><METADATA><FIELDDEFS><FIELDDEF FIELDNAME=\"CODE\" fieldtype=\"i4\"/></FIELDDEFS>"
          "<PARAMS/></METADATA><ROWDATA>" +
          rows + "</ROWDATA></DATAPACKET></E>");
  std::shared_ptr<data::Connection> c(
      data::OpenConnection("DBX?Database=" + (dir_ / "r.db") + ";"));
  data::Command(c, "CREATE TABLE CODES (CODE INTEGER)").Execute();
  {
    // The driver is freed at the end of this block, stopping the load.
    auto d = Started();
    std::string msg;
    // The default status 1 starts the load on the first poll.
    EXPECT_EQ(d->BespokeExternalDataStatus(7, msg), 0);
    EXPECT_EQ(d->LoadState(), common::LoadState::kLoading);
    // Waits until the extract is split and its set loading, then ends the driver.
    const std::string packet = dir_ / (std::string(kSet) + ".xml");
    // The packet appears once the extract has been split.
    ASSERT_TRUE(platform::testing::PollUntil([&] { return std::filesystem::exists(packet); },
                                             std::chrono::seconds(10)));
  }
  data::Dataset ds(c, "SELECT COUNT(*) FROM CODES");
  ds.Open();
  // Fewer rows than written shows the load was stopped before its end.
  EXPECT_LT(ds.Fields(0).AsInteger(), kRows) << "the load ran to its end";
  EXPECT_TRUE(std::filesystem::exists(dir_ / (std::string(kSet) + ".xml")))
      << "a stopped set keeps its packet";
}

TEST_F(DriverTest, CancelIsForwardedAndTheLoadGoesOn) {
  // The class never reports finished, so no load is started.
  fake_->statuses = {0};
  auto d = Started();
  d->BespokeDLLExternalDataCancel(7);
  EXPECT_EQ(fake_->calls.back(), "ExternalDataCancel 7");
  // Cancel only reaches the class; the driver's load state is untouched.
  EXPECT_EQ(d->LoadState(), common::LoadState::kIdle);
}

TEST_F(DriverTest, ObjectPassesTheLowWordOfTheIdAndFillsTheMessage) {
  fake_->statuses = {2};
  // An ANSI byte above 127, which must come back as the same text in an OLE string.
  fake_->message = "caf\xE9";
  auto d = Started();
  TVrBespokeDataIF object(*d);
  Variant message(u"old");
  const Variant status =
      object.Call("ExternalDataStatus", {65536 + 7, automation::Arg::Ref(message)});
  EXPECT_EQ(status.AsInteger(), 2);
  EXPECT_EQ(message.type(), varOleStr);
  EXPECT_EQ(message.AsString(), "caf\xE9");
  EXPECT_EQ(fake_->calls.back(), "ExternalDataStatus 7");

  // Default factory, never connected.
  TBespokeDataDLL fresh;
  TVrBespokeDataIF unconnected(fresh);
  EXPECT_EQ(ErrorOf([&] {
              // Login through the object on an unconnected driver raises the driver's
              // not-connected error.
              unconnected.Call("Login", {u"a", u"b", u"Main", u"/tmp"});
            }),
            "Bespoke Data Class not connected");
}

}  // namespace
}  // namespace orva::bespoke
