// Text values that had to become ANSI although the code page lacks one of
// their characters: counted, per column where one is named, and logged once.
// Shared by the loaders and the data service.
#ifndef ORVA_COMMON_NARROWED_TEXTS_H_
#define ORVA_COMMON_NARROWED_TEXTS_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orva::common {

// Whether wide holds only characters of the ANSI code page.
bool FitsCodePage(std::u16string_view wide);

class NarrowedTexts {
 public:
  // The ANSI form of wide, counted as changed (under column, when not empty)
  // when the code page lacks one of its characters.
  std::string ToAnsi(std::u16string_view wide, std::string_view column = {});
  // Counts one value changed, under column when not empty.
  void Count(std::string_view column = {});
  // Values changed since Reset.
  int Changed() const { return changed_; }
  // Logs "Values changed to fit the ANSI code page" once, when there are any:
  // with the count, followed by the count of each named column.
  void LogCount() const;
  void Reset();

 private:
  std::vector<std::pair<std::string, int>> columns_;  // in order of first change
  int changed_ = 0;
};

// Logs the count of changed values when it goes, however the work ends.
class LogNarrowedAtEnd {
 public:
  explicit LogNarrowedAtEnd(const NarrowedTexts& texts) : texts_(texts) {}
  ~LogNarrowedAtEnd() { texts_.LogCount(); }
  LogNarrowedAtEnd(const LogNarrowedAtEnd&) = delete;
  LogNarrowedAtEnd& operator=(const LogNarrowedAtEnd&) = delete;

 private:
  const NarrowedTexts& texts_;
};

}  // namespace orva::common

#endif  // ORVA_COMMON_NARROWED_TEXTS_H_
