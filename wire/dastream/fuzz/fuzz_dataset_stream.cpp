// Reads every dataset (schema and rows) and delta of the input stream.
#include <cstddef>
#include <cstdint>
#include <string>

#include "wire/dastream/da_bin_adapter.h"
#include "wire/dastream/da_memory_dataset.h"

// A stream that fails to initialize ends the run at once. After that, each dataset and each delta
// gets its own try, so one bad element does not stop the others from being read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orva::wire;
  using namespace orva::wire::dastream;
  MemoryStream s(std::string(reinterpret_cast<const char*>(data), size));
  TDABINAdapter reader;
  try {
    reader.InitializeStreamer(&s, aiReadFromBeginning);
  } catch (const std::exception&) {
    return 0;
  }
  for (size_t i = 0; i < reader.DatasetCount(); ++i) {
    TDAMemoryDataset table("t");
    try {
      reader.ReadDataset(reader.DatasetInfo(i).Name, table, true);
    } catch (const std::exception&) {
    }
  }
  for (size_t i = 0; i < reader.DeltaCount(); ++i) {
    TDADelta delta;
    try {
      reader.ReadDelta(reader.DeltaInfo(i).Name, delta);
    } catch (const std::exception&) {
    }
  }
  // Finalizing happens only after a successful initialization.
  reader.FinalizeStreamer();
  return 0;
}
