/*
 * Builds the slot tables and class descriptors for the record-level message parts: the message
 * information with its purpose (post or get) and messaging error, the originator with its system,
 * and the miscellaneous data. Each descriptor pairs a class name with a constant slot table, and
 * the order of that table gives each child its position. Complex slots point at further
 * descriptors, so the tables chain into the tree the binding loads. None of these descriptors
 * names a base or a factory, so their slot positions start at 0.
 */
#include "emis/model/record_message.h"

#include "emis/model/record_identity.h"

namespace orva::emis::record {

namespace {

// Four slots, the count ElementTablesHaveTheirSizes checks: two text slots, then two complex slots
// whose descriptors are defined further down this file.
constexpr SlotDesc kMessageInformationSlots[] = {
    TextSlot("DateCreated"),
    TextSlot("TimeCreated"),
    ComplexSlot("MessagePurpose", kTXPMedicalRecordType_MessageInformation_MessagePurpose),
    ComplexSlot("MessagingError", kTXPMedicalRecordType_MessageInformation_MessagingError),
};

// A purpose can carry both a Post part and a Get part. Both of their tables hold a SessionID slot,
// and the test reads the two as separate values, each under its own parent.
constexpr SlotDesc kMessagePurposeSlots[] = {
    ComplexSlot("Post", kTXPMedicalRecordType_MessageInformation_MessagePurpose_Post),
    ComplexSlot("Get", kTXPMedicalRecordType_MessageInformation_MessagePurpose_Get),
};

constexpr SlotDesc kPostSlots[] = {TextSlot("PostType"), TextSlot("SessionID")};

constexpr SlotDesc kGetSlots[] = {TextSlot("MRGetType"), TextSlot("DataSet"),
                                  TextSlot("SessionID")};

// "Errornumber" with its lower-case n, as the documents spell it.
constexpr SlotDesc kMessagingErrorSlots[] = {TextSlot("ErrorString"), TextSlot("Errornumber")};

constexpr SlotDesc kMiscellaneousDataSlots[] = {TextSlot("MedicationMessage"),
                                                TextSlot("AutomaticWeekNumber")};

// OrganisationType and Organisation share the plain identity descriptor, so both load as identity
// objects and differ only by slot name.
constexpr SlotDesc kOriginatorSlots[] = {
    ComplexSlot("System", kTXPOriginatorType_System),
    ComplexSlot("OrganisationType", kTXPIdentType),
    ComplexSlot("Organisation", kTXPIdentType),
};

constexpr SlotDesc kSystemSlots[] = {TextSlot("Name"), TextSlot("Version")};

}  // namespace

// constinit makes each descriptor constant-initialized, so the slot tables and the addresses of
// the other descriptors are fixed before any dynamic initialization could read them.
constinit const ClassDesc kTXPMedicalRecordType_MessageInformation{
    .name = "TXPMedicalRecordType_MessageInformation", .slots = kMessageInformationSlots};
constinit const ClassDesc kTXPMedicalRecordType_MessageInformation_MessagePurpose{
    .name = "TXPMedicalRecordType_MessageInformation_MessagePurpose",
    .slots = kMessagePurposeSlots};
constinit const ClassDesc kTXPMedicalRecordType_MessageInformation_MessagePurpose_Post{
    .name = "TXPMedicalRecordType_MessageInformation_MessagePurpose_Post", .slots = kPostSlots};
constinit const ClassDesc kTXPMedicalRecordType_MessageInformation_MessagePurpose_Get{
    .name = "TXPMedicalRecordType_MessageInformation_MessagePurpose_Get", .slots = kGetSlots};
constinit const ClassDesc kTXPMedicalRecordType_MessageInformation_MessagingError{
    .name = "TXPMedicalRecordType_MessageInformation_MessagingError",
    .slots = kMessagingErrorSlots};
constinit const ClassDesc kTXPMedicalRecordType_MiscellaneousData{
    .name = "TXPMedicalRecordType_MiscellaneousData", .slots = kMiscellaneousDataSlots};
// The originator refers to its System descriptor, which is defined just below; because the
// descriptor is declared extern in the header, the order of definitions here does not matter.
constinit const ClassDesc kTXPOriginatorType{.name = "TXPOriginatorType",
                                             .slots = kOriginatorSlots};
constinit const ClassDesc kTXPOriginatorType_System{.name = "TXPOriginatorType_System",
                                                    .slots = kSystemSlots};

}  // namespace orva::emis::record
