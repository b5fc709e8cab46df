// End to end through the client proxy: the nine operations the service
// inherits from the data-access pack's remote service, answered against its
// empty schema.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "dataservice/fServerDataModule.h"
#include "dataservice/rpc/service_proxy.h"
#include "dataservice/service_for_tests.h"
#include "platform/os/temp_dir_for_tests.h"
#include "wire/ro_exception.h"

namespace orva::dataservice {
namespace {

using rpc::BinaryPtr;
using rpc::TOrvaDataservice_Proxy;

// A binary answer: its size and first bytes.
std::string Bytes(const BinaryPtr& b) {
  if (!b) return "no binary";
  // The size and the first eight bytes are kept, so an answer can be compared as text.
  return std::to_string(b->Size()) + " bytes " + std::string(b->View().substr(0, 8));
}

// A server error whose message names the class "Exception", the one clients
// know the service's errors by.
class ServerException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class InheritedOperationsTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so every test shares one module, one database folder and one
  // exception mapping.
  static void SetUpTestSuite() {
    // Server errors that name the class "Exception" reach the client as ServerException. The type
    // check in the loop relies on this mapping.
    wire::RegisterExceptionClass("Exception", [](const std::string& text, wire::TROSerializer&) {
      return std::make_exception_ptr(ServerException(text));
    });
    dir_ = new platform::testing::TempDirForTests();
    // The default connection must be an ADO one for every request.
    testing::UseOneDatabaseSettings(
        dir_->path(), "Main",
        "ADO?AuxDriver=MSDASQL;Driver=SQLite3;Database=" + (*dir_ / "main.db") + ";");
    // The module is deleted before the folder in teardown, so the server stops and leaves the
    // database file before the folder is removed.
    module_ = testing::StartTestModule(platform::Env::Default()).release();
  }
  static void TearDownTestSuite() {
    delete module_;
    delete dir_;
    // Clears ORVA_WINDIR so it does not reach later suites in the same process.
    unsetenv("ORVA_WINDIR");
    wire::UnregisterExceptionClass("Exception");
  }

  static platform::testing::TempDirForTests* dir_;
  static TServerDataModule* module_;
};

platform::testing::TempDirForTests* InheritedOperationsTest::dir_ = nullptr;
TServerDataModule* InheritedOperationsTest::module_ = nullptr;

TEST_F(InheritedOperationsTest, EachAnswersAgainstTheEmptySchema) {
  // The proxy uses the port the module's server actually listens on.
  auto proxy = testing::TestProxy(module_->ROServer().port());
  rpc::TDADatasetParamArray params;
  params.items.emplace_back(std::make_unique<rpc::TDADatasetParam>());
  params.items.back()->Name = "ID";
  params.items.back()->Value = Variant(1);
  // "none" is an empty request list. "one" asks for "Patients", which the empty schema lacks.
  rpc::TDADatasetRequestInfoArray none, one;
  one.items.emplace_back(std::make_unique<rpc::TDADatasetRequestInfo>());
  one.items.back()->DatasetName = "Patients";
  wire::Binary empty_delta;

  const std::string no_dataset = "Dataset \"Patients\" does not exist in the schema";
  // The second GetMultipleDatasets case drops the first two characters, which are the size's
  // digits, so only the stream header is compared.
  const struct {
    const char* operation;
    std::function<std::string(TOrvaDataservice_Proxy&)> call;
    std::string answer;  // the result, or the server's error text
  } cases[] = {
      {"GetDatasetSchema", [](auto& p) { return Bytes(p.GetDatasetSchema("Patients")); },
       no_dataset},
      {"GetDatasetScripts", [](auto& p) { return "\"" + p.GetDatasetScripts("Patients") + "\""; },
       "\"\""},
      {"GetDatasetData", [](auto& p) { return Bytes(p.GetDatasetData("Patients", "", true, -1)); },
       no_dataset},
      {"GetDatasetDataEx",
       [&](auto& p) { return Bytes(p.GetDatasetDataEx("Patients", &params, "ID > 0", true, -1)); },
       no_dataset},
      {"UpdateData with an empty delta", [&](auto& p) { return Bytes(p.UpdateData(&empty_delta)); },
       "0 bytes "},
      {"ExecuteSQLCommand",
       [](auto& p) { return std::to_string(p.ExecuteSQLCommand("DELETE FROM T")); },
       "ExecuteSQLCommand is not allowed by this service"},
      {"GetSchemaAsXML", [](auto& p) { return p.GetSchemaAsXML(); },
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Schema Name=\"Schema\"><Datasets/>"
       "<Commands/><RelationShips/><UpdateRules/></Schema>"},
      {"GetMultipleDatasets of none",
       [&](auto& p) { return Bytes(p.GetMultipleDatasets(&none)).substr(2); }, " bytes DABIN100"},
      {"GetMultipleDatasets of one", [&](auto& p) { return Bytes(p.GetMultipleDatasets(&one)); },
       no_dataset},
      {"ExecuteSQLCommandEx",
       [&](auto& p) { return std::to_string(p.ExecuteSQLCommandEx("Purge", &params)); },
       "Command \"Purge\" does not exist in the schema"},
  };
  for (const auto& c : cases) {
    std::string answer;
    try {
      answer = c.call(*proxy);
      // A normal answer must come with HTTP status 200.
      EXPECT_EQ(proxy->last_status(), 200) << c.operation;
    } catch (const std::exception& e) {
      answer = e.what();
      // An error answer must come with status 500, be mapped to ServerException and begin with the
      // common server-error prefix. rfind at position 0 tests that prefix, which is then removed
      // so the bare text can be compared.
      EXPECT_EQ(proxy->last_status(), 500) << c.operation;
      EXPECT_NE(dynamic_cast<const ServerException*>(&e), nullptr)
          << c.operation << ": not class Exception";
      EXPECT_EQ(answer.rfind(testing::ServerError(""), 0), 0u) << c.operation;
      answer.erase(0, testing::ServerError("").size());
    }
    EXPECT_EQ(answer, c.answer) << c.operation;
  }
}

}  // namespace
}  // namespace orva::dataservice
