// The coded-record loader of TDMEMIS: the rows of one MedicalRecord document.
#include <cstdio>

#include "common/method_trace.h"
#include "common/uVrLogging.h"
#include "emis/model/record_root.h"
#include "emis/plugin/sql_literals.h"
#include "emis/plugin/uEMISDM.h"

namespace orva::emis::plugin {

namespace {

using namespace orva::emis::record;

constexpr const char* kClassName = "TDMEMIS";

// Builds the INSERT texts of one record for one request.
class RecordRows {
 public:
  RecordRows(TDMEMIS& dm, const TExternalDataRequest& request, int32_t patient_id)
      : dm_(dm), request_(request), patient_id_(patient_id), db_type_(dm.Config().IntDBType) {}

  std::string Text(std::string_view v, int32_t width) const { return QuoteSQLText(v, width); }
  std::string Date(std::string_view v) const { return QuoteSQLDate(v, db_type_); }
  std::string Id(int32_t v) const { return std::to_string(v); }

  std::string EventRow(TXPEventType& e) const {
    const std::string table = request_.GetTargetTable("EVENTS");
    if (table.empty()) return {};
    return "INSERT INTO " + table +
           " (PATIENTID, ASSIGNEDDATE, CODE, TERM, NUMERICVALUE, TEXTVALUE, EVENTTYPE) VALUES (" +
           Id(patient_id_) + ", " + Date(e.GetAssignedDate()) + ", " +
           Text(e.GetCode().GetValue(), 10) + ", " + Text(e.GetTermID().GetTerm(), 60) + ", " +
           SQLFloat(e.GetNumericValue().GetValue(), "NUMERICVALUE") + ", " +
           Text(e.GetTextValue(), 60) + ", " + Id(e.GetEventType() & 127) + ")";
  }

  std::string InvestigationRow(TXPInvestigationType& i) const {
    const std::string table = request_.GetTargetTable("INVESTIGATIONS");
    if (table.empty()) return {};
    return CodedRow(table, i.GetAssignedDate(), i.GetCode().GetValue(), i.GetDisplayTerm());
  }

  // Medication and issues go to the MEDICATION table alike.
  std::string MedicationRow(TXPMedicationType& m) const {
    const std::string table = request_.GetTargetTable("MEDICATION");
    if (table.empty()) return {};
    TXPIntegerCodeType& preparation = m.GetDrug().GetPreparationID();
    return "INSERT INTO " + table +
           " (PATIENTID, ASSIGNEDDATE, CODE, DRUG, DOSE, QUANTITY, PRESTYPE, LASTISSUE, STATUS)"
           " VALUES (" +
           Id(patient_id_) + ", " + Date(m.GetAssignedDate()) + ", " +
           Text(preparation.GetMapCode(), 10) + ", " + Text(preparation.GetTerm(), 60) + ", " +
           Text(m.GetDosage(), 60) + ", " + Text(m.GetQuantityRepresentation(), 60) + ", " +
           Text(m.GetPrescriptionType(), 10) + ", " + Date(m.GetDateLastIssue()) + ", " +
           Text(m.GetStatus(), 10) + ")";
  }

  // Referrals and allergies, by their data set name.
  std::string CodedItemRow(TXPCodedItemBaseType& item, std::string_view set_name) const {
    const std::string table = request_.GetTargetTable(set_name);
    if (table.empty()) return {};
    return CodedRow(table, item.GetAssignedDate(), item.GetCode().GetValue(),
                    item.GetDisplayTerm());
  }

  // The four-column row of investigations, referrals and allergies.
  std::string CodedRow(const std::string& table, std::string_view date, std::string_view code,
                       std::string_view term) const {
    return "INSERT INTO " + table + " (PATIENTID, ASSIGNEDDATE, CODE, TERM) VALUES(" +
           Id(patient_id_) + ", " + Date(date) + ", " + Text(code, 10) + ", " + Text(term, 60) +
           ")";
  }

  std::string StaffRow(TXPPersonType& p) const {
    const std::string table = request_.GetTargetTable("STAFF");
    if (table.empty()) return {};
    TXPPersonCategoryType& category = p.GetCategory();
    return "INSERT INTO " + table +
           " (STAFFID, ABBREV, TITLE, FORENAME, SURNAME, NATCODE, STARTDT, ENDDT, ROLETYPE,"
           " ROLEDESC) VALUES (" +
           Id(p.GetRefID()) + ", " + Text(p.GetMnemonic(), 10) + ", " + Text(p.GetTitle(), 10) +
           ", " + Text(p.GetFirstNames(), 30) + ", " + Text(p.GetLastName(), 30) + ", " +
           Text(p.GetNationalCode(), 10) + ", " + Date(p.GetContractStart()) + ", " +
           Date(p.GetContractEnd()) + ", " + Text(category.GetMnemonic(), 10) + ", " +
           Text(category.GetDescription(), 30) + ")";
  }

  std::string PatientRow(TXPRegistrationType& r, const std::string& table) const {
    TXPAddressType& a = r.GetAddress();
    return "INSERT INTO " + table +
           " (PATIENTID, FORENAME, SURNAME, TITLE, DOB, SEX, ADDRESS1, ADDRESS2, ADDRESS3,"
           " ADDRESS4, ADDRESS5, POSTCODE, REGGP, USUALGP, NHSNO, HOMEPHONE, WORKPHONE, MOBILE,"
           " EMAIL, ADDEDDT, DEDUCTEDDT, DEATHDT) VALUES (" +
           Id(r.GetDBID()) + ", " + Text(r.GetFirstNames(), 30) + ", " +
           Text(r.GetFamilyName(), 30) + ", " + Text(r.GetTitle(), 10) + ", " +
           Date(r.GetDateOfBirth()) + ", " + Text(r.GetSex(), 1) + ", " +
           Text(a.GetHouseNameFlat(), 30) + ", " + Text(a.GetStreet(), 30) + ", " +
           Text(a.GetVillage(), 30) + ", " + Text(a.GetTown(), 30) + ", " +
           Text(a.GetCounty(), 30) + ", " + Text(a.GetPostCode(), 10) + ", " +
           Id(r.GetRegisteredGpID().GetRefID()) + ", " + Id(r.GetUsualGpID().GetRefID()) + ", " +
           Text(r.GetNhsNumber(), 30) + ", " + Text(r.GetHomeTelephone(), 30) + ", " +
           Text(r.GetWorkTelephone(), 30) + ", " + Text(r.GetMobile(), 30) + ", " +
           Text(r.GetEmail(), 30) + ", " + Date(r.GetDateAdded()) + ", " +
           Date(r.GetDeductedDate()) + ", " + Date(r.GetDateOfDeath()) + ")";
  }

  void Run(const std::string& statement) {
    if (!statement.empty()) dm_.ExecSQL(statement);
  }

  template <class List, class Build>
  void LoadCollection(List& list, std::string_view label, Build build) {
    common::VarnelLog().Info(std::string(label), list.Count());
    for (int32_t i = 0; i < list.Count(); ++i) Run(build(list.GetItem(i)));
  }

 private:
  TDMEMIS& dm_;
  const TExternalDataRequest& request_;
  int32_t patient_id_;
  int32_t db_type_;
};

}  // namespace

void TDMEMIS::LoadPatientRecord(const std::string& record, const TExternalDataRequest& request) {
  common::MethodTrace trace(kClassName, "LoadPatientRecord");
  try {
    TXPMedicalRecordType doc;
    doc.LoadFromXML(record);
    RecordRows rows(*this, request, doc.GetPatientID());
    for (const auto& [name, table] : request.Datasets) {
      if (name == "EVENTS") {
        rows.LoadCollection(doc.GetEventList(), name,
                            [&](TXPEventType& e) { return rows.EventRow(e); });
      } else if (name == "INVESTIGATIONS") {
        rows.LoadCollection(doc.GetInvestigationList(), name,
                            [&](TXPInvestigationType& i) { return rows.InvestigationRow(i); });
      } else if (name == "MEDICATION") {
        rows.LoadCollection(doc.GetMedicationList(), name,
                            [&](TXPMedicationType& m) { return rows.MedicationRow(m); });
      } else if (name == "ISSUES") {
        rows.LoadCollection(doc.GetIssueList(), name,
                            [&](TXPIssueType& m) { return rows.MedicationRow(m); });
      } else if (name == "REFERRALS") {
        rows.LoadCollection(doc.GetReferralList(), name,
                            [&](TXPReferralType& r) { return rows.CodedItemRow(r, "REFERRALS"); });
      } else if (name == "ALLERGIES") {
        rows.LoadCollection(doc.GetAllergyList(), name,
                            [&](TXPAllergyType& a) { return rows.CodedItemRow(a, "ALLERGIES"); });
      } else if (name == "STAFF") {
        rows.LoadCollection(doc.GetPeopleList(), name,
                            [&](TXPPersonType& p) { return rows.StaffRow(p); });
      } else if (name == "PATIENT") {
        const std::string patient_table = request.GetTargetTable("PATIENT");
        // A record without a registration has no patient to write.
        if (!patient_table.empty() && doc.HasChild("Registration")) {
          TXPRegistrationType& registration = doc.GetRegistration();
          common::VarnelLog().Info("PATIENT", registration.GetRefID());
          rows.Run(rows.PatientRow(registration, patient_table));
        }
      }
    }
    TXPConsultationListType& consultations = doc.GetConsultationList();
    common::VarnelLog().Info("CONSULTATIONS", consultations.Count());
    for (int32_t c = 0; c < consultations.Count(); ++c) {
      TXPElementListType& elements = consultations.GetItem(c).GetElementList();
      for (int32_t i = 0; i < elements.Count(); ++i) {
        TXPConsultationElement& element = elements.GetItem(i);
        if (element.HasEvent()) rows.Run(rows.EventRow(element.GetEvent()));
        if (element.HasInvestigation()) {
          rows.Run(rows.InvestigationRow(element.GetInvestigation()));
        }
        if (element.HasMedication()) rows.Run(rows.MedicationRow(element.GetMedication()));
        if (element.HasReferral()) {
          rows.Run(rows.CodedItemRow(element.GetReferral(), "REFERRALS"));
        }
        if (element.HasAllergy()) rows.Run(rows.CodedItemRow(element.GetAllergy(), "ALLERGIES"));
      }
    }
  } catch (...) {
    DumpXML(record);
    throw;
  }
}

}  // namespace orva::emis::plugin
