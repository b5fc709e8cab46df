// Record-level parts of the MedicalRecord binding that say why and by what
// the record was produced: the message information with its purpose and
// messaging error, the originator system, and miscellaneous data. Nothing
// reads them beyond loading.
#ifndef ORVA_EMIS_MODEL_RECORD_MESSAGE_H_
#define ORVA_EMIS_MODEL_RECORD_MESSAGE_H_

#include "emis/model/binding.h"

namespace orva::emis::record {

extern const ClassDesc kTXPMedicalRecordType_MessageInformation;
extern const ClassDesc kTXPMedicalRecordType_MessageInformation_MessagePurpose;
extern const ClassDesc kTXPMedicalRecordType_MessageInformation_MessagePurpose_Post;
extern const ClassDesc kTXPMedicalRecordType_MessageInformation_MessagePurpose_Get;
extern const ClassDesc kTXPMedicalRecordType_MessageInformation_MessagingError;
extern const ClassDesc kTXPMedicalRecordType_MiscellaneousData;
extern const ClassDesc kTXPOriginatorType;
extern const ClassDesc kTXPOriginatorType_System;

}  // namespace orva::emis::record

#endif  // ORVA_EMIS_MODEL_RECORD_MESSAGE_H_
