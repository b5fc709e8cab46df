// The destination of an insert as its text names it, for a copy that must ask
// how the destination's columns keep their texts.
#ifndef ORVA_DATASERVICE_INSERT_TARGET_H_
#define ORVA_DATASERVICE_INSERT_TARGET_H_

#include <string>
#include <string_view>
#include <vector>

namespace orva::dataservice {

// The table and the column list of an insert given as "INSERT INTO table
// (a, b, ...)"; what the text does not show stays empty.
void ReadInsertTarget(std::string_view insert, std::string& table,
                      std::vector<std::string>& columns);

}  // namespace orva::dataservice

#endif  // ORVA_DATASERVICE_INSERT_TARGET_H_
