/*
 * Defines the class descriptors for test requests: a header that extends the identity type with
 * dates, flags and clinical text plus a collection of EDI orders; each order, again an identity,
 * with provider, form destination and a collection of test requests; and each test request, which
 * extends the coded item base. The descriptors point at one another by address, and constinit
 * makes all of them constant-initialized, so those links hold before any dynamic initialization
 * runs.
 */
#include "emis/model/record_test_requests.h"

#include "emis/model/record_codes.h"
#include "emis/model/record_identity.h"
#include "emis/model/record_items.h"

namespace orva::emis::record {

namespace {

// "InnoculationRisk" and "LastMenstualPeriod" are the documents' spellings.
constexpr SlotDesc kHeaderSlots[] = {
    ComplexSlot("Requestor", kTXPIdentType),                                 // 5
    ComplexSlot("ConsultationID", kTXPIdentType),                            // 6
    TextSlot("DateCreated"),                                                 // 7
    TextSlot("DateForTest"),                                                 // 8
    TextSlot("DateLastXRay"),                                                // 9
    TextSlot("Status"),                                                      // 10
    TextSlot("LastStatusDate"),                                              // 11
    TextSlot("CopyTo"),                                                      // 12
    TextSlot("NHS"),                                                         // 13
    TextSlot("Priority"),                                                    // 14
    TextSlot("InnoculationRisk"),                                            // 15
    TextSlot("Fasted"),                                                      // 16
    TextSlot("LastMenstualPeriod"),                                          // 17
    TextSlot("ClinicalInformation"),                                         // 18
    TextSlot("Pregnant"),                                                    // 19
    CollectionSlot("EDIOrderList", kTXPTestRequestHeaderType_EDIOrderList),  // 20
};

// Slot tables are positional: each entry's index follows the base's slots in array order, as the
// trailing numbers record, so inserting or reordering an entry shifts every later index.
constexpr SlotDesc kOrderSlots[] = {
    ComplexSlot("HeaderID", kTXPIdentType),                               // 5
    ComplexSlot("Provider", kTXPIdentType),                               // 6
    ComplexSlot("FormDestination", kTXPEDIOrderType_FormDestination),     // 7
    TextSlot("OrderCategory"),                                            // 8
    TextSlot("Status"),                                                   // 9
    TextSlot("LastStatusDate"),                                           // 10
    CollectionSlot("TestRequestList", kTXPEDIOrderType_TestRequestList),  // 11
};

// FormDestination is a complex element of its own with one text slot, not a text slot of the
// order.
constexpr SlotDesc kFormDestinationSlots[] = {
    TextSlot("Description"),  // 5
};

// Indices start at 22 because these entries follow the slots of the coded item base rather than
// those of the identity type.
constexpr SlotDesc kTestRequestSlots[] = {
    TextSlot("Reference"),                                // 22
    ComplexSlot("RequestHeaderID", kTXPIdentType),        // 23
    TextSlot("SpecimenType"),                             // 24
    ComplexSlot("SpecimenTypeCode", kTXPStringCodeType),  // 25
    TextSlot("CollectionDate"),                           // 26
    TextSlot("Status"),                                   // 27
    TextSlot("LastStatusDate"),                           // 28
    ComplexSlot("ResultsRef", kTXPIdentType),             // 29
    ListSlot("InvestigationRef", kTXPIdentType_elist),    // 30
    TextSlot("ResultsDate"),                              // 31
};

}  // namespace

// The header's EDIOrderList slot refers to the collection descriptor by address, so it may be
// defined after the slot table that uses it.
constinit const ClassDesc kTXPTestRequestHeaderType{
    .name = "TXPTestRequestHeaderType", .base = &kTXPIdentType, .slots = kHeaderSlots};
// A collection descriptor sets only its kind, its item class and the element tag each item is read
// from, here EDIOrder.
constinit const ClassDesc kTXPTestRequestHeaderType_EDIOrderList{
    .name = "TXPTestRequestHeaderType_EDIOrderList",
    .kind = ClassKind::kCollection,
    .item = &kTXPEDIOrderType,
    .item_tag = "EDIOrder"};
constinit const ClassDesc kTXPEDIOrderType{
    .name = "TXPEDIOrderType", .base = &kTXPIdentType, .slots = kOrderSlots};
constinit const ClassDesc kTXPEDIOrderType_FormDestination{
    .name = "TXPEDIOrderType_FormDestination",
    .base = &kTXPIdentType,
    .slots = kFormDestinationSlots};
// Each EDI order's test requests are items tagged TestRequest, described by kTXPTestRequestType
// below.
constinit const ClassDesc kTXPEDIOrderType_TestRequestList{
    .name = "TXPEDIOrderType_TestRequestList",
    .kind = ClassKind::kCollection,
    .item = &kTXPTestRequestType,
    .item_tag = "TestRequest"};
constinit const ClassDesc kTXPTestRequestType{
    .name = "TXPTestRequestType", .base = &kTXPCodedItemBaseType, .slots = kTestRequestSlots};

}  // namespace orva::emis::record
