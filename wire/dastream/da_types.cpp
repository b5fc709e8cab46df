/*
 * Maps field types to the DA data types a schema records, and gives the identifiers under which
 * enumerations are written and read. Each name function returns an empty string for an ordinal
 * outside its table, and EnumValue in da_schema_io uses that as the end of its scan.
 */
#include "wire/dastream/da_types.h"

#include "wire/wire_errors.h"

namespace orva::wire::dastream {

// Several field types share a DA type: ftFixedChar and ftGuid both become datString, ftBCD becomes
// datFloat and ftFMTBcd becomes datCurrency. A field type not listed raises EDAException naming it
// together with its number.
TDADataType DADataTypeOf(TFieldType t) {
  switch (t) {
    case ftUnknown:
      return datUnknown;
    case ftString:
    case ftFixedChar:
    case ftGuid:
      return datString;
    case ftSmallint:
    case ftInteger:
    case ftWord:
      return datInteger;
    case ftBoolean:
      return datBoolean;
    case ftFloat:
    case ftBCD:
      return datFloat;
    case ftCurrency:
    case ftFMTBcd:
      return datCurrency;
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
      return datDateTime;
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
    case ftOraBlob:
    case ftOraClob:
      return datBlob;
    case ftAutoInc:
      return datAutoInc;
    case ftMemo:
    case ftFmtMemo:
      return datMemo;
    case ftWideString:
      return datWideString;
    case ftLargeint:
      return datLargeInt;
    default:
      throw EDAException("FieldType " + FieldTypeName(t) + " (" +
                         std::to_string(static_cast<int>(t)) + ") is not supported");
  }
}

// Fills only the name, data type and size; every other member keeps the value a new TDAField
// starts with.
TDAField ResultField(const std::string& name, TFieldType type, int32_t size) {
  TDAField f;
  f.Name = name;
  f.DataType = DADataTypeOf(type);
  f.Size = size;
  return f;
}

const char* DADataTypeName(TDADataType t) {
  // The table is indexed by ordinal, so its order has to match TDADataType's for the ordinal
  // EnumValue finds to cast back to the right type.
  static const char* const kNames[kDADataTypeCount] = {
      "datUnknown", "datString",     "datDateTime", "datFloat",   "datCurrency",
      "datAutoInc", "datInteger",    "datLargeInt", "datBoolean", "datMemo",
      "datBlob",    "datWideString", "datWideMemo"};
  // The range check gives the empty string that EnumValue treats as the end of the names.
  return t >= 0 && t < kDADataTypeCount ? kNames[t] : "";
}

const char* DABlobTypeName(TDABlobType t) {
  static const char* const kNames[] = {"dabtUnknown", "dabtBlob", "dabtMemo", "dabtOraBlob",
                                       "dabtOraClob"};
  return t >= 0 && t <= dabtOraClob ? kNames[t] : "";
}

const char* AlignmentName(TAlignment t) {
  static const char* const kNames[] = {"taLeftJustify", "taRightJustify", "taCenter"};
  return t >= 0 && t <= taCenter ? kNames[t] : "";
}

const char* DAParamTypeName(TDAParamType t) {
  static const char* const kNames[] = {"daptUnknown", "daptInput", "daptOutput", "daptInputOutput",
                                       "daptResult"};
  return t >= 0 && t <= daptResult ? kNames[t] : "";
}

}  // namespace orva::wire::dastream
