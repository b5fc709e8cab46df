/*
 * Reads one dataset element into a new TDAMemoryDataset through a TDABINAdapter bound to the
 * caller's stream. The stream's position is restored both on success and on failure.
 */
#include "wire/dastream/dataset_stream_reader.h"

#include "wire/dastream/da_bin_adapter.h"
#include "wire/wire_errors.h"

namespace orva::wire::dastream {

std::unique_ptr<TDAMemoryDataset> ReadDatasetStream(MemoryStream& stream, std::string_view name,
                                                    StreamText text,
                                                    const platform::ReaderLimits& limits) {
  const size_t position = stream.Position();
  TDABINAdapter adapter(limits);
  adapter.SetTextKeptWhole(text == StreamText::kWhole);
  std::unique_ptr<TDAMemoryDataset> table;
  try {
    adapter.InitializeStreamer(&stream, aiReadFromBeginning);
    std::string element(name);
    if (element.empty()) {
      // An empty name picks the first dataset. A stream with no dataset is an error, not an empty
      // table.
      if (adapter.DatasetCount() == 0) throw EDAException("The stream holds no dataset");
      element = adapter.DatasetInfo(0).Name;
    }
    table = std::make_unique<TDAMemoryDataset>(element);
    // The element is read twice, with the two flags swapped between the calls.
    adapter.ReadDataset(element, *table, true, false);
    adapter.ReadDataset(element, *table, false, true);
  } catch (...) {
    adapter.FinalizeStreamer();
    stream.Seek(position);
    throw;
  }
  adapter.FinalizeStreamer();
  stream.Seek(position);
  table->SetRecNo(0);
  return table;
}

std::unique_ptr<TDAMemoryDataset> ReadDatasetStream(std::string_view stream, std::string_view name,
                                                    StreamText text,
                                                    const platform::ReaderLimits& limits) {
  // This overload copies the bytes into its own stream, so the caller's buffer may go away
  // afterwards.
  MemoryStream in{std::string(stream)};
  return ReadDatasetStream(in, name, text, limits);
}

}  // namespace orva::wire::dastream
