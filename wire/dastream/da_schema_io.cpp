/*
 * Writes a schema's field and parameter collections as lists of named properties through
 * TDAValueWriter, and reads them back through TDAValueReader. Enumerations go out as identifiers
 * from the da_types name functions and come back as ordinals through EnumValue. The writers skip
 * some properties whose value is empty, zero or one particular boolean. The readers start each
 * item from a default-constructed TDAField or TDAParam, so a skipped property keeps whatever a
 * fresh item holds. ReadCommon tries the properties that fields and parameters share before each
 * kind's own reader tries the rest.
 */
#include "wire/dastream/da_schema_io.h"

#include "platform/text/ansi.h"
#include "wire/wire_errors.h"

namespace orva::wire::dastream {
namespace {

using NameFn = const char* (*)(int);

// These adapters give each name function the int signature that EnumValue takes.
const char* DataTypeName(int v) {
  return DADataTypeName(static_cast<TDADataType>(v));
}
const char* BlobTypeName(int v) {
  return DABlobTypeName(static_cast<TDABlobType>(v));
}
const char* AlignName(int v) {
  return AlignmentName(static_cast<TAlignment>(v));
}
const char* ParamTypeName(int v) {
  return DAParamTypeName(static_cast<TDAParamType>(v));
}

// The ordinal of an identifier among the names of an enumeration.
int EnumValue(const std::string& ident, NameFn names) {
  // Scans ordinals from 0 up; past its last name a name function returns an empty string, which
  // ends the scan with InvalidPropertyValue. The index found is the ordinal, so "datString" yields
  // 1 because it is second in DADataTypeName's table.
  for (int i = 0;; ++i) {
    const char* n = names(i);
    if (*n == '\0') InvalidPropertyValue();
    if (platform::SameText(ident, n)) return i;
  }
}

// Writes one property as its name followed by a typed value; String and Strings write nothing at
// all for empty input.
class PropWriter {
 public:
  explicit PropWriter(TDAValueWriter& w) : w_(w) {}
  void String(const char* name, const std::string& v) {
    if (v.empty()) return;
    w_.WritePropName(name);
    // A single string goes out as a wide string converted from ANSI, while the list entries in
    // Strings go out through WriteString.
    w_.WriteWideString(platform::AnsiToWide(v));
  }
  void Integer(const char* name, int32_t v) {
    w_.WritePropName(name);
    w_.WriteInteger(v);
  }
  void Boolean(const char* name, bool v) {
    w_.WritePropName(name);
    w_.WriteBoolean(v);
  }
  void Enum(const char* name, const char* ident) {
    w_.WritePropName(name);
    w_.WriteIdent(ident);
  }
  void Strings(const char* name, const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    w_.WritePropName(name);
    w_.WriteListBegin();
    for (const std::string& l : lines) w_.WriteString(l);
    w_.WriteListEnd();
  }

 private:
  TDAValueWriter& w_;
};

// Name, DataType, Size, Description, BlobType and GeneratorName, which fields
// and parameters share.
void WriteCommon(PropWriter& p, const TDASchemaItem& x) {
  // Name is skipped when empty, DataType when datUnknown and Size when 0, while BlobType is always
  // written.
  p.String("Name", x.Name);
  if (x.DataType != datUnknown) p.Enum("DataType", DADataTypeName(x.DataType));
  if (x.Size != 0) p.Integer("Size", x.Size);
  p.String("Description", x.Description);
  p.Enum("BlobType", DABlobTypeName(x.BlobType));
  p.String("GeneratorName", x.GeneratorName);
}

void WriteField(PropWriter& p, const TDAField& f) {
  WriteCommon(p, f);
  // LogChanges and Visible are written only when false, and Required, ReadOnly and
  // ServerAutoRefresh only when true. DisplayWidth, Alignment, InPrimaryKey, Calculated, Lookup
  // and LookupCache are always written.
  if (!f.LogChanges) p.Boolean("LogChanges", false);
  p.String("RegExpression", f.RegExpression);
  p.String("DefaultValue", f.DefaultValue);
  if (f.Required) p.Boolean("Required", true);
  p.Integer("DisplayWidth", f.DisplayWidth);
  p.String("DisplayLabel", f.DisplayLabel);
  p.String("EditMask", f.EditMask);
  if (!f.Visible) p.Boolean("Visible", false);
  if (f.ReadOnly) p.Boolean("ReadOnly", true);
  p.Strings("CustomAttributes.Strings", f.CustomAttributes);
  p.String("DisplayFormat", f.DisplayFormat);
  p.String("BusinessClassID", f.BusinessClassID);
  p.String("EditFormat", f.EditFormat);
  p.Enum("Alignment", AlignmentName(f.Alignment));
  if (f.ServerAutoRefresh) p.Boolean("ServerAutoRefresh", true);
  p.String("DictionaryEntry", f.DictionaryEntry);
  p.Boolean("InPrimaryKey", f.InPrimaryKey);
  p.Boolean("Calculated", f.Calculated);
  p.Boolean("Lookup", f.Lookup);
  p.String("LookupKeyFields", f.LookupKeyFields);
  p.String("LookupResultField", f.LookupResultField);
  p.String("KeyFields", f.KeyFields);
  p.Boolean("LookupCache", f.LookupCache);
}

void WriteParam(PropWriter& p, const TDAParam& x) {
  WriteCommon(p, x);
  // ParamType is the one property a parameter adds to the shared ones.
  p.Enum("ParamType", DAParamTypeName(x.ParamType));
}

template <class T, class WriteItem>
void WriteCollection(TDAValueWriter& w, const std::vector<T>& items, WriteItem write_item) {
  // The collection tag opens the sequence, each item is a list of properties closed by a list end,
  // and one more list end closes the collection.
  w.WriteTag(vaCollection);
  PropWriter p(w);
  for (const T& x : items) {
    w.WriteListBegin();
    write_item(p, x);
    w.WriteListEnd();
  }
  w.WriteListEnd();
}

[[noreturn]] void NoSuchProperty(const std::string& name) {
  // An unknown name stops the read here, before its value is consumed.
  throw EReadError("Property " + name + " does not exist");
}

// Reads one of the shared properties; false when the name is not one of them.
bool ReadCommon(TDAValueReader& r, const std::string& name, TDASchemaItem& x) {
  // Names are compared with platform::SameText; a property that appears twice keeps its later
  // value.
  if (platform::SameText(name, "Name")) {
    x.Name = r.ReadString();
  } else if (platform::SameText(name, "DataType")) {
    x.DataType = static_cast<TDADataType>(EnumValue(r.ReadIdent(), DataTypeName));
  } else if (platform::SameText(name, "Size")) {
    x.Size = r.ReadInteger();
  } else if (platform::SameText(name, "Description")) {
    x.Description = r.ReadString();
  } else if (platform::SameText(name, "BlobType")) {
    x.BlobType = static_cast<TDABlobType>(EnumValue(r.ReadIdent(), BlobTypeName));
  } else if (platform::SameText(name, "GeneratorName")) {
    x.GeneratorName = r.ReadString();
  } else {
    // False tells the caller to try its own properties; nothing has been read from r.
    return false;
  }
  return true;
}

void ReadFieldProp(TDAValueReader& r, const std::string& name, TDAField& f) {
  if (ReadCommon(r, name, f)) return;
  struct StringProp {
    const char* name;
    std::string TDAField::*member;
  };
  // Member pointers let one loop per value kind assign the matched property.
  static const StringProp kStrings[] = {{"RegExpression", &TDAField::RegExpression},
                                        {"DefaultValue", &TDAField::DefaultValue},
                                        {"DisplayLabel", &TDAField::DisplayLabel},
                                        {"EditMask", &TDAField::EditMask},
                                        {"DisplayFormat", &TDAField::DisplayFormat},
                                        {"BusinessClassID", &TDAField::BusinessClassID},
                                        {"EditFormat", &TDAField::EditFormat},
                                        {"DictionaryEntry", &TDAField::DictionaryEntry},
                                        {"LookupKeyFields", &TDAField::LookupKeyFields},
                                        {"LookupResultField", &TDAField::LookupResultField},
                                        {"KeyFields", &TDAField::KeyFields}};
  struct BoolProp {
    const char* name;
    bool TDAField::*member;
  };
  static const BoolProp kBools[] = {{"LogChanges", &TDAField::LogChanges},
                                    {"Required", &TDAField::Required},
                                    {"Visible", &TDAField::Visible},
                                    {"ReadOnly", &TDAField::ReadOnly},
                                    {"ServerAutoRefresh", &TDAField::ServerAutoRefresh},
                                    {"InPrimaryKey", &TDAField::InPrimaryKey},
                                    {"Calculated", &TDAField::Calculated},
                                    {"Lookup", &TDAField::Lookup},
                                    {"LookupCache", &TDAField::LookupCache}};
  for (const StringProp& p : kStrings) {
    if (platform::SameText(name, p.name)) {
      f.*p.member = r.ReadString();
      return;
    }
  }
  for (const BoolProp& p : kBools) {
    if (platform::SameText(name, p.name)) {
      f.*p.member = r.ReadBoolean();
      return;
    }
  }
  // Properties with their own value kinds are matched last, and anything left over is unknown.
  if (platform::SameText(name, "DisplayWidth")) {
    f.DisplayWidth = r.ReadInteger();
  } else if (platform::SameText(name, "Alignment")) {
    f.Alignment = static_cast<TAlignment>(EnumValue(r.ReadIdent(), AlignName));
  } else if (platform::SameText(name, "CustomAttributes.Strings")) {
    // The list replaces any earlier value of the same property; entries are read until the list's
    // end, and ReadTag consumes that end tag.
    f.CustomAttributes.clear();
    r.ExpectTag(vaList);
    while (!r.EndOfList()) f.CustomAttributes.push_back(r.ReadString());
    r.ReadTag();
  } else {
    NoSuchProperty(name);
  }
}

void ReadParamProp(TDAValueReader& r, const std::string& name, TDAParam& x) {
  if (ReadCommon(r, name, x)) return;
  // Any name other than ParamType fails here.
  if (!platform::SameText(name, "ParamType")) NoSuchProperty(name);
  x.ParamType = static_cast<TDAParamType>(EnumValue(r.ReadIdent(), ParamTypeName));
}

template <class T, class ReadProp>
std::vector<T> ReadCollection(TDAValueReader& r, ReadProp read_prop) {
  r.ExpectTag(vaCollection);
  std::vector<T> items;
  while (!r.EndOfList()) {
    const TValueTag t = r.PeekTag();
    // An integer before an item is an index that is read and discarded; the item's position comes
    // from its order.
    if (t == vaInt8 || t == vaInt16 || t == vaInt32) r.ReadInteger();  // an optional item index
    r.ExpectTag(vaList);
    T x;
    // Properties are read until the item's end tag, which ReadTag then consumes.
    while (!r.EndOfList()) {
      const std::string name = r.ReadPropName();
      read_prop(r, name, x);
    }
    r.ReadTag();
    items.push_back(std::move(x));
  }
  // Consumes the end tag of the collection itself.
  r.ReadTag();
  return items;
}

}  // namespace

// Field and parameter collections share one layout and differ only in the writer or reader used
// for each item's properties.
void WriteFieldCollection(TDAValueWriter& w, const std::vector<TDAField>& fields) {
  WriteCollection(w, fields, WriteField);
}

void WriteParamCollection(TDAValueWriter& w, const std::vector<TDAParam>& params) {
  WriteCollection(w, params, WriteParam);
}

std::vector<TDAField> ReadFieldCollection(TDAValueReader& r) {
  return ReadCollection<TDAField>(r, ReadFieldProp);
}

std::vector<TDAParam> ReadParamCollection(TDAValueReader& r) {
  return ReadCollection<TDAParam>(r, ReadParamProp);
}

}  // namespace orva::wire::dastream
