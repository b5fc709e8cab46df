// What the dataset streamer needs of a dataset and of a delta. The data-access
// layer implements IDADataset over its result sets; TDAMemoryDataset
// (da_memory_dataset.h) is a small in-memory implementation.
#ifndef ORVA_WIRE_DASTREAM_DA_DATASET_H_
#define ORVA_WIRE_DASTREAM_DA_DATASET_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/vocabulary/variant.h"
#include "wire/dastream/da_types.h"

namespace orva::wire::dastream {

class IDADataset {
 public:
  virtual ~IDADataset() = default;

  virtual std::string Name() const = 0;

  // The schema: the field and parameter collections. Row values are indexed
  // by field position.
  virtual const std::vector<TDAField>& Fields() const = 0;
  virtual const std::vector<TDAParam>& Params() const = 0;
  // Replace a collection when a schema is applied. Precondition: !Active().
  virtual void SetFields(std::vector<TDAField> fields) = 0;
  virtual void SetParams(std::vector<TDAParam> params) = 0;
  virtual void SetFieldReadOnly(size_t field, bool read_only) = 0;

  // The cursor. Writing starts at the current record.
  virtual bool Active() const = 0;
  virtual void Open() = 0;
  virtual bool Eof() = 0;
  virtual void Next() = 0;
  virtual void DisableControls() = 0;
  virtual void EnableControls() = 0;

  // The current record. FieldIsNull raises EDAException "Field is not bound"
  // for a field without a column behind it.
  virtual bool FieldIsNull(size_t field) = 0;
  virtual Variant FieldValue(size_t field) = 0;
  // The current record's value where the dataset keeps it until the next
  // move, so a writer reads it without a copy; nullptr (the default) makes
  // writers ask FieldIsNull and FieldValue.
  virtual const Variant* FieldValueInPlace(size_t /*field*/) { return nullptr; }

  // Adding records (reading rows into the dataset). A null variant sets null.
  virtual void Append() = 0;
  virtual void SetFieldValue(size_t field, const Variant& value) = 0;
  virtual void Post() = 0;
  virtual void Cancel() = 0;
};

struct TDALoggedField {
  std::string Name;
  TDADataType DataType = datUnknown;

  friend bool operator==(const TDALoggedField&, const TDALoggedField&) = default;
};

// One logged change; NewValues and OldValues hold one value per logged field.
struct TDADeltaChange {
  TDAChangeType ChangeType = ctInsert;
  int32_t RecID = 0;
  uint8_t Status = 0;
  std::string Message;
  std::vector<Variant> NewValues;
  std::vector<Variant> OldValues;

  friend bool operator==(const TDADeltaChange&, const TDADeltaChange&) = default;
};

// A delta of logged changes.
struct TDADelta {
  std::string Name;
  std::vector<TDALoggedField> LoggedFields;
  std::vector<std::string> KeyFields;
  std::vector<TDADeltaChange> Changes;

  friend bool operator==(const TDADelta&, const TDADelta&) = default;
};

}  // namespace orva::wire::dastream

#endif  // ORVA_WIRE_DASTREAM_DA_DATASET_H_
