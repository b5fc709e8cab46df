// Loads the input as a search result into an in-memory SQLite table of three
// fields, and parses it as a request document.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "data/command.h"
#include "data/connection.h"
#include "emis/plugin/DataRequest.h"
#include "emis/plugin/LoadDataThread.h"

namespace {

// The in-memory SQLite connection and its three-column RES table are created on the first call and
// reused for every input.
std::shared_ptr<orva::data::Connection> Database() {
  static std::shared_ptr<orva::data::Connection> c = [] {
    std::shared_ptr<orva::data::Connection> db =
        orva::data::OpenConnection("DBX?Database=:memory:;");
    orva::data::Command(db, "CREATE TABLE RES (NAME VARCHAR(8), DOB DATE, NOTE VARCHAR(20))")
        .Execute();
    return db;
  }();
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  orva::emis::plugin::TLoadDataThread loader;
  loader.Document = text;
  // Maps the data set name "{S1}" to the RES table for the loader.
  loader.Datasets = {{"{S1}", "RES"}};
  loader.Connection = Database();
  loader.Execute();
  // RES is emptied after each run, so rows do not pile up across inputs.
  orva::data::Command(Database(), "DELETE FROM RES").Execute();

  // config is static and so persists across runs, while its SQLScriptPath is set again each time.
  static orva::emis::plugin::TEMISConfig config;
  config.SQLScriptPath = "/nonexistent";
  orva::emis::plugin::TExternalDataRequest request(config);
  // Any exception from parsing is caught, so every input returns 0.
  try {
    request.Parse(text);
  } catch (const std::exception&) {
  }
  return 0;
}
