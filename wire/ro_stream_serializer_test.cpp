/*
 * Tests the binary serializer byte for byte, and tests that its reads come back equal. A set of
 * registered test classes is defined: a string array, a struct whose declaration order differs
 * from the name order, a derived struct, an unrelated struct, an array of structs, and a struct
 * that nests itself. Written returns a value's bytes, ReadBack decodes bytes and expects them all
 * consumed, and ReadError returns the message a malformed input raises. Expected images are built
 * with the Hex, Counted and Le32 helpers and compared as hex text.
 */
#include "wire/ro_stream_serializer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "wire/ro_exception.h"
#include "wire/wire_for_tests.h"

namespace orva::wire {
namespace {

using testing::Counted;
using testing::Hex;
using testing::Le32;
using testing::ToHex;

// A string array with no properties; its wire name differs from the C++ name, and its element type
// is the plain string type.
class TStrings : public TROArrayOf<std::string> {
 public:
  static const TROClassInfo& StaticClassInfo() {
    static const TROClassInfo info("TDAStringArray", TROClassKind::kArray,
                                   &TROArray::StaticClassInfo(), Factory<TStrings>(), {},
                                   &types::String());
    return info;
  }
  const TROClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// Declared in an order that differs from the wire's name order.
struct TQueryFuncs : TROComplexType {
  std::string AuthorityName;
  int32_t AuthorityID = 0;
  int32_t IntDBType = 0;
  TROPtr<TStrings> Definitions;

  static const TROClassInfo& StaticClassInfo() {
    // Properties are listed in declaration order; the base serializer walks them in name order,
    // which is what the first test pins.
    static const TROClassInfo info(
        "orvaQueryFuncs", TROClassKind::kStruct, &TROComplexType::StaticClassInfo(),
        Factory<TQueryFuncs>(),
        {Prop("AuthorityName", &TQueryFuncs::AuthorityName),
         Prop("AuthorityID", &TQueryFuncs::AuthorityID), Prop("IntDBType", &TQueryFuncs::IntDBType),
         Prop("Definitions", &TQueryFuncs::Definitions)});
    return info;
  }
  const TROClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

struct TQueryFuncsEx : TQueryFuncs {
  bool Extra = false;
  static const TROClassInfo& StaticClassInfo() {
    // The parent pointer makes this derive from orvaQueryFuncs, so it is accepted where that class
    // is declared.
    static const TROClassInfo info("orvaQueryFuncsEx", TROClassKind::kStruct,
                                   &TQueryFuncs::StaticClassInfo(), Factory<TQueryFuncsEx>(),
                                   {Prop("Extra", &TQueryFuncsEx::Extra)});
    return info;
  }
  const TROClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// A registered struct unrelated to orvaQueryFuncs, for the rejection case.
struct TOther : TROComplexType {
  int32_t X = 0;
  static const TROClassInfo& StaticClassInfo() {
    static const TROClassInfo info("TOther", TROClassKind::kStruct,
                                   &TROComplexType::StaticClassInfo(), Factory<TOther>(),
                                   {Prop("X", &TOther::X)});
    return info;
  }
  const TROClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

class TFuncsArray : public TROArrayOf<TROPtr<TQueryFuncs>> {
 public:
  static const TROClassInfo& StaticClassInfo() {
    // The element type is a struct, so each element goes through ReadObject with its own assigned
    // byte and class name.
    static const TROClassInfo info("TFuncsArray", TROClassKind::kArray,
                                   &TROArray::StaticClassInfo(), Factory<TFuncsArray>(), {},
                                   &TQueryFuncs::StaticClassInfo().type_info());
    return info;
  }
  const TROClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// A struct that nests itself, for the depth limit.
struct TNode : TROComplexType {
  TROPtr<TNode> Next;
  static const TROClassInfo& StaticClassInfo() {
    static const TROClassInfo info("TNode", TROClassKind::kStruct,
                                   &TROComplexType::StaticClassInfo(), Factory<TNode>(),
                                   {Prop("Next", &TNode::Next)});
    return info;
  }
  const TROClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

class SerializerTest : public ::testing::Test {
 protected:
  // Registration makes the class names readable from a stream; without it every struct read fails
  // as an unknown class.
  static void SetUpTestSuite() {
    for (const TROClassInfo* c : {&TStrings::StaticClassInfo(), &TQueryFuncs::StaticClassInfo(),
                                  &TQueryFuncsEx::StaticClassInfo(), &TOther::StaticClassInfo(),
                                  &TFuncsArray::StaticClassInfo(), &TNode::StaticClassInfo()}) {
      RegisterROClass(*c);
    }
  }

  template <class T>
  std::string Written(const T& v) {
    MemoryStream s;
    TROStreamSerializer ser(&s);
    ser.WriteValue("v", v);
    return s.Release();
  }

  template <class T>
  T ReadBack(const std::string& bytes) {
    MemoryStream s(bytes);
    TROStreamSerializer ser(&s);
    T v{};
    ser.ReadValue("v", v);
    // Each read must consume exactly the bytes given, so a trailing or missing field shows up
    // here.
    EXPECT_EQ(s.Remaining(), 0u);
    return v;
  }

  std::string ReadError(const std::string& bytes, const TTypeInfo& type) {
    MemoryStream s(bytes);
    TROStreamSerializer ser(&s);
    TROObjectSlot slot;
    std::string str;
    // Class kinds need a slot to read into, other kinds a string; only the error text is compared.
    void* value = type.kind == TTypeKind::tkClass ? static_cast<void*>(&slot) : &str;
    try {
      ser.Read("v", type, value);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no error";
  }
};

TEST_F(SerializerTest, QueryFuncsTravelInNameOrder) {
  TROPtr<TQueryFuncs> q(std::make_unique<TQueryFuncs>());
  q->AuthorityName = "abc";
  q->AuthorityID = 7;
  q->IntDBType = 2;
  q->Definitions.reset(std::make_unique<TStrings>());
  q->Definitions->items = {"DATEFORMAT", "AGE"};
  // Name order puts AuthorityID (7) first, then AuthorityName ("abc"), then Definitions (flag,
  // count 2, two strings), then IntDBType (2).
  const std::string expected = Hex("01") + Counted("orvaQueryFuncs") + Le32(7) + Counted("abc") +
                               Hex("01") + Le32(2) + Counted("DATEFORMAT") + Counted("AGE") +
                               Le32(2);
  EXPECT_EQ(ToHex(Written(q)), ToHex(expected));

  const auto back = ReadBack<TROPtr<TQueryFuncs>>(expected);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->AuthorityName, "abc");
  EXPECT_EQ(back->AuthorityID, 7);
  EXPECT_EQ(back->IntDBType, 2);
  ASSERT_TRUE(back->Definitions);
  EXPECT_EQ(back->Definitions->items, (std::vector<std::string>{"DATEFORMAT", "AGE"}));
}

TEST_F(SerializerTest, PlainValues) {
  // A bool is a 32-bit enumeration; an empty string is a zero length with no bytes.
  EXPECT_EQ(ToHex(Written(true)), "01 00 00 00");
  EXPECT_EQ(ToHex(Written(std::string())), "00 00 00 00");
  EXPECT_EQ(ToHex(Written(std::string("hi"))), ToHex(Counted("hi")));
  EXPECT_EQ(ToHex(Written(std::u16string(u"a\u20ac"))), "02 00 00 00 61 00 AC 20");
  EXPECT_EQ(ToHex(Written(int8_t{-1})), "FF");
  EXPECT_EQ(ToHex(Written(uint16_t{0x1234})), "34 12");
  EXPECT_EQ(ToHex(Written(int32_t{-2})), "FE FF FF FF");
  // 1 << 33 is 0x200000000, so only the fifth byte is nonzero.
  EXPECT_EQ(ToHex(Written(int64_t{1} << 33)), "00 00 00 00 02 00 00 00");
  EXPECT_EQ(ToHex(Written(1.5)), "00 00 00 00 00 00 F8 3F");
  EXPECT_EQ(ToHex(Written(1.5f)), "00 00 C0 3F");
  EXPECT_EQ(ToHex(Written(Variant(std::u16string(u"abc")))), "08 00 00 00 03 00 00 00 61 62 63");
}

TEST_F(SerializerTest, FloatKindsBySize) {
  struct Case {
    const TTypeInfo& type;
    const void* value;
    const char* hex;
  };
  const double one = 1.0;
  const double dt = 2.5;
  const int64_t scaled = 12345;  // currency 1.2345, comp 12345
  const Case cases[] = {
      {types::Extended(), &one, "0000000000000080FF3F"},
      {types::DateTime(), &dt, "0000000000000440"},
      {types::Currency(), &scaled, "3930000000000000"},
      {types::Comp(), &scaled, "3930000000000000"},
  };
  for (const Case& c : cases) {
    MemoryStream s;
    TROStreamSerializer ser(&s);
    ser.Write("v", c.type, c.value);
    EXPECT_EQ(ToHex(s.View()), ToHex(Hex(c.hex))) << c.type.name;
    // The same stream and serializer read back what they just wrote.
    s.Rewind();
    int64_t raw = 0;
    double d = 0;
    // Comp and currency read into int64 storage, the others into a double.
    void* out = c.type.flt == TFloatType::ftComp || c.type.flt == TFloatType::ftCurr
                    ? static_cast<void*>(&raw)
                    : static_cast<void*>(&d);
    ser.Read("v", c.type, out);
    if (out == &raw) {
      EXPECT_EQ(raw, scaled);
    } else {
      EXPECT_EQ(d, *static_cast<const double*>(c.value));
    }
  }
}

TEST_F(SerializerTest, ObjectsBehindAssignedByte) {
  TROPtr<TStrings> nil;
  TROPtr<TStrings> empty(std::make_unique<TStrings>());
  TROPtr<Binary> bin(std::make_unique<Binary>("xy"));
  TROPtr<TQueryFuncs> nil_struct;
  // Null is a lone 00; an empty array is the flag plus a zero count; a binary is the flag, its
  // size and its bytes.
  EXPECT_EQ(ToHex(Written(nil)), "00");
  EXPECT_EQ(ToHex(Written(empty)), "01 00 00 00 00");
  EXPECT_EQ(ToHex(Written(bin)), "01 02 00 00 00 78 79");
  EXPECT_EQ(ToHex(Written(nil_struct)), "00");

  EXPECT_FALSE(ReadBack<TROPtr<TStrings>>(Hex("00")));
  EXPECT_EQ(ReadBack<TROPtr<TStrings>>(Hex("01 00000000"))->Count(), 0u);
  EXPECT_EQ(ReadBack<TROPtr<Binary>>(Hex("01 02000000 7879"))->data(), "xy");
  // A negative binary size reads as an empty binary, not an error.
  EXPECT_EQ(ReadBack<TROPtr<Binary>>(Hex("01 FFFFFFFF"))->Size(), 0u);
  EXPECT_FALSE(ReadBack<TROPtr<TQueryFuncs>>(Hex("00")));
}

TEST_F(SerializerTest, ArrayOfStructsCarriesClassPerElement) {
  TROPtr<TFuncsArray> arr(std::make_unique<TFuncsArray>());
  arr->items.resize(2);
  arr->items[0].reset(std::make_unique<TQueryFuncsEx>());
  arr->items[0]->AuthorityID = 1;
  const std::string bytes = Written(arr);
  // Ex adds "Extra", which sorts between "Definitions" and "IntDBType".
  const std::string expected = Hex("01") + Le32(2) + Hex("01") + Counted("orvaQueryFuncsEx") +
                               Le32(1) + Counted("") + Hex("00") + Le32(0) + Le32(0) + Hex("00");
  // Element one is the flag, its class name, then AuthorityID 1, AuthorityName empty, Definitions
  // null, Extra 0 and IntDBType 0; element two is a lone 00.
  EXPECT_EQ(ToHex(bytes), ToHex(expected));
  const auto back = ReadBack<TROPtr<TFuncsArray>>(bytes);
  ASSERT_EQ(back->Count(), 2u);
  // The derived class comes back from the class name in the stream.
  ASSERT_NE(dynamic_cast<TQueryFuncsEx*>(back->items[0].get()), nullptr);
  EXPECT_EQ(back->items[0]->AuthorityID, 1);
  EXPECT_FALSE(back->items[1]);
}

TEST_F(SerializerTest, NameOrderClearsBit5AndPutsPrefixFirst) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  };
  // Comparison ignores letter case, a prefix sorts before longer names, equal names are not less,
  // and per these cases an underscore sorts after letters.
  const Case cases[] = {
      {"AuthorityID", "AuthorityName", true},
      {"authorityname", "AuthorityID", false},
      {"Defs", "definitions", false},
      {"Def", "definitions", true},
      {"IntDBType", "Definitions", false},
      {"Ab", "AB", false},
      {"A", "_", true},
      {"Zeta", "_x", true},
      {"", "a", true},
  };
  for (const Case& c : cases) EXPECT_EQ(PropNameLess(c.a, c.b), c.less) << c.a << " " << c.b;
}

TEST_F(SerializerTest, EnumerationKeepsLowByte) {
  // Only the low byte counts: 00 01 00 00 is false even though the value is nonzero.
  EXPECT_FALSE(ReadBack<bool>(Hex("00010000")));
  EXPECT_TRUE(ReadBack<bool>(Hex("02000000")));
}

TEST_F(SerializerTest, NegativeStringLengthReadsEmpty) {
  EXPECT_EQ(ReadBack<std::string>(Hex("FFFFFFFF")), "");
  EXPECT_EQ(ReadBack<std::u16string>(Hex("FFFFFFFF")), u"");
}

TEST_F(SerializerTest, RefusesMalformedInput) {
  struct Case {
    const char* what;
    std::string bytes;
    const TTypeInfo& type;
    const char* message;
  };
  const TTypeInfo& funcs = TQueryFuncs::StaticClassInfo().type_info();
  const TTypeInfo& strings = TStrings::StaticClassInfo().type_info();
  const TTypeInfo& binary = Binary::StaticClassInfo().type_info();
  // The string bytes missing case passes ReadLength (6 fits the 8-byte stream) but only 4 bytes
  // remain, so the stream read fails without length detail. The oversized array count is caught by
  // the count check, and the oversized binary by ReadLength.
  const Case cases[] = {
      {"unknown class", Hex("01") + Counted("TNope"), funcs,
       "Unknown class \"TNope\" found in stream."},
      {"class not derived", Hex("01") + Counted("tother"), funcs,
       "Unexpected class found in stream; class \"tother\" does not descend from "
       "\"orvaQueryFuncs\"."},
      {"class name too long", Hex("01") + Counted(std::string(257, 'C')), funcs,
       "Stream read error: Invalid string length \"257\""},
      {"string longer than the stream", Hex("10000000 4142"), types::String(),
       "Stream read error: Invalid string length \"16\""},
      {"wide string longer than the stream", Hex("05000000 41004200"), types::WideString(),
       "Stream read error: Invalid string length \"5\""},
      {"string bytes missing", Hex("06000000 41424344"), types::String(), "Stream read error"},
      {"binary larger than the stream", Hex("01 FFFFFF7F"), binary,
       "Stream read error: Invalid string length \"2147483647\""},
      {"array count larger than the rest", Hex("01 FFFFFF7F 00000000"), strings,
       "Stream read error"},
      {"negative array count", Hex("01 FFFFFFFF"), strings, "Stream read error"},
      {"truncated integer", Hex("0100"), types::Integer(), "Stream read error"},
      {"set", Hex("00000000"), types::Unsupported(TTypeKind::tkSet),
       "Type \"tkSet\" not supported"},
      {"record", Hex("00000000"), types::Unsupported(TTypeKind::tkRecord),
       "Type \"tkRecord\" not supported"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadError(c.bytes, c.type), c.message) << c.what;
}

TEST_F(SerializerTest, UnsupportedKindFailsOnWriting) {
  MemoryStream s;
  TROStreamSerializer ser(&s);
  const int dummy = 0;
  try {
    // Unsupported kinds fail on writing too, not only on reading.
    ser.Write("v", types::Unsupported(TTypeKind::tkWChar), &dummy);
    FAIL();
  } catch (const EROException& e) {
    EXPECT_STREQ(e.what(), "Type \"tkWChar\" not supported");
  }
}

TEST_F(SerializerTest, DeepNestingIsRefused) {
  std::string bytes;
  // Each link is a flag and the class name; the closing 00 is never reached because the depth
  // limit stops the read first.
  for (int i = 0; i < 5000; ++i) bytes += Hex("01") + Counted("TNode");
  bytes += Hex("00");
  EXPECT_EQ(ReadError(bytes, TNode::StaticClassInfo().type_info()), "Stream read error");
}

TEST_F(SerializerTest, ErrorFieldsHaveNoLeadIn) {
  // An error writes only its published fields; the base has none.
  EROException e("boom");
  MemoryStream s;
  TROStreamSerializer ser(&s);
  // An error declared as such writes no lead-in, so with no fields nothing reaches the stream.
  ser.WriteObject("ROException", e.ClassInfo(), &e);
  EXPECT_EQ(s.Size(), 0u);
}

}  // namespace
}  // namespace orva::wire
