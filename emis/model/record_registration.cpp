/*
 * Defines the registration part of a record: the patient's demographics, the practice's custom
 * fields, the registration change history, and the registration status with its current status,
 * status history and registration periods. Registration, status and current status build on other
 * descriptors through .base, so their slot numbers continue from the inherited ones. Identity
 * takes positions 0 to 4, status adds 5 to 7, and current status adds 8 and 9. The list
 * descriptors tie each item descriptor to its element tag. The change history is bound by the root
 * record rather than by the registration.
 */
#include "emis/model/record_registration.h"

#include "emis/model/record_codes.h"

namespace orva::emis::record {

namespace {

// The trailing numbers are the positions TXPRegistrationType reads, for example TextAt(12) for
// NhsNumber and ChildAt(13) for Address. Inserting or removing an entry shifts every later getter,
// and ElementTablesHaveTheirSizes expects 55 slots in all (5 identity plus 50 here).
constexpr SlotDesc kRegistrationSlots[] = {
    TextSlot("DateOfBirth"),                       // 5
    TextSlot("Sex"),                               // 6
    TextSlot("PreviousNames"),                     // 7
    TextSlot("FamilyName"),                        // 8
    TextSlot("CallingName"),                       // 9
    TextSlot("FirstNames"),                        // 10
    TextSlot("Title"),                             // 11
    TextSlot("NhsNumber"),                         // 12
    ComplexSlot("Address", kTXPAddressType),       // 13
    TextSlot("HomeTelephone"),                     // 14
    ComplexSlot("RegisteredGpID", kTXPIdentType),  // 15
    ComplexSlot("UsualGpID", kTXPIdentType),       // 16
    ComplexSlot("TradingHaID", kTXPIdentType),     // 17
    TextSlot("WalkingQuarters"),                   // 18
    TextSlot("Dispensing"),                        // 19
    TextSlot("RuralMileage"),                      // 20
    TextSlot("DifficultQuarters"),                 // 21
    TextSlot("ResidentialInstitute"),              // 22
    TextSlot("BlockedSpecial"),                    // 23
    TextSlot("RecordsAt"),                         // 24
    TextSlot("HospitalNumbers"),                   // 25
    TextSlot("DeductedDate"),                      // 26
    TextSlot("DateOfDeath"),                       // 27
    TextSlot("Dead"),                              // 28
    TextSlot("DateAdded"),                         // 29
    TextSlot("OldNhsNumber"),                      // 30
    TextSlot("WorkTelephone"),                     // 31
    TextSlot("Mobile"),                            // 32
    TextSlot("Email"),                             // 33
    ComplexSlot("HomeAddress", kTXPAddressType),   // 34
    TextSlot("HomeGP"),                            // 35
    TextSlot("HomeGPCode"),                        // 36
    TextSlot("CHINumber"),                         // 37
    TextSlot("FootpathMiles"),                     // 38
    TextSlot("WaterMiles"),                        // 39
    TextSlot("ServiceType"),                       // 40
    TextSlot("ServiceNumber"),                     // 41
    CollectionSlot("CustomRegistrationFields",
                   kTXPRegistrationType_CustomRegistrationFields),  // 42
    TextSlot("GRONumber"),                                          // 43
    TextSlot("UPCINumber"),                                         // 44
    TextSlot("MaritalStatus"),                                      // 45
    TextSlot("MedicationReviewDate"),                               // 46
    TextSlot("ExemptionExpiry"),                                    // 47
    TextSlot("ScreenMessage"),                                      // 48
    TextSlot("ReminderSent"),                                       // 49
    TextSlot("EthnicCode"),                                         // 50
    TextSlot("PrisonNumber"),                                       // 51
    TextSlot("PreviousPrisonNumbers"),                              // 52
    ComplexSlot("PrisonDoctorGP", kTXPIdentType),                   // 53
    TextSlot("SocialSecurityNumber"),                               // 54
};

// Two text slots from 0, with no identity base. The change-history entry below repeats these two
// names and adds a date and a user.
constexpr SlotDesc kCustomRegistrationEntrySlots[] = {TextSlot("FieldName"),
                                                      TextSlot("FieldValue")};

// The change-history entry records who made a change through UserID, an identity reference; the
// test reads its RefID under RegistrationChangeHistory/0/UserID.
constexpr SlotDesc kRegistrationEntrySlots[] = {
    TextSlot("FieldName"),
    TextSlot("FieldValue"),
    TextSlot("DateChanged"),
    ComplexSlot("UserID", kTXPIdentType),
};

// The status container holds no identity of its own: one current status and two histories, three
// slots in all.
constexpr SlotDesc kRegistrationStatusSlots[] = {
    ComplexSlot("CurrentStatus", kTXPRegistrationStatusType_CurrentStatus),
    CollectionSlot("StatusHistoryList", kTXPRegistrationStatusType_StatusHistoryList),
    CollectionSlot("RegistrationHistoryList", kTXPRegistrationStatusType_RegistrationHistoryList),
};

// These are numbered after the five identity slots, because kTXPStatusType takes kTXPIdentType as
// base, which gives 8 slots.
constexpr SlotDesc kStatusSlots[] = {
    ComplexSlot("Code", kTXPIntegerCodeType),         // 5
    TextSlot("StatusDate"),                           // 6
    ComplexSlot("PatientType", kTXPIntegerCodeType),  // 7
};

// These are numbered 8 and 9 because the current status takes kTXPStatusType as base. Five
// identity slots, plus three status slots, plus these two, give the 10 slots the size test
// expects.
constexpr SlotDesc kCurrentStatusSlots[] = {
    TextSlot("PracticeRegistered"),  // 8
    TextSlot("HARegistered"),        // 9
};

// Registration periods have no base, so DateRegistered is slot 0 and the table holds 3 slots.
constexpr SlotDesc kRegistrationHistorySlots[] = {
    TextSlot("DateRegistered"),
    TextSlot("DateDeregistered"),
    ComplexSlot("PatientType", kTXPIntegerCodeType),
};

}  // namespace

// The factory Construct<TXPRegistrationType> goes with the typed class whose getters read the
// positions numbered above.
constinit const ClassDesc kTXPRegistrationType{.name = "TXPRegistrationType",
                                               .base = &kTXPIdentType,
                                               .slots = kRegistrationSlots,
                                               .factory = Construct<TXPRegistrationType>};
constinit const ClassDesc kTXPCustomRegistrationEntry{.name = "TXPCustomRegistrationEntry",
                                                      .slots = kCustomRegistrationEntrySlots};
constinit const ClassDesc kTXPRegistrationType_CustomRegistrationFields{
    .name = "TXPRegistrationType_CustomRegistrationFields",
    .kind = ClassKind::kCollection,
    .item = &kTXPCustomRegistrationEntry,
    .item_tag = "CustomRegistrationEntry"};
constinit const ClassDesc kTXPRegistrationEntry{.name = "TXPRegistrationEntry",
                                                .slots = kRegistrationEntrySlots};
// This list is defined here but bound at slot 1 of the root record, not inside the registration.
constinit const ClassDesc kTXPMedicalRecordType_RegistrationChangeHistory{
    .name = "TXPMedicalRecordType_RegistrationChangeHistory",
    .kind = ClassKind::kCollection,
    .item = &kTXPRegistrationEntry,
    .item_tag = "RegistrationEntry"};
constinit const ClassDesc kTXPRegistrationStatusType{.name = "TXPRegistrationStatusType",
                                                     .slots = kRegistrationStatusSlots};
constinit const ClassDesc kTXPStatusType{
    .name = "TXPStatusType", .base = &kTXPIdentType, .slots = kStatusSlots};
// The base pointer chains the current status onto the status descriptor, which is itself chained
// onto identity. The test sees the loaded node built under this descriptor's name.
constinit const ClassDesc kTXPRegistrationStatusType_CurrentStatus{
    .name = "TXPRegistrationStatusType_CurrentStatus",
    .base = &kTXPStatusType,
    .slots = kCurrentStatusSlots};
// History entries use the plain status descriptor, so they lack the two registration flags that
// the current status adds.
constinit const ClassDesc kTXPRegistrationStatusType_StatusHistoryList{
    .name = "TXPRegistrationStatusType_StatusHistoryList",
    .kind = ClassKind::kCollection,
    .item = &kTXPStatusType,
    .item_tag = "StatusHistory"};
constinit const ClassDesc kTXPRegistrationHistoryType{.name = "TXPRegistrationHistoryType",
                                                      .slots = kRegistrationHistorySlots};
constinit const ClassDesc kTXPRegistrationStatusType_RegistrationHistoryList{
    .name = "TXPRegistrationStatusType_RegistrationHistoryList",
    .kind = ClassKind::kCollection,
    .item = &kTXPRegistrationHistoryType,
    .item_tag = "RegistrationHistory"};

}  // namespace orva::emis::record
