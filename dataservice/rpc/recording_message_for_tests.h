// A message that keeps "name:type" of every value read and written, and its
// start and finish, instead of encoding them: what the invoker and the proxy
// do with a message is compared with the library description through it.
#ifndef ORVA_DATASERVICE_RPC_RECORDING_MESSAGE_FOR_TESTS_H_
#define ORVA_DATASERVICE_RPC_RECORDING_MESSAGE_FOR_TESTS_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/ansi.h"
#include "wire/ro_message.h"
#include "wire/ro_serializer.h"

namespace orva::dataservice::rpc::testing {

using wire::TOrdType;
using wire::TROClassInfo;
using wire::TROObject;
using wire::TROObjectSlot;
using wire::TTypeInfo;

// Names exactly, types case aside ("Widestring" in the description).
inline std::string Entry(std::string_view name, std::string_view type) {
  // Only the type is lowercased, so "ErrorMsg" with "WideString" and with "Widestring" both give
  // "ErrorMsg:widestring"; the recordings and the lists built from the description in the test
  // both go through this, so type spellings that differ only in case compare equal.
  return std::string(name) + ":" + platform::AnsiLower(std::string(type));
}

inline std::string OrdName(TOrdType ord) {
  // Only otSLong is given a described type name; any other ordinal records as "ordinal" plus its
  // enum value, which matches no described type, so a wrong ordinal shows up as a mismatch in the
  // test.
  return ord == TOrdType::otSLong ? "Integer" : "ordinal " + std::to_string(int(ord));
}

// Keeps "name:type" of every value read and written; reads leave the values
// as they were and objects absent.
class RecordingSerializer : public wire::TROSerializer {
 public:
  // Both vectors keep call order, and the test compares them whole, so order and count matter as
  // much as names.
  std::vector<std::string> reads, writes;

 protected:
  // The value pointer is not touched; only the name and the ordinal kind are recorded.
  void WriteInteger(std::string_view n, TOrdType ord, const void*) override {
    writes.push_back(Entry(n, OrdName(ord)));
  }
  void WriteInt64(std::string_view n, int64_t) override { writes.push_back(Entry(n, "Int64")); }
  void WriteEnumerated(std::string_view n, const TTypeInfo& t, const void*) override {
    writes.push_back(Entry(n, t.name));
  }
  void WriteString(std::string_view n, const std::string&) override {
    writes.push_back(Entry(n, "String"));
  }
  void WriteWideString(std::string_view n, const std::u16string&) override {
    writes.push_back(Entry(n, "Widestring"));
  }
  void WriteDateTime(std::string_view n, double) override {
    writes.push_back(Entry(n, "DateTime"));
  }
  void WriteDouble(std::string_view n, wire::TFloatType, const void*) override {
    writes.push_back(Entry(n, "Float"));
  }
  void WriteVariant(std::string_view n, const Variant&) override {
    writes.push_back(Entry(n, "Variant"));
  }
  bool BeginWriteObject(std::string_view n, const TROClassInfo& declared,
                        const TROObject*) override {
    // The declared class is recorded whatever the object pointer holds, so a null argument still
    // gives one entry under the declared type.
    writes.push_back(Entry(n, declared.name()));
    return false;
  }

  void ReadInteger(std::string_view n, TOrdType ord, void*) override {
    reads.push_back(Entry(n, OrdName(ord)));
  }
  int64_t ReadInt64(std::string_view n) override {
    reads.push_back(Entry(n, "Int64"));
    // Reads hand back zero or empty values, so the caller's results are default values whatever is
    // asked.
    return 0;
  }
  void ReadEnumerated(std::string_view n, const TTypeInfo& t, void*) override {
    reads.push_back(Entry(n, t.name));
  }
  void ReadString(std::string_view n, std::string&) override {
    reads.push_back(Entry(n, "String"));
  }
  void ReadWideString(std::string_view n, std::u16string&) override {
    reads.push_back(Entry(n, "Widestring"));
  }
  double ReadDateTime(std::string_view n) override {
    reads.push_back(Entry(n, "DateTime"));
    return 0;
  }
  void ReadDouble(std::string_view n, wire::TFloatType, void*) override {
    reads.push_back(Entry(n, "Float"));
  }
  Variant ReadVariant(std::string_view n) override {
    reads.push_back(Entry(n, "Variant"));
    return Variant();
  }
  bool BeginReadObject(std::string_view n, const TROClassInfo& declared, TROObjectSlot&) override {
    // The slot is left as it came, so a read object stays absent.
    reads.push_back(Entry(n, declared.name()));
    return false;
  }
};

// Records the message's start and finish in events; values are recorded by the serializer it
// creates.
class RecordingMessage : public wire::TROMessage {
 public:
  RecordingMessage() { InitObject(); }
  // Dereferences serializer_, which is null until CreateSerializer has run.
  RecordingSerializer& values() { return *serializer_; }
  std::vector<std::string> events;

  std::string ClassName() const override { return "RecordingMessage"; }
  std::unique_ptr<wire::TROMessage> Clone() const override {
    // A fresh recording message with empty records, not a copy of this one's events or values.
    return std::make_unique<RecordingMessage>();
  }
  void Assign(const wire::TROMessage&) override {}
  void InitializeMessage(wire::IROTransport* t, std::string_view iface, std::string_view name,
                         int type) override {
    // The base runs first, then the event is recorded, for example "init 0
    // OrvaDataservice.GetSchemaAsXML" for that operation name and interface.
    wire::TROMessage::InitializeMessage(t, iface, name, type);
    events.push_back("init " + std::to_string(type) + " " + std::string(iface) + "." +
                     std::string(name));
  }
  void FinalizeMessage() override { events.push_back("finalize"); }
  // The stream methods do nothing, so this message never produces or consumes bytes; a dispatch
  // used with it must not depend on them.
  void WriteToStream(wire::MemoryStream&) override {}
  void ReadFromStream(wire::MemoryStream&) override {}
  void WriteException(wire::MemoryStream&, const std::exception&) override {}

 protected:
  std::unique_ptr<wire::TROSerializer> CreateSerializer() override {
    auto s = std::make_unique<RecordingSerializer>();
    // The returned pointer owns the serializer; serializer_ only borrows it for values().
    serializer_ = s.get();
    return s;
  }
  // Reports no exception, so reading a reply never raises.
  std::exception_ptr ReadException() override { return nullptr; }

 private:
  RecordingSerializer* serializer_ = nullptr;
};

}  // namespace orva::dataservice::rpc::testing

#endif  // ORVA_DATASERVICE_RPC_RECORDING_MESSAGE_FOR_TESTS_H_
