// The automation variant: one tagged value shared by the wire, data and
// automation layers. Type codes are those of the automation VARTYPE.
#ifndef ORVA_PLATFORM_VOCABULARY_VARIANT_H_
#define ORVA_PLATFORM_VOCABULARY_VARIANT_H_

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vocabulary/exception.h"

// An object reference carried by a varDispatch variant; the automation layer
// defines the interface.
namespace orva::automation {
class Dispatch;
}  // namespace orva::automation

namespace orva {

// Automation type codes (the low 16 bits written on the wire).
enum VarType : uint16_t {
  varEmpty = 0,
  varNull = 1,
  varSmallint = 2,
  varInteger = 3,
  varSingle = 4,
  varDouble = 5,
  varCurrency = 6,
  varDate = 7,
  varOleStr = 8,
  varDispatch = 9,
  varError = 10,  // also the "parameter not given" marker
  varBoolean = 11,
  varVariant = 12,
  varUnknown = 13,
  varShortInt = 16,
  varByte = 17,
  varWord = 18,
  varLongWord = 19,
  varInt64 = 20,
  varString = 256,  // 8-bit (ANSI) string
  varTypeMask = 0x0FFF,
  varArray = 0x2000,
  varByRef = 0x4000,
};

// Raised when a variant cannot be converted to the asked type.
class EVariantError : public platform::Exception {
 public:
  using Exception::Exception;
};

class Variant;

// A one-dimensional variant array. Byte arrays keep their elements as raw
// bytes; every other element type keeps a Variant per element.
struct VariantArray {
  uint16_t elem_type = varVariant;
  int32_t low_bound = 0;
  std::vector<Variant> items;  // used unless elem_type == varByte
  std::string bytes;           // used when elem_type == varByte

  size_t size() const;
  int32_t high_bound() const { return low_bound + static_cast<int32_t>(size()) - 1; }
};

class Variant {
 public:
  Variant() = default;  // Empty
  static Variant Null();
  static Variant NotGiven();  // varError with the "parameter not given" code

  Variant(bool v);
  Variant(int v) : Variant(static_cast<int32_t>(v), varInteger) {}
  Variant(int64_t v) : type_(varInt64), i_(v) {}
  Variant(double v) : type_(varDouble), d_(v) {}
  // An 8-bit (ANSI) string.
  Variant(std::string v) : type_(varString), s_(std::move(v)) {}
  Variant(const char* v) : Variant(std::string(v)) {}
  // A wide string.
  Variant(std::u16string v) : type_(varOleStr), w_(std::move(v)) {}
  // Without it a u"..." literal would pick the Boolean constructor.
  Variant(const char16_t* v) : Variant(std::u16string(v)) {}
  Variant(std::shared_ptr<automation::Dispatch> obj);

  // Integer of a given ordinal type (varShortInt ... varInt64).
  Variant(int64_t v, VarType t);
  static Variant FromInt(int64_t v, VarType t) { return Variant(v, t); }
  static Variant Single(float v);
  static Variant Currency(int64_t scaled);  // value times 10000
  static Variant Date(double dt);
  static Variant Array(uint16_t elem_type, int32_t low, std::vector<Variant> items);
  static Variant ByteArray(std::string bytes, int32_t low = 0);

  uint16_t type() const { return type_; }
  bool IsEmpty() const { return type_ == varEmpty; }
  bool IsNull() const { return type_ == varNull; }
  bool IsEmptyOrNull() const { return type_ == varEmpty || type_ == varNull; }
  bool IsArray() const { return (type_ & varArray) != 0; }
  bool IsNotGiven() const;

  // Raw access; precondition: the matching type.
  int64_t raw_int() const { return i_; }    // ordinals, Boolean (0/1), currency (scaled)
  double raw_double() const { return d_; }  // single, double, date
  const std::string& raw_string() const { return s_; }
  const std::u16string& raw_wide() const { return w_; }
  const VariantArray& array() const;
  VariantArray& array();
  const std::shared_ptr<automation::Dispatch>& dispatch() const { return obj_; }
  // Makes this an ANSI string variant and returns its text to be replaced in
  // place, so a variant refilled row after row keeps its buffer.
  std::string& StringToFill();

  // Conversions with the automation rules; raise EVariantError when impossible.
  // Null converts to "" for strings and fails for numbers; Empty is 0 / "".
  std::string AsString() const;  // ANSI text
  std::u16string AsWide() const;
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  double AsDate() const;
  bool AsBoolean() const;

  // Name of a type code as the automation layer spells it ("Integer", "String" ...).
  static std::string TypeName(uint16_t type);

  friend bool operator==(const Variant& a, const Variant& b);

 private:
  uint16_t type_ = varEmpty;
  int64_t i_ = 0;
  double d_ = 0;
  std::string s_;
  std::u16string w_;
  std::shared_ptr<VariantArray> arr_;
  std::shared_ptr<automation::Dispatch> obj_;
};

}  // namespace orva

#endif  // ORVA_PLATFORM_VOCABULARY_VARIANT_H_
