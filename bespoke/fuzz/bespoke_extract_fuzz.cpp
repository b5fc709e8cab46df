// libFuzzer target: an extract as a bespoke data class might write it, split
// into packets, each packet read back with every value converted.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "bespoke/VrXMLDataSet.h"
#include "bespoke/data_packet.h"

namespace {

// Made once per process with mkdtemp and reused for every input; the process aborts when it cannot
// be made, since nothing could be written.
const std::string& Folder() {
  static const std::string dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orva-fuzz-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    return tmpl;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every input overwrites the same extract file, so nothing of an earlier input stays in it.
  const std::string bdx = Folder() + "/x.bdx";
  std::ofstream(bdx, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  orva::bespoke::TVrDataSetParser parser;
  // A failing extract is swallowed so that packets written before the failure are still read back.
  try {
    parser.VarnelExtractXMLToMIDASXMLCollection(bdx);
  } catch (const std::exception&) {
  }
  for (const orva::platform::TGUID& id : parser.WrittenPackets()) {
    const std::string packet = orva::bespoke::TVrDataSetParser::PacketFileName(Folder(), id);
    orva::bespoke::DataPacket p;
    try {
      p.LoadFromFile(packet);
      for (size_t r = 0; r < p.RecordCount(); ++r) {
        for (size_t f = 0; f < p.Fields().size(); ++f) {
          // Each value is converted on its own, so one bad value does not skip the rest of the
          // record.
          try {
            p.Value(r, f);
          } catch (const std::exception&) {
          }
        }
      }
    } catch (const std::exception&) {
    }
    // Removed after reading so packets of one input never reach the next.
    std::filesystem::remove(packet);
  }
  return 0;
}
