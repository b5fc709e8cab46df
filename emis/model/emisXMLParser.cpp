#include "emis/model/emisXMLParser.h"

#include "platform/text/xml_entities.h"

namespace orva::emis {

namespace {

constexpr size_t npos = std::string_view::npos;

[[noreturn]] void InvalidXml() {
  throw EBindingError("Invalid xml");
}

// Attributes of the raw tag (less a final "/"), scanned from its first blank.
void ScanAttributes(std::string_view raw, size_t blank, TAttlist& attributes) {
  for (;;) {
    const size_t eq = raw.find('=', blank);
    if (eq == npos) return;
    // The character after "=" is taken to be the opening quote.
    const size_t first = eq + 2;
    size_t quote = first <= raw.size() ? raw.find('"', first) : npos;
    if (quote == npos && first <= raw.size()) quote = raw.find('\'', first);
    Tattribute att;
    att.Name = std::string(raw.substr(blank + 1, eq - blank - 1));
    if (quote != npos) att.Value = std::string(raw.substr(first, quote - first));
    if (!att.Value.empty()) attributes.push_back(std::move(att));
    if (quote == npos) return;
    blank = raw.find(' ', quote);
    if (blank == npos) return;
  }
}

}  // namespace

bool ReadTag(std::string_view doc, std::string& tag_name, std::string& text, size_t& pos,
             TAttlist& attributes, bool& closed) {
  tag_name.clear();
  text.clear();
  attributes.clear();
  closed = false;
  if (pos == 0) pos = 1;
  if (doc.empty()) return false;
  // Positions are 1-based; `pos - 1` indexes the text.
  if (pos <= doc.size() && doc[pos - 1] == '/') {
    const size_t gt = doc.find('>', pos - 1);
    pos = gt == npos ? doc.size() + 1 : gt + 1;
    closed = true;
    return false;
  }
  for (;;) {
    tag_name.clear();
    text.clear();
    attributes.clear();
    closed = false;
    const size_t lt = pos <= doc.size() ? doc.find('<', pos - 1) : npos;
    if (lt == npos) return false;
    if (lt + 1 < doc.size() && doc[lt + 1] == '/') {
      pos = lt + 3;  // first character of the end tag's name
      closed = true;
      return false;
    }
    const size_t gt = doc.find('>', lt + 1);
    if (gt == npos) InvalidXml();
    pos = gt + 2;  // the character after ">"
    std::string_view raw = doc.substr(lt + 1, gt - lt - 1);
    if (raw.empty()) InvalidXml();  // "<>" names no tag
    if (raw[0] == '?' || raw[0] == '!') continue;
    const bool empty_element = raw.back() == '/';
    if (empty_element) {
      raw.remove_suffix(1);
      closed = true;
    }
    const size_t blank = raw.find(' ');
    bool has_eq = false;
    if (blank != npos) {
      tag_name = std::string(raw.substr(0, blank));
      has_eq = raw.find('=', blank) != npos;
    } else {
      tag_name = std::string(raw);
    }
    if (!empty_element) {
      const size_t next = doc.find('<', gt + 1);
      // A start tag whose text runs to the end: the document was cut off.
      if (next == npos) InvalidXml();
      size_t start = gt + 1;
      while (start < next && static_cast<unsigned char>(doc[start]) <= 30) ++start;
      text = std::string(doc.substr(start, next - start));
      // Entity names in any letter case.
      if (text.find('&') != std::string::npos)
        text = platform::DecodeXmlEntities(text, platform::XmlEntityCase::kAnyCase);
      pos = next + 1;
      if (next + 1 < doc.size() && doc[next + 1] == '/') {
        pos = next + 3;
        closed = true;
        if (text.empty() && !has_eq) continue;  // nothing to give: pass over
      }
    }
    if (has_eq) {
      if (empty_element) pos = gt + 1;  // the tag's ">"
      ScanAttributes(raw, blank, attributes);
      if (empty_element && attributes.empty()) continue;
    }
    return true;
  }
}

std::string_view RemoveTrailingUnderscore(std::string_view name) {
  if (!name.empty() && name.back() == '_') name.remove_suffix(1);
  return name;
}

}  // namespace orva::emis
