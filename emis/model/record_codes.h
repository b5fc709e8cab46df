// Codes, authors, structured identifiers, links and qualifiers of the
// MedicalRecord binding: the small parts most record classes hold.
#ifndef ORVA_EMIS_MODEL_RECORD_CODES_H_
#define ORVA_EMIS_MODEL_RECORD_CODES_H_

#include <string>

#include "emis/model/binding.h"
#include "emis/model/record_identity.h"

namespace orva::emis::record {

extern const ClassDesc kTXPStringCodeType;
extern const ClassDesc kTXPIntegerCodeType;
extern const ClassDesc kTXPAuthorType;
extern const ClassDesc kTXPStructuredIdentType;
extern const ClassDesc kTXPStructuredIdentType_NationalCode;
extern const ClassDesc kTXPIdentType_elist;  // items "InvestigationRef"
extern const ClassDesc kTXPLinkType;
extern const ClassDesc kTXPQualifierType;
extern const ClassDesc kTXPCodedItemBaseType_QualifierList;  // items "Qualifier"

// "Value", "Scheme", "Term", "OldCode", "MapCode", "MapScheme".
class TXPStringCodeType : public TXP_Obase {
 public:
  using TXP_Obase::TXP_Obase;

  std::string GetValue() const { return TextAt(0); }
  std::string GetTerm() const { return TextAt(2); }
};

// The names of TXPStringCodeType, then "InterventionTarget"; all texts, even
// a "Value" of digits.
class TXPIntegerCodeType : public TXP_Obase {
 public:
  using TXP_Obase::TXP_Obase;

  std::string GetTerm() const { return TextAt(2); }
  std::string GetMapCode() const { return TextAt(4); }
};

}  // namespace orva::emis::record

#endif  // ORVA_EMIS_MODEL_RECORD_CODES_H_
