// What a driver gives the dataset and command classes: prepared statements
// and forward cursors. Used by Dataset and Command; callers use those.
#ifndef ORVA_DATA_DRIVER_H_
#define ORVA_DATA_DRIVER_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "data/field.h"
#include "data/params.h"
#include "platform/vocabulary/variant.h"

namespace orva::data {

// A result set read forward. Rows can be buffered ahead, so that the
// connection is free for the next statement and the row count is known.
class Cursor {
 public:
  Cursor() = default;
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;
  virtual ~Cursor() = default;

  const std::vector<FieldDef>& Columns() const { return columns_; }

  // Fills row with the next row (one value per column); false at the end.
  bool Next(std::vector<Variant>& row);
  // Reads every row left into memory; returns how many are buffered.
  size_t BufferRest();
  // Reads one more row into memory; false at the end.
  bool BufferNext();
  // Whether Next, or BufferNext, may ask the driver for rows: a round trip
  // to the server, which a caller watches (statement_watch.h).
  bool NextAsksDriver() const { return buffer_.empty() && FetchAsksDriver(); }
  bool FetchAsksDriver() const { return !at_end_ && !DriverHasRow(); }
  size_t Buffered() const { return buffer_.size(); }

 protected:
  // Reads the next row from the driver; false (and the result drained) at the end.
  virtual bool FetchRow(std::vector<Variant>& row) = 0;
  // Whether the driver gives the next row without asking a server: a block
  // read ahead, or a database without one.
  virtual bool DriverHasRow() const { return false; }

  std::vector<FieldDef> columns_;

 private:
  std::deque<std::vector<Variant>> buffer_;
  bool at_end_ = false;
};

// One statement prepared on a connection; its "?" placeholders are bound from
// the parameters named by the ParsedSql it was made from.
class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  virtual ~Statement() = default;

  // Runs the statement (every result of a batch is drained); returns the rows
  // affected (-1 when the driver does not say) and stores output parameters.
  virtual int64_t Execute(Params& params, int timeout_seconds) = 0;
  // Runs the statement and returns its first result set that has columns.
  // Raises EDatabaseError when it returns none. The cursor lives at most as
  // long as the statement; the next Execute or Open ends it.
  virtual std::unique_ptr<Cursor> Open(Params& params, int timeout_seconds) = 0;
};

}  // namespace orva::data

#endif  // ORVA_DATA_DRIVER_H_
