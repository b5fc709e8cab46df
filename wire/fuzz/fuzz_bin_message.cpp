// Serves the input as a request body: the message is read, a service reads
// parameters of every kind from it and answers, errors are written back.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "wire/ro_bin_message.h"
#include "wire/ro_bin_server.h"
#include "wire/ro_types.h"

namespace {

using namespace orva::wire;

// An array class whose elements are strings, so the input can carry string arrays inside an item.
class TNames : public TROArrayOf<std::string> {
 public:
  static const TROClassInfo& StaticClassInfo() {
    static const TROClassInfo info("TNames", TROClassKind::kArray, &TROArray::StaticClassInfo(),
                                   Factory<TNames>(), {}, &types::String());
    return info;
  }
  const TROClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// Holds a variant, a string array and a pointer to another TItem, so one parameter can nest
// structs as deep as the input and the readers' nesting limit allow.
struct TItem : TROComplexType {
  int32_t Id = 0;
  std::string Name;
  orva::Variant Value;
  TROPtr<TNames> Names;
  TROPtr<TItem> Next;
  static const TROClassInfo& StaticClassInfo() {
    static const TROClassInfo info(
        "TItem", TROClassKind::kStruct, &TROComplexType::StaticClassInfo(), Factory<TItem>(),
        {Prop("Id", &TItem::Id), Prop("Name", &TItem::Name), Prop("Value", &TItem::Value),
         Prop("Names", &TItem::Names), Prop("Next", &TItem::Next)});
    return info;
  }
  const TROClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// Every message name reaches the one method, which reads parameters of
// every kind and answers.
struct FuzzService : TRORemoteService {};
struct FuzzInvoker final : TROInvoker<FuzzService> {
  // Every message name resolves to Run, so any input that gets past the header reaches the
  // parameter readers.
  Method FindMethod(std::string_view) const override { return &Run; }
  static void Run(FuzzService&, TROMessage& m, IROTransport* t) {
    int32_t i = 0;
    bool b = false;
    int64_t l = 0;
    double d = 0;
    std::string s;
    std::u16string w;
    orva::Variant v;
    TROPtr<TItem> item;
    TROPtr<Binary> bin;
    // Reads one parameter of each kind in turn, so that a single input exercises every decoder.
    m.ReadParam("i", i);
    m.ReadParam("b", b);
    m.ReadParam("l", l);
    m.ReadParam("d", d);
    m.ReadParam("s", s);
    m.ReadParam("w", w);
    m.ReadParam("v", v);
    m.ReadParam("item", item);
    m.ReadParam("bin", bin);
    // The response is started only after all reads. The string, variant, item and binary that were
    // read are then written back, so each decoded value is encoded again.
    m.InitializeResponseMessage(t, "Lib", "Fuzz", m.MessageName() + "Response");
    m.WriteParam("s", s);
    m.WriteParam("v", v);
    m.WriteParam("item", item);
    m.WriteParam("bin", bin);
  }
};

struct Server {
  Server() {
    RegisterROClass(TNames::StaticClassInfo());
    RegisterROClass(TItem::StaticClassInfo());
    factories.Register(std::make_unique<TROClassFactoryOf<FuzzService, FuzzInvoker>>(
        "Fuzz", [] { return std::make_unique<FuzzService>(); }));
  }
  TROBinMessage component;
  TROClassFactoryList factories;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built on the first call and reused by every later input, so the classes are registered only
  // once.
  static Server server;
  // The handler works on the server's message and factory list; "<rodl/>" is passed as the service
  // description text.
  static const TROBinRequestHandler handler(server.component, server.factories, "<rodl/>", nullptr);
  handler.HandleMessage(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
