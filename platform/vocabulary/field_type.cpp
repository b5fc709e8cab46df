/*
 * Maps a field type to its identifier text and tells which types carry raw bytes; the name table
 * is indexed by ordinal, so it must stay in the enum's order.
 */
#include "platform/vocabulary/field_type.h"

namespace orva {

std::string FieldTypeName(TFieldType t) {
  // One name per enumerator, indexed by ordinal: kNames[3] is "ftInteger".
  static const char* const kNames[] = {
      "ftUnknown",    "ftString",     "ftSmallint", "ftInteger",     "ftWord",      "ftBoolean",
      "ftFloat",      "ftCurrency",   "ftBCD",      "ftDate",        "ftTime",      "ftDateTime",
      "ftBytes",      "ftVarBytes",   "ftAutoInc",  "ftBlob",        "ftMemo",      "ftGraphic",
      "ftFmtMemo",    "ftParadoxOle", "ftDBaseOle", "ftTypedBinary", "ftCursor",    "ftFixedChar",
      "ftWideString", "ftLargeint",   "ftADT",      "ftArray",       "ftReference", "ftDataSet",
      "ftOraBlob",    "ftOraClob",    "ftVariant",  "ftInterface",   "ftIDispatch", "ftGuid",
      "ftTimeStamp",  "ftFMTBcd"};
  const int i = static_cast<int>(t);
  // An ordinal that is negative or past ftFMTBcd comes back as its decimal number, for example
  // "40".
  if (i < 0 || i >= static_cast<int>(sizeof kNames / sizeof kNames[0])) return std::to_string(i);
  return kNames[i];
}

bool IsBinaryFieldType(TFieldType t) {
  switch (t) {
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
    case ftTypedBinary:
    case ftOraBlob:
      return true;
    default:
      return false;
  }
}

}  // namespace orva
