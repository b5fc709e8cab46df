// The abstract dataset streamer: one pass (read or write) over a stream of
// named dataset and delta elements, with the element directory.
#ifndef ORVA_WIRE_DASTREAM_DA_DATA_STREAMER_H_
#define ORVA_WIRE_DASTREAM_DA_DATA_STREAMER_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "wire/dastream/da_dataset.h"
#include "wire/memory_stream.h"

namespace orva::wire::dastream {

enum TDAAdapterInitialization : int {
  aiNone = 0,
  aiRead = 1,  // from the stream's position
  aiReadFromBeginning = 2,
  aiWrite = 3,  // at the stream's position
};

// Options of WriteDataset, combined with |.
enum TDAWriteOptions : int { woRows = 1, woSchema = 2 };

enum TDAElementKind : uint8_t { ekDataset = 0, ekDelta = 1 };

struct TElementInfo {
  TDAElementKind Kind = ekDataset;
  std::string Name;
  int32_t Offset = 0;
};

class TDADataStreamer {
 public:
  TDADataStreamer() = default;
  virtual ~TDADataStreamer() = default;
  TDADataStreamer(const TDADataStreamer&) = delete;
  TDADataStreamer& operator=(const TDADataStreamer&) = delete;

  // Writes one dataset element into a fresh pass and finishes the stream;
  // returns the number of rows written. max_rows < 0 writes every row.
  int WriteDatasetToStream(MemoryStream& stream, IDADataset& dataset, int options, int max_rows);

  void InitializeStreamer(MemoryStream* stream, TDAAdapterInitialization mode);
  void FinalizeStreamer();

  // Write mode only.
  int WriteDataset(IDADataset& dataset, int options, int max_rows);
  void WriteDelta(const TDADelta& delta);
  // Fails with "Source does not have a delta" for null.
  void WriteDelta(const TDADelta* source);

  // Read modes only. The table's controls are disabled meanwhile.
  void ReadDataset(std::string_view name, IDADataset& table, bool apply_schema,
                   bool read_data = true);
  void ReadDelta(std::string_view name, TDADelta& delta);
  // Reads the element named as the destination; "Destination does not have a delta" for null.
  void ReadDelta(TDADelta* destination);

  size_t DatasetCount() const { return datasets_.size(); }
  const TElementInfo& DatasetInfo(size_t i) const { return datasets_.at(i); }
  size_t DeltaCount() const { return deltas_.size(); }
  const TElementInfo& DeltaInfo(size_t i) const { return deltas_.at(i); }
  // Raises "Unknown dataset " / "Unknown delta " + name.
  const TElementInfo& FindElementInfo(std::string_view name, TDAElementKind kind) const;

  bool InUse() const { return in_use_; }
  TDAAdapterInitialization Mode() const { return mode_; }

 protected:
  MemoryStream& Stream() const { return *stream_; }

  virtual void DoInitialize(TDAAdapterInitialization mode) = 0;
  virtual void DoFinalize() = 0;
  virtual int DoWriteDataset(IDADataset& dataset, int options, int max_rows) = 0;
  virtual void DoWriteDelta(const TDADelta& delta) = 0;
  // The base refuses to apply a schema to an active table.
  virtual void DoReadDataset(std::string_view name, IDADataset& table, bool apply_schema);
  virtual void DoReadDelta(std::string_view name, TDADelta& delta) = 0;

  // Registers an element; a taken name fails with "A dataset called \"x\" is
  // already present" (or "A delta called ...").
  void AddElement(TDAElementKind kind, std::string name, int32_t offset);
  const std::vector<TElementInfo>& Datasets() const { return datasets_; }
  const std::vector<TElementInfo>& Deltas() const { return deltas_; }

 private:
  void CheckMode(bool write) const;
  void ClearElements();

  MemoryStream* stream_ = nullptr;
  TDAAdapterInitialization mode_ = aiNone;
  bool in_use_ = false;
  std::vector<TElementInfo> datasets_;
  std::vector<TElementInfo> deltas_;
  std::map<std::string, size_t> dataset_index_;  // upper-cased name -> index
  std::map<std::string, size_t> delta_index_;
};

}  // namespace orva::wire::dastream

#endif  // ORVA_WIRE_DASTREAM_DA_DATA_STREAMER_H_
