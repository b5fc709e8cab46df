// The structs and arrays of the library, each described once. Their C++
// classes, their registration with the wire's class registry, their data type
// tags and their elements in the library description are all expanded from
// these two lists.
//
// A struct entry is X(Name, UID, Documentation, elements...), each element
// (Type, name) in declaration order with an optional third element, its
// documentation (see ORVA_RPC_DOC in list_expansion.h). On the wire a
// struct's elements travel sorted by name, whatever the order here.
//
// An array entry is X(Name, UID, Documentation, ElementType).
//
// Types are data type names as in operations.h.
#ifndef ORVA_DATASERVICE_RPC_STRUCTS_AND_ARRAYS_H_
#define ORVA_DATASERVICE_RPC_STRUCTS_AND_ARRAYS_H_

#include "dataservice/rpc/list_expansion.h"

// One struct or array to an entry, laid out by hand.
// clang-format off
#define ORVA_RPC_STRUCTS(X)                                                                      \
  X(orvaQueryFuncs, "{6E222303-09F1-4C89-A135-9C538795FA9B}",                                    \
    "Tessavo Query Function (e.g. DateFormat, RijndaelID)",                                      \
    (String, AuthorityName,                                                                      \
     "Name of authority owning this report, used for encryption/decryption functions"),         \
    (Integer, AuthorityID,                                                                       \
     "ID of authority owning this report, used for encryption/decryption functions"),           \
    (Integer, IntDBType,                                                                         \
     "Database Type of associated statement target DB\r\nC_informix_tun= 0;C_interbase = "      \
     "1;C_sqlserver = 2;C_paradox = 3;C_mysql = 4;C_sqlserver_uk = 5;"),                         \
    (TDAStringArray, Definitions, "Text of parameters passed to function"))                     \
  X(TDADatasetParam, "{70997D96-821B-4C1C-9EDF-163B2F596333}", "",                               \
    (String, Name), (Variant, Value))                                                            \
  X(TDADatasetRequestInfo, "{B1A39AE9-2463-4CA4-B290-F152E4ADC528}", "",                         \
    (String, DatasetName), (Boolean, IncludeSchema), (Integer, MaxRecords),                      \
    (TDADatasetParamArray, Params))                                                              \
  X(TDALoginInfo, "{8E0DA92C-0D9D-4621-AF73-120D194CB12E}", "",                                  \
    (String, SessionID), (String, UserID), (TDAStringArray, Privileges),                         \
    (TDAStringArray, Attributes), (Binary, Data))

#define ORVA_RPC_ARRAYS(X)                                                                       \
  X(TDADatasetParamArray, "{6EFAF991-D747-46BF-A4C1-10F07C1A6333}", "", TDADatasetParam)         \
  X(TDADatasetRequestInfoArray, "{E421B749-348E-4951-ABBD-3E3364AC13D4}", "",                    \
    TDADatasetRequestInfo)                                                                       \
  X(TDAStringArray, "{76872F99-438C-4476-B7E9-EE2F306A2A82}", "", String)                        \
  X(BlobPointerArray, "{E2BD27E0-E294-4D82-8A35-821C967BA0A8}",                                  \
    "SQL Server Blob pointer for UPDATETEXT operation", Integer)
// clang-format on

#endif  // ORVA_DATASERVICE_RPC_STRUCTS_AND_ARRAYS_H_
