/*
 * Converts the API's UTF-16 text to a document in the ANSI code page, writing each character the
 * page lacks as a numeric reference to its code point. It also reads an element's text back into
 * an ANSI value, with "?" for each such character, plus a wide form. Both directions use
 * FitsCodePage, so only characters outside the page are written as references and turned back.
 */
#include "emis/plugin/ansi_document.h"

#include "common/narrowed_texts.h"
#include "platform/text/ansi.h"
#include "platform/text/xml_entities.h"

namespace orva::emis::plugin {

namespace {

std::string DecodeEntities(std::string_view s) {
  return platform::DecodeXmlEntities(s, platform::XmlEntityCase::kExact);
}

}  // namespace

std::string AnsiDocument(std::u16string_view wide) {
  std::string out = platform::WideToAnsi(wide);
  // When the whole text fits the code page, one conversion is enough.
  if (common::FitsCodePage(wide)) return out;
  out.clear();
  for (size_t i = 0; i < wide.size();) {
    const size_t at = i;
    // NextUtf16 moves i past a whole surrogate pair, so a pair gives one reference to its code
    // point.
    const char32_t c = platform::NextUtf16(wide, i);
    const std::u16string_view one = wide.substr(at, i - at);
    if (common::FitsCodePage(one)) {
      out += platform::WideToAnsi(one);
    } else {
      platform::AppendCharacterReference(out, c);
    }
  }
  return out;
}

void ReadDocumentValue(std::string_view raw, std::string& value, std::u16string& wide) {
  value.clear();
  wide.clear();
  // With no "&#" in the text, only the named entities need decoding, and they are decoded once.
  if (raw.find("&#") == std::string_view::npos) {
    value = raw.find('&') == std::string_view::npos ? std::string(raw) : DecodeEntities(raw);
    return;
  }
  bool beyond = false;
  size_t done = 0;
  for (size_t at = raw.find("&#"); at != std::string_view::npos; at = raw.find("&#", at)) {
    size_t length = 0;
    const char32_t c = platform::CharacterReferenceAt(raw.substr(at), length);
    std::u16string ch;
    if (c != 0) platform::AppendUtf16(ch, c);
    // A reference that does not parse (c is 0), or one naming a character the page has, stays as
    // text; the search resumes after its "&#".
    if (c == 0 || common::FitsCodePage(ch)) {
      at += 2;
      continue;
    }
    const std::string part = DecodeEntities(raw.substr(done, at - done));
    value += part + "?";
    wide += platform::AnsiToWide(part) + ch;
    beyond = true;
    at += length;
    done = at;
  }
  const std::string rest = DecodeEntities(raw.substr(done));
  value += rest;
  wide += platform::AnsiToWide(rest);
  // wide is kept only when at least one character was replaced.
  if (!beyond) wide.clear();
}

}  // namespace orva::emis::plugin
