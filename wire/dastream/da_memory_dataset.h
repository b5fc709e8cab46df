// An in-memory dataset: a schema and rows of values behind IDADataset.
// Values are kept compactly (one small cell each, texts in one shared
// buffer), so a large result read from a stream costs a few allocations in
// all, not several per row; they come back out as variants.
#ifndef ORVA_WIRE_DASTREAM_DA_MEMORY_DATASET_H_
#define ORVA_WIRE_DASTREAM_DA_MEMORY_DATASET_H_

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/large_buffer.h"
#include "wire/dastream/da_dataset.h"

namespace orva::wire::dastream {

class TDAMemoryDataset : public IDADataset {
 public:
  // An input iterator over the positions of a view, yielding view[i].
  template <typename View, typename Value>
  class PositionIterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Value;
    PositionIterator(const View* view, size_t i) : view_(view), i_(i) {}
    Value operator*() const { return (*view_)[i_]; }
    PositionIterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const PositionIterator& o) const { return i_ == o.i_; }

   private:
    const View* view_;
    size_t i_;
  };

  // One row's values, made on demand.
  class RowView {
   public:
    using iterator = PositionIterator<RowView, Variant>;
    RowView(const TDAMemoryDataset* ds, size_t row) : ds_(ds), row_(row) {}
    size_t size() const { return ds_->fields_.size(); }
    Variant operator[](size_t field) const { return ds_->Value(row_, field); }
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, size()}; }

   private:
    const TDAMemoryDataset* ds_;
    size_t row_;
  };

  // The rows, indexed as rows[row][field].
  class RowsView {
   public:
    using iterator = PositionIterator<RowsView, RowView>;
    explicit RowsView(const TDAMemoryDataset* ds) : ds_(ds) {}
    size_t size() const { return ds_->row_count_; }
    bool empty() const { return size() == 0; }
    RowView operator[](size_t row) const { return {ds_, row}; }
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, size()}; }
    // Every value as a variant.
    std::vector<std::vector<Variant>> Values() const;

   private:
    const TDAMemoryDataset* ds_;
  };

  explicit TDAMemoryDataset(std::string name, std::vector<TDAField> fields = {});

  TDAMemoryDataset(const TDAMemoryDataset&) = delete;
  TDAMemoryDataset& operator=(const TDAMemoryDataset&) = delete;

  // Adds a row (one value per field; a null variant is a null field).
  // Precondition: row.size() == Fields().size().
  void AddRow(const std::vector<Variant>& row);
  RowsView Rows() const { return RowsView(this); }
  // Moves the cursor to row i (Rows().size() is EOF).
  void SetRecNo(size_t i) { cursor_ = i; }
  void Close() { active_ = false; }
  // The number of DisableControls calls not yet matched by EnableControls.
  int DisableCount() const { return disable_count_; }

  // Adding rows value by value without a variant each (a stream reader's
  // way): one Put per field in order, then EndRow, which fails with "Row
  // does not match the fields" for a wrong count; CancelRow drops a row
  // begun. Texts are ANSI.
  void ReserveRows(size_t n) { platform::ReserveLarge(cells_, cells_.size() + n * fields_.size()); }
  void PutNull() { cells_.push_back(Cell{varNull, 0, {0}}); }
  // An ordinal (varShortInt ... varInt64, varBoolean as 0 or 1) or a currency.
  void PutInteger(int64_t v, VarType type) { cells_.push_back(Cell{type, 0, {v}}); }
  // A varDouble, varDate or varSingle.
  void PutReal(double v, VarType type);
  void PutText(std::string_view ansi);
  void PutWide(std::u16string_view wide);
  void EndRow();
  void CancelRow() { cells_.resize(row_count_ * fields_.size()); }

  std::string Name() const override { return name_; }
  const std::vector<TDAField>& Fields() const override { return fields_; }
  const std::vector<TDAParam>& Params() const override { return params_; }
  void SetFields(std::vector<TDAField> fields) override;
  void SetParams(std::vector<TDAParam> params) override;
  void SetFieldReadOnly(size_t field, bool read_only) override;
  std::vector<TDAParam>& MutableParams() { return params_; }

  bool Active() const override { return active_; }
  void Open() override;
  bool Eof() override { return cursor_ >= row_count_; }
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
  // A value: its variant type and the number or the place of its text; a
  // value of any other kind is kept whole in boxed_ (type kBoxed).
  struct Cell {
    uint16_t type;
    uint32_t size;  // texts: length in characters
    union {
      int64_t i;  // ordinals, currency; texts: offset; boxed: index
      double d;   // reals
    };
  };
  static constexpr uint16_t kBoxed = 0xFFFF;

  Variant Value(size_t row, size_t field) const;
  const Cell& CurrentCell(size_t field) const;
  void Put(const Variant& v);
  void Box(const Variant& v);

  std::string name_;
  std::vector<TDAField> fields_;
  std::vector<TDAParam> params_;
  std::vector<Cell> cells_;  // row after row, one per field
  std::string text_;
  std::u16string wide_;
  std::vector<Variant> boxed_;
  size_t row_count_ = 0;
  size_t cursor_ = 0;
  bool active_ = false;
  int disable_count_ = 0;
  bool appending_ = false;
  std::vector<Variant> pending_;
};

}  // namespace orva::wire::dastream

#endif  // ORVA_WIRE_DASTREAM_DA_MEMORY_DATASET_H_
