#include "wire/dataset_stream_reader.h"

#include "wire/da_bin_adapter.h"
#include "wire/wire_errors.h"

namespace orva {

std::unique_ptr<wire::TDAMemoryDataset> ReadDatasetStream(std::string_view stream,
                                                          std::string_view name) {
  wire::MemoryStream in{std::string(stream)};
  wire::TDABINAdapter adapter;
  adapter.InitializeStreamer(&in, wire::aiReadFromBeginning);
  std::unique_ptr<wire::TDAMemoryDataset> table;
  try {
    std::string element(name);
    if (element.empty()) {
      if (adapter.DatasetCount() == 0) throw wire::EDAException("The stream holds no dataset");
      element = adapter.DatasetInfo(0).Name;
    }
    table = std::make_unique<wire::TDAMemoryDataset>(element);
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

}  // namespace orva
