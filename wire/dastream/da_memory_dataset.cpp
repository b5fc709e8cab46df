/*
 * Stores rows of a fixed field list as one Cell per value, in row-major order. ANSI texts, wide
 * texts and any other variant kind live in three side stores that the cells point into. Rows enter
 * whole through AddRow, value by value through the Put functions closed by EndRow, or through the
 * IDADataset sequence Append, SetFieldValue and Post, which builds a pending row and hands it to
 * AddRow. Value turns a cell back into a variant, and the cursor methods read the row at cursor_
 * only while the dataset is open.
 */
#include "wire/dastream/da_memory_dataset.h"

#include <limits>

#include "wire/wire_errors.h"

namespace orva::wire::dastream {

// Builds every RowView into a vector of variants, so the whole dataset is copied out, each value
// going through Value.
std::vector<std::vector<Variant>> TDAMemoryDataset::RowsView::Values() const {
  std::vector<std::vector<Variant>> all;
  all.reserve(size());
  for (const RowView row : *this) all.emplace_back(row.begin(), row.end());
  return all;
}

TDAMemoryDataset::TDAMemoryDataset(std::string name, std::vector<TDAField> fields)
    : name_(std::move(name)), fields_(std::move(fields)) {}

// The union is written through d after the initializer set i, so the cell holds the double itself
// for Value to read back as c.d.
void TDAMemoryDataset::PutReal(double v, VarType type) {
  Cell c{type, 0, {0}};
  c.d = v;
  cells_.push_back(c);
}

void TDAMemoryDataset::PutText(std::string_view ansi) {
  // A text whose length does not fit the 32-bit size field is kept whole as a boxed variant
  // instead.
  if (ansi.size() > std::numeric_limits<uint32_t>::max()) {
    Box(Variant(std::string(ansi)));
    return;
  }
  // The cell records the text's length and its start in text_, taken before the append; e.g. with
  // 10 characters already stored, a 4-character text gets offset 10 and size 4.
  cells_.push_back(
      Cell{varString, static_cast<uint32_t>(ansi.size()), {static_cast<int64_t>(text_.size())}});
  platform::GrowLarge(text_, ansi.size());
  text_.append(ansi);
}

void TDAMemoryDataset::PutWide(std::u16string_view wide) {
  if (wide.size() > std::numeric_limits<uint32_t>::max()) {
    Box(Variant(std::u16string(wide)));
    return;
  }
  cells_.push_back(
      Cell{varOleStr, static_cast<uint32_t>(wide.size()), {static_cast<int64_t>(wide_.size())}});
  platform::GrowLarge(wide_, wide.size());
  wide_.append(wide);
}

// Routes a variant to the cell writer for its kind; any type not listed, such as a byte array or
// an array, is boxed.
void TDAMemoryDataset::Put(const Variant& v) {
  switch (v.type()) {
    case varEmpty:
    case varNull:
      cells_.push_back(Cell{v.type(), 0, {0}});
      break;
    case varShortInt:
    case varByte:
    case varSmallint:
    case varWord:
    case varInteger:
    case varLongWord:
    case varInt64:
    case varBoolean:
    case varCurrency:
      PutInteger(v.raw_int(), static_cast<VarType>(v.type()));
      break;
    case varDouble:
    case varDate:
    case varSingle:
      PutReal(v.raw_double(), static_cast<VarType>(v.type()));
      break;
    case varString:
      PutText(v.raw_string());
      break;
    case varOleStr:
      PutWide(v.raw_wide());
      break;
    default:
      Box(v);
      break;
  }
}

// The cell keeps the index the variant gets in boxed_, which is the size before the push.
void TDAMemoryDataset::Box(const Variant& v) {
  cells_.push_back(Cell{kBoxed, 0, {static_cast<int64_t>(boxed_.size())}});
  boxed_.push_back(v);
}

void TDAMemoryDataset::EndRow() {
  // A complete row leaves one cell per field for each committed row plus this one: with 2 fields
  // and 3 rows already ended, 8 cells are needed. On a mismatch the row's cells are dropped before
  // the error, so the next row starts clean.
  if (cells_.size() != (row_count_ + 1) * fields_.size()) {
    CancelRow();
    throw EDAException("Row does not match the fields");
  }
  ++row_count_;
}

Variant TDAMemoryDataset::Value(size_t row, size_t field) const {
  // Checks only the ranges, not Active or the cursor, so Rows() can read a closed dataset.
  if (field >= fields_.size() || row >= row_count_) {
    throw std::out_of_range("TDAMemoryDataset: no such value");
  }
  // Cells are row-major: row 2, field 1 of a 3-field dataset is cell 7.
  const Cell& c = cells_[row * fields_.size() + field];
  switch (c.type) {
    case varEmpty:
      return Variant();
    case varNull:
      return Variant::Null();
    case varCurrency:
      return Variant::Currency(c.i);
    case varDouble:
      return Variant(c.d);
    case varDate:
      return Variant::Date(c.d);
    case varSingle:
      return Variant::Single(static_cast<float>(c.d));
    case varString:
      return Variant(text_.substr(static_cast<size_t>(c.i), c.size));
    case varOleStr:
      return Variant(wide_.substr(static_cast<size_t>(c.i), c.size));
    case kBoxed:
      return boxed_[static_cast<size_t>(c.i)];
    default:
      // The remaining stored types are the ordinals and booleans kept by PutInteger, rebuilt from
      // the raw integer and the stored type.
      return Variant(c.i, static_cast<VarType>(c.type));
  }
}

void TDAMemoryDataset::AddRow(const std::vector<Variant>& row) {
  // The width is checked before any Put, so a wrong-sized row adds no cell.
  if (row.size() != fields_.size()) throw EDAException("Row does not match the fields");
  for (const Variant& v : row) Put(v);
  EndRow();
}

void TDAMemoryDataset::SetFields(std::vector<TDAField> fields) {
  // Replacing the fields drops every row, since cells are laid out by field count; params are left
  // as they are.
  if (active_) throw EDAException("Cannot perform this operation on an open dataset");
  fields_ = std::move(fields);
  cells_.clear();
  text_.clear();
  wide_.clear();
  boxed_.clear();
  row_count_ = 0;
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
  // Stops at row_count_, the EOF position, so further Next calls leave Eof true.
  if (cursor_ < row_count_) ++cursor_;
}

const TDAMemoryDataset::Cell& TDAMemoryDataset::CurrentCell(size_t field) const {
  // Requires an open dataset with the cursor on a row; a cursor at EOF, or placed past it by
  // SetRecNo, is refused.
  if (!active_ || cursor_ >= row_count_) throw EDAException("Dataset has no current record");
  if (field >= fields_.size()) throw std::out_of_range("TDAMemoryDataset: no such field");
  return cells_[cursor_ * fields_.size() + field];
}

bool TDAMemoryDataset::FieldIsNull(size_t field) {
  const uint16_t type = CurrentCell(field).type;
  return type == varEmpty || type == varNull;
}

Variant TDAMemoryDataset::FieldValue(size_t field) {
  // Called only for its checks, since Value by itself would also accept a closed dataset.
  CurrentCell(field);
  return Value(cursor_, field);
}

void TDAMemoryDataset::Append() {
  if (!active_) throw EDAException("Dataset not in edit or insert mode");
  appending_ = true;
  // Every field starts null, so a field never set through SetFieldValue is posted as null.
  pending_.assign(fields_.size(), Variant::Null());
}

void TDAMemoryDataset::SetFieldValue(size_t field, const Variant& value) {
  if (!appending_) throw EDAException("Dataset not in edit or insert mode");
  // Read-only fields refuse values; at() raises out_of_range for an index past the fields.
  if (fields_.at(field).ReadOnly)
    throw EDAException("Field " + fields_[field].Name + " is read-only");
  pending_.at(field) = value;
}

void TDAMemoryDataset::Post() {
  if (!appending_) throw EDAException("Dataset not in edit or insert mode");
  AddRow(pending_);
  pending_.clear();
  appending_ = false;
  // The posted row is the last one, so the cursor moves onto it.
  cursor_ = row_count_ - 1;
}

void TDAMemoryDataset::Cancel() {
  pending_.clear();
  appending_ = false;
}

}  // namespace orva::wire::dastream
