// The dataset interface of the binary dataset stream, over a Dataset, so that
// result sets are written with TDABINAdapter::WriteDatasetToStream.
#ifndef ORVA_DATA_DATASET_STREAM_H_
#define ORVA_DATA_DATASET_STREAM_H_

#include <vector>

#include "data/dataset.h"
#include "wire/dastream/da_dataset.h"

namespace orva::data {

// Writes only: a stream's schema or rows cannot be read into a result set
// (those calls raise EDAException). Every field, calculated ones included, is
// a result column of the stream: name, data type mapped from its TFieldType,
// size, every other property at its default. A field type the stream has no
// data type for fails with the stream's "FieldType %s (%d) is not supported".
class DatasetStreamAdapter : public wire::dastream::IDADataset {
 public:
  // The dataset must outlive the adapter.
  explicit DatasetStreamAdapter(Dataset& dataset) : dataset_(dataset) {}
  DatasetStreamAdapter(const DatasetStreamAdapter&) = delete;
  DatasetStreamAdapter& operator=(const DatasetStreamAdapter&) = delete;

  std::string Name() const override { return dataset_.Name(); }
  const std::vector<wire::dastream::TDAField>& Fields() const override;
  const std::vector<wire::dastream::TDAParam>& Params() const override { return params_; }
  void SetFields(std::vector<wire::dastream::TDAField> fields) override;
  void SetParams(std::vector<wire::dastream::TDAParam> params) override;
  void SetFieldReadOnly(size_t, bool) override {}

  bool Active() const override { return dataset_.Active(); }
  void Open() override { dataset_.Open(); }
  bool Eof() override { return dataset_.Eof(); }
  void Next() override { dataset_.Next(); }
  void DisableControls() override {}
  void EnableControls() override {}

  bool FieldIsNull(size_t field) override;
  Variant FieldValue(size_t field) override;
  const Variant* FieldValueInPlace(size_t field) override { return &FieldAt(field).Value(); }

  void Append() override;
  void SetFieldValue(size_t field, const Variant& value) override;
  void Post() override;
  void Cancel() override;

 private:
  Field& FieldAt(size_t i);

  Dataset& dataset_;
  mutable std::vector<wire::dastream::TDAField> fields_;
  std::vector<wire::dastream::TDAParam> params_;
};

}  // namespace orva::data

#endif  // ORVA_DATA_DATASET_STREAM_H_
