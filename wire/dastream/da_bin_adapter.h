// The binary dataset stream: "DABIN100", the table position, the elements,
// then the element table. TDABINAdapter is the component the data service
// uses; it adds nothing to TDABinDataStreamer.
#ifndef ORVA_WIRE_DASTREAM_DA_BIN_ADAPTER_H_
#define ORVA_WIRE_DASTREAM_DA_BIN_ADAPTER_H_

#include <memory>

#include "platform/vocabulary/reader_limits.h"
#include "wire/dastream/da_data_streamer.h"
#include "wire/dastream/da_value_reader.h"
#include "wire/dastream/da_value_writer.h"

namespace orva::wire::dastream {

class TDAMemoryDataset;

class TDABinDataStreamer : public TDADataStreamer {
 public:
  // limits: what it reads at most (a dataset's rows, a delta's changes).
  explicit TDABinDataStreamer(const platform::ReaderLimits& limits = {}) : limits_(limits) {}

  // Whether the text of a string or memo field stored as UTF-8 or UTF-16 is
  // read whole, as a wide string, rather than in the ANSI code page, for a
  // reader that shows it as stored.
  void SetTextKeptWhole(bool whole) { text_kept_whole_ = whole; }

 protected:
  void DoInitialize(TDAAdapterInitialization mode) override;
  void DoFinalize() override;
  int DoWriteDataset(IDADataset& dataset, int options, int max_rows) override;
  void DoWriteDelta(const TDADelta& delta) override;
  void DoReadDataset(std::string_view name, IDADataset& table, bool apply_schema) override;
  void DoReadDelta(std::string_view name, TDADelta& delta) override;

 private:
  void WriteRows(IDADataset& dataset, int max_rows, int& rows);
  void ReadRows(IDADataset& table, int32_t count);
  void ReadRowsInto(TDAMemoryDataset& table, int32_t count);
  void ReadElementTable();

  const platform::ReaderLimits limits_;
  std::unique_ptr<TDAValueWriter> writer_;
  std::unique_ptr<TDAValueReader> reader_;
  size_t table_offset_pos_ = 0;
  bool text_kept_whole_ = false;
};

class TDABINAdapter : public TDABinDataStreamer {
 public:
  using TDABinDataStreamer::TDABinDataStreamer;
};

}  // namespace orva::wire::dastream

#endif  // ORVA_WIRE_DASTREAM_DA_BIN_ADAPTER_H_
