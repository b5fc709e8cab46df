// Problem details of a coded record item, with its care aims and care plans.
// Nothing reads them back, so the classes stay table-driven.
#ifndef ORVA_EMIS_MODEL_RECORD_PROBLEMS_H_
#define ORVA_EMIS_MODEL_RECORD_PROBLEMS_H_

#include "emis/model/binding.h"

namespace orva::emis::record {

extern const ClassDesc kTXPProblemType;
extern const ClassDesc kTXPCareAimListType;  // items "CareAim"
extern const ClassDesc kTXPCareAimType;
extern const ClassDesc kTXPCarePlanListType;  // items "CarePlan"
extern const ClassDesc kTXPCarePlanType;

}  // namespace orva::emis::record

#endif  // ORVA_EMIS_MODEL_RECORD_PROBLEMS_H_
