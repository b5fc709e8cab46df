/*
 * Defines the slot tables and descriptors for postal addresses, practice locations with their GP
 * link codes, and location types, plus the three collections that hold locations, location types
 * and link codes. The address, location, location-type and link-code descriptors take
 * kTXPIdentType as base, so their own slots follow the five inherited identity slots; that is why
 * the location comments count from 5. A collection descriptor names no slots, only an item
 * descriptor and the tag of each item element. Only the address descriptor names a factory, and
 * the address class is the one declared with typed getters.
 */
#include "emis/model/record_places.h"

namespace orva::emis::record {

namespace {

// These are positions 5 to 10 after the identity slots. TXPAddressType reads TextAt(5) for
// HouseNameFlat through TextAt(10) for PostCode, so reordering this table shifts what each getter
// returns.
constexpr SlotDesc kAddressSlots[] = {
    TextSlot("HouseNameFlat"), TextSlot("Street"), TextSlot("Village"),
    TextSlot("Town"),          TextSlot("County"), TextSlot("PostCode"),
};

// A location nests a full address at 8 and a list of link codes at 20. With identity that makes 21
// slots, the number ElementTablesHaveTheirSizes expects.
constexpr SlotDesc kLocationSlots[] = {
    TextSlot("LocationName"),                                           // 5
    TextSlot("NationalCode"),                                           // 6
    ComplexSlot("LocationTypeID", kTXPIdentType),                       // 7
    ComplexSlot("Address", kTXPAddressType),                            // 8
    TextSlot("Telephone1"),                                             // 9
    TextSlot("Telephone2"),                                             // 10
    TextSlot("Fax"),                                                    // 11
    TextSlot("Email"),                                                  // 12
    TextSlot("Contact"),                                                // 13
    TextSlot("Cypher"),                                                 // 14
    TextSlot("Interchange"),                                            // 15
    TextSlot("LinkCode"),                                               // 16
    TextSlot("SeniorPartner"),                                          // 17
    TextSlot("PCGCode"),                                                // 18
    TextSlot("PCTCode"),                                                // 19
    CollectionSlot("GPLinkCodeList", kTXPLocationType_GPLinkCodeList),  // 20
};

// One own slot on top of identity, 6 in total; the link-code table below has the same shape and
// size.
constexpr SlotDesc kTypeOfLocationSlots[] = {TextSlot("Description")};

constexpr SlotDesc kGPLinkCodeSlots[] = {TextSlot("LinkCode")};

}  // namespace

// The address descriptor is used for registration addresses, home addresses and location addresses
// alike, so any slot added here appears in all of them.
constinit const ClassDesc kTXPAddressType{.name = "TXPAddressType",
                                          .base = &kTXPIdentType,
                                          .slots = kAddressSlots,
                                          .factory = Construct<TXPAddressType>};
constinit const ClassDesc kTXPLocationType{
    .name = "TXPLocationType", .base = &kTXPIdentType, .slots = kLocationSlots};
// Each item of this list is read from a Location element and built from the location descriptor;
// the root binds the list at its LocationList slot.
constinit const ClassDesc kTXPLocationListType{.name = "TXPLocationListType",
                                               .kind = ClassKind::kCollection,
                                               .item = &kTXPLocationType,
                                               .item_tag = "Location"};
constinit const ClassDesc kTXPTypeOfLocationType{
    .name = "TXPTypeOfLocationType", .base = &kTXPIdentType, .slots = kTypeOfLocationSlots};
constinit const ClassDesc kTXPLocationTypeListType{.name = "TXPLocationTypeListType",
                                                   .kind = ClassKind::kCollection,
                                                   .item = &kTXPTypeOfLocationType,
                                                   .item_tag = "LocationType"};
constinit const ClassDesc kTXPGPLinkCode{
    .name = "TXPGPLinkCode", .base = &kTXPIdentType, .slots = kGPLinkCodeSlots};
constinit const ClassDesc kTXPLocationType_GPLinkCodeList{.name = "TXPLocationType_GPLinkCodeList",
                                                          .kind = ClassKind::kCollection,
                                                          .item = &kTXPGPLinkCode,
                                                          .item_tag = "GPLinkCode"};

}  // namespace orva::emis::record
