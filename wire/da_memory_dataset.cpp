/*
 * Keeps a dataset's fields, params and rows of variants in memory, with a cursor and a one-row
 * append buffer. Rows come in through AddRow or through Append, SetFieldValue and Post. Reads go
 * through Current, which needs an open dataset and a cursor on a row.
 */
#include "wire/da_memory_dataset.h"

#include "wire/wire_errors.h"

namespace orva::wire {

TDAMemoryDataset::TDAMemoryDataset(std::string name, std::vector<TDAField> fields)
    : name_(std::move(name)), fields_(std::move(fields)) {}

void TDAMemoryDataset::AddRow(std::vector<Variant> row) {
  if (row.size() != fields_.size()) throw EDAException("Row does not match the fields");
  rows_.push_back(std::move(row));
}

void TDAMemoryDataset::SetFields(std::vector<TDAField> fields) {
  // Fields cannot change while the dataset is open, and a change drops every row and rewinds the
  // cursor.
  if (active_) throw EDAException("Cannot perform this operation on an open dataset");
  fields_ = std::move(fields);
  rows_.clear();
  cursor_ = 0;
}

void TDAMemoryDataset::SetParams(std::vector<TDAParam> params) {
  params_ = std::move(params);
}

void TDAMemoryDataset::SetFieldReadOnly(size_t field, bool read_only) {
  fields_.at(field).ReadOnly = read_only;
}

void TDAMemoryDataset::Open() {
  active_ = true;
  cursor_ = 0;
}

void TDAMemoryDataset::Next() {
  // The cursor stops at rows_.size(), the end-of-file position that Eof reports.
  if (cursor_ < rows_.size()) ++cursor_;
}

const Variant& TDAMemoryDataset::Current(size_t field) const {
  if (!active_ || cursor_ >= rows_.size()) throw EDAException("Dataset has no current record");
  return rows_[cursor_].at(field);
}

bool TDAMemoryDataset::FieldIsNull(size_t field) {
  return Current(field).IsEmptyOrNull();
}

Variant TDAMemoryDataset::FieldValue(size_t field) {
  return Current(field);
}

void TDAMemoryDataset::Append() {
  if (!active_) throw EDAException("Dataset not in edit or insert mode");
  appending_ = true;
  // Append needs an open dataset; the pending row starts as all nulls, so fields never set are
  // posted as null.
  pending_.assign(fields_.size(), Variant::Null());
}

void TDAMemoryDataset::SetFieldValue(size_t field, const Variant& value) {
  if (!appending_) throw EDAException("Dataset not in edit or insert mode");
  if (fields_.at(field).ReadOnly)
    throw EDAException("Field " + fields_[field].Name + " is read-only");
  pending_.at(field) = value;
}

void TDAMemoryDataset::Post() {
  if (!appending_) throw EDAException("Dataset not in edit or insert mode");
  rows_.push_back(std::move(pending_));
  pending_.clear();
  appending_ = false;
  // The cursor moves onto the posted row.
  cursor_ = rows_.size() - 1;
}

void TDAMemoryDataset::Cancel() {
  pending_.clear();
  appending_ = false;
}

}  // namespace orva::wire
