// The coded-record loader: the rows of one patient's MedicalRecord document
// inserted into the tables of a request's data sets.
#ifndef ORVA_EMIS_PLUGIN_PATIENT_RECORD_H_
#define ORVA_EMIS_PLUGIN_PATIENT_RECORD_H_

#include <string_view>

#include "emis/plugin/DataRequest.h"

namespace orva::emis::plugin {

class TDMEMIS;

// Parses record and inserts its rows through dm for the request's data sets;
// returns the count of text values narrowed to the ANSI code page (each
// logged). Raises what the parse or a statement raises; rows inserted
// before it stay.
int InsertRecordRows(TDMEMIS& dm, std::u16string_view record, const TExternalDataRequest& request);

}  // namespace orva::emis::plugin

#endif  // ORVA_EMIS_PLUGIN_PATIENT_RECORD_H_
