#ifndef ORVA_DATASERVICE_COPIED_TEXTS_H_
#define ORVA_DATASERVICE_COPIED_TEXTS_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/narrowed_texts.h"
#include "data/connection.h"
#include "data/field.h"
#include "data/params.h"

namespace orva::dataservice {

// The texts of a copy that hold characters the ANSI code page lacks: bound
// whole where the destination column keeps them, else narrowed, counted per
// column and logged once when the copy ends. One copy's, on its thread.
class CopiedTexts {
 public:
  // columns: the destination's columns in parameter order, where known.
  CopiedTexts(std::shared_ptr<data::Connection> destination, std::string table,
              std::vector<std::string> columns);

  // Binds field's value whole to p (parameter i) when it is such a text and
  // its column keeps it; true when it did. Otherwise the value is counted
  // when it will be narrowed, and the caller binds it as ever.
  bool BindWhole(data::Param& p, const data::Field& field, size_t i);

 private:
  const std::string& Column(size_t i, const data::Field& field);

  std::shared_ptr<data::Connection> destination_;
  std::string table_;
  std::vector<std::string> columns_;
  std::vector<std::string> table_columns_;
  bool table_fields_read_ = false;
  std::vector<std::optional<bool>> holds_;
  common::NarrowedTexts narrowed_;
  common::LogNarrowedAtEnd log_{narrowed_};
};

}  // namespace orva::dataservice

#endif  // ORVA_DATASERVICE_COPIED_TEXTS_H_
