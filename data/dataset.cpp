/*
 * Runs a prepared statement into a forward-only stream of records with fields. Open takes a cursor
 * from the prepared statement, binds the fields to result columns and reads the first record. Next
 * reads one record at a time, and RecordCount reads the rest into the cursor's buffer, where Next
 * still finds them. Fetches on an ADO connection that reach the driver go through Watched with
 * RoundTrip::kFetch. Fields read their values through ColumnValue, using the column index
 * BindFields gives them, or -1 when unbound.
 */
#include "data/dataset.h"

#include "data/connection.h"
#include "data/data_error.h"
#include "data/driver.h"
#include "platform/text/ansi.h"

namespace orva::data {

Dataset::Dataset(std::shared_ptr<Connection> connection, std::string sql)
    : PreparedSql(std::move(connection), std::move(sql)) {}

Dataset::~Dataset() {
  Close();
}

void Dataset::SetSQL(std::string sql) {
  Close();
  ReplaceSQL(std::move(sql));
}

void Dataset::Open() {
  if (active_) return;
  cursor_ = Watched([&] { return Prepared().Open(params(), CommandTimeout()); });
  // If binding fails, the cursor is dropped and active_ stays false, so the dataset remains
  // closed.
  try {
    BindFields();
  } catch (...) {
    cursor_.reset();
    throw;
  }
  active_ = true;
  rows_read_ = 0;
  ReadRecord();
}

void Dataset::BindFields() {
  const std::vector<FieldDef>& columns = cursor_->Columns();
  if (!persistent_) {
    fields_.clear();
    for (size_t i = 0; i < columns.size(); ++i) {
      fields_.push_back(std::unique_ptr<Field>(
          new Field(this, columns[i], FieldKind::kData, static_cast<int>(i))));
      fields_.back()->column_ = static_cast<int>(i);
    }
    return;
  }
  for (auto& f : fields_) {
    f->column_ = -1;
    // Calculated fields keep column -1; their values come from the handler.
    if (f->Calculated()) continue;
    int found = -1;
    // An exact-name match is looked for first, so a column whose name differs only in case wins
    // only when no column matches exactly.
    for (size_t i = 0; i < columns.size() && found < 0; ++i) {
      if (columns[i].name == f->FieldName()) found = static_cast<int>(i);
    }
    for (size_t i = 0; i < columns.size() && found < 0; ++i) {
      if (platform::SameText(columns[i].name, f->FieldName())) found = static_cast<int>(i);
    }
    if (found < 0) throw EDatabaseError(name_ + ": Field '" + f->FieldName() + "' not found");
    f->column_ = found;
  }
}

// A fetch that may be a round trip to a server (of an ADO connection) is
// watched as a statement is.
void Dataset::ReadRecord() {
  // The fetch is watched only on ADO connections and only when the cursor says Next will ask the
  // driver; rows already buffered are read directly.
  eof_ = !(IsAdo() && cursor_->NextAsksDriver()
               ? Watched(RoundTrip::kFetch, [&] { return cursor_->Next(row_); })
               : cursor_->Next(row_));
  if (eof_) {
    row_.clear();
  } else {
    // rows_read_ counts the records delivered, which RecordCount adds to the rows still buffered.
    ++rows_read_;
  }
  bool has_calc = false;
  for (auto& f : fields_) {
    if (f->Calculated()) {
      f->calc_value_ = Variant::Null();
      has_calc = true;
    } else if (f->overridden_) {
      // A value the handler set for the last record ends with it.
      f->calc_value_ = Variant();
      f->overridden_ = false;
    }
  }
  // The handler is not called at the end of the result or when the dataset has no calculated
  // fields.
  if (eof_ || !has_calc || !on_calc_fields_) return;
  // The guard clears in_calc_fields_ even when the handler throws.
  struct InHandler {
    bool& flag;
    explicit InHandler(bool& f) : flag(f) { flag = true; }
    ~InHandler() { flag = false; }
  } in_handler(in_calc_fields_);
  on_calc_fields_(*this);
}

void Dataset::Close() {
  if (!active_) return;
  active_ = false;
  eof_ = true;
  cursor_.reset();
  row_.clear();
  rows_read_ = 0;
  for (auto& f : fields_) {
    f->column_ = -1;
    f->calc_value_ = Variant();
    f->overridden_ = false;
  }
  // Fields made for a result are destroyed on close, so Field references taken while it was open
  // must not be used afterwards.
  if (!persistent_) fields_.clear();
}

void Dataset::Next() {
  if (!active_) throw EDatabaseError(name_ + ": Cannot perform this operation on a closed dataset");
  if (eof_) return;
  ReadRecord();
}

int Dataset::RecordCount() {
  if (!active_) return 0;
  // The current record is already read; the rest come from the cursor,
  // each fetch from the server watched.
  for (;;) {
    if (!IsAdo() || !cursor_->FetchAsksDriver()) {
      if (!cursor_->BufferNext()) break;
    } else if (!Watched(RoundTrip::kFetch, [&] { return cursor_->BufferNext(); })) {
      break;
    }
  }
  // Example: a 3-row result just opened has rows_read_ 1 and 2 rows buffered, so the count is 3,
  // and Next still returns the buffered rows.
  return rows_read_ + static_cast<int>(cursor_->Buffered());
}

int64_t Dataset::ExecSQL() {
  Close();
  return Watched([&] { return Prepared().Execute(params(), CommandTimeout()); });
}

Field* Dataset::FindField(std::string_view name) {
  for (auto& f : fields_) {
    if (f->FieldName() == name) return f.get();
  }
  for (auto& f : fields_) {
    if (platform::SameText(f->FieldName(), name)) return f.get();
  }
  return nullptr;
}

Field& Dataset::FieldByName(std::string_view name) {
  Field* f = FindField(name);
  if (f == nullptr) throw EDatabaseError(name_ + ": Field '" + std::string(name) + "' not found");
  return *f;
}

std::vector<FieldDef> Dataset::FieldDefs() const {
  if (active_ && !persistent_) return cursor_->Columns();
  std::vector<FieldDef> defs;
  for (const auto& f : fields_) defs.push_back(f->Def());
  return defs;
}

Field& Dataset::AddField(const FieldDef& def, FieldKind kind) {
  if (active_) throw EDatabaseError(name_ + ": Cannot perform this operation on an open dataset");
  // The first AddField discards the fields made from a result.
  if (!persistent_) fields_.clear();
  persistent_ = true;
  fields_.push_back(
      std::unique_ptr<Field>(new Field(this, def, kind, static_cast<int>(fields_.size()))));
  return *fields_.back();
}

void Dataset::ClearFields() {
  if (active_) throw EDatabaseError(name_ + ": Cannot perform this operation on an open dataset");
  fields_.clear();
  persistent_ = false;
}

const Variant& Dataset::ColumnValue(int column) const {
  static const Variant null = Variant::Null();
  // Null is returned at the end of the result, for an unbound field (-1) and for an index past the
  // row.
  if (eof_ || column < 0 || static_cast<size_t>(column) >= row_.size()) return null;
  return row_[column];
}

}  // namespace orva::data
