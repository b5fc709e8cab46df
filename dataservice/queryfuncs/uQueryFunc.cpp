/*
 * Builds and runs per-authority query functions parsed from text definitions of the form
 * "NAME(param, ...)". TQueryFuncList matches each definition against a keyword table, constructs
 * the matching TQueryFunc subclass from shared arguments and keeps the functions in the order they
 * were added. CalcFields then has each function compute a value and writes it to the dataset field
 * named by that function's output parameter. Every function in a list gets a pointer to the list's
 * single IdentifierCipher, which derives its authority key from the seed on first use and caches
 * it.
 */
#include "dataservice/queryfuncs/uQueryFunc.h"

#include <functional>
#include <stdexcept>

#include "common/vrStringFuncs.h"
#include "data/dataset.h"
#include "data/field.h"
#include "dataservice/ciphers/authority_key.h"
#include "dataservice/ciphers/lb_3des.h"
#include "dataservice/queryfuncs/query_date_funcs.h"
#include "dataservice/queryfuncs/query_func_util.h"
#include "dataservice/queryfuncs/query_id_funcs.h"
#include "dataservice/queryfuncs/query_text_funcs.h"
#include "platform/text/ansi.h"

namespace orva::dataservice::queryfuncs {

IdentifierCipher::IdentifierCipher(const ciphers::TLb3DES& seed, std::string authority_name)
    : seed_(seed), authority_name_(std::move(authority_name)) {}

// The cipher is keyed once, from the seed and the authority name, and later calls return the
// cached cipher; a seed without a key throws on every call.
const ciphers::TLbRijndael& IdentifierCipher::Keyed() {
  // An unkeyed seed would key every authority alike, and every identifier
  // enciphered or read with it would be wrong.
  if (!seed_.HasKey()) {
    throw EQueryFuncError(
        "[Security] IdentifierPassPhrase is not set in OrvaDataServer.INI: identifiers cannot be "
        "enciphered or deciphered without it");
  }
  if (!keyed_) {
    ciphers::SetAuthorityKey(cipher_, seed_, authority_name_);
    keyed_ = true;
  }
  return cipher_;
}

TQueryFunc::TQueryFunc(const QueryFuncArgs& args, ParamRule rule)
    : authority_name_(args.AuthorityName),
      authority_id_(args.AuthorityID),
      definition_(args.Definition),
      int_db_type_(args.IntDBType),
      cipher_(args.Cipher) {
  // The name is the text before the first "("; with no "(" at all, both name_ and params_ stay
  // empty.
  const size_t open = definition_.find('(');
  if (open != std::string::npos) name_ = definition_.substr(0, open);

  // The parameters: after the last "(" up to the first ")" after it.
  const size_t last_open = definition_.rfind('(');
  if (last_open != std::string::npos) {
    const size_t close = definition_.find(')', last_open);
    if (close != std::string::npos) {
      // For "F(G(a,b),c)" the last "(" is the one after G, so params_ becomes the pieces of "a,b".
      common::SplitStr(definition_.substr(last_open + 1, close - last_open - 1), ",", params_);
    }
  }

  // Exempt functions skip the field check and leave in_field_ and out_field_ empty.
  if (rule == ParamRule::kExempt) return;
  // A single parameter is accepted despite the message, leaving out_field_ empty.
  if (params_.empty()) DefinitionError(" parameter count less than two");
  in_field_ = common::Trim(params_[0]);
  if (params_.size() >= 2) out_field_ = common::Trim(params_[1]);
}

TQueryFunc::~TQueryFunc() = default;

void TQueryFunc::Calculate(data::Dataset&, Variant& value) {
  value = Variant::Null();
}

data::Field& TQueryFunc::FindFieldNoCase(std::string_view name, data::Dataset& dataset) {
  if (data::Field* field = dataset.FindField(name)) return *field;
  throw EQueryFuncError("Cannot find field : " + std::string(name));
}

void TQueryFunc::SetLookupDataset(std::shared_ptr<data::Dataset> dataset) {
  lookup_ = std::move(dataset);
}

void TQueryFunc::DefaultOutField(std::string_view column) {
  // Only the literal placeholder "OutField" is replaced; any other name is kept.
  if (out_field_ == "OutField") out_field_ = std::string(column);
}

std::string TQueryFunc::Param(size_t i) const {
  // One-based: index 0, or an index past the parameter count, gives an empty string.
  return i >= 1 && i <= params_.size() ? params_[i - 1] : std::string();
}

std::string TQueryFunc::TrimmedParam(size_t i) const {
  return common::Trim(Param(i));
}

const ciphers::TLbRijndael& TQueryFunc::KeyedCipher() {
  if (cipher_ == nullptr) throw std::logic_error("query function without an identifier cipher");
  return cipher_->Keyed();
}

void TQueryFunc::DefinitionError(std::string_view text) const {
  throw EQueryFuncError("Function " + name_ + std::string(text));
}

namespace {

using Factory = std::function<std::unique_ptr<TQueryFunc>(const QueryFuncArgs&)>;

template <typename T>
Factory Make() {
  return [](const QueryFuncArgs& args) { return std::make_unique<T>(args); };
}

struct Keyword {
  std::string_view text;
  Factory make;
};

// In the order they are tried.
const std::vector<Keyword>& Keywords() {
  // The first keyword that matches wins; two keywords build the same TAgeFromIntDateFunc.
  static const std::vector<Keyword> keywords = {
      {"FORMATDATE", Make<TDateFormatFunc>()},
      {"SUBTRACTTIME", Make<TTimeStringSubtractFunc>()},
      {"STRDATETOMONTHSAGE", Make<TAgeFromIntDateFunc>()},
      {"INTDATETOMONTHSAGE", Make<TAgeFromIntDateFunc>()},
      {"CALCDATE", Make<TDateCalcFunc>()},
      {"DATETOMONTHSAGE", Make<TAgeFromDateFunc>()},
      {"ENCRYPTVAMPID", Make<TCryptVAMPIDFunc>()},
      {"ENCRYPTID", Make<TCryptIDFunc>()},
      {"RJDECRYPTSTR", Make<TRijndaelDecryptFunc>()},
      {"RJENCRYPTIDTOSTR", Make<TRijndaelIDFunc>()},
      {"BASE64IDTOINT", Make<TBASE64IDToIntFunc>()},
      {"INTDATETODATE", Make<TIntDateToDateFunc>()},
      {"ADDSTRINGS", Make<TAddStringsFunc>()},
      {"RANDOMINT", Make<TRandomIntFunc>()},
      {"USERFUNCTIONFROMID", Make<TUserfuncFromID>()},
      {"GETSUBFIELD", Make<TGetSubFieldFunc>()},
      {"GETSUBSTRING", Make<TGetSubStringFunc>()},
      {"GETEXPONENT", Make<TGetExponentFunc>()},
  };
  return keywords;
}

}  // namespace

TQueryFuncList::TQueryFuncList(std::string authority_name, int32_t authority_id,
                               common::TIntDBType int_db_type, const ciphers::TLb3DES& seed)
    : authority_name_(std::move(authority_name)),
      authority_id_(authority_id),
      int_db_type_(int_db_type),
      cipher_(seed, authority_name_) {}

TQueryFuncList::~TQueryFuncList() {
  ClearFuncs();
}

bool TQueryFuncList::AddDefinition(const std::string& definition) {
  // Matching is case-insensitive, but the function receives the definition as written.
  const std::string upper = platform::AsciiUpper(definition);
  for (const Keyword& keyword : Keywords()) {
    // The keyword must first occur at the second character; the first is not
    // examined.
    if (upper.find(keyword.text) != 1) continue;
    // Each function receives a pointer to this list's cipher_, so it must not be used after the
    // list is destroyed.
    QueryFuncArgs args{authority_name_, authority_id_, definition, int_db_type_, &cipher_};
    funcs_.push_back(keyword.make(args));
    return true;
  }
  // An unrecognised definition adds nothing, and the caller sees false.
  return false;
}

TQueryFunc* TQueryFuncList::LastFunc() const {
  return funcs_.empty() ? nullptr : funcs_.back().get();
}

const std::vector<std::string>& TQueryFuncList::OutputFieldNames() {
  // The list is rebuilt on every call, so a reference kept from an earlier call now shows the new
  // contents.
  output_field_names_.clear();
  for (const auto& func : funcs_) output_field_names_.push_back(func->OutField());
  return output_field_names_;
}

void TQueryFuncList::CalcFields(data::Dataset& dataset) {
  // The same value is reused for every function, so a Calculate that does not assign it leaves the
  // previous function's result to be written.
  Variant value;
  for (const auto& func : funcs_) {
    func->Calculate(dataset, value);
    // A missing output field throws, which skips the remaining functions; fields written by
    // earlier functions keep their new values.
    TQueryFunc::FindFieldNoCase(func->OutField(), dataset).SetValue(value);
  }
}

void TQueryFuncList::ClearFuncs() {
  while (!funcs_.empty()) funcs_.pop_back();
}

}  // namespace orva::dataservice::queryfuncs
