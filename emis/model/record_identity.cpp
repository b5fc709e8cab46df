/*
 * Describes the five identity slots, positions 0 to 4, that every class built on kTXPIdentType
 * starts with.
 */
#include "emis/model/record_identity.h"

namespace orva::emis::record {

namespace {
constexpr SlotDesc kIdentSlots[] = {
    IntegerSlot("DBID"),    IntegerSlot("RefID"), TextSlot("GUID"),
    TextSlot("FileStatus"), TextSlot("OldGUID"),
};
}  // namespace

constinit const ClassDesc kTXPIdentType{
    .name = "TXPIdentType", .slots = kIdentSlots, .factory = Construct<TXPIdentType>};

}  // namespace orva::emis::record
