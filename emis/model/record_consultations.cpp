/*
 * Describes consultations, their elements, appointments and notes for the binding. A
 * consultation's "ElementList" slot holds a collection whose items are consultation elements. Each
 * element points to one recorded item type from the code, entry, medication and investigation
 * descriptors. Consultations, elements, appointments and notes all take kTXPIdentType as base, so
 * their own slots are numbered from 5.
 */
#include "emis/model/record_consultations.h"

#include "emis/model/record_codes.h"
#include "emis/model/record_test_requests.h"

namespace orva::emis::record {

namespace {

// The trailing numbers are positions after the five identity slots.
// TXPConsultationType::GetElementList reads position 19, so "ElementList" must stay last unless
// the getter changes with it.
constexpr SlotDesc kConsultationSlots[] = {
    TextSlot("AssignedDate"),                            // 5
    TextSlot("DatePart"),                                // 6
    ComplexSlot("UserID", kTXPIdentType),                // 7
    TextSlot("ExternalConsultant"),                      // 8
    ComplexSlot("LocationID", kTXPIdentType),            // 9
    ComplexSlot("LocationTypeID", kTXPIdentType),        // 10
    ComplexSlot("AccompanyingHCPID", kTXPIdentType),     // 11
    TextSlot("ConsultationType"),                        // 12
    TextSlot("Duration"),                                // 13
    TextSlot("TravelTime"),                              // 14
    TextSlot("AppointmentSlotID"),                       // 15
    TextSlot("DataSource"),                              // 16
    TextSlot("PolicyID"),                                // 17
    ComplexSlot("OriginalAuthor", kTXPAuthorType),       // 18
    CollectionSlot("ElementList", kTXPElementListType),  // 19
};

// "TestRequest" is a request header here, not a requested test.
constexpr SlotDesc kConsultationElementSlots[] = {
    TextSlot("DisplayOrder"),                               // 5
    TextSlot("ProblemSection"),                             // 6
    ComplexSlot("Header", kTXPIntegerCodeType),             // 7
    ComplexSlot("Event", kTXPEventType),                    // 8
    ComplexSlot("Medication", kTXPMedicationType),          // 9
    ComplexSlot("Diary", kTXPDiaryType),                    // 10
    ComplexSlot("Referral", kTXPReferralType),              // 11
    ComplexSlot("Allergy", kTXPAllergyType),                // 12
    ComplexSlot("Attachment", kTXPAttachmentType),          // 13
    ComplexSlot("TestRequest", kTXPTestRequestHeaderType),  // 14
    ComplexSlot("Investigation", kTXPInvestigationType),    // 15
};

// Here "LocationID" follows "SessionHolder" at 6. The site is a nested record of ID and name, not
// an identity reference.
constexpr SlotDesc kAppointmentSlots[] = {
    ComplexSlot("SessionHolder", kTXPIdentType),    // 5
    ComplexSlot("LocationID", kTXPIdentType),       // 6
    TextSlot("AssignedDate"),                       // 7
    TextSlot("Time"),                               // 8
    ComplexSlot("Site", kTXPAppointmentType_Site),  // 9
    TextSlot("SessionID"),                          // 10
    TextSlot("Reason"),                             // 11
    TextSlot("Duration"),                           // 12
    TextSlot("RUB"),                                // 13
};

// Site has no base, so "ID" and "Name" sit at positions 0 and 1.
constexpr SlotDesc kSiteSlots[] = {TextSlot("ID"), TextSlot("Name")};

// Note positions run from 5 to 15 after the identity slots. Owner and author are identity
// references, while "NoteCode" is plain text rather than a code class.
constexpr SlotDesc kNoteSlots[] = {
    TextSlot("AssignedDate"),                // 5
    TextSlot("Time"),                        // 6
    TextSlot("Urgency"),                     // 7
    ComplexSlot("OwnerID", kTXPIdentType),   // 8
    ComplexSlot("AuthorID", kTXPIdentType),  // 9
    TextSlot("ActionBefore"),                // 10
    TextSlot("NoteCode"),                    // 11
    TextSlot("Status"),                      // 12
    TextSlot("NoteText"),                    // 13
    TextSlot("DataType"),                    // 14
    TextSlot("ReportID"),                    // 15
};

}  // namespace

// Its factory constructs TXPConsultationType, whose GetElementList treats position 19 as a
// TXPElementListType.
constinit const ClassDesc kTXPConsultationType{.name = "TXPConsultationType",
                                               .base = &kTXPIdentType,
                                               .slots = kConsultationSlots,
                                               .factory = Construct<TXPConsultationType>};
constinit const ClassDesc kTXPConsultationListType{.name = "TXPConsultationListType",
                                                   .kind = ClassKind::kCollection,
                                                   .item = &kTXPConsultationType,
                                                   .item_tag = "Consultation",
                                                   .factory = Construct<TXPConsultationListType>};
// Element positions 8 to 15 must match the kEvent to kInvestigation constants in
// TXPConsultationElement. The getters read those positions, and the Has queries test them for a
// non-null child.
constinit const ClassDesc kTXPConsultationElement{.name = "TXPConsultationElement",
                                                  .base = &kTXPIdentType,
                                                  .slots = kConsultationElementSlots,
                                                  .factory = Construct<TXPConsultationElement>};
// This is the collection behind a consultation's "ElementList". Its factory makes the
// TXPElementListType that GetElementList expects at position 19.
constinit const ClassDesc kTXPElementListType{.name = "TXPElementListType",
                                              .kind = ClassKind::kCollection,
                                              .item = &kTXPConsultationElement,
                                              .item_tag = "ConsultationElement",
                                              .factory = Construct<TXPElementListType>};
// The appointment, site, appointment list, note and note list descriptors give no factory, unlike
// the consultation descriptors above.
constinit const ClassDesc kTXPAppointmentType{
    .name = "TXPAppointmentType", .base = &kTXPIdentType, .slots = kAppointmentSlots};
constinit const ClassDesc kTXPAppointmentType_Site{.name = "TXPAppointmentType_Site",
                                                   .slots = kSiteSlots};
constinit const ClassDesc kTXPAppointmentListType{.name = "TXPAppointmentListType",
                                                  .kind = ClassKind::kCollection,
                                                  .item = &kTXPAppointmentType,
                                                  .item_tag = "Appointment"};
constinit const ClassDesc kTXPNoteType{
    .name = "TXPNoteType", .base = &kTXPIdentType, .slots = kNoteSlots};
constinit const ClassDesc kTXPNoteListType{.name = "TXPNoteListType",
                                           .kind = ClassKind::kCollection,
                                           .item = &kTXPNoteType,
                                           .item_tag = "Note"};

}  // namespace orva::emis::record
