// Presents a result dataset of the data-access layer to the dataset stream
// writer. Every field, calculated ones included, is described as a plain
// result field (Calculated false), so that query-function columns travel in
// the rows with the values computed for each record.
#ifndef ORVA_DATASERVICE_DATASET_STREAM_SOURCE_H_
#define ORVA_DATASERVICE_DATASET_STREAM_SOURCE_H_

#include <vector>

#include "wire/da_dataset.h"

namespace orva {

namespace data {
class Dataset;
}

class TDatasetStreamSource : public wire::IDADataset {
 public:
  // dataset must outlive this object.
  explicit TDatasetStreamSource(data::Dataset& dataset) : ds_(dataset) {}

  std::string Name() const override;
  // Built on first use from the dataset's fields (open it first).
  const std::vector<wire::TDAField>& Fields() const override;
  const std::vector<wire::TDAParam>& Params() const override { return params_; }
  bool Active() const override;
  void Open() override;
  bool Eof() override;
  void Next() override;
  void DisableControls() override {}
  void EnableControls() override {}
  bool FieldIsNull(size_t field) override;
  Variant FieldValue(size_t field) override;

  // A result is only read: these raise EDAException.
  void SetFields(std::vector<wire::TDAField>) override;
  void SetParams(std::vector<wire::TDAParam>) override;
  void SetFieldReadOnly(size_t, bool) override;
  void Append() override;
  void SetFieldValue(size_t, const Variant&) override;
  void Post() override;
  void Cancel() override;

 private:
  data::Dataset& ds_;
  mutable std::vector<wire::TDAField> fields_;
  mutable bool fields_built_ = false;
  std::vector<wire::TDAParam> params_;
};

}  // namespace orva

#endif  // ORVA_DATASERVICE_DATASET_STREAM_SOURCE_H_
