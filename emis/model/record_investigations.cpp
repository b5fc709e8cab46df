/*
 * Defines the slot tables and class descriptors for investigations and electronic pathology
 * reports. A descriptor with a base continues its base's slot positions. kTXPIdentType supplies 0
 * to 4, so a report, specimen or test numbers its own slots from 5, and an investigation continues
 * after kTXPInvestigationTypeBase's 5 to 16. A report nests its parts through complex slots and
 * reaches specimens through "SpecimenList". Each specimen holds "EDIInvestigation" items, each of
 * those holds "PathologyEvent" tests, and comments at every level come as "EDIComment" lists.
 */
#include "emis/model/record_investigations.h"

#include "emis/model/record_items.h"

namespace orva::emis::record {

namespace {

// Slots shared by both investigation kinds, at 5 to 16 after the identity. The trailing numbers
// are the positions the getters use: TXPInvestigationTypeBase reads "DisplayTerm" with TextAt(5)
// and "Code" with ChildAt(7). Inserting or reordering an entry here shifts every later position in
// this table and in both derived tables, and those getters would then read the wrong slot.
constexpr SlotDesc kInvestigationBaseSlots[] = {
    TextSlot("DisplayTerm"),                    // 5
    TextSlot("DataSource"),                     // 6
    ComplexSlot("Code", kTXPStringCodeType),    // 7
    ComplexSlot("TermID", kTXPStringCodeType),  // 8
    TextSlot("Abnormal"),                       // 9
    TextSlot("DataType"),                       // 10
    TextSlot("ReportID"),                       // 11
    TextSlot("SpecimenID"),                     // 12
    TextSlot("SpecimenType"),                   // 13
    TextSlot("NumberOfTests"),                  // 14
    TextSlot("RepInvNumber"),                   // 15
    TextSlot("UserComment"),                    // 16
};

// Slots of the plain investigation. They continue at 17 because the base chain already fills 5
// identity slots plus 12 base slots, 0 to 16, and GetAssignedDate reads TextAt(17). Its
// "EventList" reuses the clinical event list, so each item there is a full coded event.
constexpr SlotDesc kInvestigationSlots[] = {
    TextSlot("AssignedDate"),                        // 17
    TextSlot("DatePart"),                            // 18
    TextSlot("AssignedTime"),                        // 19
    TextSlot("DescriptiveText"),                     // 20
    ComplexSlot("OriginalAuthor", kTXPAuthorType),   // 21
    ComplexSlot("AuthorID", kTXPIdentType),          // 22
    TextSlot("PolicyID"),                            // 23
    CollectionSlot("EventList", kTXPEventListType),  // 24
};

// "MessageRecepient" is matched as the documents spell it.
constexpr SlotDesc kPathologyReportSlots[] = {
    TextSlot("ReportDataType"),                                                             // 5
    TextSlot("ReportID"),                                                                   // 6
    TextSlot("ReportReceivedDateTime"),                                                     // 7
    TextSlot("ReportIssueDateTime"),                                                        // 8
    CollectionSlot("ReportTextList", kTXPEDICommentListType),                               // 9
    TextSlot("Abnormal"),                                                                   // 10
    TextSlot("RecordFileStatus"),                                                           // 11
    TextSlot("ConsultationRef"),                                                            // 12
    TextSlot("Box"),                                                                        // 13
    TextSlot("RequestID"),                                                                  // 14
    TextSlot("RequestDateTime"),                                                            // 15
    ComplexSlot("CurrentOwner", kTXPStructuredIdentType),                                   // 16
    ComplexSlot("Identifiers", kTXPPathologyReportType_Identifiers),                        // 17
    ComplexSlot("OriginalRequestor", kTXPPathologyReportType_OriginalRequestor),            // 18
    ComplexSlot("MessageRecepient", kTXPStructuredIdentType),                               // 19
    ComplexSlot("ServiceProvider", kTXPPathologyReportType_ServiceProvider),                // 20
    ComplexSlot("OriginalMessageDetails", kTXPPathologyReportType_OriginalMessageDetails),  // 21
    CollectionSlot("ClinicalInformationList", kTXPEDICommentListType),                      // 22
    TextSlot("ViewedBy"),                                                                   // 23
    TextSlot("TrueReportID"),                                                               // 24
    CollectionSlot("SpecimenList", kTXPSpecimenListType),                                   // 25
};

// "AnotomicalOrigin" is matched as the documents spell it.
constexpr SlotDesc kSpecimenSlots[] = {
    TextSlot("ReportID"),                                                        // 5
    TextSlot("SpecimenID"),                                                      // 6
    TextSlot("SpecimenType"),                                                    // 7
    TextSlot("FastingStatus"),                                                   // 8
    TextSlot("SpecimenVolume"),                                                  // 9
    TextSlot("SpecimenUnits"),                                                   // 10
    TextSlot("CollectionProcedure"),                                             // 11
    TextSlot("AnotomicalOrigin"),                                                // 12
    CollectionSlot("SpecimenTextList", kTXPEDICommentListType),                  // 13
    TextSlot("SampleDateTime"),                                                  // 14
    TextSlot("CollectionStartDate"),                                             // 15
    TextSlot("CollectionEndDate"),                                               // 16
    TextSlot("ReceivedByLabDateTime"),                                           // 17
    CollectionSlot("EDIInvestigationList", kTXPPathologyInvestigationListType),  // 18
};

// Slots of the pathology investigation, which derives from the same base as the plain
// investigation and not from it, so it also starts at 17. Position 17 is "UserCommentAppliedBy"
// here but "AssignedDate" there, and 18 to 24 differ too. Its tests come as "PathologyEvent"
// items, not clinical "Event" items.
constexpr SlotDesc kPathologyInvestigationSlots[] = {
    TextSlot("UserCommentAppliedBy"),                                   // 17
    CollectionSlot("LabSpecifiedCommentList", kTXPEDICommentListType),  // 18
    TextSlot("EDIResultStatus"),                                        // 19
    TextSlot("InvestigationPerformedDateTime"),                         // 20
    ComplexSlot("FiledCode", kTXPStringCodeType),                       // 21
    TextSlot("InvContainsStandAloneTest"),                              // 22
    CollectionSlot("PathologyEventList", kTXPPathologyTestListType),    // 23
};

// Slots of a single test result, built straight on the identity and so numbered from 5. It repeats
// "ReportID" and "SpecimenID" at 5 and 6, and "NumericValue" reuses the clinical numeric value,
// whose "Value" is a float.
constexpr SlotDesc kPathologyTestSlots[] = {
    TextSlot("ReportID"),                                                                // 5
    TextSlot("SpecimenID"),                                                              // 6
    TextSlot("DisplayTerm"),                                                             // 7
    ComplexSlot("Code", kTXPStringCodeType),                                             // 8
    ComplexSlot("TermID", kTXPStringCodeType),                                           // 9
    ComplexSlot("NumericValue", kTXPNumericValueType),                                   // 10
    TextSlot("TextValue"),                                                               // 11
    TextSlot("AbnormalIndicator"),                                                       // 12
    TextSlot("EDIResultStatus"),                                                         // 13
    CollectionSlot("LabSpecifiedCommentList", kTXPEDICommentListType),                   // 14
    CollectionSlot("RangeInformationList", kTXPPathologyTestType_RangeInformationList),  // 15
    ComplexSlot("FiledCode", kTXPStringCodeType),                                        // 16
    TextSlot("TestNumber"),                                                              // 17
};

// The comment element carries only the text slot "FTX", at position 0 since kTXPEDIComment has no
// base.
constexpr SlotDesc kEDICommentSlots[] = {TextSlot("FTX")};

// Report identifiers hold two detail blocks at positions 0 and 1, with no identity slots before
// them.
constexpr SlotDesc kIdentifiersSlots[] = {
    ComplexSlot("OriginalDetails", kTXPPathologyReportType_Identifiers_OriginalDetails),
    ComplexSlot("MatchedDetails", kTXPPathologyReportType_Identifiers_MatchedDetails),
};

// "Address" is one text here, not an address object.
constexpr SlotDesc kOriginalDetailsSlots[] = {
    TextSlot("Forename"), TextSlot("LastName"), TextSlot("DateOfBirth"),  TextSlot("NHS"),
    TextSlot("Address"),  TextSlot("Sex"),      TextSlot("LabSubjectID"),
};

// Like the original details but with "PatientID" at 4 where those have "Address", and no
// "LabSubjectID"; neither table has a base, so both start at 0.
constexpr SlotDesc kMatchedDetailsSlots[] = {
    TextSlot("Forename"), TextSlot("LastName"),  TextSlot("DateOfBirth"),
    TextSlot("NHS"),      TextSlot("PatientID"), TextSlot("Sex"),
};

// Organisation at 0 and person at 1 both reuse the structured identity type, as do the report's
// owner and recipient slots.
constexpr SlotDesc kOriginalRequestorSlots[] = {
    ComplexSlot("Organisation", kTXPStructuredIdentType),
    ComplexSlot("Person", kTXPStructuredIdentType),
};

// Department, organisation and person at 0 to 2, each a structured identity.
constexpr SlotDesc kServiceProviderSlots[] = {
    ComplexSlot("Department", kTXPStructuredIdentType),
    ComplexSlot("Organisation", kTXPStructuredIdentType),
    ComplexSlot("Person", kTXPStructuredIdentType),
};

// Five text slots at 0 to 4 for the report's "OriginalMessageDetails" part.
constexpr SlotDesc kOriginalMessageDetailsSlots[] = {
    TextSlot("SenderEDICode"), TextSlot("ReceiverEDICode"), TextSlot("InterChange"),
    TextSlot("MessageID"),     TextSlot("MessageType"),
};

// One reference range: the bounds are text, not numbers, and free text about the range comes as an
// "EDIComment" list at 2.
constexpr SlotDesc kRangeInformationSlots[] = {
    TextSlot("MinRange"),
    TextSlot("MaxRange"),
    CollectionSlot("RangeFTXList", kTXPEDICommentListType),
    TextSlot("RangeQualifier"),
};

}  // namespace

// Base of both investigation descriptors; its base pointer to kTXPIdentType is what makes its own
// slots start at 5.
constinit const ClassDesc kTXPInvestigationTypeBase{.name = "TXPInvestigationTypeBase",
                                                    .base = &kTXPIdentType,
                                                    .slots = kInvestigationBaseSlots,
                                                    .factory = Construct<TXPInvestigationTypeBase>};
// Chains through the investigation base, so positions run identity, base table, then
// kInvestigationSlots, 0 to 24 in all.
constinit const ClassDesc kTXPInvestigationType{.name = "TXPInvestigationType",
                                                .base = &kTXPInvestigationTypeBase,
                                                .slots = kInvestigationSlots,
                                                .factory = Construct<TXPInvestigationType>};
// Each item appears under the tag "Investigation" and is built as kTXPInvestigationType.
constinit const ClassDesc kTXPInvestigationListType{.name = "TXPInvestigationListType",
                                                    .kind = ClassKind::kCollection,
                                                    .item = &kTXPInvestigationType,
                                                    .item_tag = "Investigation",
                                                    .factory = Construct<TXPInvestigationListType>};
// Report root: identity 0 to 4 plus kPathologyReportSlots 5 to 25.
constinit const ClassDesc kTXPPathologyReportType{
    .name = "TXPPathologyReportType", .base = &kTXPIdentType, .slots = kPathologyReportSlots};
// List of reports, one "PathologyReport" item each.
constinit const ClassDesc kTXPEDIPathologyReportListType{.name = "TXPEDIPathologyReportListType",
                                                         .kind = ClassKind::kCollection,
                                                         .item = &kTXPPathologyReportType,
                                                         .item_tag = "PathologyReport"};
// Specimen: identity, then 5 to 18, ending with its investigations.
constinit const ClassDesc kTXPPathologySpecimenType{
    .name = "TXPPathologySpecimenType", .base = &kTXPIdentType, .slots = kSpecimenSlots};
// Items tagged "Specimen", held by the report's "SpecimenList" at 25.
constinit const ClassDesc kTXPSpecimenListType{.name = "TXPSpecimenListType",
                                               .kind = ClassKind::kCollection,
                                               .item = &kTXPPathologySpecimenType,
                                               .item_tag = "Specimen"};
// Shares kTXPInvestigationTypeBase with kTXPInvestigationType, giving positions 0 to 23.
constinit const ClassDesc kTXPPathologyInvestigationType{.name = "TXPPathologyInvestigationType",
                                                         .base = &kTXPInvestigationTypeBase,
                                                         .slots = kPathologyInvestigationSlots};
// Held by the specimen slot "EDIInvestigationList" at 18; the item tag "EDIInvestigation" differs
// from both the slot name and the class name.
constinit const ClassDesc kTXPPathologyInvestigationListType{
    .name = "TXPPathologyInvestigationListType",
    .kind = ClassKind::kCollection,
    .item = &kTXPPathologyInvestigationType,
    .item_tag = "EDIInvestigation"};
// Test: identity, then 5 to 17.
constinit const ClassDesc kTXPPathologyTestType{
    .name = "TXPPathologyTestType", .base = &kTXPIdentType, .slots = kPathologyTestSlots};
// Tag "PathologyEvent", held by "PathologyEventList" at 23 of the pathology investigation.
constinit const ClassDesc kTXPPathologyTestListType{.name = "TXPPathologyTestListType",
                                                    .kind = ClassKind::kCollection,
                                                    .item = &kTXPPathologyTestType,
                                                    .item_tag = "PathologyEvent"};
constinit const ClassDesc kTXPEDIComment{.name = "TXPEDIComment", .slots = kEDICommentSlots};
// This one list descriptor serves all six comment lists in this file: report text, clinical
// information, specimen text, lab comments on investigations and on tests, and range text.
constinit const ClassDesc kTXPEDICommentListType{.name = "TXPEDICommentListType",
                                                 .kind = ClassKind::kCollection,
                                                 .item = &kTXPEDIComment,
                                                 .item_tag = "EDIComment"};
// Held by the report's "Identifiers" slot at 17.
constinit const ClassDesc kTXPPathologyReportType_Identifiers{
    .name = "TXPPathologyReportType_Identifiers", .slots = kIdentifiersSlots};
// Held at position 0 of the identifiers.
constinit const ClassDesc kTXPPathologyReportType_Identifiers_OriginalDetails{
    .name = "TXPPathologyReportType_Identifiers_OriginalDetails", .slots = kOriginalDetailsSlots};
// Held at position 1 of the identifiers.
constinit const ClassDesc kTXPPathologyReportType_Identifiers_MatchedDetails{
    .name = "TXPPathologyReportType_Identifiers_MatchedDetails", .slots = kMatchedDetailsSlots};
// Held by report slot 18.
constinit const ClassDesc kTXPPathologyReportType_OriginalRequestor{
    .name = "TXPPathologyReportType_OriginalRequestor", .slots = kOriginalRequestorSlots};
// Held by report slot 20.
constinit const ClassDesc kTXPPathologyReportType_ServiceProvider{
    .name = "TXPPathologyReportType_ServiceProvider", .slots = kServiceProviderSlots};
// Held by report slot 21.
constinit const ClassDesc kTXPPathologyReportType_OriginalMessageDetails{
    .name = "TXPPathologyReportType_OriginalMessageDetails", .slots = kOriginalMessageDetailsSlots};
// Item of the range list; it has no base, so "MinRange" is at 0.
constinit const ClassDesc kTXPRangeInformation{.name = "TXPRangeInformation",
                                               .slots = kRangeInformationSlots};
// Held by the test's "RangeInformationList" at 15, with one "RangeInformation" item per range.
constinit const ClassDesc kTXPPathologyTestType_RangeInformationList{
    .name = "TXPPathologyTestType_RangeInformationList",
    .kind = ClassKind::kCollection,
    .item = &kTXPRangeInformation,
    .item_tag = "RangeInformation"};

}  // namespace orva::emis::record
