// Statement parameters: ":name" placeholders of SQL, typed, set by position or
// by name, input or output.
#ifndef ORVA_DATA_PARAMS_H_
#define ORVA_DATA_PARAMS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vocabulary/field_type.h"
#include "platform/vocabulary/variant.h"

namespace orva::data {

enum class ParamType { kUnknown, kInput, kOutput, kInputOutput, kResult };

class Param {
 public:
  explicit Param(std::string name) : name_(std::move(name)) {}
  Param(const Param&) = delete;
  Param& operator=(const Param&) = delete;

  const std::string& Name() const { return name_; }

  TFieldType DataType() const { return data_type_; }
  // Sets the type; a value already set is converted to it (raises
  // EDatabaseError when it does not convert).
  void SetDataType(TFieldType t);

  const Variant& Value() const { return value_; }
  bool IsNull() const { return value_.IsEmptyOrNull(); }
  // Sets the value; with no type yet, the type follows from the variant.
  // With a type, the value is converted to it.
  void SetValue(const Variant& v);
  void Clear() { value_ = Variant::Null(); }

  ParamType Direction() const { return direction_; }
  void SetDirection(ParamType d) { direction_ = d; }

  // Characters or bytes; for output parameters the buffer the driver fills.
  int32_t Size() const { return size_; }
  void SetSize(int32_t size) { size_ = size; }

 private:
  std::string name_;
  TFieldType data_type_ = ftUnknown;
  ParamType direction_ = ParamType::kInput;
  int32_t size_ = 0;
  Variant value_ = Variant::Null();
};

// The parameters of one statement, one per distinct name, in order of first
// appearance. Names compare without regard to case.
class Params {
 public:
  Params() = default;
  Params(const Params&) = delete;
  Params& operator=(const Params&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  // Precondition: 0 <= i < Count().
  Param& operator[](int i) { return *items_[i]; }
  const Param& operator[](int i) const { return *items_[i]; }
  Param* FindParam(std::string_view name);
  // Raises EDatabaseError "Parameter 'x' not found".
  Param& ParamByName(std::string_view name);
  Param& Add(std::string name);
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<Param>> items_;
};

// A statement with its ":name" placeholders replaced by "?". Text inside
// quotes ('...', "...", [...]) and comments, and "::" (kept as written), hold
// no parameters.
struct ParsedSql {
  std::string sql;                 // with "?" in place of each placeholder
  std::vector<std::string> names;  // one per "?", in order (names repeat)
};
ParsedSql ParseSql(std::string_view sql);

// Rebuilds params from the placeholders of sql (new, empty parameters).
void BuildParams(std::string_view sql, Params& params);

}  // namespace orva::data

#endif  // ORVA_DATA_PARAMS_H_
