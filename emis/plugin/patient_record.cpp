/*
 * Writes one patient's coded record into database tables as INSERT statements. InsertRecordRows
 * parses the UTF-16 XML into the record model. It then takes the request's data sets in order and
 * loads the matching top-level list for each. Afterwards it walks every consultation element and
 * writes that element's event, investigation, medication, referral and allergy through the same
 * row builders. RecordRows builds each statement: Begin picks the target table and numbers the
 * row, Text turns each value into a quoted code-page literal or a wide parameter, and Run executes
 * the statement with the parameters gathered since Begin.
 */
#include "emis/plugin/patient_record.h"

#include <cstdio>
#include <map>
#include <string>

#include "common/uVrLogging.h"
#include "emis/model/record_root.h"
#include "emis/plugin/sql_literals.h"
#include "emis/plugin/uEMISDM.h"
#include "emis/plugin/wide_texts.h"
#include "platform/text/ansi.h"

namespace orva::emis::plugin {

namespace {

using namespace orva::emis::record;

// Builds the INSERT texts of one record for one request. The model holds the
// record as UTF-8, so each text value keeps every character up to here.
class RecordRows {
 public:
  // db_type_ is read once from the configuration and decides the form of every date literal.
  RecordRows(TDMEMIS& dm, const TExternalDataRequest& request, int32_t patient_id)
      : dm_(dm), request_(request), patient_id_(patient_id), db_type_(dm.Config().IntDBType) {}

  // A text as a literal in the code page; one the code page cannot hold
  // goes whole as a wide parameter where the column keeps it, else narrowed
  // and logged.
  std::string Text(std::string_view utf8, int32_t width, std::string_view column) {
    std::string ansi;
    // Exact conversion succeeds only when every character exists in the code page. The value is
    // then quoted and cut to width, so a 13-letter code with width 10 is written as its first 10
    // letters, and a missing value comes out as NULL.
    if (platform::Utf8ToAnsiExact(utf8, ansi)) return QuoteSQLText(ansi, width);
    // Otherwise WideTexts decides. The whole wide value goes as a parameter when the column holds
    // Unicode; otherwise it is narrowed, and the label naming the patient, data set, row and field
    // identifies it in the log.
    return texts_.Value(
        platform::Utf8ToWide(utf8), width, texts_.HoldsUnicode(dm_.Connection(), table_, column),
        "record of patient " + std::to_string(patient_id_) + ", data set " + set_name_ + ", row " +
            std::to_string(row_) + ", field " + std::string(column));
  }
  std::string Date(std::string_view utf8) const {
    return QuoteSQLDate(platform::Utf8ToAnsi(utf8), db_type_);
  }
  // Ids are written as bare numbers without quotes.
  std::string Id(int32_t v) const { return std::to_string(v); }

  std::string EventRow(TXPEventType& e) {
    if (!Begin("EVENTS")) return {};
    // EventType is masked with 127, so only its low seven bits are stored: 200 & 127 = 72.
    return "INSERT INTO " + table_ +
           " (PATIENTID, ASSIGNEDDATE, CODE, TERM, NUMERICVALUE, TEXTVALUE, EVENTTYPE) VALUES (" +
           Id(patient_id_) + ", " + Date(e.GetAssignedDate()) + ", " +
           Text(e.GetCode().GetValue(), 10, "CODE") + ", " +
           Text(e.GetTermID().GetTerm(), 60, "TERM") + ", " +
           SQLFloat(e.GetNumericValue().GetValue(), "NUMERICVALUE") + ", " +
           Text(e.GetTextValue(), 60, "TEXTVALUE") + ", " + Id(e.GetEventType() & 127) + ")";
  }

  std::string InvestigationRow(TXPInvestigationType& i) {
    if (!Begin("INVESTIGATIONS")) return {};
    // Investigations share the four-column form with referrals and allergies.
    return CodedRow(i.GetAssignedDate(), i.GetCode().GetValue(), i.GetDisplayTerm());
  }

  // Medication and issues go to the MEDICATION table alike.
  std::string MedicationRow(TXPMedicationType& m) {
    // Issues also begin as "MEDICATION". An ISSUES data set therefore writes only when the request
    // maps MEDICATION to a table, and issue rows are numbered together with medication rows.
    if (!Begin("MEDICATION")) return {};
    // The code and the drug name both come from the drug's preparation: its map code and its term.
    TXPIntegerCodeType& preparation = m.GetDrug().GetPreparationID();
    return "INSERT INTO " + table_ +
           " (PATIENTID, ASSIGNEDDATE, CODE, DRUG, DOSE, QUANTITY, PRESTYPE, LASTISSUE, STATUS)"
           " VALUES (" +
           Id(patient_id_) + ", " + Date(m.GetAssignedDate()) + ", " +
           Text(preparation.GetMapCode(), 10, "CODE") + ", " +
           Text(preparation.GetTerm(), 60, "DRUG") + ", " + Text(m.GetDosage(), 60, "DOSE") + ", " +
           Text(m.GetQuantityRepresentation(), 60, "QUANTITY") + ", " +
           Text(m.GetPrescriptionType(), 10, "PRESTYPE") + ", " + Date(m.GetDateLastIssue()) +
           ", " + Text(m.GetStatus(), 10, "STATUS") + ")";
  }

  // Referrals and allergies, by their data set name.
  std::string CodedItemRow(TXPCodedItemBaseType& item, std::string_view set_name) {
    // set_name selects the target table, so one builder serves both referrals and allergies.
    if (!Begin(set_name)) return {};
    return CodedRow(item.GetAssignedDate(), item.GetCode().GetValue(), item.GetDisplayTerm());
  }

  // The four-column row of investigations, referrals and allergies.
  std::string CodedRow(std::string_view date, std::string_view code, std::string_view term) {
    return "INSERT INTO " + table_ + " (PATIENTID, ASSIGNEDDATE, CODE, TERM) VALUES(" +
           Id(patient_id_) + ", " + Date(date) + ", " + Text(code, 10, "CODE") + ", " +
           Text(term, 60, "TERM") + ")";
  }

  std::string StaffRow(TXPPersonType& p) {
    if (!Begin("STAFF")) return {};
    TXPPersonCategoryType& category = p.GetCategory();
    // Staff rows carry the person's own RefID in STAFFID, not the patient id.
    return "INSERT INTO " + table_ +
           " (STAFFID, ABBREV, TITLE, FORENAME, SURNAME, NATCODE, STARTDT, ENDDT, ROLETYPE,"
           " ROLEDESC) VALUES (" +
           Id(p.GetRefID()) + ", " + Text(p.GetMnemonic(), 10, "ABBREV") + ", " +
           Text(p.GetTitle(), 10, "TITLE") + ", " + Text(p.GetFirstNames(), 30, "FORENAME") + ", " +
           Text(p.GetLastName(), 30, "SURNAME") + ", " + Text(p.GetNationalCode(), 10, "NATCODE") +
           ", " + Date(p.GetContractStart()) + ", " + Date(p.GetContractEnd()) + ", " +
           Text(category.GetMnemonic(), 10, "ROLETYPE") + ", " +
           Text(category.GetDescription(), 30, "ROLEDESC") + ")";
  }

  std::string PatientRow(TXPRegistrationType& r) {
    if (!Begin("PATIENT")) return {};
    TXPAddressType& a = r.GetAddress();
    // The patient row takes the registration's DBID as PATIENTID rather than the record's
    // PatientID, and the two GPs as bare reference ids.
    return "INSERT INTO " + table_ +
           " (PATIENTID, FORENAME, SURNAME, TITLE, DOB, SEX, ADDRESS1, ADDRESS2, ADDRESS3,"
           " ADDRESS4, ADDRESS5, POSTCODE, REGGP, USUALGP, NHSNO, HOMEPHONE, WORKPHONE, MOBILE,"
           " EMAIL, ADDEDDT, DEDUCTEDDT, DEATHDT) VALUES (" +
           Id(r.GetDBID()) + ", " + Text(r.GetFirstNames(), 30, "FORENAME") + ", " +
           Text(r.GetFamilyName(), 30, "SURNAME") + ", " + Text(r.GetTitle(), 10, "TITLE") + ", " +
           Date(r.GetDateOfBirth()) + ", " + Text(r.GetSex(), 1, "SEX") + ", " +
           Text(a.GetHouseNameFlat(), 30, "ADDRESS1") + ", " + Text(a.GetStreet(), 30, "ADDRESS2") +
           ", " + Text(a.GetVillage(), 30, "ADDRESS3") + ", " + Text(a.GetTown(), 30, "ADDRESS4") +
           ", " + Text(a.GetCounty(), 30, "ADDRESS5") + ", " +
           Text(a.GetPostCode(), 10, "POSTCODE") + ", " + Id(r.GetRegisteredGpID().GetRefID()) +
           ", " + Id(r.GetUsualGpID().GetRefID()) + ", " + Text(r.GetNhsNumber(), 30, "NHSNO") +
           ", " + Text(r.GetHomeTelephone(), 30, "HOMEPHONE") + ", " +
           Text(r.GetWorkTelephone(), 30, "WORKPHONE") + ", " + Text(r.GetMobile(), 30, "MOBILE") +
           ", " + Text(r.GetEmail(), 30, "EMAIL") + ", " + Date(r.GetDateAdded()) + ", " +
           Date(r.GetDeductedDate()) + ", " + Date(r.GetDateOfDeath()) + ")";
  }

  void Run(const std::string& statement) {
    // An empty statement means Begin found no table, so nothing runs. The parameters are the wide
    // values collected for this statement since Begin.
    if (!statement.empty()) dm_.ExecSQL(statement, texts_.Params());
  }

  template <class List, class Build>
  void LoadCollection(List& list, std::string_view label, Build build) {
    // The list's count is logged even when the data set has no table and no row follows.
    common::VarnelLog().Info(std::string(label), list.Count());
    // Each item calls build, which may return an empty statement. A throw stops the loop and
    // leaves the rows already inserted in place.
    for (int32_t i = 0; i < list.Count(); ++i) Run(build(list.GetItem(i)));
  }

  const WideTexts& Texts() const { return texts_; }

 private:
  // Starts a row of a data set: false when the request has no table for it.
  bool Begin(std::string_view set_name) {
    // An empty name means the request maps no table to this data set, and the row is skipped.
    table_ = request_.GetTargetTable(set_name);
    if (table_.empty()) return false;
    set_name_ = std::string(set_name);
    // Rows are numbered per data set from 1, counting across the top-level lists and the
    // consultations, for the narrowing labels.
    row_ = ++rows_[set_name_];
    // Opens a new statement in texts_ before any Text call of this row adds a parameter.
    texts_.NextStatement();
    return true;
  }

  TDMEMIS& dm_;
  const TExternalDataRequest& request_;
  int32_t patient_id_;
  common::TIntDBType db_type_;
  WideTexts texts_;
  std::string table_;
  std::string set_name_;
  int row_ = 0;
  std::map<std::string, int> rows_;  // rows begun, by data set
};

}  // namespace

int InsertRecordRows(TDMEMIS& dm, std::u16string_view record, const TExternalDataRequest& request) {
  TXPMedicalRecordType doc;
  // The record is converted from UTF-16 to UTF-8 before parsing, so the model keeps every
  // character.
  doc.LoadFromXML(platform::WideToUtf8(record));
  // Every row except patient and staff uses the record's PatientID.
  RecordRows rows(dm, request, doc.GetPatientID());
  // Created before any row is written and kept to the end of the function, holding the narrowed
  // list that every Text call of every row feeds.
  const common::LogNarrowedAtEnd log_changed(rows.Texts().Narrowed());
  // Data sets are taken in the request's order. A name given twice loads its list twice, and names
  // not handled below are skipped.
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
      // A record without a registration has no patient to write.
      if (!request.GetTargetTable("PATIENT").empty() && doc.HasChild("Registration")) {
        TXPRegistrationType& registration = doc.GetRegistration();
        // The log shows the registration's RefID, while the row itself uses its DBID.
        common::VarnelLog().Info("PATIENT", registration.GetRefID());
        rows.Run(rows.PatientRow(registration));
      }
    }
  }
  // Consultation elements are walked whatever data sets the request lists. Each row still needs a
  // table for its set, so kinds that have none write nothing.
  TXPConsultationListType& consultations = doc.GetConsultationList();
  common::VarnelLog().Info("CONSULTATIONS", consultations.Count());
  for (int32_t c = 0; c < consultations.Count(); ++c) {
    TXPElementListType& elements = consultations.GetItem(c).GetElementList();
    for (int32_t i = 0; i < elements.Count(); ++i) {
      TXPConsultationElement& element = elements.GetItem(i);
      // Within an element the kinds go in a fixed order: event, investigation, medication,
      // referral, allergy. One element may hold several of them.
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
  // The count of values narrowed over all rows; it is 0 when every text fit the code page or went
  // whole.
  return rows.Texts().Changed();
}

}  // namespace orva::emis::plugin
