// The binding engine of the EMIS documents: a tree of objects, one class per
// schema type, loaded from the document text with the tag tokenizer.
//
// HOW TO DECLARE A CLASS
//
// Every binding class is a constant descriptor (`ClassDesc`). Its element
// table is the descriptor's own slots appended to those of its base chain
// (schema inheritance), so a derived class lists only the slots it adds.
// Descriptors refer to each other by address, across files, without start-up
// order problems: declare each one in the header as
//     extern const ClassDesc kTXPFooType;
// and define it in the .cpp with `constinit` (constant initialisation, no
// start-up code), its slot array `constexpr` in an unnamed namespace:
//
//   namespace {
//   constexpr SlotDesc kFooSlots[] = {
//       TextSlot("Name"),                                  // position 5
//       IntegerSlot("Count"),                              // read by GetCount
//       FloatSlot("Value"),
//       ComplexSlot("Code", kTXPStringCodeType),           // one child object
//       CollectionSlot("LinkList", kTXPLinkListType),      // one wrapper child
//       ListSlot("InvestigationRef", kTXPIdentType_elist), // repeated element
//       ValueListSlot("Header", kTXPstring_elist),         // repeated text
//   };
//   }  // namespace
//   constinit const ClassDesc kTXPFooType{
//       .name = "TXPFooType", .base = &kTXPIdentType, .slots = kFooSlots,
//       .factory = Construct<TXPFooType>};
//
// Designated initialisers must follow the member order of `ClassDesc`; omitted
// members keep their defaults (kind object, no base, no attributes ...).
// A wrapper list (every child element one item, tag `item_tag`):
//   constinit const ClassDesc kTXPFooListType{
//       .name = "TXPFooListType", .kind = ClassKind::kCollection,
//       .item = &kTXPFooType, .item_tag = "Foo",
//       .factory = Construct<TXPFooListType>};
// An object list behind a repeated element (items take the element's name):
//   constinit const ClassDesc kTXPFooType_elist{
//       .name = "TXPFooType_elist", .kind = ClassKind::kList, .item = &kTXPFooType};
// A value list: `.kind = ClassKind::kValueList` and a name, nothing else.
//
// `factory` is optional. Without one, a class is made as the C++ class of the
// nearest base descriptor that has a factory, else as the plain engine class
// of its kind (TXP_Obase, TXP_baseOCollection, TXP_baseOList, TXP_baseVlist).
// So only classes whose getters are called need a C++ class; the rest stay
// table-driven and are read through `Elements()`.
//
// HOW TO WRITE A TYPED CLASS
//
// A typed class derives from the C++ class of its schema base (TXP_Obase at
// the top), inherits the (descriptor, tag name) constructor, and adds getters
// by table position, using the protected accessors of TXP_Obase:
//
//   extern const ClassDesc kTXPNumericValueType;
//   class TXPNumericValueType : public TXP_Obase {
//    public:
//     using TXP_Obase::TXP_Obase;
//     double GetValue() const { return FloatAt(1); }           // "Value"
//   };
//   class TXPEventType : public TXPCodedItemBaseType {
//    public:
//     using TXPCodedItemBaseType::TXPCodedItemBaseType;
//     TXPNumericValueType& GetNumericValue() {                 // "NumericValue"
//       return ChildAt<TXPNumericValueType>(24);
//     }
//   };
//
// A typed wrapper list or object list is one line over the templates below:
//   class TXPEventListType : public TXP_OCollectionOf<TXPEventType> {
//    public:
//     using TXP_OCollectionOf::TXP_OCollectionOf;
//   };
// A root adds a constructor without arguments that passes its descriptor and
// document element name: TXPRoot() : TXP_Obase(kTXPRoot, "Root") {}.
// Written examples: record_identity.h, record_codes.h and record_items.h.
//
// Objects are used on one thread. Copying is disabled; a parent owns its
// children, a list its items, the root the whole tree.
#ifndef ORVA_EMIS_MODEL_BINDING_H_
#define ORVA_EMIS_MODEL_BINDING_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "emis/model/emisXMLParser.h"

namespace orva::emis {

enum class SlotKind : uint8_t {
  kText,        // simple element, text stored
  kInteger,     // simple element, read by an integer getter
  kFloat,       // simple element, read by a floating-point getter
  kComplex,     // one child object
  kCollection,  // one child wrapper list
  kList,        // each occurrence one item of an object list
  kValueList,   // each occurrence one text of a value list
};

enum class ClassKind : uint8_t { kObject, kCollection, kList, kValueList };

struct ClassDesc;
class TXP_OBaseRoot;

// Makes an object of a class; `desc` may be the descriptor of a class derived
// from the one the factory was written for.
using Factory = std::unique_ptr<TXP_OBaseRoot> (*)(const ClassDesc& desc, std::string tag_name);

// One slot of an element table. `cls` is the class of a bound slot: the child
// class (complex), the collection class, the object-list class or the value-list
// class; none for simple slots.
struct SlotDesc {
  const char* name;
  SlotKind kind;
  const ClassDesc* cls = nullptr;

  constexpr bool IsComplex() const {
    return kind != SlotKind::kText && kind != SlotKind::kInteger && kind != SlotKind::kFloat;
  }
};

constexpr SlotDesc TextSlot(const char* name) {
  return {name, SlotKind::kText};
}
constexpr SlotDesc IntegerSlot(const char* name) {
  return {name, SlotKind::kInteger};
}
constexpr SlotDesc FloatSlot(const char* name) {
  return {name, SlotKind::kFloat};
}
constexpr SlotDesc ComplexSlot(const char* name, const ClassDesc& cls) {
  return {name, SlotKind::kComplex, &cls};
}
constexpr SlotDesc CollectionSlot(const char* name, const ClassDesc& cls) {
  return {name, SlotKind::kCollection, &cls};
}
constexpr SlotDesc ListSlot(const char* name, const ClassDesc& cls) {
  return {name, SlotKind::kList, &cls};
}
constexpr SlotDesc ValueListSlot(const char* name, const ClassDesc& cls) {
  return {name, SlotKind::kValueList, &cls};
}

// A binding class. Objects: `base`, own `slots` in schema order, declared
// `attributes`, and whether slot names are matched without a final "_".
// Collections: `item` class and the fixed `item_tag`. Object lists: `item`.
struct ClassDesc {
  const char* name = "";
  ClassKind kind = ClassKind::kObject;
  const ClassDesc* base = nullptr;
  std::span<const SlotDesc> slots = {};
  std::span<const char* const> attributes = {};
  bool trailing_underscore = false;
  const ClassDesc* item = nullptr;
  const char* item_tag = "";
  Factory factory = nullptr;
};

// Makes an empty object of `desc` with its factory (see the comment above).
std::unique_ptr<TXP_OBaseRoot> CreateObject(const ClassDesc& desc, std::string tag_name);

// The factory of a typed class T.
template <class T>
std::unique_ptr<TXP_OBaseRoot> Construct(const ClassDesc& desc, std::string tag_name) {
  return std::make_unique<T>(desc, std::move(tag_name));
}

// Reads past the content of an element its parent does not know. Iterative, so
// deep nesting cannot exhaust the stack. Raises "Invalid xml" when the
// document ends inside the element.
void SkipElement(std::string_view doc, size_t& pos, bool closed);

// Common ancestor of all binding objects.
class TXP_OBaseRoot {
 public:
  TXP_OBaseRoot(const TXP_OBaseRoot&) = delete;
  TXP_OBaseRoot& operator=(const TXP_OBaseRoot&) = delete;
  virtual ~TXP_OBaseRoot();

  const ClassDesc& Desc() const { return *desc_; }
  // The element name under which the parent holds this object.
  const std::string& TagName() const { return tag_name_; }

 protected:
  // Precondition: `desc.kind` is the kind of the engine class being built.
  TXP_OBaseRoot(const ClassDesc& desc, std::string tag_name);

 private:
  const ClassDesc* desc_;
  std::string tag_name_;
};

// One slot of an object's element table.
struct TElement {
  const SlotDesc* Slot = nullptr;
  std::optional<std::string> Value;      // simple slots: none until read
  std::unique_ptr<TXP_OBaseRoot> Child;  // bound slots: none until read or asked for

  const char* Name() const { return Slot->name; }
  bool IsComplex() const { return Slot->IsComplex(); }
};

// A declared attribute of an object and its value once read.
struct DeclaredAttribute {
  const char* Name = "";
  std::optional<std::string> Value;
};

// An object for an element of complex type.
class TXP_Obase : public TXP_OBaseRoot {
 public:
  // Precondition: `desc.kind` is kObject.
  TXP_Obase(const ClassDesc& desc, std::string tag_name);
  ~TXP_Obase() override;

  // Reads the object's content: `attributes` and `closed` are those of its own
  // start tag, `pos` stands behind it and ends behind its end tag's "</".
  void ReadElements(std::string_view doc, size_t& pos, const TAttlist& attributes, bool closed);

  // Loads a whole document whose element must be named TagName(): clears the
  // object, then reads the document. An empty text leaves it empty. Raises
  // "invalid xml" for another document element, "Invalid xml" from the
  // tokenizer; what was read before a failure stays until cleared. Only
  // ASCII bytes are markup, so texts keep the document's encoding (ANSI or
  // UTF-8).
  void LoadFromXML(std::string_view doc);
  // Forgets every value, child and attribute value read.
  void Clear();

  // The element table, inherited slots first.
  const std::vector<TElement>& Elements() const { return elements_; }
  const std::vector<DeclaredAttribute>& Attributes() const { return attributes_; }
  // Whether the first slot named `element_name` holds a child, without making
  // one (child getters make an empty child when there is none).
  bool HasChild(std::string_view element_name) const;

 protected:
  // Getters by table position. Text: empty when unassigned. Integer and
  // float: 0 when unassigned; blanks around an optional sign and decimal
  // digits (integers within 32 bits, floats with "."), anything else, empty
  // text included, raises EConvertError naming the text.
  std::string TextAt(size_t position) const;
  int32_t IntegerAt(size_t position) const;
  double FloatAt(size_t position) const;
  // A declared attribute by its index in Attributes(), converted as above.
  int32_t AttributeIntegerAt(size_t index) const;
  // The child of a bound slot; made empty (tag name: the element name) and
  // stored when there is none. Precondition: the slot's class makes a T.
  template <class T>
  T& ChildAt(size_t position) {
    return dynamic_cast<T&>(EnsureChild(position));
  }

 private:
  TXP_OBaseRoot& EnsureChild(size_t position);
  // Position of the slot matching `tag` from `search` on, or none (unknown).
  std::optional<size_t> Match(std::string_view tag, size_t& search, int& wraps) const;

  std::vector<TElement> elements_;
  std::vector<DeclaredAttribute> attributes_;
};

// Items of one class: base of the wrapper lists and the object lists.
class TXP_baseOItems : public TXP_OBaseRoot {
 public:
  ~TXP_baseOItems() override;

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Item `index`, from 0. Raises "<class name> [<index>] out of bounds" outside
  // 0 to Count()-1.
  TXP_Obase& ItemAt(int32_t index) const;

 protected:
  using TXP_OBaseRoot::TXP_OBaseRoot;
  TXP_Obase& AppendItem(std::string tag_name);

 private:
  std::vector<std::unique_ptr<TXP_Obase>> items_;
};

// A wrapper element all of whose children, whatever their names, are items.
class TXP_baseOCollection : public TXP_baseOItems {
 public:
  // Precondition: `desc.kind` is kCollection.
  TXP_baseOCollection(const ClassDesc& desc, std::string tag_name);

  const char* ItemTag() const { return Desc().item_tag; }
  void ReadElements(std::string_view doc, size_t& pos, const TAttlist& attributes, bool closed);
};

// The items of a repeated element of complex type, in document order.
class TXP_baseOList : public TXP_baseOItems {
 public:
  // Precondition: `desc.kind` is kList.
  TXP_baseOList(const ClassDesc& desc, std::string tag_name);

  // Appends one item (tag name: the list's) and reads it.
  void ReadItem(std::string_view doc, size_t& pos, const TAttlist& attributes, bool closed);
};

// The texts of a repeated simple element, in document order.
class TXP_baseVlist : public TXP_OBaseRoot {
 public:
  // Precondition: `desc.kind` is kValueList.
  TXP_baseVlist(const ClassDesc& desc, std::string tag_name);

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  const std::vector<std::string>& Items() const { return items_; }
  void AddValue(std::string value) { items_.push_back(std::move(value)); }

 private:
  std::vector<std::string> items_;
};

// GetItem typed by the item class, over a wrapper list or an object list.
template <class Items, class Item>
class TXP_TypedItems : public Items {
 public:
  using Items::Items;
  Item& GetItem(int32_t index) const { return dynamic_cast<Item&>(this->ItemAt(index)); }
};
template <class Item>
class TXP_OCollectionOf : public TXP_TypedItems<TXP_baseOCollection, Item> {
 public:
  using TXP_TypedItems<TXP_baseOCollection, Item>::TXP_TypedItems;
};
template <class Item>
class TXP_OListOf : public TXP_TypedItems<TXP_baseOList, Item> {
 public:
  using TXP_TypedItems<TXP_baseOList, Item>::TXP_TypedItems;
};

}  // namespace orva::emis

#endif  // ORVA_EMIS_MODEL_BINDING_H_
