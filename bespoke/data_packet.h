// A data packet file as the extract splitter writes it, read into memory:
// the field definitions and each record's values.
//
// Field types (the FIELD element's fieldtype, without regard to case):
//   "string"    ftString, WIDTH attribute required (characters, above 0)
//   "i2"        ftSmallint      "i4"  ftInteger      "i8"  ftLargeint
//   "r8"        ftFloat, "." as decimal point
//   "date"      ftDate:     YYYYMMDD or YYYY-MM-DD
//   "dateTime"  ftDateTime: a date as above, then "T" or a blank and
//               HH:MM[:SS[.fff]]; or the time alone (on the zero date)
//   "boolean"   ftBoolean:  "true"/"false" (any case), "1"/"0"
// Any other type fails the load. ROW attributes are named by the fields;
// "&#NNN;" stands for the ANSI byte NNN. An absent attribute is NULL; an
// empty one is NULL, except for strings, where it is "". Leading and trailing
// blanks of non-string values are ignored.
#ifndef ORVA_BESPOKE_DATA_PACKET_H_
#define ORVA_BESPOKE_DATA_PACKET_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/field_type.h"
#include "platform/variant.h"

namespace orva::bespoke {

class DataPacket {
 public:
  struct Field {
    std::string name;
    TFieldType type = ftUnknown;
    int width = 0;  // strings only
  };

  // Replaces what was loaded. Raises EBespokeError for a file that
  // cannot be read, is not a data packet, or has an unknown field type.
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
  std::vector<std::vector<std::optional<std::string>>> rows_;
};

}  // namespace orva::bespoke

#endif  // ORVA_BESPOKE_DATA_PACKET_H_
