// The tag tokenizer of the EMIS document bindings. The documents are not read
// with an XML parser: loaders pull start tags one at a time out of the whole
// document text and pass a character position on to each other.
#ifndef ORVA_EMIS_MODEL_EMISXMLPARSER_H_
#define ORVA_EMIS_MODEL_EMISXMLPARSER_H_

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vocabulary/exception.h"

namespace orva::emis {

// Raised for malformed documents ("Invalid xml" from the tokenizer, "invalid
// xml" for a wrong document element) and for list indexes out of bounds.
class EBindingError : public platform::Exception {
 public:
  using Exception::Exception;
};

// One attribute of a start tag: the name as written (prefix included) and the
// value without its quotes, not entity-decoded.
struct Tattribute {
  std::string Name;
  std::string Value;
};

using TAttlist = std::vector<Tattribute>;

// Reads the next start tag at or after `pos` (1-based; 0 means the start).
// True: `tag_name`, `text` (entity-decoded, leading control characters
// removed), `attributes` (those with a non-empty value) describe it, and
// `closed` tells that it has no content left to read; `pos` stands behind it.
// False: the content of the element being read has ended (`closed` true, `pos`
// on the end tag's name) or the document has no further tag (`closed` false,
// `pos` unchanged). Declarations, comments and other "<?" / "<!" tags are
// passed over, and so are elements without text or attributes.
// Raises EBindingError("Invalid xml") for a "<" without a later ">", for "<>",
// and for a start tag whose text runs to the end of the document.
bool ReadTag(std::string_view doc, std::string& tag_name, std::string& text, size_t& pos,
             TAttlist& attributes, bool& closed);

// The name without one final "_"; any other name unchanged.
std::string_view RemoveTrailingUnderscore(std::string_view name);

}  // namespace orva::emis

#endif  // ORVA_EMIS_MODEL_EMISXMLPARSER_H_
