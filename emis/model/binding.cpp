/*
 * Loads XML documents into trees of binding objects described by ClassDesc tables. CreateObject
 * builds each node, either from a factory found on the description or its bases, or by the
 * description's kind. A TXP_Obase holds one element per slot across its base chain and matches
 * incoming tags against those slots in order: simple slots keep raw text that is parsed only when
 * read, complex and collection slots get a new child per tag, and list and value-list slots
 * accumulate. Collections turn every child tag into an item, and unmatched tags are passed over
 * with SkipElement. As these loops use ReadTag, true means an opening tag, while false means an
 * end tag when closed is set and the end of the document when it is not.
 */
#include "emis/model/binding.h"

#include <algorithm>
#include <stdexcept>

#include "platform/text/ansi.h"
#include "platform/vocabulary/datetime.h"
#include "platform/vocabulary/numconv.h"

namespace orva::emis {

namespace {

// Raised when the document runs out before the open element's end tag.
[[noreturn]] void DocumentEnded() {
  throw EBindingError("Invalid xml");
}

// A mismatch means the description is wrong rather than the document, hence logic_error rather
// than EBindingError.
void CheckKind(const ClassDesc& desc, ClassKind kind) {
  if (desc.kind != kind) {
    throw std::logic_error(std::string("binding class ") + desc.name + " built as the wrong kind");
  }
}

// Blanks around a number: spaces, tabs and line ends.
constexpr std::string_view kBlanks = " \t\r\n";

// Blanks, an optional sign, decimal digits, blanks; within 32 bits.
int32_t ToInteger(const std::string& text) {
  const std::string_view s = platform::TrimChars(text, kBlanks);
  const platform::DecimalText d = platform::ReadDecimalText(s);
  int64_t value = 0;
  if (d.length != s.size() || d.point || d.whole.empty() || !platform::ScaledDecimal(d, 0, value) ||
      value < INT32_MIN || value > INT32_MAX) {
    throw EConvertError("'" + text + "' is not a valid integer value");
  }
  return static_cast<int32_t>(value);
}

// Blanks, an optional sign, decimal digits with an optional "." and exponent,
// blanks; "." is the separator whatever the locale.
double ToFloat(const std::string& text) {
  double value = 0;
  if (!platform::TryStrToFloat(platform::TrimChars(text, kBlanks), value))
    throw EConvertError("'" + text + "' is not a valid floating point value");
  return value;
}

template <class T>
T& As(TXP_OBaseRoot& obj) {
  // A reference dynamic_cast throws std::bad_cast when the object is not a T.
  return dynamic_cast<T&>(obj);
}

// Reads a complex or collection child with the loader of its kind.
void ReadChild(TXP_OBaseRoot& child, std::string_view doc, size_t& pos, const TAttlist& attributes,
               bool closed) {
  // Anything that is not a collection is read as a TXP_Obase, so a factory-made object for such a
  // slot must derive from it.
  if (child.Desc().kind == ClassKind::kCollection) {
    As<TXP_baseOCollection>(child).ReadElements(doc, pos, attributes, closed);
  } else {
    As<TXP_Obase>(child).ReadElements(doc, pos, attributes, closed);
  }
}

}  // namespace

std::unique_ptr<TXP_OBaseRoot> CreateObject(const ClassDesc& desc, std::string tag_name) {
  // Factories are searched from the description up through its bases; the first one found is given
  // the most-derived description.
  for (const ClassDesc* d = &desc; d != nullptr; d = d->base) {
    if (d->factory != nullptr) return d->factory(desc, std::move(tag_name));
  }
  switch (desc.kind) {
    case ClassKind::kObject:
      return std::make_unique<TXP_Obase>(desc, std::move(tag_name));
    case ClassKind::kCollection:
      return std::make_unique<TXP_baseOCollection>(desc, std::move(tag_name));
    case ClassKind::kList:
      return std::make_unique<TXP_baseOList>(desc, std::move(tag_name));
    case ClassKind::kValueList:
      return std::make_unique<TXP_baseVlist>(desc, std::move(tag_name));
  }
  // Reached only when kind holds a value outside the four cases.
  throw std::logic_error(std::string("binding class ") + desc.name + " has no kind");
}

// Example: after "<a>", reading "<b/><c>t</c></a>" leaves depth unchanged for b, raises it to 2 at
// c, and lowers it to 1 at "</c>" and to 0 at "</a>".
void SkipElement(std::string_view doc, size_t& pos, bool closed) {
  if (closed) return;
  std::string tag;
  std::string text;
  TAttlist attributes;
  // Open elements between here and the skipped element's end; every child
  // whose tag is not closed has content of its own to pass over.
  size_t depth = 1;
  while (depth > 0) {
    bool child_closed = false;
    if (ReadTag(doc, tag, text, pos, attributes, child_closed)) {
      if (!child_closed) ++depth;
    } else {
      if (!child_closed) DocumentEnded();
      --depth;
    }
  }
}

TXP_OBaseRoot::TXP_OBaseRoot(const ClassDesc& desc, std::string tag_name)
    : desc_(&desc), tag_name_(std::move(tag_name)) {}

TXP_OBaseRoot::~TXP_OBaseRoot() = default;

TXP_Obase::TXP_Obase(const ClassDesc& desc, std::string tag_name)
    : TXP_OBaseRoot(desc, std::move(tag_name)) {
  CheckKind(desc, ClassKind::kObject);
  // The chain is reversed so base-class slots come first. With 2 base slots and 1 derived slot,
  // the derived slot is position 2 for TextAt and the other readers, and attributes follow the
  // same order.
  std::vector<const ClassDesc*> chain;
  for (const ClassDesc* d = &desc; d != nullptr; d = d->base) chain.push_back(d);
  std::reverse(chain.begin(), chain.end());
  size_t slots = 0;
  for (const ClassDesc* d : chain) slots += d->slots.size();
  elements_.reserve(slots);
  for (const ClassDesc* d : chain) {
    for (const SlotDesc& slot : d->slots) elements_.push_back(TElement{&slot, {}, {}});
    for (const char* name : d->attributes) attributes_.push_back(DeclaredAttribute{name, {}});
  }
}

TXP_Obase::~TXP_Obase() = default;

// Searches round-robin from search, and wraps counts passes past the last slot across calls.
// Example with slots A, B, C: tag A at search 2 wraps once to match A; a later tag that needs a
// second wrap returns nullopt and is skipped as unknown.
std::optional<size_t> TXP_Obase::Match(std::string_view tag, size_t& search, int& wraps) const {
  const size_t n = elements_.size();
  if (n == 0) return std::nullopt;
  const bool strip = Desc().trailing_underscore;
  auto matches = [&](size_t i) {
    std::string_view name = elements_[i].Name();
    // With trailing_underscore set, slot names are compared after RemoveTrailingUnderscore, so a
    // slot named with an ending underscore matches the bare tag.
    if (strip) name = RemoveTrailingUnderscore(name);
    return name == tag;
  };
  size_t i = search;
  if (i >= n) {
    i = 0;
    if (++wraps > 1) return std::nullopt;
  }
  while (!matches(i)) {
    if (++i >= n) {
      i = 0;
      if (++wraps > 1) return std::nullopt;
    }
  }
  return i;
}

void TXP_Obase::ReadElements(std::string_view doc, size_t& pos, const TAttlist& attributes,
                             bool closed) {
  // Attributes match declared names exactly; a repeated attribute leaves its last value.
  for (const Tattribute& att : attributes) {
    for (DeclaredAttribute& declared : attributes_) {
      if (att.Name == declared.Name) declared.Value = att.Value;
    }
  }
  // A self-closing element carries only attributes.
  if (closed) return;
  size_t search = 0;
  int wraps = 0;
  std::string tag;
  std::string text;
  TAttlist child_attributes;
  bool child_closed = false;
  while (ReadTag(doc, tag, text, pos, child_attributes, child_closed)) {
    const std::optional<size_t> hit = Match(tag, search, wraps);
    if (!hit) {
      // Unknown: passed over whole, so its children cannot land here.
      wraps = 0;
      search = 0;
      SkipElement(doc, pos, child_closed);
      continue;
    }
    TElement& element = elements_[*hit];
    switch (element.Slot->kind) {
      case SlotKind::kText:
      case SlotKind::kInteger:
      case SlotKind::kFloat:
        // A repeated simple tag overwrites the earlier text.
        element.Value = text;
        search = *hit + 1;
        // A simple element holding child tags: its children are not ours.
        SkipElement(doc, pos, child_closed);
        break;
      case SlotKind::kComplex:
      case SlotKind::kCollection:
        // Stored before it is read, so a failing read leaves it in the tree.
        element.Child = CreateObject(*element.Slot->cls, element.Name());
        ReadChild(*element.Child, doc, pos, child_attributes, child_closed);
        search = *hit + 1;
        break;
      case SlotKind::kList:
        if (!element.Child) element.Child = CreateObject(*element.Slot->cls, element.Name());
        As<TXP_baseOList>(*element.Child).ReadItem(doc, pos, child_attributes, child_closed);
        // search stays on a list slot so that consecutive items of the same tag match it at once.
        search = *hit;
        break;
      case SlotKind::kValueList:
        if (!element.Child) element.Child = CreateObject(*element.Slot->cls, element.Name());
        As<TXP_baseVlist>(*element.Child).AddValue(text);
        search = *hit;
        SkipElement(doc, pos, child_closed);
        break;
    }
  }
  // The loop also stops at the end of the document, which is an error unless an end tag was
  // reached.
  if (!child_closed) DocumentEnded();
}

void TXP_Obase::LoadFromXML(std::string_view doc) {
  Clear();
  // Empty input leaves the object cleared without error; otherwise the root tag must equal
  // TagName.
  if (doc.empty()) return;
  size_t pos = 0;
  std::string tag;
  std::string text;
  TAttlist attributes;
  bool closed = false;
  if (!ReadTag(doc, tag, text, pos, attributes, closed) || tag != TagName()) {
    throw EBindingError("invalid xml");
  }
  ReadElements(doc, pos, attributes, closed);
}

void TXP_Obase::Clear() {
  for (TElement& element : elements_) {
    element.Value.reset();
    element.Child.reset();
  }
  for (DeclaredAttribute& att : attributes_) att.Value.reset();
}

bool TXP_Obase::HasChild(std::string_view element_name) const {
  for (const TElement& element : elements_) {
    // The first element with that name decides, and a slot holding no child object gives false.
    if (element.Name() == element_name) return element.Child != nullptr;
  }
  return false;
}

std::string TXP_Obase::TextAt(size_t position) const {
  // An absent value gives an empty string; a position out of range throws std::out_of_range from
  // at.
  return elements_.at(position).Value.value_or(std::string());
}

int32_t TXP_Obase::IntegerAt(size_t position) const {
  const std::optional<std::string>& value = elements_.at(position).Value;
  // An absent value gives 0. Bad text raises EConvertError here, when read, not while loading.
  return value ? ToInteger(*value) : 0;
}

double TXP_Obase::FloatAt(size_t position) const {
  const std::optional<std::string>& value = elements_.at(position).Value;
  return value ? ToFloat(*value) : 0.0;
}

int32_t TXP_Obase::AttributeIntegerAt(size_t index) const {
  const std::optional<std::string>& value = attributes_.at(index).Value;
  return value ? ToInteger(*value) : 0;
}

TXP_OBaseRoot& TXP_Obase::EnsureChild(size_t position) {
  TElement& element = elements_.at(position);
  if (!element.IsComplex()) {
    throw std::logic_error(std::string(Desc().name) + "." + element.Name() + " is not bound");
  }
  // Creates an empty child on first use, so callers can fill a tree that was never loaded.
  if (!element.Child) element.Child = CreateObject(*element.Slot->cls, element.Name());
  return *element.Child;
}

TXP_baseOItems::~TXP_baseOItems() = default;

TXP_Obase& TXP_baseOItems::ItemAt(int32_t index) const {
  // Valid indexes run from 0 to Count() - 1.
  if (index < 0 || index >= Count()) {
    throw EBindingError(std::string(Desc().name) + " [" + std::to_string(index) +
                        "] out of bounds");
  }
  return *items_[static_cast<size_t>(index)];
}

TXP_Obase& TXP_baseOItems::AppendItem(std::string tag_name) {
  if (Desc().item == nullptr) {
    throw std::logic_error(std::string("binding class ") + Desc().name + " has no item class");
  }
  std::unique_ptr<TXP_OBaseRoot> obj = CreateObject(*Desc().item, std::move(tag_name));
  if (dynamic_cast<TXP_Obase*>(obj.get()) == nullptr) {
    throw std::logic_error(std::string("items of ") + Desc().name + " are not objects");
  }
  // The slot is added before ownership leaves obj, so if emplace_back throws, obj still frees the
  // new item.
  items_.emplace_back();
  items_.back().reset(static_cast<TXP_Obase*>(obj.release()));
  return *items_.back();
}

TXP_baseOCollection::TXP_baseOCollection(const ClassDesc& desc, std::string tag_name)
    : TXP_baseOItems(desc, std::move(tag_name)) {
  CheckKind(desc, ClassKind::kCollection);
}

void TXP_baseOCollection::ReadElements(std::string_view doc, size_t& pos,
                                       const TAttlist& /*attributes*/, bool closed) {
  // Attributes of the collection element itself are ignored.
  if (closed) return;
  std::string tag;
  std::string text;
  TAttlist item_attributes;
  bool item_closed = false;
  while (ReadTag(doc, tag, text, pos, item_attributes, item_closed)) {
    // Every child tag becomes an item whatever its name, and each item is tagged with ItemTag().
    AppendItem(ItemTag()).ReadElements(doc, pos, item_attributes, item_closed);
  }
  if (!item_closed) DocumentEnded();
}

TXP_baseOList::TXP_baseOList(const ClassDesc& desc, std::string tag_name)
    : TXP_baseOItems(desc, std::move(tag_name)) {
  CheckKind(desc, ClassKind::kList);
}

void TXP_baseOList::ReadItem(std::string_view doc, size_t& pos, const TAttlist& attributes,
                             bool closed) {
  // Adds one item per call, tagged with the list's own tag name, which ReadElements set to the
  // slot's element name.
  AppendItem(TagName()).ReadElements(doc, pos, attributes, closed);
}

TXP_baseVlist::TXP_baseVlist(const ClassDesc& desc, std::string tag_name)
    : TXP_OBaseRoot(desc, std::move(tag_name)) {
  CheckKind(desc, ClassKind::kValueList);
}

}  // namespace orva::emis
