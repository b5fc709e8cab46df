// An in-memory dataset: a schema and rows of variants behind IDADataset.
#ifndef ORVA_WIRE_DA_MEMORY_DATASET_H_
#define ORVA_WIRE_DA_MEMORY_DATASET_H_

#include <string>
#include <vector>

#include "wire/da_dataset.h"

namespace orva::wire {

class TDAMemoryDataset : public IDADataset {
 public:
  explicit TDAMemoryDataset(std::string name, std::vector<TDAField> fields = {});

  TDAMemoryDataset(const TDAMemoryDataset&) = delete;
  TDAMemoryDataset& operator=(const TDAMemoryDataset&) = delete;

  // Adds a row (one value per field; a null variant is a null field).
  // Precondition: row.size() == Fields().size().
  void AddRow(std::vector<Variant> row);
  const std::vector<std::vector<Variant>>& Rows() const { return rows_; }
  // Moves the cursor to row i (Rows().size() is EOF).
  void SetRecNo(size_t i) { cursor_ = i; }
  void Close() { active_ = false; }
  // The number of DisableControls calls not yet matched by EnableControls.
  int DisableCount() const { return disable_count_; }

  std::string Name() const override { return name_; }
  const std::vector<TDAField>& Fields() const override { return fields_; }
  const std::vector<TDAParam>& Params() const override { return params_; }
  void SetFields(std::vector<TDAField> fields) override;
  void SetParams(std::vector<TDAParam> params) override;
  void SetFieldReadOnly(size_t field, bool read_only) override;
  std::vector<TDAParam>& MutableParams() { return params_; }

  bool Active() const override { return active_; }
  void Open() override;
  bool Eof() override { return cursor_ >= rows_.size(); }
  void Next() override;
  void DisableControls() override { ++disable_count_; }
  void EnableControls() override { --disable_count_; }

  bool FieldIsNull(size_t field) override;
  Variant FieldValue(size_t field) override;

  void Append() override;
  void SetFieldValue(size_t field, const Variant& value) override;
  void Post() override;
  void Cancel() override;

 private:
  const Variant& Current(size_t field) const;

  std::string name_;
  std::vector<TDAField> fields_;
  std::vector<TDAParam> params_;
  std::vector<std::vector<Variant>> rows_;
  size_t cursor_ = 0;
  bool active_ = false;
  int disable_count_ = 0;
  bool appending_ = false;
  std::vector<Variant> pending_;
};

}  // namespace orva::wire

#endif  // ORVA_WIRE_DA_MEMORY_DATASET_H_
