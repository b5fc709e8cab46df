// The identity class of the MedicalRecord binding: the identifiers every
// record item, person and place carries.
#ifndef ORVA_EMIS_MODEL_RECORD_IDENTITY_H_
#define ORVA_EMIS_MODEL_RECORD_IDENTITY_H_

#include <cstdint>

#include "emis/model/binding.h"

namespace orva::emis::record {

extern const ClassDesc kTXPIdentType;

// "DBID", "RefID", "GUID", "FileStatus", "OldGUID" at positions 0 to 4.
class TXPIdentType : public TXP_Obase {
 public:
  using TXP_Obase::TXP_Obase;

  int32_t GetDBID() const { return IntegerAt(0); }
  int32_t GetRefID() const { return IntegerAt(1); }
};

}  // namespace orva::emis::record

#endif  // ORVA_EMIS_MODEL_RECORD_IDENTITY_H_
