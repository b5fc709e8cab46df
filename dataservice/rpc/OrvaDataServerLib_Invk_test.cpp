// The invoker and the registered types against the library description: every
// operation reads its in-parameters by name and type in the described order,
// calls that operation, and answers "<Operation>Response" with the result and
// out-parameters in order; structs and arrays carry the described members.
#include "dataservice/rpc/OrvaDataServerLib_Invk.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dataservice/rpc/OrvaDataServerLib_Intf.h"
#include "dataservice/rpc/library_description.h"
#include "dataservice/rpc/recording_message_for_tests.h"
#include "platform/text/ansi.h"

namespace orva::dataservice::rpc {
namespace {

using testing::Entry;
using testing::RecordingMessage;
using wire::TROClassInfo;
using wire::TTypeInfo;

// Answers every operation with an empty value and keeps the name of the one called.
class StubService : public IOrvaDataservice {
 public:
  // Names of the operations called, in call order; each test case expects exactly one entry, the
  // operation it dispatched.
  std::vector<std::string> called;

  // Every override ignores its arguments and returns On(name), whose Empty converts to the
  // declared result type: a default-constructed pointer type, 0 for int32_t, false for bool, an
  // empty string or Variant.
  BinaryPtr GetDatasetSchema(const std::string&) override { return On("GetDatasetSchema"); }
  std::string GetDatasetScripts(const std::string&) override { return On("GetDatasetScripts"); }
  BinaryPtr GetDatasetData(const std::string&, const std::string&, bool, int32_t) override {
    return On("GetDatasetData");
  }
  BinaryPtr GetDatasetDataEx(const std::string&, const TDADatasetParamArray*, const std::string&,
                             bool, int32_t) override {
    return On("GetDatasetDataEx");
  }
  BinaryPtr UpdateData(const wire::Binary*) override { return On("UpdateData"); }
  int32_t ExecuteSQLCommand(const std::string&) override { return On("ExecuteSQLCommand"); }
  std::string GetSchemaAsXML() override { return On("GetSchemaAsXML"); }
  BinaryPtr GetMultipleDatasets(const TDADatasetRequestInfoArray*) override {
    return On("GetMultipleDatasets");
  }
  int32_t ExecuteSQLCommandEx(const std::string&, const TDADatasetParamArray*) override {
    return On("ExecuteSQLCommandEx");
  }

  int32_t CheckConnection() override { return On("CheckConnection"); }
  std::string GetStoredProcText(const std::string&, const std::string&) override {
    return On("GetStoredProcText");
  }
  BinaryPtr GetDataAndSchema(const std::string&, const std::string&, int32_t) override {
    return On("GetDataAndSchema");
  }
  std::u16string GetMSCatalogName(const std::string&) override { return On("GetMSCatalogName"); }
  BinaryPtr GetDataAndSchemaEx(const std::string&, const std::string&, int32_t,
                               const orvaQueryFuncs*) override {
    return On("GetDataAndSchemaEx");
  }
  int32_t PumpData(const std::string&, const std::string&, const std::string&, const std::string&,
                   const TDAStringArray*, const TDAStringArray*, int32_t) override {
    return On("PumpData");
  }
  StringArrayPtr GetAvailableDatabases() override { return On("GetAvailableDatabases"); }
  StringArrayPtr GetTableNames(const std::string&) override { return On("GetTableNames"); }
  StringArrayPtr GetProcedureNames(const std::string&) override { return On("GetProcedureNames"); }
  StringArrayPtr GetViewNames(const std::string&) override { return On("GetViewNames"); }
  int32_t ExecuteSQL(const std::string&, const std::string&) override { return On("ExecuteSQL"); }
  int32_t ExecuteSQLEx(const std::string&, const std::string&, const orvaQueryFuncs*,
                       const std::string&) override {
    return On("ExecuteSQLEx");
  }
  int32_t SaveBlobField(const std::string&, const std::string&, const std::string&,
                        const std::string&, const std::string&, const wire::Binary*) override {
    return On("SaveBlobField");
  }
  BlobPointerPtr SaveLargeBlobFieldStart(const std::string&, const std::string&, const std::string&,
                                         const std::string&, const std::string&, const std::string&,
                                         int32_t) override {
    return On("SaveLargeBlobFieldStart");
  }
  int32_t SaveLargeBlobFieldAddChunk(const std::string&, const std::string&, const std::string&,
                                     const std::string&, int32_t, const BlobPointerArray*,
                                     int32_t) override {
    return On("SaveLargeBlobFieldAddChunk");
  }
  int32_t SaveTextField(const std::string&, const std::string&, const std::string&,
                        const std::string&, const std::string&, const std::string&) override {
    return On("SaveTextField");
  }
  BinaryPtr ReadLargeTextField(const std::string&, const std::string&, const std::string&,
                               const std::string&, const Variant&, int32_t, int32_t) override {
    return On("ReadLargeTextField");
  }
  int32_t GetBlobLength(const std::string&, const std::string&, const std::string&,
                        const std::string&, const Variant&) override {
    return On("GetBlobLength");
  }
  bool TableExists(const std::string&, const std::string&) override { return On("TableExists"); }
  bool TestSQL(const std::string&, const std::string&) override { return On("TestSQL"); }
  int32_t GetIntegerFromSQL(const std::string&, const std::string&) override {
    return On("GetIntegerFromSQL");
  }
  Variant GetValueFromSQL(const std::string&, const std::string&) override {
    return On("GetValueFromSQL");
  }
  int32_t ExternalDataInit(const std::string&, const std::string&, const std::string&,
                           const std::string&, const std::string&) override {
    return On("ExternalDataInit");
  }
  // The out-parameter is left as the invoker passed it; the test checks only which writes happen
  // and in what order, not their values.
  int32_t ExternalDataStatus(int32_t, std::u16string&) override { return On("ExternalDataStatus"); }
  // The void operations discard the Empty but still record their name.
  void ExternalDataCancel(int32_t) override { On("ExternalDataCancel"); }
  int32_t BespokeDataInit(const std::string&, const std::string&, const std::string&,
                          const std::string&, const std::string&) override {
    return On("BespokeDataInit");
  }
  int32_t BespokeDataStatus(int32_t, std::u16string&) override { return On("BespokeDataStatus"); }
  void BespokeDataCancel(int32_t) override { On("BespokeDataCancel"); }

 private:
  // Converts to the empty value of any result type.
  struct Empty {
    // This converts to any type that can be value-initialised with T{}, so one helper serves all
    // the result types above.
    template <class T>
    operator T() const {
      return T{};
    }
  };
  // The name is recorded before the return value is converted, so it is recorded even for void
  // operations.
  Empty On(const char* operation) {
    called.push_back(operation);
    return {};
  }
};

// Wide-string types are reported as "Widestring" so they compare equal to the description's data
// type name; every other kind uses the type info's own name.
std::string TypeName(const TTypeInfo& t) {
  return t.kind == wire::TTypeKind::tkWString ? "Widestring" : t.name;
}

// Every described operation is driven through FindMethod, a stub service and a recording message,
// and its reads and writes are compared with the description's parameters.
TEST(InvokerTest, EveryOperationReadsAndAnswersAsDescribed) {
  // The library's types are registered before any message is read.
  RegisterOrvaDataServerLibTypes();
  const TOrvaDataservice_Invoker invoker;
  const RodlLibrary& lib = OrvaDataServerLib();
  std::vector<const RodlOperation*> ops;
  // DALoginService is left out because the invoker does not serve it.
  for (const char* service : {"OrvaDataservice", "DARemoteService"}) {
    for (const RodlOperation& op : lib.FindService(service)->operations) ops.push_back(&op);
  }
  // The list in operations.h has 28 of OrvaDataservice's own operations and 9 inherited from
  // DARemoteService.
  ASSERT_EQ(ops.size(), 28u + 9u);
  for (const RodlOperation* op : ops) {
    std::vector<std::string> in, out;
    // Result has the flag kResult, so it joins the writes, and comes first because Describe puts
    // it first. For example, ExternalDataStatus expects in = {vID} and out = {Result, ErrorMsg}.
    for (const RodlParam& p : op->params) {
      (p.flag == RodlFlag::kIn ? in : out).push_back(Entry(p.name, p.data_type));
    }
    RecordingMessage m;
    // Method names are found without regard to case.
    m.SetInterfaceName("orvadataservice");
    // A lowered name such as "checkconnection" must still resolve to CheckConnection's method.
    m.SetMessageName(platform::AnsiLower(op->name));
    const TOrvaDataservice_Invoker::Method method = invoker.FindMethod(m.MessageName());
    // The assertion stops this case before a null method could be called.
    ASSERT_NE(method, nullptr) << op->name;
    StubService service;
    method(service, m, nullptr);
    // Exactly one call to the named operation shows the name reached its own method and no
    // neighbour's.
    EXPECT_EQ(service.called, std::vector<std::string>{op->name});
    EXPECT_EQ(m.values().reads, in) << op->name;
    EXPECT_EQ(m.values().writes, out) << op->name;
    // The response is named under OrvaDataservice even for the operations inherited from
    // DARemoteService, and the message is finalised after it is written.
    EXPECT_EQ(m.events, (std::vector<std::string>{"init 1 OrvaDataservice." + op->name + "Response",
                                                  "finalize"}))
        << op->name;
  }
  // Lookup matches whole names, so a real name with extra characters added finds nothing.
  EXPECT_EQ(invoker.FindMethod("GetDataAndSchemaExtra"), nullptr);
  EXPECT_EQ(invoker.FindMethod("Login"), nullptr);  // the login service is described, not served
}

// The registered struct classes must match the description member by member, and the registered
// array classes element type by element type.
TEST(InvokerTest, RegisteredTypesCarryTheDescribedMembers) {
  RegisterOrvaDataServerLibTypes();
  const RodlLibrary& lib = OrvaDataServerLib();
  // Members travel sorted by name, case aside, whatever their declaration order.
  const struct {
    const char* name;
    // Case-insensitive name order, so "AuthorityID" comes before "AuthorityName" because 'i' sorts
    // before 'n'.
    std::vector<std::string> wire_order;
  } structs[] = {
      {"orvaQueryFuncs", {"AuthorityID", "AuthorityName", "Definitions", "IntDBType"}},
      {"TDADatasetParam", {"Name", "Value"}},
      {"TDADatasetRequestInfo", {"DatasetName", "IncludeSchema", "MaxRecords", "Params"}},
      {"TDALoginInfo", {"Attributes", "Data", "Privileges", "SessionID", "UserID"}},
  };
  // Structs are compared by index, so this table must follow the description's order.
  ASSERT_EQ(lib.structs.size(), std::size(structs));
  for (size_t i = 0; i < lib.structs.size(); ++i) {
    const RodlStruct& described = lib.structs[i];
    EXPECT_EQ(described.name, structs[i].name);
    const TROClassInfo* cls = wire::FindROClass(described.name);
    ASSERT_NE(cls, nullptr) << described.name;
    std::vector<std::string> want, declared, wire_order;
    for (const RodlElement& e : described.elements) want.push_back(Entry(e.name, e.data_type));
    // The declaration order must match the description's elements by name and type. NameOrder
    // gives the order in which members travel.
    for (const wire::TROPropInfo* p : cls->DeclarationOrder()) {
      declared.push_back(Entry(p->name, TypeName(p->Type())));
    }
    for (const wire::TROPropInfo* p : cls->NameOrder()) wire_order.push_back(p->name);
    EXPECT_EQ(declared, want) << described.name;
    EXPECT_EQ(wire_order, structs[i].wire_order) << described.name;
  }
  // Each described array must be registered with an element type whose name is the described
  // element type.
  for (const RodlArray& a : lib.arrays) {
    const TROClassInfo* cls = wire::FindROClass(a.name);
    ASSERT_NE(cls, nullptr) << a.name;
    ASSERT_NE(cls->element_type(), nullptr) << a.name;
    EXPECT_EQ(TypeName(*cls->element_type()), a.element_type) << a.name;
  }
}

TEST(InvokerTest, BlobPointerIndexErrors) {
  BlobPointerArray a;
  // With 16 items, the valid indexes are 0 to 15, so 16 is the first index out of range.
  a.items.assign(16, 0);
  const struct {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[&] { a.At(16); }, "Array index out of bounds (16)."},
      {[&] { a.Set(16, 1); }, "Array index out of bounds (16)."},
      {[&] { a.Delete(16); }, "Invalid index 16"},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      // Reached only when the call returned without throwing.
      ADD_FAILURE() << "no error: " << c.message;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // A valid Delete removes one item, taking the count from 16 to 15.
  a.Delete(0);
  EXPECT_EQ(a.Count(), 15u);
}

}  // namespace
}  // namespace orva::dataservice::rpc
