// A data packet file as the extract splitter writes it, read into memory:
// the field definitions and each record's values.
//
// Field types (the FIELD element's fieldtype and SUBTYPE, without regard to
// case), with the range each accepts:
//   "string"      ftString (SUBTYPE "FixedChar": ftFixedChar, "Guid": ftGuid)
//   "string.uni"  ftWideString; both string types need a WIDTH above 0, the
//                 most characters a value may hold
//   "fixed"       ftBCD      decimal text, "." as decimal point; at most
//   "fixedFMT"    ftFMTBcd   DECIMALS places and WIDTH digits when given
//   "i1" -128..127, "i2" 16-bit: ftSmallint   "ui1" 0..255, "ui2" 0..65535: ftWord
//   "i4" 32-bit: ftInteger (SUBTYPE "Autoinc": ftAutoInc)
//   "ui4" 0..4294967295, "i8" 64-bit: ftLargeint
//   "r4" single range, "r8": ftFloat (r8 with SUBTYPE "Money": ftCurrency)
//   "boolean"     ftBoolean:  "true"/"false" (any case), "1"/"0"
//   "date"        ftDate:     YYYYMMDD or YYYY-MM-DD
//   "time"        ftTime:     HH:MM:SSmmm or HH:MM[:SS[.fff]]
//   "dateTime"    ftDateTime: a date as above, then "T" or a blank and a time
//                 as above (19880427T13:45:30123); or the time alone (on
//                 the zero date)
//   "bin.hex"     Base64 text of the bytes; by SUBTYPE "Binary" ftBlob,
//                 "Text" ftMemo, "Formatted" ftFmtMemo, "Graphics" ftGraphic,
//                 "Ole" and "dBASEOle" ftBlob (the object's bytes as they
//                 are), "TypedBinary" ftTypedBinary; without one ftBytes
// Any other type or bin.hex subtype fails the load. ROW attributes are named
// by the fields; "&#NNN;" stands for the character NNN (for all but
// string.uni an ANSI byte when NNN is below 256). A string value holding a
// character the code page lacks comes as a wide string, every character kept. An absent attribute
// is NULL; an empty one is NULL, except for strings, where it is "". Leading and trailing blanks of
// values other than strings are ignored.
#ifndef ORVA_BESPOKE_DATA_PACKET_H_
#define ORVA_BESPOKE_DATA_PACKET_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/vocabulary/field_type.h"
#include "platform/vocabulary/variant.h"

namespace orva::bespoke {

class DataPacket {
 public:
  struct Field {
    std::string name;
    TFieldType type = ftUnknown;
    std::string packet_type;  // fieldtype as the packet names it, lower-case
    int width = 0;            // WIDTH; 0 when not given
    int decimals = -1;        // DECIMALS of fixed types; -1 when not given
  };

  // Replaces what was loaded. Raises EBespokeError for a file that
  // cannot be read, is not a data packet, or has a field type outside the
  // list above.
  void LoadFromFile(const std::string& path);
  void Close();

  const std::vector<Field>& Fields() const { return fields_; }
  size_t RecordCount() const { return rows_.size(); }

  // The value of a field in a record, of the field's type. Raises
  // EBespokeError naming the field when the text does not convert or a
  // string is longer than its width.
  // Precondition: record < RecordCount(), field < Fields().size().
  Variant Value(size_t record, size_t field) const;

 private:
  std::vector<Field> fields_;
  std::vector<std::vector<std::optional<std::string>>> rows_;  // values as UTF-8
};

}  // namespace orva::bespoke

#endif  // ORVA_BESPOKE_DATA_PACKET_H_
