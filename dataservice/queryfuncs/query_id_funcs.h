// Query functions over identifiers: the identifier ciphers, the lookup of
// enciphered identifiers, and identifier decoding.
#ifndef ORVA_DATASERVICE_QUERYFUNCS_QUERY_ID_FUNCS_H_
#define ORVA_DATASERVICE_QUERYFUNCS_QUERY_ID_FUNCS_H_

#include <string>
#include <string_view>

#include "dataservice/queryfuncs/uQueryFunc.h"

namespace orva::dataservice::queryfuncs {

// ENCRYPTVAMPID(in[, out]): its column stays Null; a missing input column
// fails the row.
class TCryptVAMPIDFunc final : public TQueryFunc {
 public:
  explicit TCryptVAMPIDFunc(const QueryFuncArgs& args);
  void Calculate(data::Dataset& dataset, Variant& value) override;
};

// ENCRYPTID(in[, out]): enciphers the input and looks the cipher text up
// with the database's LOOKUP_ENCRYPTID routine (LookupSQL, run on the lookup
// dataset); the result is the lookup's first column.
class TCryptIDFunc final : public TQueryFunc {
 public:
  explicit TCryptIDFunc(const QueryFuncArgs& args);
  void Calculate(data::Dataset& dataset, Variant& value) override;
};

// RJENCRYPTIDTOSTR and RJDECRYPTSTR: the input (or, without such a column,
// parameter 1 as a literal) through the identifier cipher, as text.
class TRijndaelTextFunc : public TQueryFunc {
 public:
  void Calculate(data::Dataset& dataset, Variant& value) final;

 protected:
  TRijndaelTextFunc(const QueryFuncArgs& args, bool encrypt, std::string_view default_column,
                    std::string_view error_prefix);

 private:
  bool encrypt_;
  std::string error_prefix_;
};

class TRijndaelIDFunc final : public TRijndaelTextFunc {
 public:
  explicit TRijndaelIDFunc(const QueryFuncArgs& args);
};

class TRijndaelDecryptFunc final : public TRijndaelTextFunc {
 public:
  explicit TRijndaelDecryptFunc(const QueryFuncArgs& args);
};

// BASE64IDTOINT(in[, out]): a four-character identifier as an integer.
class TBASE64IDToIntFunc final : public TQueryFunc {
 public:
  explicit TBASE64IDToIntFunc(const QueryFuncArgs& args);
  void Calculate(data::Dataset& dataset, Variant& value) override;
};

// USERFUNCTIONFROMID(in): empty text for every non-Null input.
class TUserfuncFromID final : public TQueryFunc {
 public:
  explicit TUserfuncFromID(const QueryFuncArgs& args);
  void Calculate(data::Dataset& dataset, Variant& value) override;
};

}  // namespace orva::dataservice::queryfuncs

#endif  // ORVA_DATASERVICE_QUERYFUNCS_QUERY_ID_FUNCS_H_
