/*
 * Defines the binding descriptors for codes, authors, structured identifiers, links and
 * qualifiers. Each slot array lists one class's element names in position order. Each ClassDesc
 * joins a name, an optional base, those slots and, for some, a factory or a list item type.
 * Descriptors elsewhere refer to these by address, and the qualifier and structured ident slots
 * here already do so.
 */
#include "emis/model/record_codes.h"

namespace orva::emis::record {

namespace {

// Positions follow array order. TXPStringCodeType reads "Value" at 0 and "Term" at 2, so
// reordering these entries changes what its getters return.
constexpr SlotDesc kStringCodeSlots[] = {
    TextSlot("Value"),   TextSlot("Scheme"),  TextSlot("Term"),
    TextSlot("OldCode"), TextSlot("MapCode"), TextSlot("MapScheme"),
};

// The first six names match the string code, so TXPIntegerCodeType's Term at 2 and MapCode at 4
// line up. "InterventionTarget" is appended at 6 as a nested string code.
constexpr SlotDesc kIntegerCodeSlots[] = {
    TextSlot("Value"),
    TextSlot("Scheme"),
    TextSlot("Term"),
    TextSlot("OldCode"),
    TextSlot("MapCode"),
    TextSlot("MapScheme"),
    ComplexSlot("InterventionTarget", kTXPStringCodeType),
};

constexpr SlotDesc kAuthorSlots[] = {
    ComplexSlot("User", kTXPIdentType),
    TextSlot("SystemDate"),
};

constexpr SlotDesc kStructuredIdentSlots[] = {
    ComplexSlot("NationalCode", kTXPStructuredIdentType_NationalCode),
    TextSlot("AgreedID"),
    TextSlot("Name"),
};

constexpr SlotDesc kNationalCodeSlots[] = {
    TextSlot("CodeScheme"),
    TextSlot("Code"),
};

constexpr SlotDesc kLinkSlots[] = {
    ComplexSlot("Target", kTXPIdentType),
    TextSlot("LinkType"),
};

// Both parts of a qualifier are nested integer codes, each carrying kTXPIntegerCodeType's seven
// slots.
constexpr SlotDesc kQualifierSlots[] = {
    ComplexSlot("QualifierItemID", kTXPIntegerCodeType),
    ComplexSlot("Group", kTXPIntegerCodeType),
};

}  // namespace

constinit const ClassDesc kTXPStringCodeType{.name = "TXPStringCodeType",
                                             .slots = kStringCodeSlots,
                                             .factory = Construct<TXPStringCodeType>};
constinit const ClassDesc kTXPIntegerCodeType{.name = "TXPIntegerCodeType",
                                              .slots = kIntegerCodeSlots,
                                              .factory = Construct<TXPIntegerCodeType>};
constinit const ClassDesc kTXPAuthorType{.name = "TXPAuthorType", .slots = kAuthorSlots};
// The slots of kTXPIdentType come before these three, so "NationalCode" does not sit at position
// 0.
constinit const ClassDesc kTXPStructuredIdentType{
    .name = "TXPStructuredIdentType", .base = &kTXPIdentType, .slots = kStructuredIdentSlots};
constinit const ClassDesc kTXPStructuredIdentType_NationalCode{
    .name = "TXPStructuredIdentType_NationalCode", .slots = kNationalCodeSlots};
constinit const ClassDesc kTXPIdentType_elist{
    .name = "TXPIdentType_elist", .kind = ClassKind::kList, .item = &kTXPIdentType};
constinit const ClassDesc kTXPLinkType{.name = "TXPLinkType", .slots = kLinkSlots};
constinit const ClassDesc kTXPQualifierType{.name = "TXPQualifierType", .slots = kQualifierSlots};
constinit const ClassDesc kTXPCodedItemBaseType_QualifierList{
    .name = "TXPCodedItemBaseType_QualifierList",
    .kind = ClassKind::kCollection,
    .item = &kTXPQualifierType,
    .item_tag = "Qualifier"};

}  // namespace orva::emis::record
