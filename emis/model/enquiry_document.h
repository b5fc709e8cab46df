// The EnquiryDocument binding: the EMIS search definition (report, its
// populations, folders, conditions, columns and schedules). The plug-in reads
// only the report list, each report's GUID and its version; the rest of the
// schema is bound table-driven.
#ifndef ORVA_EMIS_MODEL_ENQUIRY_DOCUMENT_H_
#define ORVA_EMIS_MODEL_ENQUIRY_DOCUMENT_H_

#include <cstdint>
#include <string>

#include "emis/model/binding.h"

namespace orva::emis::enquiry {

extern const ClassDesc kTXPIdentType;
extern const ClassDesc kTXPEnquiryDocument;  // the root, "EnquiryDocument"
extern const ClassDesc kTXPEnquirerType;
extern const ClassDesc kTXPScheduleType;
extern const ClassDesc kTXPPopulationType;
extern const ClassDesc kTXPConditionGroupType;
extern const ClassDesc kTXPReportType;
extern const ClassDesc kTXPAxisDefinitionType;  // items "ColumnGroup"
extern const ClassDesc kTXPColumnGroupType;
extern const ClassDesc kTXPPopulationFolderType;
extern const ClassDesc kTXPEnquiryDocument_Debug;
extern const ClassDesc kTXPDefineType;
extern const ClassDesc kTXPConditionType;
extern const ClassDesc kTXPColumnType;
extern const ClassDesc kTXPEnquirerType_NationalCode;
extern const ClassDesc kTXPEnquirerType_Agreement;
extern const ClassDesc kTXPPopulationType_ContractInformation;
extern const ClassDesc kTXPAttributeType;
extern const ClassDesc kTXPValueSetType;
extern const ClassDesc kTXPConditionType_RecordFilter;
extern const ClassDesc kTXPConditionType_Frequency;
extern const ClassDesc kTXPConditionType_Relationship;
extern const ClassDesc kTXPColumnType_Band;
extern const ClassDesc kTXPCondition;
extern const ClassDesc kTXPAttributeType_RangeValue;
extern const ClassDesc kTXPExpressions;
extern const ClassDesc kTXPConditionType_Relationship_Range;
extern const ClassDesc kTXPAttributeType_RangeValue_RangeFrom;
extern const ClassDesc kTXPAttributeType_RangeValue_RangeTo;
extern const ClassDesc kTXPExceptionSets;
extern const ClassDesc kTXPConditionType_Relationship_Range_RangeFrom;
extern const ClassDesc kTXPConditionType_Relationship_Range_RangeTo;

extern const ClassDesc kTXPPopulationFolderType_elist;
extern const ClassDesc kTXPPopulationType_elist;
extern const ClassDesc kTXPReportType_elist;
extern const ClassDesc kTXPScheduleType_elist;
extern const ClassDesc kTXPDefineType_elist;
extern const ClassDesc kTXPConditionGroupType_elist;
extern const ClassDesc kTXPConditionType_elist;
extern const ClassDesc kTXPColumnType_elist;
extern const ClassDesc kTXPEnquiryDocument_Debug_Condition_elist;
extern const ClassDesc kTXPDefineType_Expressions_elist;
extern const ClassDesc kTXPAttributeType_elist;
extern const ClassDesc kTXPValueSetType_elist;
extern const ClassDesc kTXPValueSetType_ExceptionSets_elist;
extern const ClassDesc kTXPstring_elist;  // value list

// "DBID", "RefID", "GUID", "ExternalID", "FileStatus" at positions 0 to 4.
class TXPIdentType : public TXP_Obase {
 public:
  using TXP_Obase::TXP_Obase;

  std::string GetGUID() const { return TextAt(2); }
};

// Identity 0-4, then "Name" 5, "Version" 6 ... "CellDefinition" 16.
class TXPReportType : public TXPIdentType {
 public:
  using TXPIdentType::TXPIdentType;

  int32_t GetVersion() const { return IntegerAt(6); }
};

class TXPReportType_elist : public TXP_OListOf<TXPReportType> {
 public:
  using TXP_OListOf::TXP_OListOf;
};

// The root. Load it with LoadFromXML; loading again replaces everything.
class TXPEnquiryDocument : public TXPIdentType {
 public:
  TXPEnquiryDocument() : TXPIdentType(kTXPEnquiryDocument, "EnquiryDocument") {}
  using TXPIdentType::TXPIdentType;

  // The reports in document order; an empty list when there is none.
  TXPReportType_elist& GetReport() { return ChildAt<TXPReportType_elist>(8); }
};

}  // namespace orva::emis::enquiry

#endif  // ORVA_EMIS_MODEL_ENQUIRY_DOCUMENT_H_
