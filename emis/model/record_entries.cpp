/*
 * Describes allergies, alerts, attachments, referrals and diary entries, each built on
 * kTXPCodedItemBaseType. The base's slots take positions 0 to 21, so these classes number their
 * own from 22. Each item descriptor is paired with a collection descriptor that names the tag of
 * its list entries. Only the allergy and referral pairs give factories that construct their C++
 * classes; the alert, attachment and diary pairs do not.
 */
#include "emis/model/record_entries.h"

namespace orva::emis::record {

namespace {

// Allergy slots start at 22, after the coded item base. "Codes" holds a nested string code of six
// text slots.
constexpr SlotDesc kAllergySlots[] = {
    TextSlot("Episodicity"),                   // 22
    TextSlot("AllergyType"),                   // 23
    ComplexSlot("Codes", kTXPStringCodeType),  // 24: one code, not a list
    TextSlot("Exclude"),                       // 25
};

// "AriveSwap" is the documents' own spelling.
constexpr SlotDesc kAlertSlots[] = {
    TextSlot("Book"),       // 22
    TextSlot("AriveSwap"),  // 23
};

// All four attachment fields are plain text slots at positions 22 to 25, including "Version" and
// "DDSIdentifier".
constexpr SlotDesc kAttachmentSlots[] = {
    TextSlot("Title"),          // 22
    TextSlot("Address"),        // 23: a text, not an address
    TextSlot("Version"),        // 24
    TextSlot("DDSIdentifier"),  // 25
};

// Referral positions run from 22 to 44. Consultant, provider, team, source type, source location
// and source speciality are identity references. "Speciality" and "ReasonTerm" are nested string
// codes. Every other slot, including "Rejected", "Accepted" and "Assessed", holds text.
constexpr SlotDesc kReferralSlots[] = {
    ComplexSlot("Consultant", kTXPIdentType),        // 22
    ComplexSlot("Provider", kTXPIdentType),          // 23
    ComplexSlot("Speciality", kTXPStringCodeType),   // 24
    TextSlot("RequestType"),                         // 25
    ComplexSlot("Team", kTXPIdentType),              // 26
    TextSlot("ReferralReason"),                      // 27
    TextSlot("Community"),                           // 28
    TextSlot("Urgency"),                             // 29
    TextSlot("NHS"),                                 // 30
    TextSlot("Transport"),                           // 31
    TextSlot("ReferralRef"),                         // 32
    ComplexSlot("SourceType", kTXPIdentType),        // 33
    TextSlot("Direction"),                           // 34
    ComplexSlot("SourceLocation", kTXPIdentType),    // 35
    TextSlot("DatedReferral"),                       // 36
    TextSlot("Rejected"),                            // 37
    TextSlot("RejectionReason"),                     // 38
    TextSlot("Accepted"),                            // 39
    TextSlot("Assessed"),                            // 40
    ComplexSlot("ReasonTerm", kTXPStringCodeType),   // 41
    TextSlot("SourceDescription"),                   // 42
    ComplexSlot("SourceSpeciality", kTXPIdentType),  // 43
    TextSlot("ReferralMode"),                        // 44
};

// Diary positions run from 22 to 28. Only "LocationTypeID" is nested, as an identity reference;
// the template, duration and reminder fields are text.
constexpr SlotDesc kDiarySlots[] = {
    TextSlot("TemplateID"),                        // 22
    TextSlot("TemplateInstanceID"),                // 23
    TextSlot("TemplateComponentName"),             // 24
    TextSlot("DurationTerm"),                      // 25
    TextSlot("Reminder"),                          // 26
    TextSlot("ReminderType"),                      // 27
    ComplexSlot("LocationTypeID", kTXPIdentType),  // 28
};

}  // namespace

// The allergy factory constructs TXPAllergyType, which TXPConsultationElement::GetAllergy expects
// at element position 12.
constinit const ClassDesc kTXPAllergyType{.name = "TXPAllergyType",
                                          .base = &kTXPCodedItemBaseType,
                                          .slots = kAllergySlots,
                                          .factory = Construct<TXPAllergyType>};
constinit const ClassDesc kTXPAllergyListType{.name = "TXPAllergyListType",
                                              .kind = ClassKind::kCollection,
                                              .item = &kTXPAllergyType,
                                              .item_tag = "Allergy",
                                              .factory = Construct<TXPAllergyListType>};
// Alert reuses the coded item base and adds only the two text slots at 22 and 23.
constinit const ClassDesc kTXPAlertType{
    .name = "TXPAlertType", .base = &kTXPCodedItemBaseType, .slots = kAlertSlots};
constinit const ClassDesc kTXPAlertListType{.name = "TXPAlertListType",
                                            .kind = ClassKind::kCollection,
                                            .item = &kTXPAlertType,
                                            .item_tag = "Alert"};
constinit const ClassDesc kTXPAttachmentType{
    .name = "TXPAttachmentType", .base = &kTXPCodedItemBaseType, .slots = kAttachmentSlots};
constinit const ClassDesc kTXPAttachmentListType{.name = "TXPAttachmentListType",
                                                 .kind = ClassKind::kCollection,
                                                 .item = &kTXPAttachmentType,
                                                 .item_tag = "Attachment"};
// Its factory makes TXPReferralType, the class TXPConsultationElement::GetReferral reads from
// element position 11.
constinit const ClassDesc kTXPReferralType{.name = "TXPReferralType",
                                           .base = &kTXPCodedItemBaseType,
                                           .slots = kReferralSlots,
                                           .factory = Construct<TXPReferralType>};
constinit const ClassDesc kTXPReferralListType{.name = "TXPReferralListType",
                                               .kind = ClassKind::kCollection,
                                               .item = &kTXPReferralType,
                                               .item_tag = "Referral",
                                               .factory = Construct<TXPReferralListType>};
constinit const ClassDesc kTXPDiaryType{
    .name = "TXPDiaryType", .base = &kTXPCodedItemBaseType, .slots = kDiarySlots};
// Diary lists tag each entry "Diary", and like the alert and attachment lists they name no
// factory.
constinit const ClassDesc kTXPDiaryListType{.name = "TXPDiaryListType",
                                            .kind = ClassKind::kCollection,
                                            .item = &kTXPDiaryType,
                                            .item_tag = "Diary"};

}  // namespace orva::emis::record
