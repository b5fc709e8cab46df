/*
 * Defines constant descriptors for the staff records: people, person categories, roles,
 * applications and policies, along with the list types that hold them. Each ClassDesc gives its
 * class name and may also point at a base descriptor, list its own slots in order, name its
 * attributes and carry a factory. Collection descriptors instead give an item descriptor and the
 * tag each item is filed under. Slot tables point at other descriptors by address, so together
 * they form a graph: a person leads to its category, address and role descriptors, and a role
 * leads to its application. Everything is constinit, so the tables are set up before any dynamic
 * initialization runs.
 */
#include "emis/model/record_staff.h"

#include "emis/model/record_places.h"

namespace orva::emis::record {

namespace {

// Attribute names sit in a table of their own, apart from the slot list that the descriptor takes.
constexpr const char* kPersonAttributes[] = {"Security1", "Security2"};
constexpr const char* kPersonCategoryAttributes[] = {"Purpose"};

// "ResonsibleHA" is matched as the documents spell it.
constexpr SlotDesc kPersonSlots[] = {
    TextSlot("Mnemonic"),                             // 5
    TextSlot("PCSUser"),                              // 6
    TextSlot("ActiveEMISUser"),                       // 7
    TextSlot("Title"),                                // 8
    TextSlot("FirstNames"),                           // 9
    TextSlot("LastName"),                             // 10
    ComplexSlot("Category", kTXPPersonCategoryType),  // 11
    TextSlot("NationalCode"),                         // 12
    TextSlot("PrescriptionCode"),                     // 13
    TextSlot("GmcCode"),                              // 14
    TextSlot("UKCCCode"),                             // 15
    TextSlot("Scripts"),                              // 16
    TextSlot("Consulter"),                            // 17
    TextSlot("ContractStart"),                        // 18
    TextSlot("ContractEnd"),                          // 19
    TextSlot("Doctor"),                               // 20
    TextSlot("Locum"),                                // 21
    TextSlot("Registrar"),                            // 22
    TextSlot("Maternity"),                            // 23
    TextSlot("ChildSurveillance"),                    // 24
    TextSlot("Contraceptive"),                        // 25
    TextSlot("TwentyFourHour"),                       // 26
    TextSlot("MinorSurgery"),                         // 27
    ComplexSlot("ResonsibleHA", kTXPIdentType),       // 28
    ComplexSlot("Trainer", kTXPIdentType),            // 29
    TextSlot("ContractualRelationship"),              // 30
    ComplexSlot("Address", kTXPAddressType),          // 31
    TextSlot("Telephone1"),                           // 32
    TextSlot("Telephone2"),                           // 33
    TextSlot("Fax"),                                  // 34
    TextSlot("Email"),                                // 35
    ComplexSlot("Role", kTXPRoleType),                // 36
};

// A category adds only a mnemonic and a description to its TXPIdentType base.
constexpr SlotDesc kPersonCategorySlots[] = {TextSlot("Mnemonic"), TextSlot("Description")};

// Team and Location reuse the plain TXPIdentType descriptor instead of a class of their own, while
// Application points at its own descriptor defined below.
constexpr SlotDesc kRoleSlots[] = {
    ComplexSlot("Application", kTXPApplicationType),
    ComplexSlot("Team", kTXPIdentType),
    ComplexSlot("Location", kTXPIdentType),
};

// These slot names carry an Application prefix, unlike the plain Mnemonic slot that persons and
// categories use.
constexpr SlotDesc kApplicationSlots[] = {TextSlot("ApplicationMnemonic"),
                                          TextSlot("ApplicationName")};

// Identifiers of its own, not those of TXPIdentType: "RefId", "Term", no
// "OldGUID".
constexpr SlotDesc kPolicySlots[] = {
    TextSlot("DBID"), TextSlot("RefId"),      TextSlot("GUID"),
    TextSlot("Term"), TextSlot("FileStatus"), CollectionSlot("UserList", kTXPPolicyType_UserList),
};

}  // namespace

// The slot tables above can name this descriptor before it is defined here because it must already
// be declared by the included headers. This is one of three descriptors in the file with a
// factory, alongside the category and the people list.
constinit const ClassDesc kTXPPersonType{.name = "TXPPersonType",
                                         .base = &kTXPIdentType,
                                         .slots = kPersonSlots,
                                         .attributes = kPersonAttributes,
                                         .factory = Construct<TXPPersonType>};
constinit const ClassDesc kTXPPersonCategoryType{.name = "TXPPersonCategoryType",
                                                 .base = &kTXPIdentType,
                                                 .slots = kPersonCategorySlots,
                                                 .attributes = kPersonCategoryAttributes,
                                                 .factory = Construct<TXPPersonCategoryType>};
// Role and application set neither attributes nor a factory.
constinit const ClassDesc kTXPRoleType{
    .name = "TXPRoleType", .base = &kTXPIdentType, .slots = kRoleSlots};
constinit const ClassDesc kTXPApplicationType{
    .name = "TXPApplicationType", .base = &kTXPIdentType, .slots = kApplicationSlots};
// A collection lists no slots of its own; each entry is a full person filed under the tag
// "Person".
constinit const ClassDesc kTXPPeopleListType{.name = "TXPPeopleListType",
                                             .kind = ClassKind::kCollection,
                                             .item = &kTXPPersonType,
                                             .item_tag = "Person",
                                             .factory = Construct<TXPPeopleListType>};
// No base is set, so a policy holds only the six slots of kPolicySlots, the last of which is a
// nested collection of users.
constinit const ClassDesc kTXPPolicyType{.name = "TXPPolicyType", .slots = kPolicySlots};
// Each item of this list is a policy filed under the tag "PolicyType".
constinit const ClassDesc kTXPPolicyListType{.name = "TXPPolicyListType",
                                             .kind = ClassKind::kCollection,
                                             .item = &kTXPPolicyType,
                                             .item_tag = "PolicyType"};
// Items use the whole person descriptor, so a "PolicyUser" entry takes exactly the same slots and
// attributes as a "Person" entry in the people list.
constinit const ClassDesc kTXPPolicyType_UserList{.name = "TXPPolicyType_UserList",
                                                  .kind = ClassKind::kCollection,
                                                  .item = &kTXPPersonType,
                                                  .item_tag = "PolicyUser"};

}  // namespace orva::emis::record
