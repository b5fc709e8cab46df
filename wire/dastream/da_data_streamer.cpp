/*
 * Holds the state every data streamer shares: the stream, the mode, whether it is in use, and the
 * dataset and delta element lists with indexes keyed by upper-cased name. Public calls check that
 * state, then hand off to the Do hooks that a concrete streamer overrides. Calls go in order:
 * InitializeStreamer with a write or read mode, then writes or reads matching that mode, then
 * FinalizeStreamer, which frees the streamer for another initialization.
 */
#include "wire/dastream/da_data_streamer.h"

#include "platform/text/ansi.h"
#include "wire/wire_errors.h"

namespace orva::wire::dastream {
namespace {

// Word for the duplicate-element message; any kind other than ekDataset reads as delta.
const char* KindWord(TDAElementKind kind) {
  return kind == ekDataset ? "dataset" : "delta";
}

}  // namespace

// Finalizes on the error path too, so a failed write never leaves the streamer in use, then
// rethrows the original error.
int TDADataStreamer::WriteDatasetToStream(MemoryStream& stream, IDADataset& dataset, int options,
                                          int max_rows) {
  InitializeStreamer(&stream, aiWrite);
  int rows = 0;
  try {
    rows = WriteDataset(dataset, options, max_rows);
  } catch (...) {
    FinalizeStreamer();
    throw;
  }
  FinalizeStreamer();
  return rows;
}

// The indexes hold positions into the lists, so all four are cleared together to stay in step.
void TDADataStreamer::ClearElements() {
  datasets_.clear();
  deltas_.clear();
  dataset_index_.clear();
  delta_index_.clear();
}

// Checks run in a fixed order: in use, mode, null stream, then an empty stream in a read mode. The
// lists are cleared before DoInitialize, so a read fills them from this stream alone. On failure
// everything is rolled back and in_use_ stays false, so the same object can be initialized again.
void TDADataStreamer::InitializeStreamer(MemoryStream* stream, TDAAdapterInitialization mode) {
  if (in_use_) throw EDAException("Cannot Initialize Streamer that is already in use.");
  if (mode == aiNone) throw EDAException("Invalid DataStreamer initialization parameter.");
  if (stream == nullptr) throw EDAException("Stream parameter must assigned.");
  if ((mode == aiRead || mode == aiReadFromBeginning) && stream->Size() == 0) {
    throw EDAException("Stream may not me empty for Read mode.");
  }
  ClearElements();
  stream_ = stream;
  mode_ = mode;
  // aiRead reads from the stream's current position; only aiReadFromBeginning rewinds first.
  if (mode == aiReadFromBeginning) stream_->Rewind();
  try {
    DoInitialize(mode);
  } catch (...) {
    ClearElements();
    stream_ = nullptr;
    mode_ = aiNone;
    throw;
  }
  in_use_ = true;
}

// Does nothing when not in use. The state is reset whether DoFinalize succeeds or throws, and the
// element lists are left as they are.
void TDADataStreamer::FinalizeStreamer() {
  if (!in_use_) return;
  try {
    DoFinalize();
  } catch (...) {
    in_use_ = false;
    mode_ = aiNone;
    stream_ = nullptr;
    throw;
  }
  in_use_ = false;
  mode_ = aiNone;
  stream_ = nullptr;
}

// Writing needs aiWrite; reading accepts either read mode.
void TDADataStreamer::CheckMode(bool write) const {
  const bool ok =
      in_use_ && (write ? mode_ == aiWrite : (mode_ == aiRead || mode_ == aiReadFromBeginning));
  if (!ok) throw EDAException("Adapter was not initialized for this operation");
}

int TDADataStreamer::WriteDataset(IDADataset& dataset, int options, int max_rows) {
  CheckMode(true);
  return DoWriteDataset(dataset, options, max_rows);
}

void TDADataStreamer::WriteDelta(const TDADelta& delta) {
  CheckMode(true);
  DoWriteDelta(delta);
}

void TDADataStreamer::WriteDelta(const TDADelta* source) {
  if (source == nullptr) throw EDAException("Source does not have a delta");
  WriteDelta(*source);
}

// Schema and rows are two separate DoReadDataset passes. The schema goes first, so the row pass
// sees the new fields.
void TDADataStreamer::ReadDataset(std::string_view name, IDADataset& table, bool apply_schema,
                                  bool read_data) {
  CheckMode(false);
  if (apply_schema) DoReadDataset(name, table, true);
  if (read_data) DoReadDataset(name, table, false);
}

// Base hook: refuses only a schema onto an active table, so a rows-only pass into an open table is
// allowed.
void TDADataStreamer::DoReadDataset(std::string_view, IDADataset& table, bool apply_schema) {
  if (apply_schema && table.Active()) {
    throw EDAException("Cannot apply a schema if the destination is active");
  }
}

void TDADataStreamer::ReadDelta(std::string_view name, TDADelta& delta) {
  CheckMode(false);
  DoReadDelta(name, delta);
}

void TDADataStreamer::ReadDelta(TDADelta* destination) {
  if (destination == nullptr) throw EDAException("Destination does not have a delta");
  ReadDelta(destination->Name, *destination);
}

// Lookup ignores case through the upper-cased key. An unknown name throws, quoting the name as
// given.
const TElementInfo& TDADataStreamer::FindElementInfo(std::string_view name,
                                                     TDAElementKind kind) const {
  const auto& index = kind == ekDataset ? dataset_index_ : delta_index_;
  auto it = index.find(platform::AnsiUpper(name));
  if (it == index.end()) {
    throw EDAException(std::string(kind == ekDataset ? "Unknown dataset " : "Unknown delta ") +
                       std::string(name));
  }
  return (kind == ekDataset ? datasets_ : deltas_)[it->second];
}

// The duplicate check comes before any change, so a refused name leaves both index and list
// untouched. The index stores the list position that the new entry is about to take.
void TDADataStreamer::AddElement(TDAElementKind kind, std::string name, int32_t offset) {
  auto& index = kind == ekDataset ? dataset_index_ : delta_index_;
  auto& list = kind == ekDataset ? datasets_ : deltas_;
  const std::string key = platform::AnsiUpper(name);
  if (index.count(key) != 0) {
    throw EDAException(std::string("A ") + KindWord(kind) + " called \"" + name +
                       "\" is already present");
  }
  index.emplace(key, list.size());
  list.push_back(TElementInfo{kind, std::move(name), offset});
}

}  // namespace orva::wire::dastream
