// Schema types of the dataset stream: data types, field and parameter
// definitions with their published properties, and the mapping from the
// class library's field types.
#ifndef ORVA_WIRE_DASTREAM_DA_TYPES_H_
#define ORVA_WIRE_DASTREAM_DA_TYPES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vocabulary/field_type.h"

namespace orva::wire::dastream {

enum TDADataType : int {
  datUnknown,
  datString,
  datDateTime,
  datFloat,
  datCurrency,
  datAutoInc,
  datInteger,
  datLargeInt,
  datBoolean,
  datMemo,
  datBlob,
  datWideString,
  datWideMemo,
};
constexpr int kDADataTypeCount = datWideMemo + 1;

enum TDABlobType : int { dabtUnknown, dabtBlob, dabtMemo, dabtOraBlob, dabtOraClob };
enum TAlignment : int { taLeftJustify, taRightJustify, taCenter };
enum TDAParamType : int { daptUnknown, daptInput, daptOutput, daptInputOutput, daptResult };
enum TDAChangeType : int { ctInsert, ctUpdate, ctDelete };

// The properties that fields and parameters share, first in stream order.
struct TDASchemaItem {
  std::string Name;
  TDADataType DataType = datUnknown;
  int32_t Size = 0;
  std::string Description;
  TDABlobType BlobType = dabtUnknown;
  std::string GeneratorName;

  friend bool operator==(const TDASchemaItem&, const TDASchemaItem&) = default;
};

// A field of a dataset schema; members are the published properties with
// their defaults, in stream order.
struct TDAField : TDASchemaItem {
  bool LogChanges = true;
  std::string RegExpression;
  std::string DefaultValue;
  bool Required = false;
  int32_t DisplayWidth = 0;
  std::string DisplayLabel;
  std::string EditMask;
  bool Visible = true;
  bool ReadOnly = false;
  std::vector<std::string> CustomAttributes;
  std::string DisplayFormat;
  std::string BusinessClassID;
  std::string EditFormat;
  TAlignment Alignment = taLeftJustify;
  bool ServerAutoRefresh = false;
  std::string DictionaryEntry;
  bool InPrimaryKey = false;
  bool Calculated = false;
  bool Lookup = false;
  std::string LookupKeyFields;
  std::string LookupResultField;
  std::string KeyFields;
  bool LookupCache = false;

  friend bool operator==(const TDAField&, const TDAField&) = default;
};

struct TDAParam : TDASchemaItem {
  TDAParamType ParamType = daptUnknown;

  friend bool operator==(const TDAParam&, const TDAParam&) = default;
};

// The data type of a result column of the given field type; raises
// EDAException "FieldType %s (%d) is not supported" for the others.
TDADataType DADataTypeOf(TFieldType t);

// The field made for a result column: name, mapped data type, size, and every
// other property at its default.
TDAField ResultField(const std::string& name, TFieldType type, int32_t size);

// Identifiers of the enumerations as the stream spells them.
const char* DADataTypeName(TDADataType t);
const char* DABlobTypeName(TDABlobType t);
const char* AlignmentName(TAlignment t);
const char* DAParamTypeName(TDAParamType t);

}  // namespace orva::wire::dastream

#endif  // ORVA_WIRE_DASTREAM_DA_TYPES_H_
