// The class library's dataset field types, with their ordinals.
#ifndef ORVA_PLATFORM_VOCABULARY_FIELD_TYPE_H_
#define ORVA_PLATFORM_VOCABULARY_FIELD_TYPE_H_

#include <string>

namespace orva {

enum TFieldType : int {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftCursor,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet,
  ftOraBlob,
  ftOraClob,
  ftVariant,
  ftInterface,
  ftIDispatch,
  ftGuid,
  ftTimeStamp,
  ftFMTBcd,
};

// The type's identifier ("ftInteger"); its number for values outside the enum.
std::string FieldTypeName(TFieldType t);

// Whether values of the type are raw bytes: ftBytes, ftVarBytes, ftBlob,
// ftGraphic, ftTypedBinary and ftOraBlob.
bool IsBinaryFieldType(TFieldType t);

}  // namespace orva

#endif  // ORVA_PLATFORM_VOCABULARY_FIELD_TYPE_H_
