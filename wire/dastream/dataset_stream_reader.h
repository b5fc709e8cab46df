// Reads the dataset element of a dataset stream (as GetDataAndSchema returns
// it) into an in-memory dataset: the client side of the stream.
#ifndef ORVA_WIRE_DASTREAM_DATASET_STREAM_READER_H_
#define ORVA_WIRE_DASTREAM_DATASET_STREAM_READER_H_

#include <memory>
#include <string_view>

#include "platform/vocabulary/reader_limits.h"
#include "wire/dastream/da_memory_dataset.h"
#include "wire/memory_stream.h"

namespace orva::wire::dastream {

// How the text of string and memo fields stored as UTF-8 or UTF-16 is read:
// in the ANSI code page, as the stream's readers take it, or whole, as wide
// strings, for a reader that shows what is stored.
enum class StreamText { kAnsi, kWhole };

// The element named name, or the first dataset element when name is empty.
// Raises the stream reader's errors ("Incompatible binary adapter stream",
// "Unknown dataset ...", "Stream read error" past limits).
std::unique_ptr<TDAMemoryDataset> ReadDatasetStream(std::string_view stream,
                                                    std::string_view name = {},
                                                    StreamText text = StreamText::kAnsi,
                                                    const platform::ReaderLimits& limits = {});
// The same, read in place from the start of stream (no copy of it); the
// stream's position is left as it was.
std::unique_ptr<TDAMemoryDataset> ReadDatasetStream(MemoryStream& stream,
                                                    std::string_view name = {},
                                                    StreamText text = StreamText::kAnsi,
                                                    const platform::ReaderLimits& limits = {});

}  // namespace orva::wire::dastream

#endif  // ORVA_WIRE_DASTREAM_DATASET_STREAM_READER_H_
