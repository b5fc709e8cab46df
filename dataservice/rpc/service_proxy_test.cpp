// The client proxy against the library description: every operation starts
// its request under the operation's name, writes the in-parameters by name
// and type in the described order, sends once, and reads "Result" and the
// out-parameters in order. A name slip shared with the invoker fails here.
#include "dataservice/rpc/service_proxy.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dataservice/rpc/library_description.h"
#include "dataservice/rpc/recording_message_for_tests.h"

namespace orva::dataservice::rpc {
namespace {

using testing::Entry;
using testing::RecordingMessage;

using ProxyCall = std::function<void(IOrvaDataservice&)>;

// One call of every operation, with empty values.
const std::map<std::string, ProxyCall>& Calls() {
  // Each key must equal a described operation name exactly. The arguments are empty strings,
  // false, zero, empty variants and null objects, so no real data is needed; the null objects
  // still record their declared type.
  static const std::map<std::string, ProxyCall> calls = {
      {"GetDatasetSchema", [](IOrvaDataservice& p) { p.GetDatasetSchema(""); }},
      {"GetDatasetScripts", [](IOrvaDataservice& p) { p.GetDatasetScripts(""); }},
      {"GetDatasetData", [](IOrvaDataservice& p) { p.GetDatasetData("", "", false, 0); }},
      {"GetDatasetDataEx",
       [](IOrvaDataservice& p) { p.GetDatasetDataEx("", nullptr, "", false, 0); }},
      {"UpdateData", [](IOrvaDataservice& p) { p.UpdateData(nullptr); }},
      {"ExecuteSQLCommand", [](IOrvaDataservice& p) { p.ExecuteSQLCommand(""); }},
      {"GetSchemaAsXML", [](IOrvaDataservice& p) { p.GetSchemaAsXML(); }},
      {"GetMultipleDatasets", [](IOrvaDataservice& p) { p.GetMultipleDatasets(nullptr); }},
      {"ExecuteSQLCommandEx", [](IOrvaDataservice& p) { p.ExecuteSQLCommandEx("", nullptr); }},
      {"CheckConnection", [](IOrvaDataservice& p) { p.CheckConnection(); }},
      {"GetStoredProcText", [](IOrvaDataservice& p) { p.GetStoredProcText("", ""); }},
      {"GetDataAndSchema", [](IOrvaDataservice& p) { p.GetDataAndSchema("", "", 0); }},
      {"GetMSCatalogName", [](IOrvaDataservice& p) { p.GetMSCatalogName(""); }},
      {"GetDataAndSchemaEx", [](IOrvaDataservice& p) { p.GetDataAndSchemaEx("", "", 0, nullptr); }},
      {"PumpData", [](IOrvaDataservice& p) { p.PumpData("", "", "", "", nullptr, nullptr, 0); }},
      {"GetAvailableDatabases", [](IOrvaDataservice& p) { p.GetAvailableDatabases(); }},
      {"GetTableNames", [](IOrvaDataservice& p) { p.GetTableNames(""); }},
      {"GetProcedureNames", [](IOrvaDataservice& p) { p.GetProcedureNames(""); }},
      {"GetViewNames", [](IOrvaDataservice& p) { p.GetViewNames(""); }},
      {"ExecuteSQL", [](IOrvaDataservice& p) { p.ExecuteSQL("", ""); }},
      {"ExecuteSQLEx", [](IOrvaDataservice& p) { p.ExecuteSQLEx("", "", nullptr, ""); }},
      {"SaveBlobField", [](IOrvaDataservice& p) { p.SaveBlobField("", "", "", "", "", nullptr); }},
      {"SaveLargeBlobFieldStart",
       [](IOrvaDataservice& p) { p.SaveLargeBlobFieldStart("", "", "", "", "", "", 0); }},
      {"SaveLargeBlobFieldAddChunk",
       [](IOrvaDataservice& p) { p.SaveLargeBlobFieldAddChunk("", "", "", "", 0, nullptr, 0); }},
      {"SaveTextField", [](IOrvaDataservice& p) { p.SaveTextField("", "", "", "", "", ""); }},
      {"ReadLargeTextField",
       [](IOrvaDataservice& p) { p.ReadLargeTextField("", "", "", "", Variant(), 0, 0); }},
      {"GetBlobLength", [](IOrvaDataservice& p) { p.GetBlobLength("", "", "", "", Variant()); }},
      {"TableExists", [](IOrvaDataservice& p) { p.TableExists("", ""); }},
      {"TestSQL", [](IOrvaDataservice& p) { p.TestSQL("", ""); }},
      {"GetIntegerFromSQL", [](IOrvaDataservice& p) { p.GetIntegerFromSQL("", ""); }},
      {"GetValueFromSQL", [](IOrvaDataservice& p) { p.GetValueFromSQL("", ""); }},
      {"ExternalDataInit", [](IOrvaDataservice& p) { p.ExternalDataInit("", "", "", "", ""); }},
      {"ExternalDataStatus",
       [](IOrvaDataservice& p) {
         // The status operation fills its message through a reference, so it needs a local to
         // write into.
         std::u16string msg;
         p.ExternalDataStatus(0, msg);
       }},
      {"ExternalDataCancel", [](IOrvaDataservice& p) { p.ExternalDataCancel(0); }},
      {"BespokeDataInit", [](IOrvaDataservice& p) { p.BespokeDataInit("", "", "", "", ""); }},
      {"BespokeDataStatus",
       [](IOrvaDataservice& p) {
         std::u16string msg;
         p.BespokeDataStatus(0, msg);
       }},
      {"BespokeDataCancel", [](IOrvaDataservice& p) { p.BespokeDataCancel(0); }},
  };
  // Built once on first use and shared by every lookup.
  return calls;
}

TEST(ProxyTest, EveryOperationWritesAndReadsAsDescribed) {
  const RodlLibrary& lib = OrvaDataServerLib();
  size_t described = 0;
  // Both services are checked; operations described under DARemoteService are still expected to
  // start under OrvaDataservice, as the events check below shows.
  for (const char* service : {"OrvaDataservice", "DARemoteService"}) {
    for (const RodlOperation& op : lib.FindService(service)->operations) {
      ++described;
      auto call = Calls().find(op.name);
      ASSERT_NE(call, Calls().end()) << op.name;
      std::vector<std::string> in, out;
      for (const RodlParam& p : op.params) {
        (p.flag == RodlFlag::kIn ? in : out).push_back(Entry(p.name, p.data_type));
      }
      auto owned = std::make_unique<RecordingMessage>();
      // A reference kept before ownership of the message moves into the proxy.
      RecordingMessage& m = *owned;
      // What was written when the request went out, and how often it went.
      std::vector<std::string> sent;
      int dispatched = 0;
      TOrvaDataservice_Proxy proxy(std::move(owned), [&](wire::TROMessage&) {
        // The writes are copied at dispatch time, which shows they were all made before the
        // request was sent.
        sent = m.values().writes;
        ++dispatched;
      });
      call->second(proxy);
      // Each call must send exactly once.
      EXPECT_EQ(dispatched, 1) << op.name;
      EXPECT_EQ(sent, in) << op.name;
      EXPECT_EQ(m.values().reads, out) << op.name;
      // The request starts once under the operation's name and is finalized once; reads and writes
      // are not recorded as events.
      EXPECT_EQ(m.events,
                (std::vector<std::string>{"init 0 OrvaDataservice." + op.name, "finalize"}))
          << op.name;
    }
  }
  // No call of the proxy is left without a described operation.
  EXPECT_EQ(described, Calls().size());
}

}  // namespace
}  // namespace orva::dataservice::rpc
