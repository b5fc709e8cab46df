/*
 * Defines the layered item descriptors that every dated clinical entry builds on, plus the event,
 * numeric value and link lists. Positions accumulate down the chain: identity 0 to 4, item base 5
 * to 15, coded item base 16 to 21 and event 22 to 33, so an event carries 34 slots. The getters in
 * the header hard-code these numbers, such as GetEventType reading IntegerAt(28), so any insertion
 * above a slot moves it.
 */
#include "emis/model/record_items.h"

#include "emis/model/record_problems.h"

namespace orva::emis::record {

namespace {

// Starts at 5 after the identity; GetAssignedDate and GetDisplayTerm read 5 and 12.
constexpr SlotDesc kItemBaseSlots[] = {
    TextSlot("AssignedDate"),                       // 5
    TextSlot("DatePart"),                           // 6
    TextSlot("AssignedTime"),                       // 7
    TextSlot("Sequence"),                           // 8
    ComplexSlot("AuthorID", kTXPIdentType),         // 9
    ComplexSlot("OriginalAuthor", kTXPAuthorType),  // 10
    TextSlot("ExternalConsultant"),                 // 11
    TextSlot("DisplayTerm"),                        // 12
    TextSlot("DescriptiveText"),                    // 13
    TextSlot("DataSource"),                         // 14
    TextSlot("PolicyID"),                           // 15
};

// Adds codes and links at 16 to 21. Problem and referral links share one link list descriptor, and
// "Problem" needs the problem descriptor included above.
constexpr SlotDesc kCodedItemBaseSlots[] = {
    ComplexSlot("Code", kTXPStringCodeType),                               // 16
    ComplexSlot("TermID", kTXPStringCodeType),                             // 17
    CollectionSlot("QualifierList", kTXPCodedItemBaseType_QualifierList),  // 18
    ComplexSlot("Problem", kTXPProblemType),                               // 19
    CollectionSlot("ProblemLinkList", kTXPLinkListType),                   // 20
    CollectionSlot("ReferralLinkList", kTXPLinkListType),                  // 21
};

// Event slots 22 to 33. "EventType" is the only integer slot in the item chain besides "DBID" and
// "RefID", and GetNumericValue relies on "NumericValue" staying at 24.
constexpr SlotDesc kEventSlots[] = {
    TextSlot("GroupID"),                                // 22
    TextSlot("Episodicity"),                            // 23
    ComplexSlot("NumericValue", kTXPNumericValueType),  // 24
    TextSlot("TextValue"),                              // 25
    TextSlot("Abnormal"),                               // 26
    TextSlot("GMS"),                                    // 27
    IntegerSlot("EventType"),                           // 28
    TextSlot("TemplateID"),                             // 29
    TextSlot("TemplateInstanceID"),                     // 30
    TextSlot("TemplateComponentName"),                  // 31
    TextSlot("QualifiedTerm"),                          // 32
    TextSlot("QualifiedCode"),                          // 33
};

// No base, so positions start at 0. "Value" at 1 is the one float and is read by GetValue, while
// the range bounds stay as text.
constexpr SlotDesc kNumericValueSlots[] = {
    TextSlot("Operator"),
    FloatSlot("Value"),
    TextSlot("Units"),
    TextSlot("MinRangeOperator"),
    TextSlot("MaximumRangeOperator"),
    TextSlot("NumericMinimum"),
    TextSlot("NumericMaximum"),
};

}  // namespace

constinit const ClassDesc kTXPItemBaseType{.name = "TXPItemBaseType",
                                           .base = &kTXPIdentType,
                                           .slots = kItemBaseSlots,
                                           .factory = Construct<TXPItemBaseType>};
constinit const ClassDesc kTXPCodedItemBaseType{.name = "TXPCodedItemBaseType",
                                                .base = &kTXPItemBaseType,
                                                .slots = kCodedItemBaseSlots,
                                                .factory = Construct<TXPCodedItemBaseType>};
constinit const ClassDesc kTXPEventType{.name = "TXPEventType",
                                        .base = &kTXPCodedItemBaseType,
                                        .slots = kEventSlots,
                                        .factory = Construct<TXPEventType>};
// Collection of full events; investigations reuse it for their "EventList".
constinit const ClassDesc kTXPEventListType{.name = "TXPEventListType",
                                            .kind = ClassKind::kCollection,
                                            .item = &kTXPEventType,
                                            .item_tag = "Event",
                                            .factory = Construct<TXPEventListType>};
constinit const ClassDesc kTXPNumericValueType{.name = "TXPNumericValueType",
                                               .slots = kNumericValueSlots,
                                               .factory = Construct<TXPNumericValueType>};
// Items tagged "Link"; only the address of kTXPLinkType is taken, so its definition elsewhere is
// enough.
constinit const ClassDesc kTXPLinkListType{.name = "TXPLinkListType",
                                           .kind = ClassKind::kCollection,
                                           .item = &kTXPLinkType,
                                           .item_tag = "Link"};

}  // namespace orva::emis::record
