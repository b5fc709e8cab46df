// The operations of the service interface, each described once. The
// interfaces, the implementation's and the proxy's declarations, the proxy's
// calls, the invoker's dispatch and the library description are all expanded
// from these two lists; adding or changing an operation is one entry here and
// its implementation in TOrvaDataservice.
//
// An entry is X(Name, Result, UID, Documentation, parameters...):
//   Name        the operation's name on the wire and in C++;
//   Result      the data type of "Result", or NoResult;
//   UID, Documentation  as the description document shows them;
//   parameters  (In, Type, name) or (Out, Type, name), in wire order, with an
//               optional fourth element, the parameter's documentation
//               (see ORVA_RPC_DOC in list_expansion.h).
// Types are the description's data type names (String, Integer, Boolean,
// Widestring, Variant, Binary, or a struct or array of the library); each is
// a tag in rpc::datatype that gives its C++ types. An in-parameter is taken
// as datatype::T::Arg (a const reference, a number, or a pointer to an
// object that may be null), an out-parameter as datatype::T::Value&, and the
// result is returned as datatype::T::Value.
#ifndef ORVA_DATASERVICE_RPC_OPERATIONS_H_
#define ORVA_DATASERVICE_RPC_OPERATIONS_H_

#include "dataservice/rpc/list_expansion.h"

// One operation to an entry, laid out by hand.
// clang-format off
// The data-access pack's remote service, in the order of its description.
#define ORVA_RPC_DAREMOTESERVICE_OPERATIONS(X)                                                   \
  X(GetDatasetSchema, Binary, "{D051F207-728C-4C62-B8AC-71AF06EC0EAF}", "",                      \
    (In, String, aDatasetName))                                                                  \
  X(GetDatasetScripts, String, "{56B8AC37-50B5-4702-987A-406116E01B5F}", "",                     \
    (In, String, DatasetNames))                                                                  \
  X(GetDatasetData, Binary, "{8575660B-29D0-424D-8E55-3833D18DB927}", "",                        \
    (In, String, DatasetName), (In, String, Params), (In, Boolean, IncludeSchema),               \
    (In, Integer, MaxRecords))                                                                   \
  X(GetDatasetDataEx, Binary, "{A07DFFAF-41A0-489A-83E8-B31992898BA7}", "",                      \
    (In, String, DatasetName), (In, TDADatasetParamArray, Params), (In, String, UserFilter),     \
    (In, Boolean, IncludeSchema), (In, Integer, MaxRecords))                                     \
  X(UpdateData, Binary, "{D8E619B6-28E7-47BF-AE14-2EA90931CD88}", "", (In, Binary, Delta))       \
  X(ExecuteSQLCommand, Integer, "{05FA035A-8CAB-448A-99C2-98272A772088}", "",                    \
    (In, String, SQL))                                                                           \
  X(GetSchemaAsXML, String, "{390B1AA0-7568-47D7-A593-3FDA8FD3AA04}", "")                        \
  X(GetMultipleDatasets, Binary, "{F925F364-645C-4642-8A44-466892897BD0}", "",                   \
    (In, TDADatasetRequestInfoArray, DatasetRequestInfoArray))                                   \
  X(ExecuteSQLCommandEx, Integer, "{726EDDF7-D1B2-43DF-B0E3-69E62F89DE0E}", "",                  \
    (In, String, CommandName), (In, TDADatasetParamArray, Params))

// OrvaDataservice's own operations, in the order of its description.
#define ORVA_RPC_ORVADATASERVICE_OPERATIONS(X)                                                   \
  X(CheckConnection, Integer, "{DD19CA7A-1C86-4001-9EFE-F15FC56373D2}",                          \
    "Checks service is running. Simply returns 1")                                               \
  X(GetStoredProcText, String, "{B3E8217D-D250-44E0-97C2-851FE17F4E72}",                         \
    "Retrieves the named stored procedure code from the database", (In, String, vDataname),     \
    (In, String, vStoredprocName))                                                               \
  X(GetDataAndSchema, Binary, "{C6267728-9852-4872-BBD1-F1483A075225}",                          \
    "Retrieves the data for the SQL in vSQL and returns this as well as the schema",             \
    (In, String, vDataname), (In, String, vSQL), (In, Integer, vMaxRows))                        \
  X(GetMSCatalogName, Widestring, "{C17C715D-837B-47D6-9533-B88E3615CD28}",                      \
    "Retrieves the SQL Server catalog name for the Database", (In, String, vDataName))           \
  X(GetDataAndSchemaEx, Binary, "{7D620147-A7AB-4B91-923A-EFF65790FED7}",                        \
    "As per GetDatandSchema with support for Query Functions", (In, String, vDataname),          \
    (In, String, vSQL), (In, Integer, vMaxRows), (In, orvaQueryFuncs, vQueryFuncs))              \
  X(PumpData, Integer, "{3B8DAEB8-EF3A-4C0E-8117-D4FAA99DEDE6}",                                 \
    "Move data (specified in vSourceDatasetSQL) from one database (vSourceDataName) to "         \
    "another (vDestDataname.vDestTableName)\r\nFields mapped in vSourceFields and "              \
    "vDestFields. Limited to vLimitRecords if set to non-zero",                                  \
    (In, String, vSourceDataName), (In, String, vDestDataName),                                  \
    (In, String, vSourceDatasetSQL), (In, String, vDestTableName),                               \
    (In, TDAStringArray, vSourceFields), (In, TDAStringArray, vDestFields),                      \
    (In, Integer, vLimitRecords))                                                                \
  X(GetAvailableDatabases, TDAStringArray, "{AFEA4528-9E53-422A-BAB0-3C553CB7FCA9}",             \
    "Lists available database names")                                                           \
  X(GetTableNames, TDAStringArray, "{0B545860-F10A-4257-9837-B3521F13E386}",                     \
    "List of tables in named Database", (In, String, vDataname))                                 \
  X(GetProcedureNames, TDAStringArray, "{64294C08-4792-4944-A420-F1E689BBA68C}",                 \
    "List of stored procedures in database", (In, String, vDataname))                            \
  X(GetViewNames, TDAStringArray, "{64279162-B1F4-4E1B-8056-290882A39455}",                      \
    "List of views in database", (In, String, vDataname))                                        \
  X(ExecuteSQL, Integer, "{3AEB1C7D-57FA-4942-B94A-9858265C057A}",                               \
    "Executes an SQL Statement without returning data. Returns number of rows affected.",        \
    (In, String, vDataname), (In, String, vSQL))                                                 \
  X(ExecuteSQLEx, Integer, "{6C091625-7457-495D-AE45-FE97F3D1347E}",                             \
    "As per ExecuteSQL with support for Query Functions",                                        \
    (In, String, vDataname, "As per ExecuteSQL but with Query function support"),                \
    (In, String, vSQL), (In, orvaQueryFuncs, vQueryFuncs), (In, String, vInsertStr))             \
  X(SaveBlobField, Integer, "{76A3F052-7C11-4AAC-A0CD-8503B57D7019}",                            \
    "Saves blob field (set in vContent2, saved to vFieldName2) for name set in vContent1 "       \
    "saved in vFieldName1",                                                                      \
    (In, String, vDataName), (In, String, vTableName), (In, String, vFieldName1),                \
    (In, String, vFieldName2), (In, String, vContent1), (In, Binary, vContent2))                 \
  X(SaveLargeBlobFieldStart, BlobPointerArray, "{BB37C386-A887-4C3E-80E1-844259464EA1}", "",     \
    (In, String, vDataName), (In, String, vTableName), (In, String, vFieldName1),                \
    (In, String, vFieldName2), (In, String, vContent1), (In, String, vContent2Chunk),            \
    (In, Integer, vDataLength))                                                                  \
  X(SaveLargeBlobFieldAddChunk, Integer, "{5DF56137-3B2D-4E01-A1EB-A4E3CABDEEF8}", "",           \
    (In, String, vDataName), (In, String, vTableName), (In, String, vFieldName2),                \
    (In, String, vContentChunk), (In, Integer, vOffset), (In, BlobPointerArray, vBlobPointer),   \
    (In, Integer, vDataLength))                                                                  \
  X(SaveTextField, Integer, "{0E7EF118-C6CB-4709-8E65-41E0BF1BBB27}",                            \
    "Saves text field (set in vContent2, saved to vFieldName2) for name set in vContent1 "       \
    "saved in vFieldName1",                                                                      \
    (In, String, vDataName), (In, String, vTableName), (In, String, vFieldName1),                \
    (In, String, vFieldName2), (In, String, vContent1), (In, String, vContent2))                 \
  X(ReadLargeTextField, Binary, "{32FC2A13-E2D7-4B69-A6B3-978F0A2CD2C8}", "",                    \
    (In, String, vDataName), (In, String, vTableName), (In, String, vContentFieldName),          \
    (In, String, vReferenceFieldName), (In, Variant, vReferenceValue), (In, Integer, vStartPos), \
    (In, Integer, vLength))                                                                      \
  X(GetBlobLength, Integer, "{44BF5C60-0F0A-4ABA-A43B-CFEF9AA05B54}", "",                        \
    (In, String, vDataName), (In, String, vTableName), (In, String, vContentFieldName),          \
    (In, String, vReferenceFieldName), (In, Variant, vReferenceValue))                           \
  X(TableExists, Boolean, "{EE8E0F1A-D2C8-4303-95C0-C62001A15AB0}",                              \
    "Checks for existence of table vTablename in Database", (In, String, vDataname),            \
    (In, String, vTablename))                                                                    \
  X(TestSQL, Boolean, "{FF5E657A-42EF-45CB-9C8E-A3DC90146C61}",                                  \
    "Checks whether SQL is valid without executing it", (In, String, vDataname),                 \
    (In, String, vSQL))                                                                          \
  X(GetIntegerFromSQL, Integer, "{F905DA09-615F-463A-BB73-86E914D95143}",                        \
    "Runs an sql statement that returns a sinlge integer value", (In, String, vDataname),        \
    (In, String, vSQL))                                                                          \
  X(GetValueFromSQL, Variant, "{3200C55C-7687-41BE-8C94-7061D7A53767}",                          \
    "Runs an sql statement that retuens a single variant value", (In, String, vDataname),        \
    (In, String, vSQL))                                                                          \
  X(ExternalDataInit, Integer, "{4CF12256-80B5-49F9-AB20-983E7F21A8C1}",                         \
    "Starts a host database data extracttion routine. Returns the ID of the new process.",       \
    (In, String, vDataname), (In, String, vAlias), (In, String, vLogin),                         \
    (In, String, vPassword), (In, String, vDataRequest))                                         \
  X(ExternalDataStatus, Integer, "{B8962FE8-89FB-4480-B9F9-C965A9F3ED2B}",                       \
    "Checks the progress of the data extraction process referred to by vID",                    \
    (In, Integer, vID), (Out, Widestring, ErrorMsg))                                             \
  X(ExternalDataCancel, NoResult, "{3C058427-5AB0-4FAA-8D5F-76161429DC27}",                      \
    "Cancels the data extraction process identified by vID", (In, Integer, vID))                 \
  X(BespokeDataInit, Integer, "{CF8845A6-7A7F-45D4-BD18-F6F788FB8F0C}", "",                      \
    (In, String, vClassName), (In, String, vAlias), (In, String, vDataName),                     \
    (In, String, vConnectionString), (In, String, vDataRequest))                                 \
  X(BespokeDataStatus, Integer, "{CFE93580-D0B6-4774-AFBC-D68456E6E99E}", "",                    \
    (In, Integer, vID), (Out, Widestring, vErrMsg))                                              \
  X(BespokeDataCancel, NoResult, "{655B3EEF-2731-4F0E-ADCC-4AE84AA69942}", "",                   \
    (In, Integer, vID))
// clang-format on

// Both lists, the inherited operations first.
#define ORVA_RPC_OPERATIONS(X) \
  ORVA_RPC_DAREMOTESERVICE_OPERATIONS(X) ORVA_RPC_ORVADATASERVICE_OPERATIONS(X)

#endif  // ORVA_DATASERVICE_RPC_OPERATIONS_H_
