/*
 * Describes the EnquiryDocument schema as constant tables. Each ClassDesc names a class,
 * optionally a base whose slots come first, its own SlotDesc array of child tags in order, and,
 * for four classes, a factory for the matching C++ type in the header. Slots point at other
 * descriptors for single nested elements, repeated elements (a kList "_elist" descriptor whose
 * item is the element class), repeated plain values (kTXPstring_elist) and the collection
 * kTXPAxisDefinitionType, whose items are "ColumnGroup" tags. constinit makes every descriptor
 * constant-initialized, so the pointers between them are in place whatever the definition order.
 * The header's accessors read slots by position, so the order inside these arrays is part of the
 * interface.
 */
#include "emis/model/enquiry_document.h"

namespace orva::emis::enquiry {

namespace {

// Identity slots 0 to 4. TXPIdentType::GetGUID reads index 2, so "GUID" must stay third, and the
// two descriptors based on kTXPIdentType number their own slots after these five.
constexpr SlotDesc kIdentSlots[] = {
    TextSlot("DBID"),       TextSlot("RefID"),      TextSlot("GUID"),
    TextSlot("ExternalID"), TextSlot("FileStatus"),
};

// TXPEnquiryDocument::GetReport asks for index 8, which is "Report", bound to
// kTXPReportType_elist; moving an entry here changes what that accessor returns.
constexpr SlotDesc kDocumentSlots[] = {
    ComplexSlot("Enquirer", kTXPEnquirerType),                      // 5
    ListSlot("PopulationFolders", kTXPPopulationFolderType_elist),  // 6
    ListSlot("Populations", kTXPPopulationType_elist),              // 7
    ListSlot("Report", kTXPReportType_elist),                       // 8
    ListSlot("Schedule", kTXPScheduleType_elist),                   // 9
    ComplexSlot("Debug", kTXPEnquiryDocument_Debug),                // 10
};

// Slots typed kTXPIdentType recur below (IDs, a folder's parent, a schedule's population and
// report, a report's default population); a condition's "ID", by contrast, is a text slot.
constexpr SlotDesc kEnquirerSlots[] = {
    ComplexSlot("ID", kTXPIdentType),
    TextSlot("Name"),
    ComplexSlot("NationalCode", kTXPEnquirerType_NationalCode),
    ComplexSlot("Agreement", kTXPEnquirerType_Agreement),
};

// Dates, frequencies and "OneOff" are text slots; the only IntegerSlot in this file is the
// report's "Version".
constexpr SlotDesc kScheduleSlots[] = {
    TextSlot("StartDate"),
    TextSlot("EndDate"),
    TextSlot("RunFrequency"),
    TextSlot("IntervalUnits"),
    TextSlot("ScheduleType"),
    TextSlot("BaselineDate"),
    TextSlot("ReferenceDate"),
    TextSlot("RefreshInterval"),
    TextSlot("OneOff"),
    ComplexSlot("Population", kTXPIdentType),
    ComplexSlot("Report", kTXPIdentType),
};

// "Parent" holds one condition group, while "ConditionGroups" holds a list of them, both of
// kTXPConditionGroupType.
constexpr SlotDesc kPopulationSlots[] = {
    ComplexSlot("ID", kTXPIdentType),
    TextSlot("Name"),
    TextSlot("LongName"),
    ComplexSlot("FolderID", kTXPIdentType),
    TextSlot("DateCreated"),
    TextSlot("Author"),
    TextSlot("Sequence"),
    TextSlot("ReadOnly"),
    TextSlot("Source"),
    ComplexSlot("ContractInformation", kTXPPopulationType_ContractInformation),
    TextSlot("RecordType"),
    ComplexSlot("Parent", kTXPConditionGroupType),
    TextSlot("SearchDate"),
    ListSlot("Definitions", kTXPDefineType_elist),
    ListSlot("ConditionGroups", kTXPConditionGroupType_elist),
};

// A group carries its operators and actions as text, and its conditions as a list of
// kTXPConditionType.
constexpr SlotDesc kConditionGroupSlots[] = {
    TextSlot("GroupOperator"),
    TextSlot("MemberOperator"),
    TextSlot("ActionIfTrue"),
    TextSlot("ActionIfFalse"),
    ListSlot("Conditions", kTXPConditionType_elist),
};

// Own slots start at 5 after the identity slots. GetVersion reads index 6, so inserting or
// removing an entry before "Version" shifts what it reads. RowDefinition and ColumnDefinition both
// use the collection type whose items are "ColumnGroup" tags.
constexpr SlotDesc kReportSlots[] = {
    TextSlot("Name"),                                            // 5
    IntegerSlot("Version"),                                      // 6
    ComplexSlot("DefaultPopulation", kTXPIdentType),             // 7
    ComplexSlot("Schedule", kTXPScheduleType),                   // 8
    TextSlot("SearchDate"),                                      // 9
    TextSlot("TransmissionStyle"),                               // 10
    TextSlot("ReportStyle"),                                     // 11
    TextSlot("Source"),                                          // 12
    ValueListSlot("ReportHeader", kTXPstring_elist),             // 13
    CollectionSlot("RowDefinition", kTXPAxisDefinitionType),     // 14
    CollectionSlot("ColumnDefinition", kTXPAxisDefinitionType),  // 15
    TextSlot("CellDefinition"),                                  // 16
};

// "Criteria" reuses the condition group class of populations; "Column" is a list of
// kTXPColumnType.
constexpr SlotDesc kColumnGroupSlots[] = {
    TextSlot("Table"),        ComplexSlot("Population", kTXPIdentType),
    TextSlot("MatchRecords"), ComplexSlot("Criteria", kTXPConditionGroupType),
    TextSlot("BandStyle"),    ListSlot("Column", kTXPColumnType_elist),
};

// The parent is held as an identity element in "ParentFolder", not by nesting one folder inside
// another.
constexpr SlotDesc kPopulationFolderSlots[] = {
    ComplexSlot("ID", kTXPIdentType),
    TextSlot("Name"),
    ComplexSlot("ParentFolder", kTXPIdentType),
    TextSlot("Sequence"),
    TextSlot("ReadOnly"),
    TextSlot("Source"),
};

// "Condition" items use kTXPCondition, a different class from kTXPConditionType.
constexpr SlotDesc kDebugSlots[] = {
    TextSlot("InParent"),
    TextSlot("SearchDate"),
    ListSlot("Condition", kTXPEnquiryDocument_Debug_Condition_elist),
};

// Expression pairs come as a list of kTXPExpressions; both name lists are value lists.
constexpr SlotDesc kDefineSlots[] = {
    TextSlot("Name"),
    TextSlot("AttributeType"),
    ListSlot("Expressions", kTXPDefineType_Expressions_elist),
    ValueListSlot("FixedAttributeNames", kTXPstring_elist),
    ValueListSlot("DefinedAttributeNames", kTXPstring_elist),
};

// Three single nested parts (filter, frequency, relationship) and a list of attributes.
constexpr SlotDesc kConditionSlots[] = {
    TextSlot("ID"),
    TextSlot("TableName"),
    TextSlot("DisplayTable"),
    ComplexSlot("RecordFilter", kTXPConditionType_RecordFilter),
    ComplexSlot("Frequency", kTXPConditionType_Frequency),
    ComplexSlot("Relationship", kTXPConditionType_Relationship),
    ListSlot("Attributes", kTXPAttributeType_elist),
};

// "Band" uses the From/To table shared with a condition's frequency.
constexpr SlotDesc kColumnSlots[] = {
    TextSlot("ColumnID"),
    TextSlot("Header"),
    TextSlot("Field"),
    TextSlot("Order"),
    TextSlot("DivideOn"),
    TextSlot("SummaryFunction"),
    ComplexSlot("Band", kTXPColumnType_Band),
};

// Scheme and code, both as text.
constexpr SlotDesc kNationalCodeSlots[] = {
    TextSlot("CodeScheme"),
    TextSlot("Code"),
};

// The agreement's identity reuses kTXPIdentType.
constexpr SlotDesc kAgreementSlots[] = {
    ComplexSlot("ID", kTXPIdentType),
    TextSlot("Name"),
};

// All four figures are kept as text slots, not integer slots.
constexpr SlotDesc kContractInformationSlots[] = {
    TextSlot("ScoreNeeded"),
    TextSlot("Minimum"),
    TextSlot("Maximum"),
    TextSlot("Target"),
};

// "Value" and "ValueDisplay" are single text slots here, whereas a value set below holds lists of
// them.
constexpr SlotDesc kAttributeSlots[] = {
    TextSlot("ChosenFlag"),
    TextSlot("Field"),
    TextSlot("Defined"),
    TextSlot("DisplayName"),
    TextSlot("InNotIn"),
    ListSlot("ValueSets", kTXPValueSetType_elist),
    ComplexSlot("RangeValue", kTXPAttributeType_RangeValue),
    TextSlot("Value"),
    TextSlot("ValueDisplay"),
};

// "Unit_" is one of the slot names ending in "_"; kTXPValueSetType carries the trailing_underscore
// flag.
constexpr SlotDesc kValueSetSlots[] = {
    TextSlot("Scheme"),
    TextSlot("Unit_"),
    ValueListSlot("Values", kTXPstring_elist),
    ValueListSlot("ValueDisplay", kTXPstring_elist),
    ListSlot("ExceptionSets", kTXPValueSetType_ExceptionSets_elist),
};

// Filter field, direction and record count, all as text.
constexpr SlotDesc kRecordFilterSlots[] = {
    TextSlot("FilterField"),
    TextSlot("Direction"),
    TextSlot("RecordCount"),
};

// Frequency and Band.
constexpr SlotDesc kFromToSlots[] = {
    TextSlot("From"),
    TextSlot("To_"),
};

// "Range" has its own class whose bounds take Value and Unit_ without the Operator an attribute's
// range bounds have.
constexpr SlotDesc kRelationshipSlots[] = {
    TextSlot("ConditionID"),
    TextSlot("FromField"),
    TextSlot("ToField"),
    ComplexSlot("Range", kTXPConditionType_Relationship_Range),
};

// One condition ID with a value list of attribute values.
constexpr SlotDesc kDebugConditionSlots[] = {
    TextSlot("ConditionID"),
    ValueListSlot("AttributeValue", kTXPstring_elist),
};

// Each bound is its own class, and both use kOperatorValueUnitSlots.
constexpr SlotDesc kRangeValueSlots[] = {
    ComplexSlot("RangeFrom", kTXPAttributeType_RangeValue_RangeFrom),
    ComplexSlot("RangeTo", kTXPAttributeType_RangeValue_RangeTo),
};

// A test expression and a define expression, as text.
constexpr SlotDesc kExpressionsSlots[] = {
    TextSlot("TestExpression"),
    TextSlot("DefineExpression"),
};

// Bounds of a relationship's range, both built on kValueUnitSlots.
constexpr SlotDesc kRelationshipRangeSlots[] = {
    ComplexSlot("RangeFrom", kTXPConditionType_Relationship_Range_RangeFrom),
    ComplexSlot("RangeTo", kTXPConditionType_Relationship_Range_RangeTo),
};

// RangeFrom and RangeTo of an attribute's range value.
constexpr SlotDesc kOperatorValueUnitSlots[] = {
    TextSlot("Operator"),
    TextSlot("Value"),
    TextSlot("Unit_"),
};

// Exceptions and their display texts are parallel value lists under one scheme.
constexpr SlotDesc kExceptionSetsSlots[] = {
    TextSlot("Scheme"),
    ValueListSlot("Exceptions", kTXPstring_elist),
    ValueListSlot("ExceptionDisplay", kTXPstring_elist),
};

// RangeFrom and RangeTo of a relationship's range.
constexpr SlotDesc kValueUnitSlots[] = {
    TextSlot("Value"),
    TextSlot("Unit_"),
};

}  // namespace

// One of four descriptors with a factory, each naming a class declared in the header.
constinit const ClassDesc kTXPIdentType{
    .name = "TXPIdentType", .slots = kIdentSlots, .factory = Construct<TXPIdentType>};
// The base puts the five identity slots ahead of kDocumentSlots; the header's default constructor
// binds this descriptor to the root tag "EnquiryDocument".
constinit const ClassDesc kTXPEnquiryDocument{.name = "TXPEnquiryDocument",
                                              .base = &kTXPIdentType,
                                              .slots = kDocumentSlots,
                                              .factory = Construct<TXPEnquiryDocument>};
// From here most descriptors have neither base nor factory, and the header declares no accessor
// class for them.
constinit const ClassDesc kTXPEnquirerType{.name = "TXPEnquirerType", .slots = kEnquirerSlots};
constinit const ClassDesc kTXPScheduleType{.name = "TXPScheduleType", .slots = kScheduleSlots};
constinit const ClassDesc kTXPPopulationType{.name = "TXPPopulationType",
                                             .slots = kPopulationSlots};
constinit const ClassDesc kTXPConditionGroupType{.name = "TXPConditionGroupType",
                                                 .slots = kConditionGroupSlots};
// Based on identity, so TXPReportType reaches both GUID at 2 and Version at 6.
constinit const ClassDesc kTXPReportType{.name = "TXPReportType",
                                         .base = &kTXPIdentType,
                                         .slots = kReportSlots,
                                         .factory = Construct<TXPReportType>};
// A collection with no slot table: item_tag names the repeated child tag. It points at
// kTXPColumnGroupType, defined on the next line, which the header's extern declaration allows.
constinit const ClassDesc kTXPAxisDefinitionType{.name = "TXPAxisDefinitionType",
                                                 .kind = ClassKind::kCollection,
                                                 .item = &kTXPColumnGroupType,
                                                 .item_tag = "ColumnGroup"};
constinit const ClassDesc kTXPColumnGroupType{.name = "TXPColumnGroupType",
                                              .slots = kColumnGroupSlots};
constinit const ClassDesc kTXPPopulationFolderType{.name = "TXPPopulationFolderType",
                                                   .slots = kPopulationFolderSlots};
constinit const ClassDesc kTXPEnquiryDocument_Debug{.name = "TXPEnquiryDocument_Debug",
                                                    .slots = kDebugSlots};
constinit const ClassDesc kTXPDefineType{.name = "TXPDefineType", .slots = kDefineSlots};
constinit const ClassDesc kTXPConditionType{.name = "TXPConditionType", .slots = kConditionSlots};
constinit const ClassDesc kTXPColumnType{.name = "TXPColumnType", .slots = kColumnSlots};
constinit const ClassDesc kTXPEnquirerType_NationalCode{.name = "TXPEnquirerType_NationalCode",
                                                        .slots = kNationalCodeSlots};
constinit const ClassDesc kTXPEnquirerType_Agreement{.name = "TXPEnquirerType_Agreement",
                                                     .slots = kAgreementSlots};
constinit const ClassDesc kTXPPopulationType_ContractInformation{
    .name = "TXPPopulationType_ContractInformation", .slots = kContractInformationSlots};
constinit const ClassDesc kTXPAttributeType{.name = "TXPAttributeType", .slots = kAttributeSlots};
// trailing_underscore is set on exactly the seven classes whose slot tables hold a name ending in
// "_" ("Unit_" or "To_").
constinit const ClassDesc kTXPValueSetType{
    .name = "TXPValueSetType", .slots = kValueSetSlots, .trailing_underscore = true};
constinit const ClassDesc kTXPConditionType_RecordFilter{.name = "TXPConditionType_RecordFilter",
                                                         .slots = kRecordFilterSlots};
constinit const ClassDesc kTXPConditionType_Frequency{
    .name = "TXPConditionType_Frequency", .slots = kFromToSlots, .trailing_underscore = true};
constinit const ClassDesc kTXPConditionType_Relationship{.name = "TXPConditionType_Relationship",
                                                         .slots = kRelationshipSlots};
// Shares kFromToSlots with the frequency class, so an edit to that table changes both.
constinit const ClassDesc kTXPColumnType_Band{
    .name = "TXPColumnType_Band", .slots = kFromToSlots, .trailing_underscore = true};
// The item class of the debug condition list, holding a condition ID and attribute values.
constinit const ClassDesc kTXPCondition{.name = "TXPCondition", .slots = kDebugConditionSlots};
constinit const ClassDesc kTXPAttributeType_RangeValue{.name = "TXPAttributeType_RangeValue",
                                                       .slots = kRangeValueSlots};
constinit const ClassDesc kTXPExpressions{.name = "TXPExpressions", .slots = kExpressionsSlots};
constinit const ClassDesc kTXPConditionType_Relationship_Range{
    .name = "TXPConditionType_Relationship_Range", .slots = kRelationshipRangeSlots};
// Both bounds of an attribute's range share kOperatorValueUnitSlots.
constinit const ClassDesc kTXPAttributeType_RangeValue_RangeFrom{
    .name = "TXPAttributeType_RangeValue_RangeFrom",
    .slots = kOperatorValueUnitSlots,
    .trailing_underscore = true};
constinit const ClassDesc kTXPAttributeType_RangeValue_RangeTo{
    .name = "TXPAttributeType_RangeValue_RangeTo",
    .slots = kOperatorValueUnitSlots,
    .trailing_underscore = true};
constinit const ClassDesc kTXPExceptionSets{.name = "TXPExceptionSets",
                                            .slots = kExceptionSetsSlots};
// Both bounds of a relationship's range share kValueUnitSlots.
constinit const ClassDesc kTXPConditionType_Relationship_Range_RangeFrom{
    .name = "TXPConditionType_Relationship_Range_RangeFrom",
    .slots = kValueUnitSlots,
    .trailing_underscore = true};
constinit const ClassDesc kTXPConditionType_Relationship_Range_RangeTo{
    .name = "TXPConditionType_Relationship_Range_RangeTo",
    .slots = kValueUnitSlots,
    .trailing_underscore = true};

// Each "_elist" descriptor is a kList whose item is the element class it repeats.
constinit const ClassDesc kTXPPopulationFolderType_elist{.name = "TXPPopulationFolderType_elist",
                                                         .kind = ClassKind::kList,
                                                         .item = &kTXPPopulationFolderType};
constinit const ClassDesc kTXPPopulationType_elist{
    .name = "TXPPopulationType_elist", .kind = ClassKind::kList, .item = &kTXPPopulationType};
// The only list descriptor with a factory, Construct<TXPReportType_elist>, the type GetReport asks
// ChildAt for.
constinit const ClassDesc kTXPReportType_elist{.name = "TXPReportType_elist",
                                               .kind = ClassKind::kList,
                                               .item = &kTXPReportType,
                                               .factory = Construct<TXPReportType_elist>};
constinit const ClassDesc kTXPScheduleType_elist{
    .name = "TXPScheduleType_elist", .kind = ClassKind::kList, .item = &kTXPScheduleType};
constinit const ClassDesc kTXPDefineType_elist{
    .name = "TXPDefineType_elist", .kind = ClassKind::kList, .item = &kTXPDefineType};
constinit const ClassDesc kTXPConditionGroupType_elist{.name = "TXPConditionGroupType_elist",
                                                       .kind = ClassKind::kList,
                                                       .item = &kTXPConditionGroupType};
constinit const ClassDesc kTXPConditionType_elist{
    .name = "TXPConditionType_elist", .kind = ClassKind::kList, .item = &kTXPConditionType};
constinit const ClassDesc kTXPColumnType_elist{
    .name = "TXPColumnType_elist", .kind = ClassKind::kList, .item = &kTXPColumnType};
constinit const ClassDesc kTXPEnquiryDocument_Debug_Condition_elist{
    .name = "TXPEnquiryDocument_Debug_Condition_elist",
    .kind = ClassKind::kList,
    .item = &kTXPCondition};
constinit const ClassDesc kTXPDefineType_Expressions_elist{
    .name = "TXPDefineType_Expressions_elist", .kind = ClassKind::kList, .item = &kTXPExpressions};
constinit const ClassDesc kTXPAttributeType_elist{
    .name = "TXPAttributeType_elist", .kind = ClassKind::kList, .item = &kTXPAttributeType};
constinit const ClassDesc kTXPValueSetType_elist{
    .name = "TXPValueSetType_elist", .kind = ClassKind::kList, .item = &kTXPValueSetType};
constinit const ClassDesc kTXPValueSetType_ExceptionSets_elist{
    .name = "TXPValueSetType_ExceptionSets_elist",
    .kind = ClassKind::kList,
    .item = &kTXPExceptionSets};
// A kValueList with no item descriptor; this one descriptor serves every ValueListSlot in the
// file.
constinit const ClassDesc kTXPstring_elist{.name = "TXPstring_elist",
                                           .kind = ClassKind::kValueList};

}  // namespace orva::emis::enquiry
