// Query functions over text and numbers: joined strings, random integers,
// sub-fields, sub-strings and powers.
#ifndef ORVA_DATASERVICE_QUERYFUNCS_QUERY_TEXT_FUNCS_H_
#define ORVA_DATASERVICE_QUERYFUNCS_QUERY_TEXT_FUNCS_H_

#include <cstdint>
#include <random>
#include <string>

#include "dataservice/queryfuncs/uQueryFunc.h"

namespace orva::dataservice::queryfuncs {

// ADDSTRINGS(in, out, case, length, piece...): the input's text followed by
// literal ('...') and column pieces, in upper, lower or name case.
class TAddStringsFunc final : public TQueryFunc {
 public:
  explicit TAddStringsFunc(const QueryFuncArgs& args);
  void Calculate(data::Dataset& dataset, Variant& value) override;

 private:
  char case_ = 0;  // 'U', 'L', 'M' or 0 (unchanged)
};

// RANDOMINT([out[, range]]): a uniform integer 0 <= r < range per row.
class TRandomIntFunc final : public TQueryFunc {
 public:
  explicit TRandomIntFunc(const QueryFuncArgs& args);
  void Calculate(data::Dataset& dataset, Variant& value) override;

 private:
  int32_t range_ = 100000000;
  std::mt19937 rng_;
};

// GETSUBFIELD(in, out, number, delimiter, type, length[, clear]): sub-field
// number of the input, converted to STRING, INTEGER, FLOAT, DATETIME or DATE.
class TGetSubFieldFunc final : public TQueryFunc {
 public:
  explicit TGetSubFieldFunc(const QueryFuncArgs& args);
  void Calculate(data::Dataset& dataset, Variant& value) override;

 private:
  enum class Kind { kString, kInteger, kFloat, kDateTime, kDate };
  int32_t number_ = 0;
  std::string delimiter_;
  Kind kind_ = Kind::kString;
  bool clear_ = false;
};

// GETSUBSTRING(in, out, start, length[, suffix[, clear]]).
class TGetSubStringFunc final : public TQueryFunc {
 public:
  explicit TGetSubStringFunc(const QueryFuncArgs& args);
  void Calculate(data::Dataset& dataset, Variant& value) override;

 private:
  int32_t start_ = 1;
  int32_t length_ = 0;
  std::string suffix_;
  bool clear_ = false;
};

// GETEXPONENT(in, out, exponent): the input raised to the exponent.
class TGetExponentFunc final : public TQueryFunc {
 public:
  explicit TGetExponentFunc(const QueryFuncArgs& args);
  void Calculate(data::Dataset& dataset, Variant& value) override;

 private:
  double exponent_ = 1;
};

}  // namespace orva::dataservice::queryfuncs

#endif  // ORVA_DATASERVICE_QUERYFUNCS_QUERY_TEXT_FUNCS_H_
