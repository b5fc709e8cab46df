// The worker that loads a finished extract: splits the bespoke output file
// into data packets and inserts each data set's records into its target
// table, one prepared INSERT per data set, deleting each packet once loaded.
#ifndef ORVA_BESPOKE_UORVALOADDATATHREAD_H_
#define ORVA_BESPOKE_UORVALOADDATATHREAD_H_

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/narrowed_texts.h"
#include "platform/concurrency/call_context.h"
#include "platform/concurrency/worker_thread.h"

namespace orva::data {
class Connection;
}

namespace orva::bespoke {

class DataPacket;

// "INSERT INTO <table> (A,B) VALUES ( :param0, :param1) ": the packet's field
// names in order, one placeholder per field by its index.
std::string InsertStatement(const std::string& table, const DataPacket& packet);

class TOrvaLoadDataThread {
 public:
  TOrvaLoadDataThread() = default;
  // Stops and joins a running load.
  ~TOrvaLoadDataThread();
  TOrvaLoadDataThread(const TOrvaLoadDataThread&) = delete;
  TOrvaLoadDataThread& operator=(const TOrvaLoadDataThread&) = delete;

  // Set before Start.
  std::string RequestText;
  std::string OutputFolder;
  std::string ConnectionString;  // the reporting database, either form of data/
  // Runs on the worker thread as its last step; an exception from it is dropped.
  std::function<void()> OnTerminate;

  // Runs Execute on a thread of its own. Precondition: called once.
  void Start();
  // Ends a running load ("Data load stopped"), cancelling a statement that
  // waits on the database, and waits for the thread. The data set being
  // loaded is rolled back.
  void Stop();
  // Waits for the thread (nothing when it was never started or is joined).
  void Join();

  // The whole load on the calling thread; the outcome is in ErrorText.
  void Execute();
  // Empty after a load that succeeded. Read once the thread has ended.
  const std::string& ErrorText() const { return error_text_; }
  // Values of the last load narrowed to the ANSI code page, since their
  // column cannot hold a character of theirs; each one is logged.
  int ChangedValues() const { return changed_values_.Changed(); }

 private:
  void Load();
  void LoadDataSet(const std::string& data_set, const std::string& table,
                   const std::string& packet_file);

  std::shared_ptr<data::Connection> OpenedConnection();

  std::mutex mutex_;  // guards connection_
  std::shared_ptr<data::Connection> connection_;
  std::string error_text_;
  common::NarrowedTexts changed_values_;
  platform::WorkerThread thread_{platform::CurrentEnv()};
};

}  // namespace orva::bespoke

#endif  // ORVA_BESPOKE_UORVALOADDATATHREAD_H_
