// Test helpers for binding classes: fragments numbered by table position, a
// compact picture of a loaded tree, so that tests see at which position every
// element landed, and a check that loading cannot recurse without bound.
#ifndef ORVA_EMIS_MODEL_BINDING_FOR_TESTS_H_
#define ORVA_EMIS_MODEL_BINDING_FOR_TESTS_H_

#include <initializer_list>
#include <set>
#include <string>

#include "emis/model/binding.h"

namespace orva::emis::testing {

// "<name>content</name>".
inline std::string E(const std::string& name, const std::string& content) {
  return "<" + name + ">" + content + "</" + name + ">";
}

// Simple elements whose texts are their table positions, from `first` on.
inline std::string Seq(int first, std::initializer_list<const char*> names) {
  std::string out;
  for (const char* name : names) out += E(name, std::to_string(first++));
  return out;
}

// Objects as "Class{...}" listing each assigned simple slot by position
// ("7", or "7=text" when the text is not the position itself) and each child
// as "position:Dump(child)"; wrapper and object lists as "Class[item,...]";
// value lists as "Class(text,...)". Fragments that give every element its own
// position as text so show a misplaced slot at once.
inline std::string Dump(const TXP_OBaseRoot& obj) {
  std::string out = obj.Desc().name;
  auto join = [&out](bool& first) {
    if (!first) out += ",";
    first = false;
  };
  bool first = true;
  if (const auto* o = dynamic_cast<const TXP_Obase*>(&obj)) {
    out += "{";
    for (size_t i = 0; i < o->Elements().size(); ++i) {
      const TElement& e = o->Elements()[i];
      if (e.Value) {
        join(first);
        out += std::to_string(i);
        if (*e.Value != std::to_string(i)) out += "=" + *e.Value;
      } else if (e.Child) {
        join(first);
        out += std::to_string(i) + ":" + Dump(*e.Child);
      }
    }
    out += "}";
  } else if (const auto* items = dynamic_cast<const TXP_baseOItems*>(&obj)) {
    out += "[";
    for (int32_t i = 0; i < items->Count(); ++i) {
      join(first);
      out += Dump(items->ItemAt(i));
    }
    out += "]";
  } else if (const auto* values = dynamic_cast<const TXP_baseVlist*>(&obj)) {
    out += "(";
    for (const std::string& v : values->Items()) {
      join(first);
      out += v;
    }
    out += ")";
  }
  return out;
}

// Whether no class reachable from `desc` holds itself, directly or further
// down: loading then nests no deeper than the class graph, whatever the
// document (unknown elements are skipped without recursion).
inline bool Acyclic(const ClassDesc& desc, std::set<const ClassDesc*>& open) {
  if (!open.insert(&desc).second) return false;
  for (const ClassDesc* d = &desc; d != nullptr; d = d->base) {
    for (const SlotDesc& slot : d->slots) {
      if (slot.cls != nullptr && !Acyclic(*slot.cls, open)) return false;
    }
  }
  if (desc.item != nullptr && !Acyclic(*desc.item, open)) return false;
  open.erase(&desc);
  return true;
}

inline bool Acyclic(const ClassDesc& desc) {
  std::set<const ClassDesc*> open;
  return Acyclic(desc, open);
}

}  // namespace orva::emis::testing

#endif  // ORVA_EMIS_MODEL_BINDING_FOR_TESTS_H_
