/*
 * Query functions that encipher identifiers with the authority's keyed cipher, look the cipher
 * text up with a database routine, or decode an identifier to an integer. Constructors set the
 * default output column and, where needed, call KeyedCipher and store the SQL from
 * EncryptIdLookupSQL. Each Calculate sets the result to Null, then runs its step under WithReason
 * or WithFixedMessage, so a failure leaves as EQueryFuncError and a Null input leaves Null. Of
 * these functions, only ENCRYPTID marks itself as needing a lookup dataset.
 */
#include "dataservice/queryfuncs/query_id_funcs.h"

#include "common/vrParseData.h"
#include "data/dataset.h"
#include "data/field.h"
#include "dataservice/queryfuncs/query_func_util.h"

namespace orva::dataservice::queryfuncs {
namespace {

// The call of the database's LOOKUP_ENCRYPTID routine for a database type,
// with the cipher text as parameter 1; empty for types without the routine.
// with_select adds the final select that returns the identifier.
std::string EncryptIdLookupSQL(common::TIntDBType int_db_type, int32_t authority_id,
                               bool with_select) {
  // The authority number is written into the SQL text, while the cipher text goes through
  // parameter 1; with 42 the InterBase form reads lookup_encryptid(:param1, 42 ).
  const std::string id = std::to_string(authority_id);
  switch (int_db_type) {
    case common::TIntDBType::dbInterBase:
      return "select encryptid from lookup_encryptid(:param1, " + id + " )";
    case common::TIntDBType::dbSQLServer:
    case common::TIntDBType::dbSQLServerUK: {
      std::string sql =
          "DECLARE @encid INT EXECUTE LOOKUP_ENCRYPTID @encryptstr = :param1, @licenseid = " + id +
          ", @encryptid = @encid OUTPUT";
      // Without the final select the batch returns no row; only ENCRYPTID asks for it.
      if (with_select) sql += " select ENCRYPTID = @encid";
      return sql;
    }
    // Other database types get no SQL, so ENCRYPTID's lookup has no parameter and fails on each
    // non-Null row.
    default:
      return {};
  }
}

}  // namespace

TCryptVAMPIDFunc::TCryptVAMPIDFunc(const QueryFuncArgs& args) : TQueryFunc(args) {
  KeyedCipher();
  SetLookupSQL(EncryptIdLookupSQL(IntDBType(), AuthorityID(), false));
  DefaultOutField("ENCRYPTID");
}

void TCryptVAMPIDFunc::Calculate(data::Dataset& dataset, Variant& value) {
  // The column stays Null in every case; the only effect is that a missing input column raises the
  // fixed message.
  value = Variant::Null();
  WithFixedMessage("Error performing VAMP entity encryption",
                   [&] { FindFieldNoCase(InField(), dataset); });
}

TCryptIDFunc::TCryptIDFunc(const QueryFuncArgs& args) : TQueryFunc(args) {
  SetNeedsLookup();
  KeyedCipher();
  SetLookupSQL(EncryptIdLookupSQL(IntDBType(), AuthorityID(), true));
  DefaultOutField("ENCRYPTID");
}

void TCryptIDFunc::Calculate(data::Dataset& dataset, Variant& value) {
  value = Variant::Null();
  WithReason("Error performing ID encryption", [&] {
    const data::Field& in = FindFieldNoCase(InField(), dataset);
    // A Null input leaves Null without opening the lookup.
    if (in.IsNull()) return;
    const std::string cipher_text = KeyedCipher().EncryptString(in.AsString());
    data::Dataset* lookup = LookupDataset();
    // An empty LookupSQL gives a dataset with no parameters, which is caught here before any open.
    if (lookup == nullptr || lookup->params().Count() == 0) {
      throw EQueryFuncError("No lookup of enciphered identifiers for this database type");
    }
    // Closing first lets each row reopen the lookup with its own cipher text in parameter 1.
    lookup->Close();
    lookup->params()[0].SetValue(Variant(cipher_text));
    lookup->Open();
    // No row, as for an unknown cipher text, leaves Null; otherwise only the first column is
    // taken.
    if (!lookup->Eof() && lookup->FieldCount() > 0) value = lookup->Fields(0).Value();
  });
}

TRijndaelTextFunc::TRijndaelTextFunc(const QueryFuncArgs& args, bool encrypt,
                                     std::string_view default_column, std::string_view error_prefix)
    : TQueryFunc(args), encrypt_(encrypt), error_prefix_(error_prefix) {
  KeyedCipher();
  DefaultOutField(default_column);
}

void TRijndaelTextFunc::Calculate(data::Dataset& dataset, Variant& value) {
  value = Variant::Null();
  WithReason(error_prefix_, [&] {
    // Without such a column, parameter 1 is a literal, quotes removed.
    std::string text;
    if (const data::Field* in = dataset.FindField(InField())) {
      if (in->IsNull()) return;
      text = in->AsString();
    } else {
      // Quotes are stripped anywhere in the text, so '12345' enciphers to the same text as a
      // column holding 12345.
      text = RemoveChars(InField(), "'");
    }
    const ciphers::TLbRijndael& cipher = KeyedCipher();
    value = Variant(encrypt_ ? cipher.EncryptString(text) : cipher.DecryptString(text));
  });
}

TRijndaelIDFunc::TRijndaelIDFunc(const QueryFuncArgs& args)
    : TRijndaelTextFunc(args, true, "ENCRYPTID", "Error performing ID Rijndael encryption") {}

TRijndaelDecryptFunc::TRijndaelDecryptFunc(const QueryFuncArgs& args)
    : TRijndaelTextFunc(args, false, "DECRYPTID", "Error performing ID Rijndael Decryption") {}

TBASE64IDToIntFunc::TBASE64IDToIntFunc(const QueryFuncArgs& args) : TQueryFunc(args) {
  DefaultOutField("IDINT");
}

void TBASE64IDToIntFunc::Calculate(data::Dataset& dataset, Variant& value) {
  value = Variant::Null();
  WithFixedMessage("Error performing VAMP entity to integer", [&] {
    const data::Field& in = FindFieldNoCase(InField(), dataset);
    if (!in.IsNull()) value = Variant(common::DecodeBase64ID(in.AsString()));
  });
}

TUserfuncFromID::TUserfuncFromID(const QueryFuncArgs& args) : TQueryFunc(args) {
  if (ParamCount() != 1) DefinitionError(" only expects one argument");
  DefaultOutField("UserFunction");
}

void TUserfuncFromID::Calculate(data::Dataset& dataset, Variant& value) {
  value = Variant::Null();
  WithReason("Error performing User function from ID", [&] {
    // Every non-Null input gives empty text; a missing input column raises the wrapped error.
    if (!FindFieldNoCase(InField(), dataset).IsNull()) value = Variant(std::string());
  });
}

}  // namespace orva::dataservice::queryfuncs
