/*
 * Decides for each bound parameter whether a wide text goes to the destination unchanged or is
 * left for the caller to narrow and counted. Column names come from the given list or, when that
 * list is empty, from the destination table's fields, which are read once. Whether a column holds
 * Unicode is asked once per parameter index and cached in holds_.
 */
#include "dataservice/copied_texts.h"

#include "data/unicode_columns.h"

namespace orva::dataservice {

CopiedTexts::CopiedTexts(std::shared_ptr<data::Connection> destination, std::string table,
                         std::vector<std::string> columns)
    : destination_(std::move(destination)),
      table_(std::move(table)),
      columns_(std::move(columns)) {}

bool CopiedTexts::BindWhole(data::Param& p, const data::Field& field, size_t i) {
  const Variant& v = field.Value();
  // Only wide-string variants in fields not already typed ftWideString are handled here.
  if (v.type() != varOleStr || field.DataType() == ftWideString) return false;
  const std::string& column = Column(i, field);
  if (i >= holds_.size()) holds_.resize(i + 1);
  // An unset entry means the column has not been asked about yet.
  if (!holds_[i]) holds_[i] = data::ColumnHoldsUnicode(destination_, table_, column);
  if (!*holds_[i]) {
    narrowed_.Count(column);
    return false;
  }
  p.Clear();
  p.SetDataType(ftWideString);
  p.SetValue(v);
  return true;
}

const std::string& CopiedTexts::Column(size_t i, const data::Field& field) {
  // The flag stops a second read even when the table returned no fields.
  if (columns_.empty() && !table_fields_read_) {
    table_fields_read_ = true;
    for (const data::FieldDef& f : destination_->GetTableFields(table_)) {
      table_columns_.push_back(f.name);
    }
  }
  const std::vector<std::string>& names = columns_.empty() ? table_columns_ : columns_;
  // Falls back to the field's own name when i is past the list or the listed name is empty.
  return i < names.size() && !names[i].empty() ? names[i] : field.FieldName();
}

}  // namespace orva::dataservice
