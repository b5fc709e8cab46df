// The bespoke form of the data request document: the extract's GUID and the
// data sets with their target tables, in request order.
#ifndef ORVA_BESPOKE_BESPOKE_REQUEST_H_
#define ORVA_BESPOKE_BESPOKE_REQUEST_H_

#include <string>
#include <vector>

namespace orva::bespoke {

struct BespokeDataSet {
  std::string name;          // DATASETNAME as written
  std::string target_table;  // TARGETTABLE as written
};

struct BespokeRequest {
  std::string guid;
  std::vector<BespokeDataSet> datasets;
};

// Reads the request text (ANSI bytes). Element and attribute names match
// without regard to case; DATASETS is the first one below the root in
// document order, its direct DATASET children the data sets. Missing
// attributes read as "". Raises EBespokeError
// "Invalid BespokeData RequestXML \r\n" + text when the text is no XML
// document.
BespokeRequest ReadRequest(const std::string& text);

}  // namespace orva::bespoke

#endif  // ORVA_BESPOKE_BESPOKE_REQUEST_H_
