// Consultations, appointments and notes of the MedicalRecord binding. A
// consultation holds a list of consultation elements, each recording one
// clinical item (event, medication, diary entry, referral, allergy,
// attachment, test request or investigation).
#ifndef ORVA_EMIS_MODEL_RECORD_CONSULTATIONS_H_
#define ORVA_EMIS_MODEL_RECORD_CONSULTATIONS_H_

#include "emis/model/binding.h"
#include "emis/model/record_entries.h"
#include "emis/model/record_identity.h"
#include "emis/model/record_investigations.h"
#include "emis/model/record_items.h"
#include "emis/model/record_medication.h"

namespace orva::emis::record {

extern const ClassDesc kTXPConsultationType;
extern const ClassDesc kTXPConsultationListType;  // items "Consultation"
extern const ClassDesc kTXPConsultationElement;
extern const ClassDesc kTXPElementListType;  // items "ConsultationElement"
extern const ClassDesc kTXPAppointmentType;
extern const ClassDesc kTXPAppointmentType_Site;
extern const ClassDesc kTXPAppointmentListType;  // items "Appointment"
extern const ClassDesc kTXPNoteType;
extern const ClassDesc kTXPNoteListType;  // items "Note"

// Identity 0-4, "DisplayOrder" 5, "ProblemSection" 6, "Header" 7, then the
// recorded item: "Event" 8 ... "Investigation" 15.
class TXPConsultationElement : public TXPIdentType {
 public:
  using TXPIdentType::TXPIdentType;

  // The getters make an empty item when the element holds none; the Has
  // queries tell whether it holds one without making it.
  TXPEventType& GetEvent() { return ChildAt<TXPEventType>(kEvent); }
  TXPMedicationType& GetMedication() { return ChildAt<TXPMedicationType>(kMedication); }
  TXPReferralType& GetReferral() { return ChildAt<TXPReferralType>(kReferral); }
  TXPAllergyType& GetAllergy() { return ChildAt<TXPAllergyType>(kAllergy); }
  TXPInvestigationType& GetInvestigation() { return ChildAt<TXPInvestigationType>(kInvestigation); }

  bool HasEvent() const { return Holds(kEvent); }
  bool HasMedication() const { return Holds(kMedication); }
  bool HasReferral() const { return Holds(kReferral); }
  bool HasAllergy() const { return Holds(kAllergy); }
  bool HasInvestigation() const { return Holds(kInvestigation); }

 private:
  static constexpr size_t kEvent = 8;
  static constexpr size_t kMedication = 9;
  static constexpr size_t kReferral = 11;
  static constexpr size_t kAllergy = 12;
  static constexpr size_t kInvestigation = 15;

  bool Holds(size_t position) const { return Elements()[position].Child != nullptr; }
};

class TXPElementListType : public TXP_OCollectionOf<TXPConsultationElement> {
 public:
  using TXP_OCollectionOf::TXP_OCollectionOf;
};

// Identity 0-4, then "AssignedDate" 5 ... "ElementList" 19.
class TXPConsultationType : public TXPIdentType {
 public:
  using TXPIdentType::TXPIdentType;

  TXPElementListType& GetElementList() { return ChildAt<TXPElementListType>(19); }
};

class TXPConsultationListType : public TXP_OCollectionOf<TXPConsultationType> {
 public:
  using TXP_OCollectionOf::TXP_OCollectionOf;
};

}  // namespace orva::emis::record

#endif  // ORVA_EMIS_MODEL_RECORD_CONSULTATIONS_H_
