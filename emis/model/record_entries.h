// Allergies, alerts, attachments, referrals and diary entries of the
// MedicalRecord binding, with the lists the record root holds them in.
// All are coded items; allergies and referrals are read back through the
// coded item getters, the other three stay table-driven.
#ifndef ORVA_EMIS_MODEL_RECORD_ENTRIES_H_
#define ORVA_EMIS_MODEL_RECORD_ENTRIES_H_

#include "emis/model/binding.h"
#include "emis/model/record_items.h"

namespace orva::emis::record {

extern const ClassDesc kTXPAllergyType;
extern const ClassDesc kTXPAllergyListType;  // items "Allergy"
extern const ClassDesc kTXPAlertType;
extern const ClassDesc kTXPAlertListType;  // items "Alert"
extern const ClassDesc kTXPAttachmentType;
extern const ClassDesc kTXPAttachmentListType;  // items "Attachment"
extern const ClassDesc kTXPReferralType;
extern const ClassDesc kTXPReferralListType;  // items "Referral"
extern const ClassDesc kTXPDiaryType;
extern const ClassDesc kTXPDiaryListType;  // items "Diary"

// Coded item 0-21, then "Episodicity", "AllergyType", "Codes", "Exclude".
class TXPAllergyType : public TXPCodedItemBaseType {
 public:
  using TXPCodedItemBaseType::TXPCodedItemBaseType;
};

// Coded item 0-21, then "Consultant" 22 ... "ReferralMode" 44.
class TXPReferralType : public TXPCodedItemBaseType {
 public:
  using TXPCodedItemBaseType::TXPCodedItemBaseType;
};

class TXPAllergyListType : public TXP_OCollectionOf<TXPAllergyType> {
 public:
  using TXP_OCollectionOf::TXP_OCollectionOf;
};

class TXPReferralListType : public TXP_OCollectionOf<TXPReferralType> {
 public:
  using TXP_OCollectionOf::TXP_OCollectionOf;
};

}  // namespace orva::emis::record

#endif  // ORVA_EMIS_MODEL_RECORD_ENTRIES_H_
