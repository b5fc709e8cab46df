// Documents of the EMIS end-to-end tests: the organisation the EMIS API
// stand-in answers and the request of a coded record.
#ifndef ORVA_E2E_EMIS_DOCUMENTS_FOR_TESTS_H_
#define ORVA_E2E_EMIS_DOCUMENTS_FOR_TESTS_H_

#include <string>

namespace orva::e2e::testing {

// One practice with one active user, JS (Jo Smith).
inline constexpr char kOrganisation[] =
    "<Organisation><OrganisationList><Organisation><LocationName>High Street Surgery"
    "</LocationName><NationalCode>A12345</NationalCode></Organisation></OrganisationList>"
    "<UserList><User><ActiveEMISUser>Y</ActiveEMISUser><DBID>7</DBID><FirstNames>Jo</FirstNames>"
    "<LastName>Smith</LastName><Mnemonic>JS</Mnemonic></User></UserList></Organisation>";

// The coded record of a patient into the table EVENTS.
inline std::string CodedRequest(const std::string& patient) {
  return "<REQUEST GUID=\"C1\" METHOD=\"GETCODEDRECORD\" DATA=\"" + patient +
         "\"><DATASETS><DATASET DATASETNAME=\"EVENTS\" TARGETTABLE=\"EVENTS\"/></DATASETS>"
         "</REQUEST>";
}

}  // namespace orva::e2e::testing

#endif  // ORVA_E2E_EMIS_DOCUMENTS_FOR_TESTS_H_
