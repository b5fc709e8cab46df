// The schema collections of a dataset element: fields and parameters as
// collection items of published properties.
#ifndef ORVA_WIRE_DASTREAM_DA_SCHEMA_IO_H_
#define ORVA_WIRE_DASTREAM_DA_SCHEMA_IO_H_

#include <vector>

#include "wire/dastream/da_types.h"
#include "wire/dastream/da_value_reader.h"
#include "wire/dastream/da_value_writer.h"

namespace orva::wire::dastream {

// Tag 14, one item per entry (tag 1, properties, tag 0), then tag 0.
void WriteFieldCollection(TDAValueWriter& w, const std::vector<TDAField>& fields);
void WriteParamCollection(TDAValueWriter& w, const std::vector<TDAParam>& params);
// Read from the collection tag on; an unknown property name fails with
// "Property %s does not exist".
std::vector<TDAField> ReadFieldCollection(TDAValueReader& r);
std::vector<TDAParam> ReadParamCollection(TDAValueReader& r);

}  // namespace orva::wire::dastream

#endif  // ORVA_WIRE_DASTREAM_DA_SCHEMA_IO_H_
