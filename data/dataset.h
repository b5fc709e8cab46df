// A dataset: a statement with parameters, opened into a forward result with
// fields, a current record and calculated fields.
#ifndef ORVA_DATA_DATASET_H_
#define ORVA_DATA_DATASET_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/field.h"
#include "data/prepared_sql.h"
#include "platform/vocabulary/variant.h"

namespace orva::data {

class Cursor;

class Dataset : public PreparedSql {
 public:
  // Called for every record read, after the data fields are filled and the
  // calculated fields set to Null; it sets the calculated fields, and may set
  // data fields for that record alone (Field::SetValue).
  using CalcFieldsHandler = std::function<void(Dataset&)>;

  // Precondition: connection is not null. The dataset holds the connection
  // while it lives. The statement's parameters are built from sql.
  explicit Dataset(std::shared_ptr<Connection> connection, std::string sql = {});
  ~Dataset();
  Dataset(const Dataset&) = delete;
  Dataset& operator=(const Dataset&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // Closes the dataset, sets the statement and rebuilds the parameters from it.
  void SetSQL(std::string sql);

  // Runs the statement and moves to its first record. Without persistent
  // fields, one data field per result column is made; persistent data fields
  // are bound to the result column of their name ("Field 'x' not found").
  void Open();
  void Close();
  bool Active() const { return active_; }
  bool Eof() const { return eof_; }
  // Moves to the next record; precondition: Active().
  void Next();
  // Records of the whole result (reads the rest ahead); 0 when closed.
  int RecordCount();

  // Runs the statement as a command (closing the dataset first); returns
  // the rows affected.
  int64_t ExecSQL();

  int FieldCount() const { return static_cast<int>(fields_.size()); }
  // Precondition: 0 <= i < FieldCount().
  Field& Fields(int i) { return *fields_[i]; }
  const Field& Fields(int i) const { return *fields_[i]; }
  // Exact name first, then without regard to case; nullptr when none.
  Field* FindField(std::string_view name);
  // Raises EDatabaseError "Field 'x' not found".
  Field& FieldByName(std::string_view name);

  // Column definitions: of the open result, else of the persistent fields.
  std::vector<FieldDef> FieldDefs() const;
  // Persistent fields (precondition: closed). AddField appends a field made
  // from def; ClearFields goes back to one field per result column.
  Field& AddField(const FieldDef& def, FieldKind kind = FieldKind::kData);
  void ClearFields();

  void SetOnCalcFields(CalcFieldsHandler handler) { on_calc_fields_ = std::move(handler); }

 private:
  friend class Field;
  void ReadRecord();
  void BindFields();
  const Variant& ColumnValue(int column) const;
  // True while the calculation handler runs for the current record.
  bool InCalcFields() const { return in_calc_fields_; }

  std::string name_ = "DynamicDataset";
  std::unique_ptr<Cursor> cursor_;
  std::vector<std::unique_ptr<Field>> fields_;
  bool persistent_ = false;
  bool active_ = false;
  bool eof_ = true;
  int rows_read_ = 0;
  std::vector<Variant> row_;
  CalcFieldsHandler on_calc_fields_;
  bool in_calc_fields_ = false;
};

}  // namespace orva::data

#endif  // ORVA_DATA_DATASET_H_
