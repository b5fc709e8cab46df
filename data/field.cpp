/*
 * Converts values to the variant type each field type holds and reads a field's value for the
 * current record. ConvertToFieldType handles Null and Empty itself, passes every other value to
 * Convert, and rewraps conversion errors as EDatabaseError naming the field type. Convert relies
 * on ExactDecimalText for decimal and BCD values and on ValueBytes for text and binary values.
 * Field::Value takes its value either from calc_value_ or from the owning dataset's current row.
 * SetValue converts with ConvertToFieldType before anything is stored, so a value that does not
 * convert leaves the field unchanged.
 */
#include "data/field.h"

#include <cmath>

#include "data/data_error.h"
#include "data/dataset.h"
#include "platform/text/ansi.h"
#include "platform/vocabulary/datetime.h"
#include "platform/vocabulary/field_type.h"
#include "platform/vocabulary/numconv.h"

namespace orva::data {

namespace {

// varDate counts as a float here, so a date's day number goes to currency the way a double does.
bool IsFloatVariant(const Variant& v) {
  const uint16_t t = v.type();
  return t == varSingle || t == varDouble || t == varDate;
}

// Marked noreturn, so callers in Convert need no return after calling it.
[[noreturn]] void OutsideRange(const std::string& value, TFieldType t) {
  throw EDatabaseError("Value " + value + " is outside the range of type " + FieldTypeName(t));
}

// A float rounded to the four places of a currency; false outside its range.
bool FloatToCurrency(double d, int64_t& out) {
  // Scales to ten-thousandths and rounds to a whole number: 1.25 gives 12500 and 1.23456 gives
  // 12345.6, which rounds to 12346.
  const double scaled = std::nearbyint(d * 10000.0);
  // The bounds are plus and minus 2^63, the int64 range, and the upper bound is exclusive. Writing
  // the test as a negated comparison makes NaN fail it too.
  if (!(scaled >= -9.2233720368547758e18 && scaled < 9.2233720368547758e18)) return false;
  out = static_cast<int64_t>(scaled);
  return true;
}

Variant Convert(const Variant& v, TFieldType t) {
  // Every binary type is sent to the ftBlob label, so all of them get byte arrays.
  switch (IsBinaryFieldType(t) ? ftBlob : t) {  // ftBlob: every binary type
    case ftString:
    case ftFixedChar:
    case ftMemo:
    case ftFmtMemo:
    case ftGuid:
      // A byte array becomes its raw bytes as text, so ByteArray("ab") gives "ab" for a memo.
      if (v.IsArray()) return Variant(ValueBytes(v));
      // An ANSI string is kept as it is; any other value, a wide string included, goes through
      // AsString.
      return v.type() == varString ? v : Variant(v.AsString());
    case ftWideString:
      return v.type() == varOleStr ? v : Variant(v.AsWide());
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
      // AsInteger rounds a float, so 12.6 gives 13. Text that is no number, or a value past int32
      // such as 1 << 40, raises.
      return Variant(v.AsInteger());
    case ftLargeint:
      return Variant(v.AsInt64());
    case ftFloat:
      return Variant(v.AsDouble());
    case ftFMTBcd:
      return Variant(ExactDecimalText(v));
    case ftBCD:
    case ftCurrency: {
      if (v.type() == varCurrency) return v;
      int64_t units;
      if (IsFloatVariant(v)) {
        if (FloatToCurrency(v.AsDouble(), units)) return Variant::Currency(units);
        if (t == ftCurrency) OutsideRange(platform::FloatToStr(v.AsDouble()), t);
        // Only ftBCD gets here: a float outside the currency range is kept as its exact decimal
        // text.
        return Variant(ExactDecimalText(v));
      }
      // Decimal text is taken exactly: a currency where one holds it, else
      // (ftBCD) the text itself, never a double between.
      std::string text = ExactDecimalText(v);
      const platform::DecimalText d = platform::ReadDecimalText(text);
      if (t == ftCurrency) {
        // ftCurrency always takes a currency, rounded to four places; if RoundedDecimal fails, the
        // value is reported as outside the range.
        if (!platform::RoundedDecimal(d, 4, units)) OutsideRange(text, t);
        return Variant::Currency(units);
      }
      // ftBCD takes a currency only when four places hold every fraction digit. The text "1.23456"
      // therefore stays text, while the float 1.23456 was rounded above.
      if (d.fraction.size() <= 4 && platform::ScaledDecimal(d, 4, units)) {
        return Variant::Currency(units);
      }
      return Variant(std::move(text));
    }
    case ftBoolean:
      return Variant(v.AsBoolean());
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
      return v.type() == varDate ? v : Variant::Date(v.AsDate());
    case ftBlob:
    case ftOraClob:
    case ftParadoxOle:
    case ftDBaseOle:
      // A byte array is kept as it is. Any other array is rebuilt by ValueBytes from the low byte
      // of each item.
      if (v.IsArray() && v.array().elem_type == varByte) return v;
      return Variant::ByteArray(ValueBytes(v));
    default:
      return v;
  }
}

// A function-local static, so Value can return a reference even when there is no column.
const Variant& NullValue() {
  static const Variant null = Variant::Null();
  return null;
}

}  // namespace

std::string ExactDecimalText(const Variant& v) {
  std::string out;
  switch (v.type()) {
    case varCurrency:
      return platform::ScaledToStr(v.raw_int(), 4);
    case varString:
    case varOleStr: {
      const std::string text = v.AsString();
      const std::string_view s = platform::TrimChars(text, " ");
      const platform::DecimalText d = platform::ReadDecimalText(s);
      // The number must use up the whole trimmed text and have at least one digit group. "12.5"
      // passes; "1E5" stops at the E and "." has no digits, so both go to the float path below.
      if (d.length == s.size() && (!d.whole.empty() || !d.fraction.empty())) {
        return platform::DecimalToStr(d);
      }
      break;  // other number forms ("1E5") are read as a float
    }
    case varSingle:
    case varDouble:
    case varDate:
      break;
    default:
      // Empty, Null, booleans and arrays do not take this path and go to the float conversion
      // below.
      if (!v.IsArray() && v.type() != varBoolean && v.type() > varNull) {
        return std::to_string(v.AsInt64());  // the ordinals; others raise
      }
  }
  if (platform::FloatToDecimalStr(v.AsDouble(), out)) return out;
  throw EVariantError("Could not convert variant of type (" + Variant::TypeName(v.type()) +
                      ") into type (FMTBcd)");
}

std::string ValueBytes(const Variant& v) {
  if (v.IsArray()) {
    const VariantArray& a = v.array();
    if (a.elem_type == varByte) return a.bytes;
    std::string out;
    // Each item keeps only its low byte, so an item of 300 gives byte 44.
    for (const Variant& item : a.items) out += static_cast<char>(item.AsInteger() & 0xFF);
    return out;
  }
  return v.AsString();
}

Variant ConvertToFieldType(const Variant& v, TFieldType t) {
  // Checked before the try, so Convert never sees Null or Empty.
  if (v.IsEmptyOrNull()) return Variant::Null();
  try {
    return Convert(v, t);
  } catch (const EVariantError& e) {
    throw EDatabaseError(std::string(e.what()) + " for a value of type " + FieldTypeName(t));
  } catch (const EConvertError& e) {
    throw EDatabaseError(std::string(e.what()) + " for a value of type " + FieldTypeName(t));
  }
}

void Field::SetCalculated(bool calculated) {
  if (owner_->Active()) throw EDatabaseError("Cannot change a field of an open dataset");
  kind_ = calculated ? FieldKind::kCalculated : FieldKind::kData;
}

const Variant& Field::Value() const {
  // A calculated field, or a data field the handler has set, reads calc_value_. Otherwise the
  // value comes from the dataset's current row.
  if (kind_ == FieldKind::kCalculated || overridden_) return calc_value_;
  // column_ stays -1 while the field is bound to no result column.
  if (column_ < 0) return NullValue();
  return owner_->ColumnValue(column_);
}

bool Field::IsNull() const {
  return Value().IsEmptyOrNull();
}

std::string Field::AsString() const {
  // Goes through ValueBytes, so a byte array gives its raw bytes and Null gives "".
  return ValueBytes(Value());
}

int32_t Field::AsInteger() const {
  const Variant& v = Value();
  return v.IsEmptyOrNull() ? 0 : v.AsInteger();
}

int64_t Field::AsLargeInt() const {
  const Variant& v = Value();
  return v.IsEmptyOrNull() ? 0 : v.AsInt64();
}

double Field::AsFloat() const {
  const Variant& v = Value();
  return v.IsEmptyOrNull() ? 0 : v.AsDouble();
}

double Field::AsDateTime() const {
  const Variant& v = Value();
  return v.IsEmptyOrNull() ? 0 : v.AsDate();
}

bool Field::AsBoolean() const {
  const Variant& v = Value();
  return v.IsEmptyOrNull() ? false : v.AsBoolean();
}

void Field::SetValue(const Variant& v) {
  // A data field takes a value only while the owner reports that calculation is running.
  if (kind_ != FieldKind::kCalculated && !owner_->InCalcFields()) {
    throw EDatabaseError("Field '" + def_.name + "' cannot be modified");
  }
  Variant value = ConvertToFieldType(v, def_.data_type);
  // Only ftString with a positive size is cut: with size 3, "abcdef" is stored as "abc". Wide
  // strings are never cut.
  if (def_.data_type == ftString && def_.size > 0 && value.type() == varString &&
      value.raw_string().size() > static_cast<size_t>(def_.size)) {
    value = Variant(value.raw_string().substr(0, def_.size));
  }
  calc_value_ = std::move(value);
  // A calculated field already reads calc_value_, so only a data field needs the overridden_ flag.
  if (kind_ != FieldKind::kCalculated) overridden_ = true;
}

}  // namespace orva::data
