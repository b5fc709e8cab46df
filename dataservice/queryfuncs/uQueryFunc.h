// Query functions: computed columns that a client asks for with its SQL. A
// TQueryFuncList is built per request from the client's definitions and is
// the result dataset's calculation handler; it fills every output column of
// every row read.
#ifndef ORVA_DATASERVICE_QUERYFUNCS_UQUERYFUNC_H_
#define ORVA_DATASERVICE_QUERYFUNCS_UQUERYFUNC_H_

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/vrParseData.h"
#include "dataservice/ciphers/lb_rijndael.h"
#include "platform/vocabulary/exception.h"
#include "platform/vocabulary/field_type.h"
#include "platform/vocabulary/variant.h"

namespace orva::data {
class Dataset;
class Field;
}  // namespace orva::data

namespace orva::dataservice::ciphers {
class TLb3DES;
}  // namespace orva::dataservice::ciphers

namespace orva::dataservice::queryfuncs {

// A definition or calculation failure of a query function, with its message.
class EQueryFuncError : public platform::Exception {
 public:
  using Exception::Exception;
};

// A column definition kept while a result's columns are rebuilt.
struct TQueryField {
  TFieldType DataType = ftUnknown;
  std::string Name;
  bool Required = false;
  int32_t Size = 0;
};

// The identifier cipher of one list: AES-256 in ECB, keyed for the list's
// authority the first time a function asks for it.
class IdentifierCipher {
 public:
  // Precondition: seed outlives this object and is only read meanwhile.
  IdentifierCipher(const ciphers::TLb3DES& seed, std::string authority_name);
  IdentifierCipher(const IdentifierCipher&) = delete;
  IdentifierCipher& operator=(const IdentifierCipher&) = delete;

  // Keys the cipher on the first call; returns it. Raises EQueryFuncError
  // naming the pass phrase's setting while the seed has no key.
  const ciphers::TLbRijndael& Keyed();

 private:
  const ciphers::TLb3DES& seed_;
  std::string authority_name_;
  ciphers::TLbRijndael cipher_{ciphers::ks256};
  bool keyed_ = false;
};

// What every function is created with.
struct QueryFuncArgs {
  std::string AuthorityName;
  int32_t AuthorityID = 0;
  std::string Definition;  // as the client wrote it
  common::TIntDBType IntDBType = common::TIntDBType::dbInformix;
  IdentifierCipher* Cipher = nullptr;  // the list's; never null from a list
};

// The common part of every query function: the parsed definition and the
// calculation contract.
class TQueryFunc {
 public:
  virtual ~TQueryFunc();
  TQueryFunc(const TQueryFunc&) = delete;
  TQueryFunc& operator=(const TQueryFunc&) = delete;

  // Computes the output value for the dataset's current record. The base
  // version sets value to Null.
  virtual void Calculate(data::Dataset& dataset, Variant& value);

  // The column of that name: exact first, then without regard to case.
  // Raises EQueryFuncError("Cannot find field : <name>").
  static data::Field& FindFieldNoCase(std::string_view name, data::Dataset& dataset);

  const std::string& AuthorityName() const { return authority_name_; }
  int32_t AuthorityID() const { return authority_id_; }
  const std::string& Definition() const { return definition_; }
  // The definition's text before its first "(".
  const std::string& Name() const { return name_; }
  const std::string& InField() const { return in_field_; }
  const std::string& OutField() const { return out_field_; }
  common::TIntDBType IntDBType() const { return int_db_type_; }
  const std::vector<std::string>& Params() const { return params_; }

  bool NeedsLookup() const { return needs_lookup_; }
  const std::string& LookupSQL() const { return lookup_sql_; }
  // Stores the dataset that runs LookupSQL; the function shares its ownership.
  void SetLookupDataset(std::shared_ptr<data::Dataset> dataset);

 protected:
  enum class ParamRule {
    kCommon,  // parameter 1 the input column, parameter 2 the output column
    kExempt,  // the class reads its parameters itself
  };
  // Parses the definition; raises "Function <Name> parameter count less than
  // two" when the common rule applies and there is no parameter.
  explicit TQueryFunc(const QueryFuncArgs& args, ParamRule rule = ParamRule::kCommon);

  // Replaces OutField by the class's own column name when it is "OutField".
  void DefaultOutField(std::string_view column);
  void SetOutField(std::string column) { out_field_ = std::move(column); }
  // Parameter i counted from 1; "" when absent.
  std::string Param(size_t i) const;
  std::string TrimmedParam(size_t i) const;
  size_t ParamCount() const { return params_.size(); }
  // The list's cipher, keyed for the authority. Precondition: args had one.
  const ciphers::TLbRijndael& KeyedCipher();

  void SetNeedsLookup() { needs_lookup_ = true; }
  void SetLookupSQL(std::string sql) { lookup_sql_ = std::move(sql); }
  data::Dataset* LookupDataset() const { return lookup_.get(); }

  // "Function " + Name + text.
  [[noreturn]] void DefinitionError(std::string_view text) const;

 private:
  std::string authority_name_;
  int32_t authority_id_;
  std::string definition_;
  std::string name_;
  std::string in_field_;
  common::TIntDBType int_db_type_;
  std::string out_field_ = "OutField";
  std::vector<std::string> params_;
  std::string lookup_sql_;
  bool needs_lookup_ = false;
  std::shared_ptr<data::Dataset> lookup_;
  IdentifierCipher* cipher_;
};

// The query functions of one request, in definition order.
class TQueryFuncList {
 public:
  // Precondition: seed outlives the list. The functions that encipher
  // identifiers fail while it has no key.
  TQueryFuncList(std::string authority_name, int32_t authority_id, common::TIntDBType int_db_type,
                 const ciphers::TLb3DES& seed);
  ~TQueryFuncList();
  TQueryFuncList(const TQueryFuncList&) = delete;
  TQueryFuncList& operator=(const TQueryFuncList&) = delete;

  const std::string& AuthorityName() const { return authority_name_; }
  int32_t AuthorityID() const { return authority_id_; }
  common::TIntDBType IntDBType() const { return int_db_type_; }

  // Adds the function whose keyword starts at the definition's second
  // character (case aside); false, adding nothing, when there is none.
  // Definition errors raise with the function's message.
  bool AddDefinition(const std::string& definition);
  // The function added last; nullptr when none.
  TQueryFunc* LastFunc() const;
  size_t Count() const { return funcs_.size(); }
  TQueryFunc& Func(size_t i) const { return *funcs_[i]; }

  // Every function's OutField, in list order. The list stays owned here.
  const std::vector<std::string>& OutputFieldNames();

  // The calculation handler: computes every function for the current record
  // and stores each value into its output column.
  void CalcFields(data::Dataset& dataset);

  // Frees every function, last first.
  void ClearFuncs();

 private:
  std::string authority_name_;
  int32_t authority_id_;
  common::TIntDBType int_db_type_;
  std::vector<std::string> output_field_names_;
  std::vector<std::unique_ptr<TQueryFunc>> funcs_;
  IdentifierCipher cipher_;
};

}  // namespace orva::dataservice::queryfuncs

#endif  // ORVA_DATASERVICE_QUERYFUNCS_UQUERYFUNC_H_
