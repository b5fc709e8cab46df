#include "dataservice/rpc/library_description.h"

namespace orva::dataservice::rpc {

namespace {

RodlParam In(std::string name, std::string type, std::string doc = "") {
  return {std::move(name), std::move(type), RodlFlag::kIn, std::move(doc)};
}
RodlParam Out(std::string name, std::string type) {
  return {std::move(name), std::move(type), RodlFlag::kOut, ""};
}
RodlParam Result(std::string type) {
  return {"Result", std::move(type), RodlFlag::kResult, ""};
}

std::vector<RodlOperation> DARemoteServiceOperations() {
  return {
      {"GetDatasetSchema",
       "{D051F207-728C-4C62-B8AC-71AF06EC0EAF}",
       "",
       {Result("Binary"), In("aDatasetName", "String")}},
      {"GetDatasetScripts",
       "{56B8AC37-50B5-4702-987A-406116E01B5F}",
       "",
       {Result("String"), In("DatasetNames", "String")}},
      {"GetDatasetData",
       "{8575660B-29D0-424D-8E55-3833D18DB927}",
       "",
       {Result("Binary"), In("DatasetName", "String"), In("Params", "String"),
        In("IncludeSchema", "Boolean"), In("MaxRecords", "Integer")}},
      {"GetDatasetDataEx",
       "{A07DFFAF-41A0-489A-83E8-B31992898BA7}",
       "",
       {Result("Binary"), In("DatasetName", "String"), In("Params", "TDADatasetParamArray"),
        In("UserFilter", "String"), In("IncludeSchema", "Boolean"), In("MaxRecords", "Integer")}},
      {"UpdateData",
       "{D8E619B6-28E7-47BF-AE14-2EA90931CD88}",
       "",
       {Result("Binary"), In("Delta", "Binary")}},
      {"ExecuteSQLCommand",
       "{05FA035A-8CAB-448A-99C2-98272A772088}",
       "",
       {Result("Integer"), In("SQL", "String")}},
      {"GetSchemaAsXML", "{390B1AA0-7568-47D7-A593-3FDA8FD3AA04}", "", {Result("String")}},
      {"GetMultipleDatasets",
       "{F925F364-645C-4642-8A44-466892897BD0}",
       "",
       {Result("Binary"), In("DatasetRequestInfoArray", "TDADatasetRequestInfoArray")}},
      {"ExecuteSQLCommandEx",
       "{726EDDF7-D1B2-43DF-B0E3-69E62F89DE0E}",
       "",
       {Result("Integer"), In("CommandName", "String"), In("Params", "TDADatasetParamArray")}},
  };
}

std::vector<RodlOperation> DALoginServiceOperations() {
  return {
      {"Login",
       "{3313B07C-5C16-4131-9141-6400C83C4E8F}",
       "",
       {Result("Boolean"), In("UserID", "String"), In("Password", "String"),
        Out("LoginInfo", "TDALoginInfo")}},
      {"Logout", "{8805C446-5CE9-4A0C-BD0D-719B399DA126}", "", {}},
  };
}

std::vector<RodlOperation> OrvaDataserviceOperations() {
  const std::string kS = "String";
  const std::string kI = "Integer";
  return {
      {"CheckConnection",
       "{DD19CA7A-1C86-4001-9EFE-F15FC56373D2}",
       "Checks service is running. Simply returns 1",
       {Result(kI)}},
      {"GetStoredProcText",
       "{B3E8217D-D250-44E0-97C2-851FE17F4E72}",
       "Retrieves the named stored procedure code from the database",
       {Result(kS), In("vDataname", kS), In("vStoredprocName", kS)}},
      {"GetDataAndSchema",
       "{C6267728-9852-4872-BBD1-F1483A075225}",
       "Retrieves the data for the SQL in vSQL and returns this as well as the schema",
       {Result("Binary"), In("vDataname", kS), In("vSQL", kS), In("vMaxRows", kI)}},
      {"GetMSCatalogName",
       "{C17C715D-837B-47D6-9533-B88E3615CD28}",
       "Retrieves the SQL Server catalog name for the Database",
       {Result("Widestring"), In("vDataName", kS)}},
      {"GetDataAndSchemaEx",
       "{7D620147-A7AB-4B91-923A-EFF65790FED7}",
       "As per GetDatandSchema with support for Query Functions",
       {Result("Binary"), In("vDataname", kS), In("vSQL", kS), In("vMaxRows", kI),
        In("vQueryFuncs", "orvaQueryFuncs")}},
      {"PumpData",
       "{3B8DAEB8-EF3A-4C0E-8117-D4FAA99DEDE6}",
       "Move data (specified in vSourceDatasetSQL) from one database (vSourceDataName) to "
       "another (vDestDataname.vDestTableName)\r\nFields mapped in vSourceFields and "
       "vDestFields. Limited to vLimitRecords if set to non-zero",
       {Result(kI), In("vSourceDataName", kS), In("vDestDataName", kS), In("vSourceDatasetSQL", kS),
        In("vDestTableName", kS), In("vSourceFields", "TDAStringArray"),
        In("vDestFields", "TDAStringArray"), In("vLimitRecords", kI)}},
      {"GetAvailableDatabases",
       "{AFEA4528-9E53-422A-BAB0-3C553CB7FCA9}",
       "Lists available database names",
       {Result("TDAStringArray")}},
      {"GetTableNames",
       "{0B545860-F10A-4257-9837-B3521F13E386}",
       "List of tables in named Database",
       {Result("TDAStringArray"), In("vDataname", kS)}},
      {"GetProcedureNames",
       "{64294C08-4792-4944-A420-F1E689BBA68C}",
       "List of stored procedures in database",
       {Result("TDAStringArray"), In("vDataname", kS)}},
      {"GetViewNames",
       "{64279162-B1F4-4E1B-8056-290882A39455}",
       "List of views in database",
       {Result("TDAStringArray"), In("vDataname", kS)}},
      {"ExecuteSQL",
       "{3AEB1C7D-57FA-4942-B94A-9858265C057A}",
       "Executes an SQL Statement without returning data. Returns number of rows affected.",
       {Result(kI), In("vDataname", kS), In("vSQL", kS)}},
      {"ExecuteSQLEx",
       "{6C091625-7457-495D-AE45-FE97F3D1347E}",
       "As per ExecuteSQL with support for Query Functions",
       {Result(kI), In("vDataname", kS, "As per ExecuteSQL but with Query function support"),
        In("vSQL", kS), In("vQueryFuncs", "orvaQueryFuncs"), In("vInsertStr", kS)}},
      {"SaveBlobField",
       "{76A3F052-7C11-4AAC-A0CD-8503B57D7019}",
       "Saves blob field (set in vContent2, saved to vFieldName2) for name set in vContent1 "
       "saved in vFieldName1",
       {Result(kI), In("vDataName", kS), In("vTableName", kS), In("vFieldName1", kS),
        In("vFieldName2", kS), In("vContent1", kS), In("vContent2", "Binary")}},
      {"SaveLargeBlobFieldStart",
       "{BB37C386-A887-4C3E-80E1-844259464EA1}",
       "",
       {Result("BlobPointerArray"), In("vDataName", kS), In("vTableName", kS),
        In("vFieldName1", kS), In("vFieldName2", kS), In("vContent1", kS), In("vContent2Chunk", kS),
        In("vDataLength", kI)}},
      {"SaveLargeBlobFieldAddChunk",
       "{5DF56137-3B2D-4E01-A1EB-A4E3CABDEEF8}",
       "",
       {Result(kI), In("vDataName", kS), In("vTableName", kS), In("vFieldName2", kS),
        In("vContentChunk", kS), In("vOffset", kI), In("vBlobPointer", "BlobPointerArray"),
        In("vDataLength", kI)}},
      {"SaveTextField",
       "{0E7EF118-C6CB-4709-8E65-41E0BF1BBB27}",
       "Saves text field (set in vContent2, saved to vFieldName2) for name set in vContent1 "
       "saved in vFieldName1",
       {Result(kI), In("vDataName", kS), In("vTableName", kS), In("vFieldName1", kS),
        In("vFieldName2", kS), In("vContent1", kS), In("vContent2", kS)}},
      {"ReadLargeTextField",
       "{32FC2A13-E2D7-4B69-A6B3-978F0A2CD2C8}",
       "",
       {Result("Binary"), In("vDataName", kS), In("vTableName", kS), In("vContentFieldName", kS),
        In("vReferenceFieldName", kS), In("vReferenceValue", "Variant"), In("vStartPos", kI),
        In("vLength", kI)}},
      {"GetBlobLength",
       "{44BF5C60-0F0A-4ABA-A43B-CFEF9AA05B54}",
       "",
       {Result(kI), In("vDataName", kS), In("vTableName", kS), In("vContentFieldName", kS),
        In("vReferenceFieldName", kS), In("vReferenceValue", "Variant")}},
      {"TableExists",
       "{EE8E0F1A-D2C8-4303-95C0-C62001A15AB0}",
       "Checks for existence of table vTablename in Database",
       {Result("Boolean"), In("vDataname", kS), In("vTablename", kS)}},
      {"TestSQL",
       "{FF5E657A-42EF-45CB-9C8E-A3DC90146C61}",
       "Checks whether SQL is valid without executing it",
       {Result("Boolean"), In("vDataname", kS), In("vSQL", kS)}},
      {"GetIntegerFromSQL",
       "{F905DA09-615F-463A-BB73-86E914D95143}",
       "Runs an sql statement that returns a sinlge integer value",
       {Result(kI), In("vDataname", kS), In("vSQL", kS)}},
      {"GetValueFromSQL",
       "{3200C55C-7687-41BE-8C94-7061D7A53767}",
       "Runs an sql statement that retuens a single variant value",
       {Result("Variant"), In("vDataname", kS), In("vSQL", kS)}},
      {"ExternalDataInit",
       "{4CF12256-80B5-49F9-AB20-983E7F21A8C1}",
       "Starts a host database data extracttion routine. Returns the ID of the new process.",
       {Result(kI), In("vDataname", kS), In("vAlias", kS), In("vLogin", kS), In("vPassword", kS),
        In("vDataRequest", kS)}},
      {"ExternalDataStatus",
       "{B8962FE8-89FB-4480-B9F9-C965A9F3ED2B}",
       "Checks the progress of the data extraction process referred to by vID",
       {Result(kI), In("vID", kI), Out("ErrorMsg", "Widestring")}},
      {"ExternalDataCancel",
       "{3C058427-5AB0-4FAA-8D5F-76161429DC27}",
       "Cancels the data extraction process identified by vID",
       {In("vID", kI)}},
      {"BespokeDataInit",
       "{CF8845A6-7A7F-45D4-BD18-F6F788FB8F0C}",
       "",
       {Result(kI), In("vClassName", kS), In("vAlias", kS), In("vDataName", kS),
        In("vConnectionString", kS), In("vDataRequest", kS)}},
      {"BespokeDataStatus",
       "{CFE93580-D0B6-4774-AFBC-D68456E6E99E}",
       "",
       {Result(kI), In("vID", kI), Out("vErrMsg", "Widestring")}},
      {"BespokeDataCancel", "{655B3EEF-2731-4F0E-ADCC-4AE84AA69942}", "", {In("vID", kI)}},
  };
}

RodlLibrary Build() {
  RodlLibrary lib;
  lib.name = "OrvaDataServerLib";
  lib.uid = "{5FE47344-74AE-4BCA-944A-D63B1BB38164}";
  lib.version = "3.0";
  lib.services = {
      {"DARemoteService", "{95DD2011-2B13-4CD6-8C9E-96BB71008093}", "", true, "",
       "{C532E842-0AA9-4253-A9BF-AFCF22885B97}", "", DARemoteServiceOperations()},
      {"DALoginService", "{BCA2B2AC-7B31-46C8-9D94-4EA8B8930C21}", "DARemoteService", true, "",
       "{58550AA0-B64F-495A-B2F8-C981D4C39180}", "", DALoginServiceOperations()},
      {"OrvaDataservice", "{257A1104-A9D7-494D-85AB-1052F040F5F6}", "DARemoteService", false,
       "Tessavo dataservice", "{C8DC0F51-ECB0-4A08-ABAE-63CAF9253DE4}",
       "Service OrvaDataservice. This service has been automatically generated using the Data "
       "Abstract template you can find in the Templates directory.",
       OrvaDataserviceOperations()},
  };
  lib.event_sinks = {{"NewEventSink", "{D411AC2B-0F4B-40B0-838F-7F1A2173024A}",
                      "{548F35E8-987A-4618-B1DA-9F7D186A9F34}"}};
  lib.structs = {
      {"orvaQueryFuncs",
       "{6E222303-09F1-4C89-A135-9C538795FA9B}",
       "Tessavo Query Function (e.g. DateFormat, RijndaelID)",
       {{"AuthorityName", "String",
         "Name of authority owning this report, used for encryption/decryption functions"},
        {"AuthorityID", "Integer",
         "ID of authority owning this report, used for encryption/decryption functions"},
        {"IntDBType", "Integer",
         "Database Type of associated statement target DB\r\nC_informix_tun= 0;C_interbase = "
         "1;C_sqlserver = 2;C_paradox = 3;C_mysql = 4;C_sqlserver_uk = 5;"},
        {"Definitions", "TDAStringArray", "Text of parameters passed to function"}}},
      {"TDADatasetParam",
       "{70997D96-821B-4C1C-9EDF-163B2F596333}",
       "",
       {{"Name", "String", ""}, {"Value", "Variant", ""}}},
      {"TDADatasetRequestInfo",
       "{B1A39AE9-2463-4CA4-B290-F152E4ADC528}",
       "",
       {{"DatasetName", "String", ""},
        {"IncludeSchema", "Boolean", ""},
        {"MaxRecords", "Integer", ""},
        {"Params", "TDADatasetParamArray", ""}}},
      {"TDALoginInfo",
       "{8E0DA92C-0D9D-4621-AF73-120D194CB12E}",
       "",
       {{"SessionID", "String", ""},
        {"UserID", "String", ""},
        {"Privileges", "TDAStringArray", ""},
        {"Attributes", "TDAStringArray", ""},
        {"Data", "Binary", ""}}},
  };
  lib.arrays = {
      {"TDADatasetParamArray", "{6EFAF991-D747-46BF-A4C1-10F07C1A6333}", "", "TDADatasetParam"},
      {"TDADatasetRequestInfoArray", "{E421B749-348E-4951-ABBD-3E3364AC13D4}", "",
       "TDADatasetRequestInfo"},
      {"TDAStringArray", "{76872F99-438C-4476-B7E9-EE2F306A2A82}", "", "String"},
      {"BlobPointerArray", "{E2BD27E0-E294-4D82-8A35-821C967BA0A8}",
       "SQL Server Blob pointer for UPDATETEXT operation", "Integer"},
  };
  return lib;
}

}  // namespace

const RodlService* RodlLibrary::FindService(const std::string& service_name) const {
  for (const RodlService& s : services) {
    if (s.name == service_name) return &s;
  }
  return nullptr;
}

const RodlLibrary& OrvaDataServerLib() {
  static const RodlLibrary lib = Build();
  return lib;
}

}  // namespace orva::dataservice::rpc
