/*
 * Reads one dataset out of a binary stream into a new in-memory table: the named dataset, or the
 * stream's first one when the name is empty. The streamer is finalized whether the read succeeds
 * or raises.
 */
#include "wire/dataset_stream_reader.h"

#include "wire/da_bin_adapter.h"
#include "wire/wire_errors.h"

namespace orva::wire {

std::unique_ptr<TDAMemoryDataset> ReadDatasetStream(std::string_view stream,
                                                          std::string_view name) {
  MemoryStream in{std::string(stream)};
  TDABINAdapter adapter;
  adapter.InitializeStreamer(&in, wire::aiReadFromBeginning);
  std::unique_ptr<TDAMemoryDataset> table;
  try {
    std::string element(name);
    if (element.empty()) {
      // With an empty name the first dataset is picked, so a stream holding none raises rather
      // than asking for entry 0.
      if (adapter.DatasetCount() == 0) throw EDAException("The stream holds no dataset");
      element = adapter.DatasetInfo(0).Name;
    }
    table = std::make_unique<TDAMemoryDataset>(element);
    adapter.ReadDataset(element, *table, true, false);
    adapter.ReadDataset(element, *table, false, true);
  } catch (...) {
    adapter.FinalizeStreamer();
    throw;
  }
  adapter.FinalizeStreamer();
  table->SetRecNo(0);
  return table;
}

}  // namespace orva::wire
