/*
 * Implements the tagged Variant. Factories and constructors set type_ and store the value by kind:
 * i_ for ordinals, Boolean, Error and scaled Currency; d_ for Single, Double and Date; s_ or w_
 * for text; arr_ and obj_ for arrays and objects. The As* conversions switch on type_ and send
 * every refusal through CannotConvert. Wide text is parsed through AsString, so ANSI and wide
 * strings convert alike. Arrays sit behind a shared_ptr that is copied on the first mutable access
 * while shared.
 */
#include "platform/vocabulary/variant.h"

#include <cmath>
#include <limits>

#include "platform/text/ansi.h"
#include "platform/vocabulary/datetime.h"
#include "platform/vocabulary/numconv.h"

namespace orva {
namespace {

// The error code that marks a parameter as not given (DISP_E_PARAMNOTFOUND).
constexpr int64_t kParamNotFound = static_cast<int32_t>(0x80020004);

[[noreturn]] void CannotConvert(uint16_t from, const char* to) {
  throw EVariantError("Could not convert variant of type (" + Variant::TypeName(from) +
                      ") into type (" + to + ")");
}

// The types whose value sits in i_ as a plain integer; Currency also lives in i_ but is left out
// because it is scaled by 10000.
bool IsOrdinal(uint16_t t) {
  switch (t) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varBoolean:
    case varError:
      return true;
    default:
      return false;
  }
}

// d rounded half to even, as the platform rounds; false when it does not fit.
bool RoundToInt64(double d, int64_t& out) {
  // nearbyint follows the current rounding mode, half to even by default: 2.5 gives 2 and 3.5
  // gives 4.
  const double r = std::nearbyint(d);
  // The bound is 2 to the 63rd, exact in a double, which keeps the cast defined; the negated test
  // also sends NaN to false.
  if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18)) return false;
  out = static_cast<int64_t>(r);
  return true;
}

}  // namespace

// Byte arrays leave items empty and keep their elements in bytes, so the element type decides
// which store is counted.
size_t VariantArray::size() const {
  return elem_type == varByte ? bytes.size() : items.size();
}

Variant Variant::Null() {
  Variant v;
  v.type_ = varNull;
  return v;
}

Variant Variant::NotGiven() {
  Variant v;
  v.type_ = varError;
  // kParamNotFound is the code sign-extended from 32 bits, the same value the varError constructor
  // stores after its int32 cast, so both compare equal in IsNotGiven.
  v.i_ = kParamNotFound;
  return v;
}

bool Variant::IsNotGiven() const {
  return type_ == varError && i_ == kParamNotFound;
}

std::string& Variant::StringToFill() {
  // Any other type is reset to a fresh Empty first, so no leftover array, object or wide text
  // survives; an existing string keeps s_ and its capacity for the caller to overwrite.
  if (type_ != varString) {
    *this = Variant();
    type_ = varString;
  }
  return s_;
}

// True is stored as 1 here, while AsInt64 and AsDouble report it as -1.
Variant::Variant(bool v) : type_(varBoolean), i_(v ? 1 : 0) {}

Variant::Variant(std::shared_ptr<automation::Dispatch> obj)
    : type_(varDispatch), obj_(std::move(obj)) {}

Variant::Variant(int64_t v, VarType t) : type_(t), i_(v) {
  // v is narrowed to the width of t by a cast, so out-of-range values wrap: 300 as varByte keeps
  // 44, and -1 as varWord keeps 65535.
  switch (t) {
    case varShortInt:
      i_ = static_cast<int8_t>(v);
      break;
    case varByte:
      i_ = static_cast<uint8_t>(v);
      break;
    case varSmallint:
      i_ = static_cast<int16_t>(v);
      break;
    case varWord:
      i_ = static_cast<uint16_t>(v);
      break;
    case varInteger:
      i_ = static_cast<int32_t>(v);
      break;
    case varLongWord:
      i_ = static_cast<uint32_t>(v);
      break;
    case varInt64:
      break;
    case varBoolean:
      i_ = v != 0;
      break;
    case varError:
      i_ = static_cast<int32_t>(v);
      break;
    default:
      throw EVariantError("Variant::FromInt: not an ordinal type");
  }
}

Variant Variant::Single(float v) {
  Variant r;
  r.type_ = varSingle;
  r.d_ = v;
  return r;
}

Variant Variant::Currency(int64_t scaled) {
  Variant r;
  r.type_ = varCurrency;
  r.i_ = scaled;
  return r;
}

Variant Variant::Date(double dt) {
  Variant r;
  r.type_ = varDate;
  r.d_ = dt;
  return r;
}

Variant Variant::Array(uint16_t elem_type, int32_t low, std::vector<Variant> items) {
  Variant r;
  // Only the low 12 bits of elem_type count, so flags such as varByRef are dropped from both the
  // type code and elem_type.
  r.type_ = static_cast<uint16_t>(varArray | (elem_type & varTypeMask));
  r.arr_ = std::make_shared<VariantArray>();
  r.arr_->elem_type = elem_type & varTypeMask;
  r.arr_->low_bound = low;
  if (r.arr_->elem_type == varByte) {
    // Each element goes through AsInteger and is cut to one byte, so a non-numeric element throws
    // and 300 is stored as 44.
    for (const Variant& v : items) r.arr_->bytes += static_cast<char>(v.AsInteger());
  } else {
    r.arr_->items = std::move(items);
  }
  return r;
}

Variant Variant::ByteArray(std::string bytes, int32_t low) {
  Variant r;
  r.type_ = varArray | varByte;
  r.arr_ = std::make_shared<VariantArray>();
  r.arr_->elem_type = varByte;
  r.arr_->low_bound = low;
  r.arr_->bytes = std::move(bytes);
  return r;
}

const VariantArray& Variant::array() const {
  if (!arr_) throw EVariantError("Variant is not an array");
  return *arr_;
}

VariantArray& Variant::array() {
  if (!arr_) throw EVariantError("Variant is not an array");
  // Copies of a Variant share arr_, so a shared block is duplicated before it is handed out for
  // writing and the other copies do not see the edit; the const overload never copies.
  if (arr_.use_count() > 1) arr_ = std::make_shared<VariantArray>(*arr_);  // copy on write
  return *arr_;
}

std::string Variant::TypeName(uint16_t type) {
  // Array codes add a prefix to the element name, so 0x2011 gives "Array Byte"; codes with no name
  // print as the decimal number of the whole code.
  if (type & varArray) return "Array " + TypeName(type & varTypeMask);
  switch (type & varTypeMask) {
    case varEmpty:
      return "Empty";
    case varNull:
      return "Null";
    case varSmallint:
      return "Smallint";
    case varInteger:
      return "Integer";
    case varSingle:
      return "Single";
    case varDouble:
      return "Double";
    case varCurrency:
      return "Currency";
    case varDate:
      return "Date";
    case varOleStr:
      return "OleStr";
    case varDispatch:
      return "Dispatch";
    case varError:
      return "Error";
    case varBoolean:
      return "Boolean";
    case varVariant:
      return "Variant";
    case varUnknown:
      return "Unknown";
    case varShortInt:
      return "ShortInt";
    case varByte:
      return "Byte";
    case varWord:
      return "Word";
    case varLongWord:
      return "LongWord";
    case varInt64:
      return "Int64";
    case varString:
      return "String";
    default:
      return std::to_string(type);
  }
}

std::string Variant::AsString() const {
  switch (type_) {
    case varEmpty:
    case varNull:
      return "";
    case varString:
      return s_;
    case varOleStr:
      return platform::WideToAnsi(w_);
    case varBoolean:
      return i_ ? "True" : "False";
    case varSingle:
    case varDouble:
      return platform::FloatToStr(d_);
    case varCurrency:  // exact over the whole range, as a double is not
      return platform::ScaledToStr(i_, 4);
    case varDate:
      return DateTimeToStr(d_);
    default:
      if (IsOrdinal(type_)) return std::to_string(i_);
      CannotConvert(type_, "String");
  }
}

std::u16string Variant::AsWide() const {
  if (type_ == varOleStr) return w_;
  return platform::AnsiToWide(AsString());
}

int64_t Variant::AsInt64() const {
  switch (type_) {
    case varEmpty:
      return 0;
    case varSingle:
    case varDouble:
    case varDate: {
      int64_t v;
      if (!RoundToInt64(d_, v)) CannotConvert(type_, "Int64");
      return v;
    }
    case varCurrency:
      // The scaled value is divided by 10000 and rounded half to even: 25000 gives 2, 35000 gives
      // 4.
      return static_cast<int64_t>(std::nearbyint(static_cast<double>(i_) / 10000.0));
    case varBoolean:
      return i_ ? -1 : 0;
    case varString:
    case varOleStr: {
      const std::string s = AsString();
      int64_t v;
      // Integer text is tried first, so large integers keep every digit; otherwise float text is
      // rounded, so "2.5" gives 2 and "1e30" fails the range check.
      if (platform::TryStrToInt64(s, v)) return v;
      double d;
      if (platform::TryStrToFloat(s, d) && RoundToInt64(d, v)) return v;
      CannotConvert(type_, "Int64");
    }
    default:
      if (IsOrdinal(type_)) return i_;
      CannotConvert(type_, "Int64");
  }
}

int32_t Variant::AsInteger() const {
  const int64_t v = AsInt64();
  // The range check runs on the 64-bit result, so 3000000000 from any source fails, and the
  // message names the source type.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    CannotConvert(type_, "Integer");
  return static_cast<int32_t>(v);
}

double Variant::AsDouble() const {
  switch (type_) {
    case varEmpty:
      return 0;
    case varSingle:
    case varDouble:
    case varDate:
      return d_;
    case varCurrency:
      return static_cast<double>(i_) / 10000.0;
    case varBoolean:
      return i_ ? -1 : 0;
    case varString:
    case varOleStr: {
      double d;
      if (platform::TryStrToFloat(AsString(), d)) return d;
      CannotConvert(type_, "Double");
    }
    default:
      if (IsOrdinal(type_)) return static_cast<double>(i_);
      CannotConvert(type_, "Double");
  }
}

double Variant::AsDate() const {
  // Strings are parsed as date text, not as numbers; every other type goes through AsDouble, so a
  // Date yields its serial value.
  if (type_ == varString || type_ == varOleStr) {
    TDateTime dt;
    if (TryStrToDateTime(AsString(), dt)) return dt;
    CannotConvert(type_, "Date");
  }
  return AsDouble();
}

bool Variant::AsBoolean() const {
  switch (type_) {
    case varEmpty:
      return false;
    case varString:
    case varOleStr: {
      const std::string s = AsString();
      // True and False match in any letter case, then any number text counts with nonzero meaning
      // true: "0.0" is false, and "abc" throws.
      if (platform::SameText(s, "True")) return true;
      if (platform::SameText(s, "False")) return false;
      double d;
      if (platform::TryStrToFloat(s, d)) return d != 0;
      CannotConvert(type_, "Boolean");
    }
    case varSingle:
    case varDouble:
    case varDate:
      return d_ != 0;
    default:
      if (IsOrdinal(type_) || type_ == varCurrency) return i_ != 0;
      CannotConvert(type_, "Boolean");
  }
}

bool operator==(const Variant& a, const Variant& b) {
  // Types must match exactly, so Integer 1 and Int64 1 differ.
  if (a.type_ != b.type_) return false;
  switch (a.type_) {
    case varEmpty:
    case varNull:
      return true;
    case varString:
      return a.s_ == b.s_;
    case varOleStr:
      return a.w_ == b.w_;
    case varSingle:
    case varDouble:
    case varDate:
      // Two NaNs count as equal, so a float variant always equals itself.
      return a.d_ == b.d_ || (std::isnan(a.d_) && std::isnan(b.d_));
    case varDispatch:
      // Objects compare by pointer identity, not by content.
      return a.obj_ == b.obj_;
    default:
      if (a.type_ & varArray) {
        const VariantArray& x = *a.arr_;
        const VariantArray& y = *b.arr_;
        return x.elem_type == y.elem_type && x.low_bound == y.low_bound && x.items == y.items &&
               x.bytes == y.bytes;
      }
      return a.i_ == b.i_;
  }
}

}  // namespace orva
