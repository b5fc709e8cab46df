// A column of a dataset: its definition and its value in the current record.
#ifndef ORVA_DATA_FIELD_H_
#define ORVA_DATA_FIELD_H_

#include <cstdint>
#include <string>

#include "platform/vocabulary/field_type.h"
#include "platform/vocabulary/variant.h"

namespace orva::data {

class Dataset;

// A column definition as a driver describes it (and as persistent fields are made).
struct FieldDef {
  std::string name;
  TFieldType data_type = ftUnknown;
  // Characters of a text column, bytes of a fixed binary column, the scale of
  // a BCD column; 0 for every other type.
  int32_t size = 0;
  bool required = false;  // the column does not take Null
};

enum class FieldKind { kData, kCalculated };

// One field of a Dataset; owned by it. Values by type: ftString, ftFixedChar,
// ftMemo, ftFmtMemo, ftGuid as an ANSI string, or as a wide string when a
// value read from the database holds a character the code page lacks (Value;
// AsString gives its ANSI form); ftWideString as a wide string;
// ftSmallint, ftInteger, ftWord, ftAutoInc as varInteger; ftLargeint as
// varInt64; ftFloat as varDouble; ftFMTBcd as its exact decimal text (an ANSI
// string, see ExactDecimalText); ftCurrency as varCurrency; ftBCD as
// varCurrency, or as exact decimal text when a currency cannot hold it;
// ftBoolean as varBoolean; ftDate, ftTime, ftDateTime, ftTimeStamp as varDate;
// ftBytes, ftVarBytes, ftBlob and the other binary types as a byte array.
class Field {
 public:
  Field(const Field&) = delete;
  Field& operator=(const Field&) = delete;

  const std::string& FieldName() const { return def_.name; }
  TFieldType DataType() const { return def_.data_type; }
  int32_t Size() const { return def_.size; }
  bool Required() const { return def_.required; }
  const FieldDef& Def() const { return def_; }
  // Position in the dataset's field list, from 0.
  int Index() const { return index_; }

  FieldKind Kind() const { return kind_; }
  bool Calculated() const { return kind_ == FieldKind::kCalculated; }
  // Lookup fields do not exist in this layer; the dataset stream asks.
  bool Lookup() const { return false; }
  // Makes this a calculated field (or a data field again). Precondition: the
  // dataset is closed.
  void SetCalculated(bool calculated);

  // The value in the current record; Null at EOF or on a closed dataset.
  const Variant& Value() const;
  bool IsNull() const;
  // Conversions of Value(); Null gives "" / 0 / false.
  std::string AsString() const;
  int32_t AsInteger() const;
  int64_t AsLargeInt() const;
  double AsFloat() const;
  double AsDateTime() const;
  bool AsBoolean() const;

  // Stores a value converted to the field's type (Null stays Null; text longer
  // than Size is cut for ftString). A calculated field takes it as its value.
  // A data field takes one only while the dataset's calculation handler runs:
  // it then stands for the column's value in the current record (what is read
  // and streamed for that record) until the next record is read. Raises
  // EDatabaseError when the value does not convert, or for a data field
  // outside the handler ("Field 'x' cannot be modified").
  void SetValue(const Variant& v);

 private:
  friend class Dataset;
  Field(Dataset* owner, FieldDef def, FieldKind kind, int index)
      : owner_(owner), def_(std::move(def)), kind_(kind), index_(index) {}

  Dataset* owner_;
  FieldDef def_;
  FieldKind kind_;
  int index_;
  int column_ = -1;  // result column of a data field while open
  // The value of a calculated field, or a data field's value set by the
  // calculation handler for the current record (then overridden_ is set).
  Variant calc_value_;
  bool overridden_ = false;
};

// Converts a value to the variant type a field of type t holds; Null and Empty
// give Null. Raises EDatabaseError when it does not convert.
Variant ConvertToFieldType(const Variant& v, TFieldType t);

// A number as exact decimal text, as platform::DecimalToStr writes it: a
// currency's or an integer's digits, a decimal text's own (blanks around it
// ignored), a float's shortest text that reads back as it. Raises
// EVariantError for anything else.
std::string ExactDecimalText(const Variant& v);

// The bytes of a value: a byte array's bytes (another array's items as
// bytes), else the value's text; Null and Empty give "".
std::string ValueBytes(const Variant& v);

}  // namespace orva::data

#endif  // ORVA_DATA_FIELD_H_
