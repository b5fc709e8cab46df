/*
 * Serves rows from the read-ahead buffer before fetching from the driver, and sets at_end_ once
 * FetchRow fails, so the driver is not asked again after the end.
 */
#include "data/driver.h"

namespace orva::data {

bool Cursor::Next(std::vector<Variant>& row) {
  if (!buffer_.empty()) {
    row = std::move(buffer_.front());
    buffer_.pop_front();
    return true;
  }
  if (at_end_) return false;
  if (FetchRow(row)) return true;
  at_end_ = true;
  return false;
}

size_t Cursor::BufferRest() {
  while (BufferNext()) {
  }
  return buffer_.size();
}

bool Cursor::BufferNext() {
  if (at_end_) return false;
  std::vector<Variant> row;
  if (!FetchRow(row)) {
    at_end_ = true;
    return false;
  }
  buffer_.push_back(std::move(row));
  return true;
}

}  // namespace orva::data
