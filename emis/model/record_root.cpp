/*
 * Defines the root descriptor of the MedicalRecord binding and the collection of test request
 * headers it holds. The root names no base, so its 25 slots count from 0. Its one declared
 * attribute, PatientID, sits at attribute position 0. The slot positions are the ones
 * TXPMedicalRecordType's getters pass to ChildAt, so the table order must match them.
 */
#include "emis/model/record_root.h"

#include "emis/model/record_message.h"
#include "emis/model/record_places.h"
#include "emis/model/record_test_requests.h"

namespace orva::emis::record {

namespace {

// GetPatientID reads AttributeIntegerAt(0), which is this entry; the size test expects exactly one
// attribute on the root.
constexpr const char* kRootAttributes[] = {"PatientID"};

// Slot 1, the change history, has no getter. The numbers on the other entries are the ones the
// header's getters use, for instance ChildAt(8) for MedicationList and ChildAt(18) for PeopleList.
constexpr SlotDesc kRootSlots[] = {
    ComplexSlot("Registration", kTXPRegistrationType),  // 0
    CollectionSlot("RegistrationChangeHistory", kTXPMedicalRecordType_RegistrationChangeHistory),
    ComplexSlot("MiscellaneousData", kTXPMedicalRecordType_MiscellaneousData),             // 2
    CollectionSlot("EventList", kTXPEventListType),                                        // 3
    CollectionSlot("ConsultationList", kTXPConsultationListType),                          // 4
    CollectionSlot("InvestigationList", kTXPInvestigationListType),                        // 5
    CollectionSlot("ReferralList", kTXPReferralListType),                                  // 6
    CollectionSlot("AllergyList", kTXPAllergyListType),                                    // 7
    CollectionSlot("MedicationList", kTXPMedicationListType),                              // 8
    CollectionSlot("IssueList", kTXPIssueListType),                                        // 9
    CollectionSlot("AttachmentList", kTXPAttachmentListType),                              // 10
    CollectionSlot("DiaryList", kTXPDiaryListType),                                        // 11
    CollectionSlot("AlertList", kTXPAlertListType),                                        // 12
    ComplexSlot("RegistrationStatus", kTXPRegistrationStatusType),                         // 13
    CollectionSlot("EDIPathologyReportList", kTXPEDIPathologyReportListType),              // 14
    CollectionSlot("TestRequestHeaderList", kTXPMedicalRecordType_TestRequestHeaderList),  // 15
    CollectionSlot("NoteList", kTXPNoteListType),                                          // 16
    CollectionSlot("AppointmentList", kTXPAppointmentListType),                            // 17
    CollectionSlot("PeopleList", kTXPPeopleListType),                                      // 18
    CollectionSlot("LocationList", kTXPLocationListType),                                  // 19
    CollectionSlot("LocationTypeList", kTXPLocationTypeListType),                          // 20
    ComplexSlot("Originator", kTXPOriginatorType),                                         // 21
    ComplexSlot("RecipientID", kTXPIdentType),                                             // 22
    ComplexSlot("MessageInformation", kTXPMedicalRecordType_MessageInformation),           // 23
    CollectionSlot("PolicyList", kTXPPolicyListType),                                      // 24
};

}  // namespace

// EveryRootSlotIsLoaded checks that each loaded child's tag equals its slot name in this table, so
// a renamed slot shows there.
constinit const ClassDesc kTXPMedicalRecordType{
    .name = "TXPMedicalRecordType", .slots = kRootSlots, .attributes = kRootAttributes};
// Items are test request header descriptors read from TestRequestHeader elements. A consultation
// element's TestRequest loads with the same descriptor under a different tag, as
// NodesHaveTheirClassesAndTags shows.
constinit const ClassDesc kTXPMedicalRecordType_TestRequestHeaderList{
    .name = "TXPMedicalRecordType_TestRequestHeaderList",
    .kind = ClassKind::kCollection,
    .item = &kTXPTestRequestHeaderType,
    .item_tag = "TestRequestHeader"};

}  // namespace orva::emis::record
