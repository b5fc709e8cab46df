/*
 * Defines descriptors for medication courses, their issues, and the drug, delivery and
 * controlled-drug parts a course holds. A course builds on the identity, so its own slots run 5 to
 * 33. An issue builds on the course and adds 34 to 40, so every issue carries all the course slots
 * as well. The drug part nests a mixture whose constituents form a plain list rather than a tagged
 * collection, and the course reuses the clinical link list for its problem links.
 */
#include "emis/model/record_medication.h"

#include "emis/model/record_items.h"

namespace orva::emis::record {

namespace {

// Course slots from 5. The course does not build on the item base, so "AssignedDate" sits at 7
// here rather than 5, with the two author slots before it.
constexpr SlotDesc kMedicationSlots[] = {
    ComplexSlot("AuthorisedUserID", kTXPIdentType),             // 5
    ComplexSlot("OriginalAuthor", kTXPAuthorType),              // 6
    TextSlot("AssignedDate"),                                   // 7
    TextSlot("DateLastIssue"),                                  // 8
    TextSlot("IssueMethod"),                                    // 9
    TextSlot("DateRxExpire"),                                   // 10
    TextSlot("DoseAbbreviation"),                               // 11
    TextSlot("Dosage"),                                         // 12
    TextSlot("Quantity"),                                       // 13
    TextSlot("QuantityUnits"),                                  // 14
    TextSlot("QuantityRepresentation"),                         // 15
    TextSlot("Duration"),                                       // 16
    TextSlot("MixtureIndicator"),                               // 17
    ComplexSlot("Drug", kTXPMedicationType_Drug),               // 18
    TextSlot("PrescriptionType"),                               // 19
    TextSlot("DrugSource"),                                     // 20
    TextSlot("RxReviewDate"),                                   // 21
    TextSlot("PharmacyText"),                                   // 22
    TextSlot("RxText"),                                         // 23
    TextSlot("AuthorisedIssue"),                                // 24
    TextSlot("IssueCount"),                                     // 25
    TextSlot("Status"),                                         // 26
    TextSlot("Advice"),                                         // 27
    TextSlot("Template"),                                       // 28
    TextSlot("TemplateComponent"),                              // 29
    TextSlot("TemplateInstance"),                               // 30
    ComplexSlot("DrugDelivery", kTXPDrugDeliveryType),          // 31
    ComplexSlot("ControlledDrug", kTXPControlledDrugInfoType),  // 32
    CollectionSlot("ProblemLinkList", kTXPLinkListType),        // 33
};

// Issue-only slots, continuing at 34 because kTXPIssueType's base kTXPMedicationType ends at 33;
// appending to kMedicationSlots would shift all of these.
constexpr SlotDesc kIssueSlots[] = {
    TextSlot("EstimatedCost"),                  // 34
    TextSlot("Comment"),                        // 35
    ComplexSlot("IssuerID", kTXPIdentType),     // 36
    TextSlot("DateTimePrint"),                  // 37
    TextSlot("DateTimeDispense"),               // 38
    ComplexSlot("DispenserID", kTXPIdentType),  // 39
    TextSlot("BatchNumber"),                    // 40
};

// Delivery details have no base, so "DoseQuantity" is at 0; doses and frequencies are all text.
constexpr SlotDesc kDrugDeliverySlots[] = {
    TextSlot("DoseQuantity"),   TextSlot("DoseUnits"), TextSlot("Frequency"),
    TextSlot("FrequencyUnits"), TextSlot("DailyDose"), TextSlot("DailyDoseUnits"),
};

// Twelve text slots at 0 to 11 for the course's "ControlledDrug" part at 32.
constexpr SlotDesc kControlledDrugSlots[] = {
    TextSlot("DduBatch"),    TextSlot("DduPrinted"),  TextSlot("DduCollect"),
    TextSlot("DduNextDate"), TextSlot("DduReduceBy"), TextSlot("DduAfter"),
    TextSlot("DduUntil"),    TextSlot("DduNextDose"), TextSlot("DduOffset"),
    TextSlot("DduClWorker"), TextSlot("DduPickUp"),   TextSlot("DduDoseAbbrev"),
};

// Drug part held at course slot 18: the preparation as an integer code at 0 and the mixture at 1.
constexpr SlotDesc kDrugSlots[] = {
    ComplexSlot("PreparationID", kTXPIntegerCodeType),
    ComplexSlot("Mixture", kTXPMixtureType),
};

// Mixture: a local identity, a name, and the constituents at 2, which is the only ListSlot in this
// file.
constexpr SlotDesc kMixtureSlots[] = {
    ComplexSlot("LocalMixture", kTXPIdentType),
    TextSlot("MixtureName"),
    ListSlot("Constituents", kTXPMixtureType_Constituents_elist),
};

// Each constituent names its own preparation code and a strength text.
constexpr SlotDesc kConstituentSlots[] = {
    ComplexSlot("PreparationID", kTXPIntegerCodeType),
    TextSlot("StrengthQuantity"),
};

}  // namespace

constinit const ClassDesc kTXPMedicationType{.name = "TXPMedicationType",
                                             .base = &kTXPIdentType,
                                             .slots = kMedicationSlots,
                                             .factory = Construct<TXPMedicationType>};
// Its base is the course descriptor, not the identity, which is what numbers the issue slots from
// 34.
constinit const ClassDesc kTXPIssueType{.name = "TXPIssueType",
                                        .base = &kTXPMedicationType,
                                        .slots = kIssueSlots,
                                        .factory = Construct<TXPIssueType>};
constinit const ClassDesc kTXPMedicationListType{.name = "TXPMedicationListType",
                                                 .kind = ClassKind::kCollection,
                                                 .item = &kTXPMedicationType,
                                                 .item_tag = "Medication",
                                                 .factory = Construct<TXPMedicationListType>};
// Items tagged "Issue", each an issue that carries the full course slots.
constinit const ClassDesc kTXPIssueListType{.name = "TXPIssueListType",
                                            .kind = ClassKind::kCollection,
                                            .item = &kTXPIssueType,
                                            .item_tag = "Issue",
                                            .factory = Construct<TXPIssueListType>};
constinit const ClassDesc kTXPDrugDeliveryType{.name = "TXPDrugDeliveryType",
                                               .slots = kDrugDeliverySlots};
constinit const ClassDesc kTXPControlledDrugInfoType{.name = "TXPControlledDrugInfoType",
                                                     .slots = kControlledDrugSlots};
constinit const ClassDesc kTXPMedicationType_Drug{.name = "TXPMedicationType_Drug",
                                                  .slots = kDrugSlots,
                                                  .factory = Construct<TXPMedicationType_Drug>};
constinit const ClassDesc kTXPMixtureType{.name = "TXPMixtureType", .slots = kMixtureSlots};
// Of kind kList with no item tag, unlike the collections here. Only the address of
// kTXPConstituents is taken, so it can be named before its definition below.
constinit const ClassDesc kTXPMixtureType_Constituents_elist{
    .name = "TXPMixtureType_Constituents_elist",
    .kind = ClassKind::kList,
    .item = &kTXPConstituents};
// No base, so "PreparationID" is at 0 and "StrengthQuantity" at 1.
constinit const ClassDesc kTXPConstituents{.name = "TXPConstituents", .slots = kConstituentSlots};

}  // namespace orva::emis::record
