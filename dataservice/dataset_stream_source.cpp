/*
 * Adapts a data-access dataset to the wire dataset interface for reading only. Name, open state,
 * cursor moves and field values pass straight through to the dataset. Field descriptions are built
 * lazily from the dataset's fields and cached, and Open clears that cache so a reopened dataset is
 * described afresh. The seven modifying operations all throw EDAException through ReadOnly.
 */
#include "dataservice/dataset_stream_source.h"

#include "data/dataset.h"
#include "wire/wire_errors.h"

namespace orva {

namespace {

[[noreturn]] void ReadOnly() {
  throw wire::EDAException("A result dataset is read-only");
}

}  // namespace

std::string TDatasetStreamSource::Name() const {
  return ds_.Name();
}

const std::vector<wire::TDAField>& TDatasetStreamSource::Fields() const {
  // fields_ and fields_built_ are mutable so that this const accessor can fill the cache on its
  // first call.
  if (!fields_built_) {
    fields_.clear();
    for (int i = 0; i < ds_.FieldCount(); ++i) {
      const data::Field& f = ds_.Fields(i);
      fields_.push_back(wire::ResultField(f.FieldName(), f.DataType(), f.Size()));
    }
    fields_built_ = true;
  }
  return fields_;
}

bool TDatasetStreamSource::Active() const {
  return ds_.Active();
}

void TDatasetStreamSource::Open() {
  ds_.Open();
  // Resetting after the open makes the next Fields call describe the reopened result's columns.
  fields_built_ = false;
}

bool TDatasetStreamSource::Eof() {
  return ds_.Eof();
}

void TDatasetStreamSource::Next() {
  ds_.Next();
}

bool TDatasetStreamSource::FieldIsNull(size_t field) {
  return ds_.Fields(static_cast<int>(field)).IsNull();
}

Variant TDatasetStreamSource::FieldValue(size_t field) {
  return ds_.Fields(static_cast<int>(field)).Value();
}

void TDatasetStreamSource::SetFields(std::vector<wire::TDAField>) {
  ReadOnly();
}
void TDatasetStreamSource::SetParams(std::vector<wire::TDAParam>) {
  ReadOnly();
}
void TDatasetStreamSource::SetFieldReadOnly(size_t, bool) {
  ReadOnly();
}
void TDatasetStreamSource::Append() {
  ReadOnly();
}
void TDatasetStreamSource::SetFieldValue(size_t, const Variant&) {
  ReadOnly();
}
void TDatasetStreamSource::Post() {
  ReadOnly();
}
void TDatasetStreamSource::Cancel() {
  ReadOnly();
}

}  // namespace orva
