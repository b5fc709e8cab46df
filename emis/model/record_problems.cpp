/*
 * Defines the problem details of a coded item with their care aims and care plans, each as a slot
 * table plus a descriptor. None of these descriptors names a base, so their slots count from 0
 * rather than after the identity slots. A problem reaches its aims and plans through two
 * collection descriptors, whose items are the aim and plan descriptors.
 */
#include "emis/model/record_problems.h"

#include "emis/model/record_codes.h"
#include "emis/model/record_identity.h"

namespace orva::emis::record {

namespace {

// Eleven slots. They hold the status and date text, a ParentProblem reference loaded as a plain
// identity object, and the two lists last.
constexpr SlotDesc kProblemSlots[] = {
    TextSlot("ProblemStatus"),
    TextSlot("GroupingStatus"),
    TextSlot("EndDate"),
    TextSlot("EndDatePart"),
    TextSlot("ProblemType"),
    TextSlot("Significance"),
    TextSlot("ExpectedDuration"),
    ComplexSlot("ParentProblem", kTXPIdentType),
    TextSlot("Owner"),
    CollectionSlot("CareAimList", kTXPCareAimListType),
    CollectionSlot("CarePlanList", kTXPCarePlanListType),
};

// The aim's own key sits in a PKId identity slot at 0, because the descriptor has no identity
// base.
constexpr SlotDesc kCareAimSlots[] = {
    ComplexSlot("PKId", kTXPIdentType), TextSlot("Goal"),        TextSlot("TargetDate"),
    TextSlot("ExpectedValue"),          TextSlot("ActualValue"),
};

// Note the "Id" spelling, unlike the "TermID" of coded items.
constexpr SlotDesc kCarePlanSlots[] = {
    ComplexSlot("PKId", kTXPIdentType),
    TextSlot("DisplayTerm"),
    ComplexSlot("TermId", kTXPStringCodeType),
    TextSlot("Notes"),
    ComplexSlot("TemplateId", kTXPIdentType),
    ComplexSlot("InterventionCategoryId", kTXPIdentType),
    ComplexSlot("InterventionTargetTermId", kTXPStringCodeType),
};

}  // namespace

constinit const ClassDesc kTXPProblemType{.name = "TXPProblemType", .slots = kProblemSlots};
// The list takes the address of kTXPCareAimType before its definition below; the extern
// declaration makes that address available, and constinit keeps it constant.
constinit const ClassDesc kTXPCareAimListType{.name = "TXPCareAimListType",
                                              .kind = ClassKind::kCollection,
                                              .item = &kTXPCareAimType,
                                              .item_tag = "CareAim"};
constinit const ClassDesc kTXPCareAimType{.name = "TXPCareAimType", .slots = kCareAimSlots};
constinit const ClassDesc kTXPCarePlanListType{.name = "TXPCarePlanListType",
                                               .kind = ClassKind::kCollection,
                                               .item = &kTXPCarePlanType,
                                               .item_tag = "CarePlan"};
constinit const ClassDesc kTXPCarePlanType{.name = "TXPCarePlanType", .slots = kCarePlanSlots};

}  // namespace orva::emis::record
