/*
 * Adapts a Dataset to the stream's dataset interface for writing only. Fields rebuilds the column
 * list from the open dataset on each call, and the value readers go through FieldAt's bound check.
 * Every call that would load a schema or rows throws through ReadOnly, while Cancel does nothing.
 */
#include "data/dataset_stream.h"

#include "wire/dastream/da_types.h"
#include "wire/wire_errors.h"

namespace orva::data {

namespace {

// Shared by every loading call, so all of them fail with the same EDAException text.
[[noreturn]] void ReadOnly() {
  throw wire::EDAException("A result set cannot take rows or a schema from a stream");
}

}  // namespace

const std::vector<wire::dastream::TDAField>& DatasetStreamAdapter::Fields() const {
  // Rebuilt on every call: the fields exist only once the dataset is open.
  fields_.clear();
  for (int i = 0; i < dataset_.FieldCount(); ++i) {
    const Field& f = dataset_.Fields(i);
    fields_.push_back(wire::dastream::ResultField(f.FieldName(), f.DataType(), f.Size()));
  }
  return fields_;
}

void DatasetStreamAdapter::SetFields(std::vector<wire::dastream::TDAField>) {
  ReadOnly();
}
void DatasetStreamAdapter::SetParams(std::vector<wire::dastream::TDAParam>) {
  ReadOnly();
}
void DatasetStreamAdapter::Append() {
  ReadOnly();
}
void DatasetStreamAdapter::SetFieldValue(size_t, const Variant&) {
  ReadOnly();
}
void DatasetStreamAdapter::Post() {
  ReadOnly();
}
void DatasetStreamAdapter::Cancel() {}

// An index at or past FieldCount throws here instead of reaching Fields(i); the cast keeps the
// comparison unsigned.
Field& DatasetStreamAdapter::FieldAt(size_t i) {
  if (i >= static_cast<size_t>(dataset_.FieldCount()))
    throw wire::EDAException("Field is not bound");
  return dataset_.Fields(static_cast<int>(i));
}

bool DatasetStreamAdapter::FieldIsNull(size_t field) {
  return FieldAt(field).IsNull();
}

Variant DatasetStreamAdapter::FieldValue(size_t field) {
  return FieldAt(field).Value();
}

}  // namespace orva::data
