// EMIS documents in the ANSI code page: the API's wide text written with
// each character the code page lacks as a reference to its code point, and
// the values of such a document read back, so that no character is lost
// between the API and the reporting database.
#ifndef ORVA_EMIS_PLUGIN_ANSI_DOCUMENT_H_
#define ORVA_EMIS_PLUGIN_ANSI_DOCUMENT_H_

#include <string>
#include <string_view>

namespace orva::emis::plugin {

// A document in the ANSI code page, each character the code page lacks as a
// character reference to its code point.
std::string AnsiDocument(std::u16string_view wide);

// An element's text as written in such a document, its five entities
// decoded once (names as written). A reference to a character the code page
// lacks gives "?" in value and the character in wide, which then holds the
// whole value; wide is empty otherwise. Other references stay as text.
void ReadDocumentValue(std::string_view raw, std::string& value, std::u16string& wide);

}  // namespace orva::emis::plugin

#endif  // ORVA_EMIS_PLUGIN_ANSI_DOCUMENT_H_
