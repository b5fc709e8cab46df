// Test requests of the MedicalRecord binding: the request header with its
// EDI orders, and the requested tests of each order. Nothing reads them back,
// so the classes stay table-driven.
#ifndef ORVA_EMIS_MODEL_RECORD_TEST_REQUESTS_H_
#define ORVA_EMIS_MODEL_RECORD_TEST_REQUESTS_H_

#include "emis/model/binding.h"

namespace orva::emis::record {

// Also the "TestRequest" element of a consultation element.
extern const ClassDesc kTXPTestRequestHeaderType;
extern const ClassDesc kTXPTestRequestHeaderType_EDIOrderList;  // items "EDIOrder"
extern const ClassDesc kTXPEDIOrderType;
extern const ClassDesc kTXPEDIOrderType_FormDestination;
extern const ClassDesc kTXPEDIOrderType_TestRequestList;  // items "TestRequest"
extern const ClassDesc kTXPTestRequestType;               // a coded item

}  // namespace orva::emis::record

#endif  // ORVA_EMIS_MODEL_RECORD_TEST_REQUESTS_H_
