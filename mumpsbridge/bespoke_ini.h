// The extract parameters of "bespoke.ini": lines "key=value" under a header
// line "[<Name>]", up to the next line that begins with "[".
#ifndef ORVA_MUMPSBRIDGE_BESPOKE_INI_H_
#define ORVA_MUMPSBRIDGE_BESPOKE_INI_H_

#include <string>

namespace orva::mumpsbridge {

// The pairs of section `name` in the file at path, each "key;value", joined
// by "\*\". A line counts as the header when it begins with "[<name>]"; the
// line that ends a section is not tested as a header, and a header found
// again later adds its lines too. Lines end with LF or CR LF.
// Raises ERuntimeError when the file cannot be read or a line of the
// section holds no "=" (an empty line included).
std::string BespokeSectionPairs(const std::string& path, const std::string& name);

}  // namespace orva::mumpsbridge

#endif  // ORVA_MUMPSBRIDGE_BESPOKE_INI_H_
