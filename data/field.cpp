#include "data/field.h"

#include <cmath>

#include "data/data_error.h"
#include "data/dataset.h"
#include "platform/datetime.h"
#include "platform/field_type.h"

namespace orva::data {

namespace {

Variant Convert(const Variant& v, TFieldType t) {
  switch (IsBinaryFieldType(t) ? ftBlob : t) {  // ftBlob: every binary type
    case ftString:
    case ftFixedChar:
    case ftMemo:
    case ftFmtMemo:
    case ftGuid:
      if (v.IsArray()) return Variant(ValueBytes(v));
      return v.type() == varString ? v : Variant(v.AsString());
    case ftWideString:
      return v.type() == varOleStr ? v : Variant(v.AsWide());
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
      return Variant(v.AsInteger());
    case ftLargeint:
      return Variant(v.AsInt64());
    case ftFloat:
    case ftFMTBcd:
      return Variant(v.AsDouble());
    case ftCurrency:
    case ftBCD: {
      if (v.type() == varCurrency) return v;
      const double d = v.AsDouble();
      const double scaled = std::nearbyint(d * 10000.0);
      if (!(scaled >= -9.2233720368547758e18 && scaled < 9.2233720368547758e18)) {
        throw EVariantError("Could not convert variant to type (Currency)");
      }
      return Variant::Currency(static_cast<int64_t>(scaled));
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
      if (v.IsArray() && v.array().elem_type == varByte) return v;
      return Variant::ByteArray(ValueBytes(v));
    default:
      return v;
  }
}

const Variant& NullValue() {
  static const Variant null = Variant::Null();
  return null;
}

}  // namespace

std::string ValueBytes(const Variant& v) {
  if (v.IsArray()) {
    const VariantArray& a = v.array();
    if (a.elem_type == varByte) return a.bytes;
    std::string out;
    for (const Variant& item : a.items) out += static_cast<char>(item.AsInteger() & 0xFF);
    return out;
  }
  return v.AsString();
}

Variant ConvertToFieldType(const Variant& v, TFieldType t) {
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
  if (kind_ == FieldKind::kCalculated || overridden_) return calc_value_;
  if (column_ < 0) return NullValue();
  return owner_->ColumnValue(column_);
}

bool Field::IsNull() const {
  return Value().IsEmptyOrNull();
}

std::string Field::AsString() const {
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
  if (kind_ != FieldKind::kCalculated && !owner_->InCalcFields()) {
    throw EDatabaseError("Field '" + def_.name + "' cannot be modified");
  }
  Variant value = ConvertToFieldType(v, def_.data_type);
  if (def_.data_type == ftString && def_.size > 0 && value.type() == varString &&
      value.raw_string().size() > static_cast<size_t>(def_.size)) {
    value = Variant(value.raw_string().substr(0, def_.size));
  }
  calc_value_ = std::move(value);
  if (kind_ != FieldKind::kCalculated) overridden_ = true;
}

}  // namespace orva::data
